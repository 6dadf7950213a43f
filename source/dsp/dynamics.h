#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/simd_math.h"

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

// gainToDb over an array (in place allowed): the same floor and scaling, the logarithms in
// one vector batch.
inline void gainToDb(const double* x, double* db, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        db[i] = std::max(x[i], 1e-9);
    SimdMath::log10(db, db, n);
    for (int32_t i = 0; i < n; ++i)
        db[i] = 20.0 * db[i];
}

// dbToGain over an array (in place allowed), the powers in one vector batch.
inline void dbToGain(const double* db, double* gain, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        gain[i] = db[i] * 0.05;
    SimdMath::exp10(gain, gain, n);
}

} // namespace Tolvane
