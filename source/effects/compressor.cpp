#include <algorithm>
#include <cmath>

#include "dsp/dynamics.h"
#include "effects/compressor.h"

namespace Tolvane {

namespace {

constexpr double kMinAttackSeconds = 0.00001;
constexpr double kMinReleaseSeconds = 0.001;
// The knee spans 3 dB either side of the threshold; over it the gain change is
// (1/ratio - 1) * (d + 3)^2 / 12, which meets both straight segments.
constexpr double kHalfKneeDb = 3.0;
constexpr double kKneeScale = 0.08333333333333333;
// Frames whose level and gain conversions run in one batch.
constexpr int32_t kChunk = 64;

} // namespace

void Compressor::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    reset();
}

void Compressor::reset() noexcept
{
    env = 0.0;
    gain = 0.0;
}

void Compressor::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    if (numSamples <= 0 || !(sampleRate > 0.0) || !(params.on >= 0.5))
        return;

    // The floors come first so that NaN times and ratios read as the floor as well.
    const double attack = smoothingCoef(std::max(kMinAttackSeconds, params.attack), sampleRate);
    const double release = smoothingCoef(std::max(kMinReleaseSeconds, params.release), sampleRate);
    const double ratio = std::max(1.0, params.ratio);
    const double threshold = params.threshold;
    const double makeup = params.makeup;
    const double mix = params.mix;
    const double dryGain = 1.0 - mix;
    const double kneeSlope = 1.0 / ratio - 1.0;

    double envelope = env;
    double gainDb = gain;
    for (int32_t start = 0; start < numSamples; start += kChunk) {
        const int32_t n = std::min(kChunk, numSamples - start);
        float* const outL = left + start;
        float* const outR = right + start;
        // The envelope and the gain are recurrences; the conversions between decibels and
        // linear gain around them are not, and run in batches between three passes.
        double level[kChunk];
        for (int32_t i = 0; i < n; ++i) {
            const double peak = std::max(std::fabs(outL[i]), std::fabs(outR[i]));
            followEnvelope(envelope, peak, attack, release);
            level[i] = envelope;
        }
        gainToDb(level, level, n);

        double gains[kChunk];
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
            gains[i] = makeup + gainDb;
        }
        dbToGain(gains, gains, n);

        for (int32_t i = 0; i < n; ++i) {
            const float g = static_cast<float>(gains[i]);
            const float dryL = outL[i];
            const float dryR = outR[i];
            outL[i] = static_cast<float>(static_cast<double>(g * dryL) * mix + dryL * dryGain);
            outR[i] = static_cast<float>(static_cast<double>(g * dryR) * mix + dryR * dryGain);
        }
    }
    env = envelope;
    gain = gainDb;
}

} // namespace Tolvane
