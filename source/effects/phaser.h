#pragma once

#include <cstdint>

#include "params/effect_params.h"

namespace Tolvane {

// Phaser: a cascade of first-order all-passes swept by a sine LFO (the right channel a
// quarter cycle ahead), with limited feedback, mixed half and half with the dry signal.
struct Phaser {
    using Params = PhaserParams;

    // LFO phase in cycles, shared by both channels; survives reset.
    double phase = 0.0;
    // State of each all-pass stage, row 0 left, row 1 right; room for the largest count.
    double stages[2][12] = {};
    // Last cascade output per channel, limited to +-4, fed back into the cascade input.
    float feedback[2] = {0.0f, 0.0f};
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
