#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Tolvane {

// Chorus's share of the SpaceSection state: one modulated voice per channel.
struct ChorusState {
    // Left then right, each 50 ms of samples plus 4 (sized in prepare).
    std::array<std::vector<float>, 2> chorusLines;
    // Write position shared by both lines.
    int32_t chorusWrite = 0;
    // LFO phase in cycles, [0, 1); reset leaves it running where it was.
    double chorusPhase = 0.0;
};

} // namespace Tolvane
