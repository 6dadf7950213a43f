// The chain dispatch and the smoothed Output stage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/catalogue.h"
#include "engine/fx_engine.h"
#include "support/every_effect.h"

namespace Tolvane {
namespace {

std::unique_ptr<FxEngine> preparedEngine(double rate = 48000.0)
{
    auto engine = std::make_unique<FxEngine>();
    engine->prepare(rate);
    return engine;
}

void setChain(FxEngine& engine, double value)
{
    for (int32_t k = 0; k < kNumChainSlots; ++k)
        engine.values[ParamId::fxChainSlot(k)] = value;
}

std::vector<float> noise(int32_t n, uint32_t seed)
{
    std::vector<float> samples(static_cast<size_t>(n));
    for (auto& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
    }
    return samples;
}

TEST(FxEngine, StartsAtTheCatalogueDefaults)
{
    FxEngine engine;
    for (int32_t id : exposedParamIds()) {
        if (id != kOutputParamId) {
            EXPECT_EQ(static_cast<double>(engine.values[id]), paramSpecFor(id).defaultValue) << id;
        }
    }
    EXPECT_EQ(engine.sampleRate, 44100.0);
    EXPECT_EQ(engine.outputGain, 1.0);
    EXPECT_EQ(engine.outputGainTarget.load(), 1.0);
    for (int32_t k = 0; k < kNumChainSlots; ++k)
        EXPECT_EQ(static_cast<double>(engine.values[ParamId::fxChainSlot(k)]), k + 1.0);
}

TEST(FxEngine, SlotsThatSelectNothingLeaveTheBlockBitExact)
{
    const double nothing[] = {
        0.0, 0.99, -1.0, 14.0, 1e9, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (double value : nothing) {
        SCOPED_TRACE(value);
        auto engine = preparedEngine();
        setChain(*engine, value);
        auto left = noise(777, 1), right = noise(777, 2);
        const auto dryLeft = left, dryRight = right;
        engine->process(left.data(), right.data(), 777);
        EXPECT_EQ(left, dryLeft);
        EXPECT_EQ(right, dryRight);
    }
}

TEST(FxEngine, OutputGainGlidesOneStepPerFrame)
{
    auto engine = preparedEngine();
    setChain(*engine, 0.0);
    engine->outputGainTarget = 0.5;
    std::vector<float> left(1500, 1.0f), right(1500, -1.0f);
    // Two blocks: the glide carries over the block boundary.
    engine->process(left.data(), right.data(), 700);
    engine->process(left.data() + 700, right.data() + 700, 800);
    for (int k = 1; k <= 1500; ++k) {
        const double expected = 0.5 + 0.5 * std::pow(1.0 - 0.002, k);
        ASSERT_NEAR(left[static_cast<size_t>(k - 1)], expected, 1e-6) << k;
        ASSERT_EQ(right[static_cast<size_t>(k - 1)], -left[static_cast<size_t>(k - 1)]);
    }
    EXPECT_EQ(left[0], static_cast<float>(1.0 + (0.5 - 1.0) * 0.002));

    // Reset and prepare keep the gain where it is; the glide continues.
    const double gain = engine->outputGain;
    engine->reset();
    EXPECT_EQ(engine->outputGain, gain);
    engine->values[ParamId::kDelayMix] = 0.25;
    engine->prepare(96000.0);
    EXPECT_EQ(engine->outputGain, gain);
    EXPECT_EQ(engine->outputGainTarget.load(), 0.5);
    EXPECT_EQ(static_cast<double>(engine->values[ParamId::kDelayMix]), 0.25);
    EXPECT_EQ(engine->sampleRate, 96000.0);
    EXPECT_EQ(engine->effect<Distortion>().sampleRate, 96000.0);
    EXPECT_EQ(engine->effect<Reverb>().sampleRate, 96000.0);
    EXPECT_EQ(engine->effect<Heat>().sampleRate, 96000.0);
}

// The glide runs to the point where a step no longer moves the gain (about 15,000 frames from
// 1 to 0.5) and stays there; every sample on the way and after must be what the plain per-frame
// recurrence gives, in blocks that end before, across and after that point. A settled gain of
// exactly 1 leaves the audio bit for bit as it was.
TEST(FxEngine, OutputGainSettlesExactlyWhereThePerFrameGlideStops)
{
    for (const double target : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(target);
        auto engine = preparedEngine();
        setChain(*engine, 0.0);
        engine->outputGain = target == 1.0 ? 1.0 : 0.75;
        engine->outputGainTarget = target;
        std::vector<float> left(40000), right(40000);
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = std::sin(0.001 * static_cast<double>(i)) * 0.9f;
            right[i] = -0.5f * left[i] + 1e-3f;
        }
        std::vector<float> expectedLeft = left, expectedRight = right;
        double gain = engine->outputGain;
        for (size_t i = 0; i < left.size(); ++i) {
            gain = gain + (target - gain) * 0.002;
            expectedLeft[i] *= static_cast<float>(gain);
            expectedRight[i] *= static_cast<float>(gain);
        }
        for (size_t offset = 0, block = 1; offset < left.size(); block = block * 3 + 1) {
            const size_t n = std::min<size_t>(block % 9000 + 1, left.size() - offset);
            engine->process(left.data() + offset, right.data() + offset, static_cast<int32_t>(n));
            offset += n;
        }
        EXPECT_EQ(left, expectedLeft);
        EXPECT_EQ(right, expectedRight);
        EXPECT_EQ(engine->outputGain, gain);
    }
}

// Each effect's descriptor agrees with the catalogue: its chain name is its "FX Chain" list
// name, its switch is one of its own parameters, and the exposed rows are the Output, the chain
// slots and, for each effect, the rows its title prefix begins, each row exactly once.
// advance() and then a reset leave the engine where as many frames of silence and a reset leave
// it: the audio after either is the same to the bit. Every effect on (the LFOs and the Delay's
// glide running, the Output gliding too), an LFO effect in two slots, a Delay switched off
// whose time must not glide, and frame counts that are and are not whole blocks.
TEST(FxEngine, AdvanceMovesWhatResetKeepsAsSilenceWould)
{
    const auto everyEffectOn = [](FxEngine& engine) {
        for (int32_t id : Tolvane::Test::onSwitchIds())
            engine.values[id] = 1.0;
        for (int32_t id : Tolvane::Test::mixSwitchIds())
            engine.values[id] = 0.4;
        engine.values[ParamId::kDelayTime] = 0.9;
        engine.outputGainTarget = 0.5;
    };
    const struct {
        const char* name;
        int64_t frames;
        void (*set)(FxEngine&);
    } cases[] = {
        {"every effect on, two seconds and more", 131072, +[](FxEngine&) {}},
        {"every effect on, not whole blocks", 1000, +[](FxEngine&) {}},
        {"the Phaser in two slots", 50000,
         +[](FxEngine& e) { e.values[ParamId::fxChainSlot(0)] = static_cast<double>(FxType::kPhaser); }},
        {"the Delay off, its time changed", 50000, +[](FxEngine& e) { e.values[ParamId::kDelayMix] = 0.0; }},
    };
    constexpr int32_t kBlock = 512;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ran = preparedEngine();
        auto advanced = preparedEngine();
        for (FxEngine* engine : {ran.get(), advanced.get()}) {
            everyEffectOn(*engine);
            c.set(*engine);
        }
        std::vector<float> left(kBlock), right(kBlock);
        for (int64_t done = 0; done < c.frames; done += kBlock) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(kBlock, c.frames - done));
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            ran->process(left.data(), right.data(), n);
        }
        advanced->advance(c.frames);
        ran->reset();
        advanced->reset();

