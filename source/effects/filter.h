#pragma once

#include <cstdint>

#include "dsp/biquad.h"
#include "params/effect_params.h"

namespace Tolvane {

// Filter: one resonant biquad (low, high or band pass, or notch), mixed with the dry signal.
struct Filter {
    using Params = FilterParams;

    Biquad filter; // both channels
    // Type (compared as an integer), cutoff and Q of the last design; -1 forces a design.
    double lastType = -1.0;
    double lastCutoff = -1.0;
    double lastQ = -1.0;
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
