#include <algorithm>
#include <cmath>

#include "effects/effect_rack.h"
#include "engine/vector_math.h"

namespace Tolvane {

namespace {

constexpr int32_t kPhaserOnId = 141;
constexpr int32_t kPhaserRateId = 142;
constexpr int32_t kPhaserDepthId = 143;
constexpr int32_t kPhaserFeedbackId = 144;
constexpr int32_t kPhaserStagesId = 145;
constexpr int32_t kPhaserMixId = 146;

// All-pass stages per "Phaser Stages" entry.
constexpr int32_t kPhaserStageCounts[] = {4, 6, 8, 12};
constexpr int32_t kMaxStages = 12;

constexpr double kLfoRadiansPerCycle = 6.283185307179586;
// The right channel's LFO runs a quarter cycle ahead of the left.
constexpr double kRightLfoOffset = 1.5707963267948966;
// The corner sweeps up from 220 Hz by 4.6 octaves at full depth.
constexpr double kBaseCornerHz = 220.0;
constexpr double kOctavesPerSwingUnit = 2.3;
// Pi to 15 significant digits, as the corner's tangent has always used it.
constexpr double kCornerPi = 3.14159265358979;
constexpr double kFeedbackLimit = 4.0;
// Frames whose coefficients are computed ahead, in one batch.
constexpr int32_t kChunk = 64;

} // namespace

void EffectRack::preparePhaser()
{
}

// The LFO phase is left where it was: only the filter history is cleared.
void EffectRack::resetPhaser() noexcept
{
    for (auto& row : phaserStages)
        std::fill(std::begin(row), std::end(row), 0.0);
    phaserFeedback[0] = 0.0f;
    phaserFeedback[1] = 0.0f;
}

void EffectRack::processPhaser(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept
{
    if (!(values[kPhaserOnId] >= 0.5))
        return;

    const double stagesValue = values[kPhaserStagesId];
    // Truncated toward zero and held to the table (NaN reads as the first entry).
    const int32_t stageIndex = stagesValue >= 3.0 ? 3 : stagesValue >= 1.0 ? static_cast<int32_t>(stagesValue) : 0;
    const int32_t numStages = kPhaserStageCounts[stageIndex];
    const double fs = sampleRate;
    double increment = values[kPhaserRateId] / fs;
    // A rate that is not a number would otherwise stick in the phase for good (reset keeps it).
    if (!std::isfinite(increment))
        increment = 0.0;
    const double depth = values[kPhaserDepthId];
    const double feedbackGain = values[kPhaserFeedbackId];
    const double mix = values[kPhaserMixId];
    const double dryGain = 1.0 - 0.5 * mix;
    const double maxCorner = 0.45 * fs;

    // The stage states are held as left/right pairs for the block, so each stage is one
    // two-lane operation.
    double stages[kMaxStages][2];
    for (int32_t k = 0; k < kMaxStages; ++k) {
        stages[k][0] = phaserStages[0][k];
        stages[k][1] = phaserStages[1][k];
    }
    double phase = phaserPhase;
    float feedback[2] = {phaserFeedback[0], phaserFeedback[1]};
    float* io[2] = {left, right};

    for (int32_t start = 0; start < numSamples; start += kChunk) {
        const int32_t n = std::min(kChunk, numSamples - start);
        // The LFO and the corners do not depend on the audio: the chunk's coefficients come
        // first, each library function in one batch over both channels (left at 0, right at n).
        double coef[2 * kChunk];
        for (int32_t i = 0; i < n; ++i) {
            phase += increment;
            if (phase >= 1.0)
                phase -= 1.0;
            const double angle = kLfoRadiansPerCycle * phase;
            coef[i] = angle;
            coef[n + i] = angle + kRightLfoOffset;
        }
        VectorMath::sin(coef, coef, 2 * n);
        for (int32_t i = 0; i < 2 * n; ++i)
            coef[i] = (coef[i] + 1.0) * kOctavesPerSwingUnit * depth;
        VectorMath::exp2(coef, coef, 2 * n);
        for (int32_t i = 0; i < 2 * n; ++i)
            coef[i] = std::min(kBaseCornerHz * coef[i], maxCorner) * kCornerPi / fs;
        VectorMath::tan(coef, coef, 2 * n);
        for (int32_t i = 0; i < 2 * n; ++i)
            coef[i] = (coef[i] - 1.0) / (coef[i] + 1.0);

        // Both channels step side by side through the cascade.
        for (int32_t i = 0; i < n; ++i) {
            const double a[2] = {coef[i], coef[n + i]};
            const float dry[2] = {io[0][start + i], io[1][start + i]};
            double x[2];
            for (int c = 0; c < 2; ++c)
                x[c] = dry[c] + feedbackGain * feedback[c];
            for (int32_t k = 0; k < numStages; ++k) {
                for (int c = 0; c < 2; ++c) {
                    const double y = a[c] * x[c] + stages[k][c];
                    stages[k][c] = x[c] - a[c] * y;
                    x[c] = y;
                }
            }
            for (int c = 0; c < 2; ++c) {
                feedback[c] = static_cast<float>(std::clamp(x[c], -kFeedbackLimit, kFeedbackLimit));
                io[c][start + i] = static_cast<float>(dry[c] * dryGain + x[c] * mix * 0.5);
            }
        }
    }

    for (int32_t k = 0; k < kMaxStages; ++k) {
        phaserStages[0][k] = stages[k][0];
        phaserStages[1][k] = stages[k][1];
    }
    phaserPhase = phase;
    phaserFeedback[0] = feedback[0];
    phaserFeedback[1] = feedback[1];
}

} // namespace Tolvane
