// An effect selected in several slots hears its own output on its own state: a loop that, at
// large settings, gains more than it loses. Whatever the chain and the settings, the output
// stays finite for finite input and the effect's state recovers once the chain changes.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "engine/catalogue.h"
#include "engine/fx_engine.h"
#include "engine/fx_shell_core.h"
#include "params/fx_type.h"

namespace Tolvane::Test {
namespace {

constexpr int32_t kBlock = 512;

// Every "On" switch on and every other parameter at its maximum (or minimum).
void setEveryParameterTo(FxEngine& engine, double normalized)
{
    for (int32_t id : exposedParamIds())
        if (id != kOutputParamId && (id < kFirstChainSlotId || id >= kFirstChainSlotId + kNumChainSlots))
            engine.values[id] = paramSpecFor(id).normalizedToPlain(normalized);
    using namespace ParamId;
    for (int32_t id :
         {kDistortionOn, kBitcrusherOn, kEqOn, kFxFilterOn, kCompressorOn, kOttOn, kPhaserOn, kFlangerOn, kDimensionOn})
        engine.values[id] = 1.0;
}

// Runs loud noise through the engine; false at the first sample that is not finite.
bool staysFinite(FxEngine& engine, double seconds, std::mt19937& random)
{
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> left(kBlock), right(kBlock);
    for (int64_t done = 0; done < static_cast<int64_t>(seconds * engine.sampleRate); done += kBlock) {
        for (int32_t i = 0; i < kBlock; ++i) {
            left[i] = 4.0f * noise(random);
            right[i] = 4.0f * noise(random);
        }
        engine.process(left.data(), right.data(), kBlock);
        for (int32_t i = 0; i < kBlock; ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                return false;
    }
    return true;
}

TEST(RepeatedEffects, EveryEffectInEverySlotStaysFinite)
{
    flushDenormals(); // as process() sets it for the audio thread
    for (double setting : {1.0, 0.0, 0.5}) {
        for (int32_t type = 1; type < kNumFxTypes; ++type) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", every parameter at " << setting);
            auto engine = std::make_unique<FxEngine>();
            engine->prepare(48000.0);
            setEveryParameterTo(*engine, setting);
            for (int32_t slot = 0; slot < kNumChainSlots; ++slot)
                engine->values[kFirstChainSlotId + slot] = type;
            std::mt19937 random(static_cast<unsigned>(type));
            EXPECT_TRUE(staysFinite(*engine, 3.0, random));
        }
    }
}

TEST(RepeatedEffects, TwoReverbsRecoverWhenTheChainChanges)
{
    flushDenormals();
    auto engine = std::make_unique<FxEngine>();
    engine->prepare(48000.0);
    for (int32_t slot = 0; slot < kNumChainSlots; ++slot)
        engine->values[kFirstChainSlotId + slot] = 0.0;
    engine->values[kFirstChainSlotId] = static_cast<double>(FxType::kReverb);
    engine->values[kFirstChainSlotId + 1] = static_cast<double>(FxType::kReverb);
    engine->values[ParamId::kReverbSize] = 1.0;
    engine->values[ParamId::kReverbMix] = 1.0;
    std::mt19937 random(3);
    ASSERT_TRUE(staysFinite(*engine, 20.0, random));

    // One short Reverb again: the tail dies away instead of staying stuck at a non-finite value.
    engine->values[kFirstChainSlotId + 1] = 0.0;
    engine->values[ParamId::kReverbSize] = 0.0;
    engine->values[ParamId::kReverbMix] = 0.5;
    std::vector<float> left(kBlock, 0.0f), right(kBlock, 0.0f);
    for (int32_t block = 0; block < 48000 * 20 / kBlock; ++block) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        engine->process(left.data(), right.data(), kBlock);
    }
    for (int32_t i = 0; i < kBlock; ++i)
        ASSERT_LT(std::fabs(left[i]) + std::fabs(right[i]), 1e-3f);
}

} // namespace
} // namespace Tolvane::Test
