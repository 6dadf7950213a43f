#pragma once

// Loudness as engineers read it (EBU R128 / ITU-R BS.1770, measured by libebur128): integrated
// loudness, loudness range and true peak, fed a signal in pieces as it is read or rendered.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace Tolvane::Cli {

struct LoudnessFigures {
    double integratedLufs = -HUGE_VAL; // -inf for a signal gated away entirely (silence)
    double rangeLu = 0.0;
    double truePeakDbtp = -HUGE_VAL;   // the highest of the channels', 4x oversampled
    double samplePeakDbfs = -HUGE_VAL; // the highest of the channels'
};

class LoudnessMeter {
  public:
    // `channels` 1 to 64 at 16 Hz to 2 MHz; other shapes are refused by `add` and `figures`.
    LoudnessMeter(int32_t channels, double sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // False, with `error`, when the meter could not be set up or refused the frames. Samples
    // that are not finite (NaN, infinity) are measured as 0 and counted.
    bool add(const float* interleaved, int64_t frames, std::string& error);
    bool figures(LoudnessFigures& out, std::string& error) const;
    int64_t nonFiniteSamples() const { return nonFinite; }

  private:
    struct State;
    std::unique_ptr<State> state;
    int32_t channels;
    int64_t nonFinite = 0;
    std::string refusal; // why the meter could not be set up
};

// The figures of a whole interleaved signal at once.
bool measureLoudness(const float* interleaved, int64_t frames, int32_t channels, double sampleRate,
                     LoudnessFigures& out, std::string& error);

} // namespace Tolvane::Cli
