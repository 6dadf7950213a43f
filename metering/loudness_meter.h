#pragma once

// Loudness as engineers read it (EBU R128, ITU-R BS.1770-4): integrated loudness, loudness range
// (EBU Tech 3342, short-term values ten a second), true peak, sample peak and each channel's
// mean, measured as the audio streams past in pieces of any length, with no second read.
//
// The figures are those of libebur128 with its exact (not histogram) gating: the same K filter,
// the same 400 ms gating blocks every 100 ms, the same 49-tap true-peak interpolator. The
// loudness range differs by design: libebur128 takes one short-term value a second.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tolvane::Metering {

struct LoudnessFigures {
    double integratedLufs = -HUGE_VAL; // -inf for a signal gated away entirely (silence)
    double rangeLu = 0.0;
    double truePeakDbtp = -HUGE_VAL;   // the highest of the channels', oversampled
    double samplePeakDbfs = -HUGE_VAL; // the highest of the channels'
};

class LoudnessMeter {
  public:
    static constexpr int32_t kMaxChannels = 64;
    static constexpr double kMinRate = 16.0;
    static constexpr double kMaxRate = 2.0e6;

    // `channels` 1 to 64 at 16 Hz to 2 MHz; other shapes are refused by `add` and `figures`
    // with the reason. Channels 1 and 2 are left and right, 3 the centre, 4 the LFE (not
    // measured), 5 and 6 the surrounds (weighted +1.5 dB), any further channel unmeasured.
    LoudnessMeter(int32_t channels, double sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // False, with `error`, when the meter refused its shape. Samples that are not finite (NaN,
    // infinity) are measured as 0 and counted.
    bool add(const float* interleaved, int64_t frames, std::string& error);
    bool figures(LoudnessFigures& out, std::string& error) const;

    int64_t nonFiniteSamples() const { return nonFinite; }
    int64_t frames() const { return framesMeasured; }
    // A channel's mean over everything added (0 before anything is).
    double dc(int32_t channel) const;

  private:
    struct State;
    void measureChunk(const float* interleaved, int32_t frames);
    void copyPair(const float* interleaved, int32_t frames, int32_t first, float* pair) const;
    void closeSegment();

    std::unique_ptr<State> state;
    int32_t channels;
    int64_t nonFinite = 0;
    int64_t framesMeasured = 0;
    std::string refusal; // why the meter could not be set up
};

// The figures of a whole interleaved signal at once.
bool measureLoudness(const float* interleaved, int64_t frames, int32_t channels, double sampleRate,
                     LoudnessFigures& out, std::string& error);

} // namespace Tolvane::Metering
