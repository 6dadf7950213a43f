#include "engine/fx_engine.h"

#include <algorithm>
#include <type_traits>

#include "engine/catalogue.h"
#include "params/fx_type.h"

namespace Tolvane {

namespace {

// One step per sample frame toward the target: about 63 % of a jump after 500 frames.
constexpr double kOutputGlide = 0.002;
// More steps than the Output glide takes to come to rest across its range (about 20 000).
constexpr int32_t kMaxSettleSteps = 1 << 18;

// An effect selected again later in the chain hears its own output on its own state: a loop
// whose gain can exceed one (two Reverbs at a large size and mix), growing until the samples
// and the effect's history overflow to inf and NaN for good. The input of such a repeated run
// is held within +-1e18: far beyond any real signal, and far enough below the float range
// (3.4e38) that whatever gain the effects after it add stays finite.
constexpr float kRepeatedRunInputLimit = 1.0e18f;

void limitRepeatedRunInput(float* samples, int32_t numSamples) noexcept
{
    for (int32_t i = 0; i < numSamples; ++i)
        samples[i] = std::clamp(samples[i], -kRepeatedRunInputLimit, kRepeatedRunInputLimit);
}

} // namespace

FxEngine::FxEngine()
{
    for (int32_t id = 0; id < kNumParamSlots; ++id)
        values[id] = kParamSpecs[id].defaultValue;
}

void FxEngine::prepare(double newSampleRate, int32_t maxBlock)
{
    sampleRate = newSampleRate;
    forEachEffect(*this, [&](FxType, auto& effect) { effect.prepare(sampleRate, maxBlock); });
}

void FxEngine::reset() noexcept
{
    forEachEffect(*this, [](FxType, auto& effect) { effect.reset(); });
}

void FxEngine::processEffect(FxType type, float* left, float* right, int32_t numSamples) noexcept
{
    forEachEffect(*this, [&](FxType entry, auto& effect) {
        using E = std::remove_reference_t<decltype(effect)>;
        if (entry == type)
            effect.process(left, right, numSamples, E::Params::read(values));
    });
}

bool FxEngine::slotType(int32_t slot, FxType& type) const noexcept
{
    const double selected = values[kFirstChainSlotId + slot];
    // Truncated toward zero; anything outside 1..13, NaN included, leaves the block as it is.
    if (!(selected >= 1.0 && selected < kNumFxTypes))
        return false;
    type = static_cast<FxType>(static_cast<int32_t>(selected));
    return true;
}

void FxEngine::process(float* left, float* right, int32_t numSamples) noexcept
{
    bool hasRun[kNumFxTypes] = {};
    for (int32_t slot = 0; slot < kNumChainSlots; ++slot) {
        FxType type = FxType::kEmpty;
        if (!slotType(slot, type))
            continue;
        if (hasRun[static_cast<int32_t>(type)]) {
            limitRepeatedRunInput(left, numSamples);
            limitRepeatedRunInput(right, numSamples);
        }
        hasRun[static_cast<int32_t>(type)] = true;
        processEffect(type, left, right, numSamples);
    }

    const double target = outputGainTarget.load(std::memory_order_relaxed);
    double gain = outputGain;
    int32_t i = 0;
    for (; i < numSamples; ++i) {
        const double next = gain + (target - gain) * kOutputGlide;
        // A step that leaves the gain where it is leaves it there for every later frame too:
        // the glide has settled and the rest of the block takes one constant gain.
        if (next == gain)
            break;
        gain = next;
        const float g = static_cast<float>(gain);
        left[i] *= g;
        right[i] *= g;
    }
    const float settled = static_cast<float>(gain);
    if (i < numSamples && settled != 1.0f) {
        for (int32_t k = i; k < numSamples; ++k) {
            left[k] *= settled;
            right[k] *= settled;
        }
    }
    outputGain = gain;
}

void FxEngine::glideOutputGain(int64_t steps) noexcept
{
    // The step process takes, until it no longer moves the gain.
    const double target = outputGainTarget.load(std::memory_order_relaxed);
    for (int64_t step = 0; step < steps; ++step) {
        const double next = outputGain + (target - outputGain) * kOutputGlide;
        if (next == outputGain)
            break;
        outputGain = next;
    }
}

void FxEngine::settleGlides() noexcept
{
    glideOutputGain(kMaxSettleSteps);
    effect<Delay>().settle(DelayParams::read(values));
}

void FxEngine::advance(int64_t frames) noexcept
{
    glideOutputGain(frames);
    // Slot by slot, as process runs them: an effect in two slots moves twice as far.
    for (int32_t slot = 0; slot < kNumChainSlots; ++slot) {
        FxType type = FxType::kEmpty;
        if (!slotType(slot, type))
            continue;
        forEachEffect(*this, [&](FxType entry, auto& effect) {
            using E = std::remove_reference_t<decltype(effect)>;
            if constexpr (AdvancesWithoutAudio<E>) {
                if (entry == type)
                    effect.advance(frames, E::Params::read(values));
            }
        });
    }
}

} // namespace Tolvane