        std::vector<float> out[2][2] = {{noise(8192, 1), noise(8192, 2)}, {noise(8192, 1), noise(8192, 2)}};
        ran->process(out[0][0].data(), out[0][1].data(), 8192);
        advanced->process(out[1][0].data(), out[1][1].data(), 8192);
        EXPECT_EQ(out[0][0], out[1][0]);
        EXPECT_EQ(out[0][1], out[1][1]);
        EXPECT_EQ(ran->outputGain, advanced->outputGain);
    }
}

TEST(FxEngine, EffectDescriptorsAgreeWithTheCatalogue)
{
    // Each effect's title prefix names exactly its own rows, and the effects' rows with Output and
    // the chain slots make up the exposed parameters.
    const auto engine = std::make_unique<FxEngine>();
    std::vector<int32_t> claimed = {ParamId::kOutput};
    for (int32_t slot = 0; slot < kNumChainSlots; ++slot)
        claimed.push_back(ParamId::fxChainSlot(slot));
    forEachEffect(*engine, [&](FxType type, auto& effect) {
        using E = std::remove_reference_t<decltype(effect)>;
        SCOPED_TRACE(E::kChainName);
        EXPECT_STREQ(kFxChainNames[static_cast<int32_t>(type)], E::kChainName);
        const std::string prefix = std::string(E::kTitlePrefix) + " ";
        std::vector<int32_t> own;
        for (const FxParamSpec& param : E::kParams)
            own.push_back(param.id);
        std::vector<int32_t> prefixed;
        for (int32_t id : exposedParamIds()) {
            if (std::string(paramSpecFor(id).title).rfind(prefix, 0) == 0)
                prefixed.push_back(id);
        }
        EXPECT_EQ(prefixed, own);
        claimed.insert(claimed.end(), own.begin(), own.end());
    });
    std::vector<int32_t> exposed = exposedParamIds();
    std::sort(claimed.begin(), claimed.end());
    std::sort(exposed.begin(), exposed.end());
    EXPECT_EQ(claimed, exposed);
}

} // namespace
} // namespace Tolvane
