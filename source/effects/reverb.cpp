#include <algorithm>
#include <limits>

#include "effects/effect.h"
#include "effects/reverb.h"
#include "effects/reverb_comb_bank.h"

namespace Tolvane {

namespace {

// The tunings are lengths at this rate.
constexpr double kTuningRateReciprocal = 1.0 / 44100.0;
static_assert(kTuningRateReciprocal == 2.2675736961451248e-05);

// Comb feedback spans 0.7 (size 0) to 0.98 (size 1).
constexpr double kFeedbackPerSize = 0.28;
constexpr double kFeedbackFloor = 0.7;
// The two channels' sum enters the combs scaled by 0.015, and the bank's sum comes back times 3:
// eight combs whose loop gains reach 0.98 (up to 50 times at low frequencies each) stay far from
// overflow inside, and the pair sets the wet level (part of the sound; README gives its DC gain).
constexpr float kInputGain = 0.015f;
// Fixed damping: the loop low-pass keeps 0.75 of the new sample and 0.25 of its state.
constexpr float kDampingKeep = 0.75f;
constexpr float kDamping = 0.25f;
constexpr float kAllpassFeedback = 0.5f;
constexpr float kWetGain = 3.0f;
static_assert(kNumCombs == CombBank::kNumCombs && kNumAllpasses == CombBank::kNumAllpasses);

// One sample longer than the scaled tuning.
size_t scaledLength(int32_t tuning, double scale)
{
    return static_cast<size_t>(static_cast<int32_t>(tuning * scale) + 1);
}

} // namespace

void Reverb::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    const double scale = sampleRate * kTuningRateReciprocal;
    for (size_t k = 0; k < kNumCombs; ++k) {
        combs[0][k].buffer.assign(scaledLength(kCombTunings[k], scale), 0.0f);
        combs[1][k].buffer.assign(scaledLength(kCombTunings[k] + kStereoSpread, scale), 0.0f);
    }
    for (size_t k = 0; k < kNumAllpasses; ++k) {
        allpasses[0][k].buffer.assign(scaledLength(kAllpassTunings[k], scale), 0.0f);
        allpasses[1][k].buffer.assign(scaledLength(kAllpassTunings[k] + kStereoSpread, scale), 0.0f);
    }
    reset();
}

void Reverb::reset() noexcept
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

void Reverb::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    const auto mix = static_cast<float>(params.mix);
    if (numSamples <= 0 || !(mix > kBypassMix))
        return;
    // Before the first prepare there are no buffers: the audio passes unchanged.
    if (combs[0][0].buffer.empty())
        return;

    const auto feedback = static_cast<float>(params.size * kFeedbackPerSize + kFeedbackFloor);

    CombBank::Run r;
    r.inputGain = kInputGain;
    r.keep = kDampingKeep;
    r.damping = kDamping;
    r.feedback = feedback;
    r.allpassGain = kAllpassFeedback;
    r.mix = mix;
    r.wetGain = kWetGain;
    int32_t shortest = std::numeric_limits<int32_t>::max();
    for (size_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < kNumCombs; ++k) {
            r.combBuffer[c][k] = combs[c][k].buffer.data();
            r.combLength[c][k] = static_cast<int32_t>(combs[c][k].buffer.size());
            r.combIndex[c][k] = combs[c][k].index;
            r.combStore[c][k] = combs[c][k].filterStore;
            shortest = std::min(shortest, r.combLength[c][k]);
        }
        for (size_t k = 0; k < kNumAllpasses; ++k) {
            r.allpassBuffer[c][k] = allpasses[c][k].buffer.data();
            r.allpassLength[c][k] = static_cast<int32_t>(allpasses[c][k].buffer.size());
            r.allpassIndex[c][k] = allpasses[c][k].index;
            shortest = std::min(shortest, r.allpassLength[c][k]);
        }
    }

    int32_t i = 0;
    // Groups of frames need every buffer at least a group long.
    if (shortest >= CombBank::kFrameGroup)
        i = CombBank::runGroups(r, left, right, numSamples);
    for (; i < numSamples; ++i)
        CombBank::processFrame(r, left[i], right[i]);

    for (size_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < kNumCombs; ++k) {
            combs[c][k].index = r.combIndex[c][k];
            combs[c][k].filterStore = r.combStore[c][k];
        }
        for (size_t k = 0; k < kNumAllpasses; ++k)
            allpasses[c][k].index = r.allpassIndex[c][k];
    }
}

} // namespace Tolvane
