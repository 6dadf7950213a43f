#include <algorithm>
#include <cmath>

#include "dsp/lfo_phase.h"
#include "dsp/simd.h"
#include "dsp/simd_math.h"
#include "effects/phaser.h"

namespace Tolvane {

namespace {

// All-pass stages per "Phaser Stages" entry.
constexpr int32_t kPhaserStageCounts[] = {4, 6, 8, 12};
constexpr int32_t kMaxStages = 12;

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

using Simd::StereoDouble;

// The cascade of `Stages` all-passes with its feedback over n frames, both channels as the two
// lanes; coef holds each frame's left and right coefficient in turn.
template <int32_t Stages>
void runCascade(StereoDouble (&stages)[kMaxStages], StereoDouble& feedback, const double* coef, float* left,
                float* right, int32_t n, double feedbackGain, double dryGain, double mix) noexcept
{
    StereoDouble state[Stages];
    for (int32_t k = 0; k < Stages; ++k)
        state[k] = stages[k];
    for (int32_t i = 0; i < n; ++i) {
        const StereoDouble a = StereoDouble::load_unaligned(coef + 2 * i);
        const StereoDouble dry = Simd::stereo(left[i], right[i]);
        StereoDouble x = dry + feedbackGain * feedback;
        for (int32_t k = 0; k < Stages; ++k) {
            const StereoDouble y = a * x + state[k];
            state[k] = x - a * y;
            x = y;
        }
        // The fed-back value is limited and held in single precision; the output is not limited.
        feedback = Simd::stereo(static_cast<float>(std::clamp(Simd::left(x), -kFeedbackLimit, kFeedbackLimit)),
                                static_cast<float>(std::clamp(Simd::right(x), -kFeedbackLimit, kFeedbackLimit)));
        const StereoDouble out = dry * dryGain + x * mix * 0.5;
        left[i] = static_cast<float>(Simd::left(out));
        right[i] = static_cast<float>(Simd::right(out));
    }
    for (int32_t k = 0; k < Stages; ++k)
        stages[k] = state[k];
}

// The LFO's step per frame. A rate that is not a number would otherwise stick in the phase for
// good (reset keeps it).
double lfoIncrement(double rate, double sampleRate) noexcept
{
    const double increment = rate / sampleRate;
    return std::isfinite(increment) ? increment : 0.0;
}

} // namespace

void Phaser::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    reset();
}

// The LFO phase is left where it was: only the filter history is cleared.
void Phaser::reset() noexcept
{
    for (auto& row : stages)
        std::fill(std::begin(row), std::end(row), 0.0);
    feedback[0] = 0.0f;
    feedback[1] = 0.0f;
}

void Phaser::advance(int64_t frames, const Params& params) noexcept
{
    if (frames <= 0 || !(sampleRate > 0.0) || !(params.on >= 0.5))
        return;
    phase = lfoPhaseAfter(phase, lfoIncrement(params.rate, sampleRate), frames);
}

void Phaser::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    if (numSamples <= 0 || !(sampleRate > 0.0) || !(params.on >= 0.5))
        return;

    const double stagesValue = params.stages;
    // Truncated toward zero and held to the table (NaN reads as the first entry).
    const int32_t stageIndex = stagesValue >= 3.0 ? 3 : stagesValue >= 1.0 ? static_cast<int32_t>(stagesValue) : 0;
    const int32_t numStages = kPhaserStageCounts[stageIndex];
    const double fs = sampleRate;
    const double increment = lfoIncrement(params.rate, fs);
    const double depth = params.depth;
    const double feedbackGain = params.feedback;
    const double mix = params.mix;
    const double dryGain = 1.0 - 0.5 * mix;
    const double maxCorner = 0.45 * fs;

    // The stage states and the fed-back values as left/right pairs for the block.
    StereoDouble stageLanes[kMaxStages];
    for (int32_t k = 0; k < kMaxStages; ++k)
        stageLanes[k] = Simd::stereo(stages[0][k], stages[1][k]);
    StereoDouble fedBack = Simd::stereo(feedback[0], feedback[1]);
    double lfo = phase;

    for (int32_t start = 0; start < numSamples; start += kChunk) {
        const int32_t n = std::min(kChunk, numSamples - start);
        // The LFO and the corners do not depend on the audio: the chunk's coefficients come
        // first, each library function in one batch, left and right of each frame in turn.
        double coef[2 * kChunk];
        for (int32_t i = 0; i < n; ++i) {
            stepLfoPhase(lfo, increment);
            const double angle = kLfoRadiansPerCycle * lfo;
            coef[2 * i] = angle;
            coef[2 * i + 1] = angle + kRightLfoOffset;
        }
        SimdMath::sin(coef, coef, 2 * n);
        for (int32_t i = 0; i < 2 * n; ++i)
            coef[i] = (coef[i] + 1.0) * kOctavesPerSwingUnit * depth;
        SimdMath::exp2(coef, coef, 2 * n);
        for (int32_t i = 0; i < 2 * n; ++i)
            coef[i] = std::min(kBaseCornerHz * coef[i], maxCorner) * kCornerPi / fs;
        SimdMath::tan(coef, coef, 2 * n);
        for (int32_t i = 0; i < 2 * n; ++i)
            coef[i] = (coef[i] - 1.0) / (coef[i] + 1.0);

        float* const l = left + start;
        float* const r = right + start;
        switch (numStages) {
        case 4: runCascade<4>(stageLanes, fedBack, coef, l, r, n, feedbackGain, dryGain, mix); break;
        case 6: runCascade<6>(stageLanes, fedBack, coef, l, r, n, feedbackGain, dryGain, mix); break;
        case 8: runCascade<8>(stageLanes, fedBack, coef, l, r, n, feedbackGain, dryGain, mix); break;
        default: runCascade<12>(stageLanes, fedBack, coef, l, r, n, feedbackGain, dryGain, mix); break;
        }
    }

    for (int32_t k = 0; k < kMaxStages; ++k) {
        stages[0][k] = Simd::left(stageLanes[k]);
        stages[1][k] = Simd::right(stageLanes[k]);
    }
    phase = lfo;
    feedback[0] = static_cast<float>(Simd::left(fedBack));
    feedback[1] = static_cast<float>(Simd::right(fedBack));
}

} // namespace Tolvane
