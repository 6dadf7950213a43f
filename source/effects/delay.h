#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Tolvane {

// Delay's share of the SpaceSection state: two cross-fed lines and the gliding time.
struct DelayState {
    // Left then right, each 1.6 s of samples plus 4 (sized in prepare).
    std::array<std::vector<float>, 2> delayLines;
    // Write position shared by both lines.
    int32_t delayWrite = 0;
    // Delay time in seconds actually used, gliding toward the setting; neither prepare nor
    // reset touches it, so after a restart the time still glides from where it was.
    double delayTimeSmoothed = 0.375;
};

} // namespace Tolvane
