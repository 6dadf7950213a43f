#pragma once

#include <cstdint>

namespace Tolvane {

// Radians per cycle of an LFO's phase: 2 pi in full double precision (the filter designs use a
// constant of their own, kTwoPi in biquad.h).
inline constexpr double kLfoRadiansPerCycle = 6.283185307179586;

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
