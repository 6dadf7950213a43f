#pragma once

// True peak (BS.1770-4 Annex 2): the signal oversampled four times (twice from 96 kHz, not at
// all from 192 kHz, where the samples are close enough) by a 49-tap Hann-windowed sinc, and the
// highest magnitude among the samples and the points between them.

#include <array>
#include <cstdint>

namespace Tolvane::Metering {

class TruePeakInterpolator {
  public:
    // The most past samples a phase reads (two phases of 24 taps at 96 kHz and up).
    static constexpr int32_t kMaxTaps = 24;

    explicit TruePeakInterpolator(double sampleRate) noexcept;

    // The highest of `atLeast` and the magnitudes of the points between samples of `frames`
    // frames of a pair of channels, interleaved; the kMaxTaps frames before pair[0] must hold
    // the frames before them (zeros at the start). Both channels side by side, two frames at a
    // time, every phase's taps from the same loads; a stretch whose samples are too small to
    // reach `atLeast` between them is passed over.
    float peakBetween(const float* pair, int32_t frames, float atLeast) const noexcept;

  private:
    int32_t phases = 0; // points between two samples: oversampling factor - 1
    int32_t taps = 1;
    // No point between samples exceeds the largest sample near it times this (the largest sum
    // of a phase's coefficients' magnitudes, with room for rounding).
    float gainBound = 0.0f;
    // coefficients[p][t] weighs x[n - t] for the point p + 1 of the factor after x[n - delay].
    std::array<std::array<float, kMaxTaps>, 3> coefficients{};
};

} // namespace Tolvane::Metering
