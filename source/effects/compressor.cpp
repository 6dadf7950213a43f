#include <algorithm>
#include <cmath>

#include "effects/effect_rack.h"
#include "engine/dynamics.h"

namespace Tolvane {

namespace {

constexpr int32_t kCompOnId = 128;
constexpr int32_t kCompThresholdId = 129;
constexpr int32_t kCompRatioId = 130;
constexpr int32_t kCompAttackId = 131;
constexpr int32_t kCompReleaseId = 132;
constexpr int32_t kCompMakeupId = 133;
constexpr int32_t kCompMixId = 134;

constexpr double kMinAttackSeconds = 0.00001;
constexpr double kMinReleaseSeconds = 0.001;
// The knee spans 3 dB either side of the threshold; over it the gain change is
// (1/ratio - 1) * (d + 3)^2 / 12, which meets both straight segments.
constexpr double kHalfKneeDb = 3.0;
constexpr double kKneeScale = 0.08333333333333333;
// Frames whose level and gain conversions run in one batch.
constexpr int32_t kChunk = 64;

} // namespace

void EffectRack::prepareCompressor()
{
}

void EffectRack::resetCompressor() noexcept
{
    compEnv = 0.0;
    compGain = 0.0;
}

void EffectRack::processCompressor(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept
{
    if (!(values[kCompOnId] >= 0.5))
        return;

    // The floors come first so that NaN times and ratios read as the floor as well.
    const double attack = smoothingCoef(std::max(kMinAttackSeconds, double(values[kCompAttackId])), sampleRate);
    const double release = smoothingCoef(std::max(kMinReleaseSeconds, double(values[kCompReleaseId])), sampleRate);
    const double ratio = std::max(1.0, double(values[kCompRatioId]));
    const double threshold = values[kCompThresholdId];
    const double makeup = values[kCompMakeupId];
    const double mix = values[kCompMixId];
    const double dryGain = 1.0 - mix;
    const double kneeSlope = 1.0 / ratio - 1.0;

    double env = compEnv;
    double gainDb = compGain;
    for (int32_t start = 0; start < numSamples; start += kChunk) {
        const int32_t n = std::min(kChunk, numSamples - start);
        float* const outL = left + start;
        float* const outR = right + start;
        // The envelope and the gain are recurrences; the conversions between decibels and
        // linear gain around them are not, and run in batches between three passes.
        double level[kChunk];
        for (int32_t i = 0; i < n; ++i) {
            const double peak = std::max(std::fabs(outL[i]), std::fabs(outR[i]));
            followEnvelope(env, peak, attack, release);
            level[i] = env;
        }
        gainToDb(level, level, n);

        double gain[kChunk];
        for (int32_t i = 0; i < n; ++i) {
            const double levelDb = level[i];
            const double over = levelDb - threshold;
            double out;
            if (over <= -kHalfKneeDb) {
                out = levelDb;
            } else if (over >= kHalfKneeDb) {
                out = threshold + over / ratio;
            } else {
                const double intoKnee = over + kHalfKneeDb;
                out = levelDb + kneeSlope * intoKnee * (intoKnee * kKneeScale);
            }
            smoothGain(gainDb, out - levelDb, attack, release);
            gain[i] = makeup + gainDb;
        }
        dbToGain(gain, gain, n);

        for (int32_t i = 0; i < n; ++i) {
            const float g = static_cast<float>(gain[i]);
            const float dryL = outL[i];
            const float dryR = outR[i];
            outL[i] = static_cast<float>(static_cast<double>(g * dryL) * mix + dryL * dryGain);
            outR[i] = static_cast<float>(static_cast<double>(g * dryR) * mix + dryR * dryGain);
        }
    }
    compEnv = env;
    compGain = gainDb;
}

} // namespace Tolvane
