#include <algorithm>

#include "effects/space_section.h"

namespace Tolvane {

namespace {

constexpr int32_t kReverbSizeId = 50;
constexpr int32_t kReverbMixId = 51;

// At or below this mix the Reverb is bypassed and its tail frozen.
constexpr float kBypassMix = 0.001f;
// The tunings are lengths at this rate.
constexpr double kTuningRateReciprocal = 1.0 / 44100.0;
static_assert(kTuningRateReciprocal == 2.2675736961451248e-05);

// Comb feedback spans 0.7 (size 0) to 0.98 (size 1).
constexpr double kFeedbackPerSize = 0.28;
constexpr double kFeedbackFloor = 0.7;
constexpr float kInputGain = 0.015f;
// Fixed damping: the loop low-pass keeps 0.75 of the new sample and 0.25 of its state.
constexpr float kDampingKeep = 0.75f;
constexpr float kDamping = 0.25f;
constexpr float kAllpassFeedback = 0.5f;
constexpr float kWetGain = 3.0f;

// One sample longer than the scaled tuning.
size_t scaledLength(int32_t tuning, double scale)
{
    return static_cast<size_t>(static_cast<int32_t>(tuning * scale) + 1);
}

} // namespace

void SpaceSection::prepareReverb()
{
    const double scale = sampleRate * kTuningRateReciprocal;
    for (size_t k = 0; k < kNumCombs; ++k) {
        combs[0][k].buffer.assign(scaledLength(kCombTunings[k], scale), 0.0f);
        combs[1][k].buffer.assign(scaledLength(kCombTunings[k] + kStereoSpread, scale), 0.0f);
    }
    for (size_t k = 0; k < kNumAllpasses; ++k) {
        allpasses[0][k].buffer.assign(scaledLength(kAllpassTunings[k], scale), 0.0f);
        allpasses[1][k].buffer.assign(scaledLength(kAllpassTunings[k] + kStereoSpread, scale), 0.0f);
    }
}

void SpaceSection::resetReverb() noexcept
{
    for (auto& bank : combs) {
        for (CombFilter& comb : bank) {
            std::fill(comb.buffer.begin(), comb.buffer.end(), 0.0f);
            comb.index = 0;
            comb.filterStore = 0.0f;
        }
    }
    for (auto& chain : allpasses) {
        for (AllpassFilter& allpass : chain) {
            std::fill(allpass.buffer.begin(), allpass.buffer.end(), 0.0f);
            allpass.index = 0;
        }
    }
}

void SpaceSection::processReverb(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept
{
    const auto mix = static_cast<float>(static_cast<double>(values[kReverbMixId]));
    if (numSamples <= 0 || !(mix > kBypassMix))
        return;
    // Before the first prepare there are no buffers: the audio passes unchanged.
    if (combs[0][0].buffer.empty())
        return;

    const auto feedback = static_cast<float>(values[kReverbSizeId] * kFeedbackPerSize + kFeedbackFloor);

    // The filters' state in locals for the block: the buffers hold floats too, so stores
    // into them would otherwise force the indices and stores back to memory every step.
    float* combBuffer[2][kNumCombs];
    int32_t combLength[2][kNumCombs];
    int32_t combIndex[2][kNumCombs];
    float combStore[2][kNumCombs];
    for (size_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < kNumCombs; ++k) {
            combBuffer[c][k] = combs[c][k].buffer.data();
            combLength[c][k] = static_cast<int32_t>(combs[c][k].buffer.size());
            combIndex[c][k] = combs[c][k].index;
            combStore[c][k] = combs[c][k].filterStore;
        }
    }
    float* allpassBuffer[2][kNumAllpasses];
    int32_t allpassLength[2][kNumAllpasses];
    int32_t allpassIndex[2][kNumAllpasses];
    for (size_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < kNumAllpasses; ++k) {
            allpassBuffer[c][k] = allpasses[c][k].buffer.data();
            allpassLength[c][k] = static_cast<int32_t>(allpasses[c][k].buffer.size());
            allpassIndex[c][k] = allpasses[c][k].index;
        }
    }

    for (int32_t i = 0; i < numSamples; ++i) {
        const float xL = left[i];
        const float xR = right[i];
        // Both banks hear the mono sum: a pure side signal leaves no reverb.
        const float input = (xL + xR) * kInputGain;

        float sum[2] = {0.0f, 0.0f};
        for (size_t k = 0; k < kNumCombs; ++k) {
            for (size_t c = 0; c < 2; ++c) {
                float* const buffer = combBuffer[c][k];
                int32_t& index = combIndex[c][k];
                // The oldest sample is read before the new one is written over it.
                const float out = buffer[index];
                combStore[c][k] = out * kDampingKeep + combStore[c][k] * kDamping;
                buffer[index] = combStore[c][k] * feedback + input;
                if (++index == combLength[c][k])
                    index = 0;
                sum[c] += out;
            }
        }

        for (size_t k = 0; k < kNumAllpasses; ++k) {
            for (size_t c = 0; c < 2; ++c) {
                float* const buffer = allpassBuffer[c][k];
                int32_t& index = allpassIndex[c][k];
                const float delayed = buffer[index];
                buffer[index] = delayed * kAllpassFeedback + sum[c];
                sum[c] = delayed - sum[c];
                if (++index == allpassLength[c][k])
                    index = 0;
            }
        }

        left[i] = sum[0] * mix * kWetGain + xL;
        right[i] = sum[1] * mix * kWetGain + xR;
    }

    for (size_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < kNumCombs; ++k) {
            combs[c][k].index = combIndex[c][k];
            combs[c][k].filterStore = combStore[c][k];
        }
        for (size_t k = 0; k < kNumAllpasses; ++k)
            allpasses[c][k].index = allpassIndex[c][k];
    }
}

} // namespace Tolvane
