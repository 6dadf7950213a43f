#pragma once

#include <cstdint>

#include "dsp/biquad.h"
#include "params/effect_params.h"

namespace Tolvane {

// EQ: low shelf, peaking band and high shelf in series, redesigned only when a setting moves.
struct Eq {
    using Params = EqParams;
    static constexpr int kCacheSize = Params::kNumSettings;
    // A value no parameter can hold: the first processed block after construction or
    // prepare designs all three bands.
    static constexpr double kCacheUnset = -99.0;

    Biquad low;  // low shelf
    Biquad mid;  // peaking band
    Biquad high; // high shelf
    // Settings last designed for, in the order of Params::settings.
    double cache[kCacheSize] = {kCacheUnset, kCacheUnset, kCacheUnset, kCacheUnset,
                                kCacheUnset, kCacheUnset, kCacheUnset};
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
