#pragma once

// The test signal both benchmarks play: pink-ish noise plus a modulated tone, stereo, at
// kSignalRmsDb RMS, generated once and cycled a block at a time.

#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace Tolvane::Bench {

inline constexpr double kSampleRate = 48000.0;
// About 1.4 s of audio, a multiple of every block size, so blocks never straddle the end.
inline constexpr int32_t kSignalFrames = 1 << 16;
inline constexpr double kSignalRmsDb = -15.0;

struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
};

// Pink-ish noise (white noise through three summed one-pole low-passes, independent per channel)
// plus a 220 Hz tone with a 5 Hz vibrato and a 0.7 Hz tremolo, scaled to kSignalRmsDb RMS.
inline StereoSignal makeSignal()
{
    struct OnePole {
        double pole;
        double gain;
    };
    constexpr OnePole kPinkPoles[] = {{0.99765, 0.0990460}, {0.96300, 0.2965164}, {0.57000, 1.0526913}};
    constexpr double kTwoPiOverRate = 6.283185307179586 / kSampleRate;

    std::mt19937 random(20240611u);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<double> mixed[2] = {std::vector<double>(kSignalFrames), std::vector<double>(kSignalFrames)};
    double sumOfSquares = 0.0;
    for (int c = 0; c < 2; ++c) {
        double poleStates[std::size(kPinkPoles)] = {};
        double tonePhase = c * 0.5; // the right tone lags a little, as a real stereo source would
        for (int32_t i = 0; i < kSignalFrames; ++i) {
            const double w = white(random);
            double pink = 0.1848 * w;
            for (size_t k = 0; k < std::size(kPinkPoles); ++k) {
                poleStates[k] = kPinkPoles[k].pole * poleStates[k] + kPinkPoles[k].gain * w;
                pink += poleStates[k];
            }
            const double t = i / kSampleRate;
            tonePhase += kTwoPiOverRate * 220.0 * (1.0 + 0.01 * std::sin(6.283185307179586 * 5.0 * t));
            const double tremolo = 0.75 + 0.25 * std::sin(6.283185307179586 * 0.7 * t);
            mixed[c][static_cast<size_t>(i)] = 0.25 * pink + 2.0 * tremolo * std::sin(tonePhase);
            sumOfSquares += mixed[c][static_cast<size_t>(i)] * mixed[c][static_cast<size_t>(i)];
        }
    }
    const double scale = std::pow(10.0, kSignalRmsDb / 20.0) / std::sqrt(sumOfSquares / (2.0 * kSignalFrames));
    StereoSignal signal{std::vector<float>(kSignalFrames), std::vector<float>(kSignalFrames)};
    for (int32_t i = 0; i < kSignalFrames; ++i) {
        signal.left[static_cast<size_t>(i)] = static_cast<float>(scale * mixed[0][static_cast<size_t>(i)]);
        signal.right[static_cast<size_t>(i)] = static_cast<float>(scale * mixed[1][static_cast<size_t>(i)]);
    }
    return signal;
}

inline const StereoSignal& testSignal()
{
    static const StereoSignal signal = makeSignal();
    return signal;
}

} // namespace Tolvane::Bench
