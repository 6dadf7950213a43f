#pragma once

#include <cstdint>
#include <vector>

namespace Tolvane {

// Flanger's share of the EffectRack state.
struct FlangerState {
    // Left and right delay lines, 30 ms plus 8 samples each, sized when the rack is prepared.
    std::vector<float> flangerLines[2];
    // Write position shared by both lines.
    int32_t flangerWrite = 0;
    // LFO phase in cycles; survives reset.
    double flangerPhase = 0.0;
};

} // namespace Tolvane
