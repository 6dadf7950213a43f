#pragma once

#include <algorithm>
#include <cmath>

namespace Tolvane {

// One-pole coefficient for a time constant; callers apply their own floor on seconds.
inline double smoothingCoef(double seconds, double sampleRate) noexcept
{
    return std::exp(-1.0 / (seconds * sampleRate));
}

// Peak follower: attack while the input rises above the envelope, release otherwise.
inline void followEnvelope(double& envelope, double x, double attackCoef, double releaseCoef) noexcept
{
    if (x > envelope)
        envelope = x + (envelope - x) * attackCoef;
    else
        envelope = x + (envelope - x) * releaseCoef;
}

// Gain smoothing in dB: a rising gain (less reduction, more boost) releases, a falling one attacks.
inline void smoothGain(double& gainDb, double targetDb, double attackCoef, double releaseCoef) noexcept
{
    if (targetDb >= gainDb)
        gainDb = targetDb + (gainDb - targetDb) * releaseCoef;
    else
        gainDb = targetDb + (gainDb - targetDb) * attackCoef;
}

// Silence reads as -180 dB.
inline double gainToDb(double x) noexcept
{
    return 20.0 * std::log10(std::max(x, 1e-9));
}

inline double dbToGain(double db) noexcept
{
    return std::pow(10.0, db * 0.05);
}

} // namespace Tolvane
