#pragma once

// Float samples to 16 or 24-bit integers, as every integer output of tolvane is written (by
// libsndfile on Linux, by the built-in WAV writer on Windows): full scale at 2^(bits-1), then
// rounded to the nearest integer, with TPDF dither of +-1 LSB added first where asked for
// (16-bit output by default), and clipped to the format's range. A sample that is not a number
// is written as silence. The dither comes from a fixed-seed generator, so the same samples give
// the same integers in every run and in both builds.

#include <cmath>
#include <cstdint>

namespace Tolvane::Cli {

class Quantizer {
  public:
    Quantizer(int bits = 16, bool dither = false)
        : scale(std::ldexp(1.0, bits - 1)), highest(static_cast<int32_t>(scale) - 1),
          lowest(-static_cast<int32_t>(scale)), dithered(dither)
    {
    }

    // The integer for one sample, in [-2^(bits-1), 2^(bits-1) - 1].
    int32_t operator()(float sample)
    {
        const double scaled = std::isnan(sample) ? 0.0 : static_cast<double>(sample) * scale;
        // Clipping is the signal's own: a rounded value outside the range, dither aside.
        const double rounded = std::nearbyint(scaled);
        if (rounded > highest || rounded < lowest)
            ++clippedCount;
        const double value = dithered ? std::nearbyint(scaled + triangular()) : rounded;
        if (value >= highest)
            return highest;
        if (value <= lowest)
            return lowest;
        return static_cast<int32_t>(value);
    }

    // Samples whose rounded value lay outside the range and were clipped to it.
    int64_t clipped() const { return clippedCount; }

  private:
    // A triangular value in (-1, 1): the sum of two uniform values in [-0.5, 0.5).
    double triangular() { return uniform() + uniform(); }
    double uniform()
    {
        // xorshift32: small, fast and the same everywhere.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state >> 8) * (1.0 / 16777216.0) - 0.5;
    }

    double scale;
    int32_t highest;
    int32_t lowest;
    bool dithered;
    uint32_t state = 0x6D2B79F5u;
    int64_t clippedCount = 0;
};

} // namespace Tolvane::Cli
