#pragma once

#include <cstdint>
#include <vector>

#include "params/effect_params.h"

namespace Tolvane {

// Dimension: four slowly modulated taps, two per line, each output adding one of its own side
// and subtracting one of the other's.
struct Dimension {
    using Params = DimensionParams;

    // Lines fed by the left and the right input, 50 ms plus 8 samples each, sized in prepare.
    std::vector<float> lines[2];
    // Write position shared by both lines.
    int32_t write = 0;
    // LFO phase in cycles; survives reset.
    double phase = 0.0;
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    // Sizes the lines (the only allocation), then resets.
    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
