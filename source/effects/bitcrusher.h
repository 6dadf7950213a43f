#pragma once

#include <cstdint>

#include "params/effect_params.h"

namespace Tolvane {

// Bitcrusher: sample-and-hold downsampling with a fractional interval, quantised to the bit
// depth, mixed with the dry signal.
struct Bitcrusher {
    using Params = BitcrusherParams;

    double counter = 0.0;         // frames since the last capture, with the fractional remainder
    float hold[2] = {0.0f, 0.0f}; // held, quantised sample per channel
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
