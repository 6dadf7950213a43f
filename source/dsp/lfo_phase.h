#pragma once

#include <cstdint>

namespace Tolvane {

// An LFO's phase in cycles, [0, 1), one frame on: the step every modulated effect takes.
inline void stepLfoPhase(double& phase, double increment) noexcept
{
    phase += increment;
    if (phase >= 1.0)
        phase -= 1.0;
}

// The phase `frames` frames on, step by step: exactly where running that long leaves it (a
// multiple of the increment added at once would round differently).
inline double lfoPhaseAfter(double phase, double increment, int64_t frames) noexcept
{
    for (int64_t i = 0; i < frames; ++i)
        stepLfoPhase(phase, increment);
    return phase;
}

} // namespace Tolvane
