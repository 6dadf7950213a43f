#pragma once

#include <cstdint>

#include "params/effect_params.h"

namespace Tolvane {

// Comp: a stereo-linked peak compressor with a soft knee, make-up gain and dry mix.
struct Compressor {
    using Params = CompressorParams;

    // Peak envelope linked across both channels, linear amplitude.
    double env = 0.0;
    // Smoothed gain change in dB (0 or negative).
    double gain = 0.0;
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
