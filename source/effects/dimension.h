#pragma once

#include <cstdint>
#include <vector>

namespace Tolvane {

// Dimension's share of the EffectRack state.
struct DimensionState {
    // Lines fed by the left and the right input, 50 ms plus 8 samples each, sized when the
    // rack is prepared.
    std::vector<float> dimensionLines[2];
    // Write position shared by both lines.
    int32_t dimensionWrite = 0;
    // LFO phase in cycles; survives reset.
    double dimensionPhase = 0.0;
};

} // namespace Tolvane
