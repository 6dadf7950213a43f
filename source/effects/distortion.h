#pragma once

#include <cstdint>

#include "dsp/biquad.h"
#include "params/effect_params.h"

namespace Tolvane {

// Distortion: one of six curves at each sample and at the midpoint from the previous one,
// averaged, level-compensated for the drive, then a low-pass tone filter and the dry mix.
struct Distortion {
    using Params = DistortionParams;

    Biquad tone;                    // tone low-pass, both channels
    double lastTone = -1.0;         // tone of the last design; -1 forces a design
    float prevIn[2] = {0.0f, 0.0f}; // previous dry input per channel
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
