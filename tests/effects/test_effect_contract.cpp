// What every effect of the chain promises, checked through the engine's own dispatch: switched
// off it leaves the audio and its state alone; at mix 0 it gives the dry signal and runs on; two slots
// share one state; reset and prepare clear what it holds of past audio and keep the rest; and
// before its first prepare it leaves the audio alone. Then what groups of them share: lines sized
// by the rate, channels a fixed LFO phase apart, linked dynamics.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <type_traits>
#include <vector>

#include "effects/effect_test_support.h"
#include "support/every_effect.h"

namespace Tolvane {
namespace {

using namespace EffectTest;
using namespace ParamId;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ContractCase {
    const char* name;
    FxType type;
    // Settings under which the effect is clearly audible.
    ParamSet lively;
    // The parameter that switches the effect off, and values of it that do.
    int32_t switchId;
    std::vector<double> offValues;
    // Settings that leave only the dry signal while the effect runs on; empty where the effect
    // has no mix (EQ, OTT) or its Mix at 0 switches it off (Heat, Chorus, Delay, Reverb).
    ParamSet dry;
    // Heat starts from a cleared state when it comes back on; the others resume where they were.
    bool restartsAfterBypass = false;
    // Copies what reset and prepare keep (an LFO phase, the Delay's glided time) to another
    // engine; null where they keep nothing that sounds.
    void (*carryKept)(const FxEngine& from, FxEngine& to) = nullptr;
};

const std::vector<double> kOffBySwitch = {0.49, 0.0, -1.0, kNaN};
const std::vector<double> kOffByMix = {0.0, 0.0005, 0.001, -1.0, kNaN};

const ContractCase kCases[] = {
    {"Heat",
     FxType::kHeat,
     {{kHeatMix, 0.8}, {kHeatLowCurve, 3}, {kHeatMidDrive, 9}},
     kHeatMix,
     {0.0, 0.000999, -1.0, kNaN},
     {},
     true},
    {"Distortion",
     FxType::kDistortion,
     {{kDistortionOn, 1}, {kDistortionType, 3}, {kDistortionDrive, 12}, {kDistortionTone, 2500}},
     kDistortionOn,
     kOffBySwitch,
     {{kDistortionMix, 0}}},
    {"Bitcrusher",
     FxType::kBitcrusher,
     {{kBitcrusherOn, 1}, {kBitcrusherBits, 5}, {kBitcrusherDownsample, 3.3}, {kBitcrusherMix, 0.8}},
     kBitcrusherOn,
     kOffBySwitch,
     {{kBitcrusherMix, 0}}},
    {"EQ", FxType::kEq, {{kEqOn, 1}, {kEqLowGain, 8}, {kEqMidGain, -6}, {kEqHighGain, 5}}, kEqOn, kOffBySwitch, {}},
    {"Filter",
     FxType::kFilter,
     {{kFxFilterOn, 1}, {kFxFilterType, 2}, {kFxFilterCutoff, 900}, {kFxFilterResonance, 0.6}},
     kFxFilterOn,
     kOffBySwitch,
     {{kFxFilterMix, 0}}},
    {"Comp",
     FxType::kComp,
     {{kCompressorOn, 1}, {kCompressorThreshold, -30}, {kCompressorRatio, 8}, {kCompressorMakeup, 6}},
     kCompressorOn,
     kOffBySwitch,
     {{kCompressorMix, 0}}},
    // OTT's Depth scales its gains as well as the blend, so at 0 the gains rest.
    {"OTT", FxType::kOtt, {{kOttOn, 1}, {kOttDepth, 1}}, kOttOn, kOffBySwitch, {}},
    {"Phaser",
     FxType::kPhaser,
     {{kPhaserOn, 1}, {kPhaserRate, 1.3}, {kPhaserFeedback, 0.6}, {kPhaserStages, 3}},
     kPhaserOn,
     kOffBySwitch,
     {{kPhaserMix, 0}},
     false,
     [](const FxEngine& from, FxEngine& to) { to.effect<Phaser>().phase = from.effect<Phaser>().phase; }},
    {"Flanger",
     FxType::kFlanger,
     {{kFlangerOn, 1}, {kFlangerRate, 2}, {kFlangerFeedback, 0.6}},
     kFlangerOn,
     kOffBySwitch,
     {{kFlangerMix, 0}},
     false,
     [](const FxEngine& from, FxEngine& to) { to.effect<Flanger>().phase = from.effect<Flanger>().phase; }},
    {"Chorus",
     FxType::kChorus,
     {{kChorusMix, 0.7}},
     kChorusMix,
     kOffByMix,
     {},
     false,
     [](const FxEngine& from, FxEngine& to) { to.effect<Chorus>().phase = from.effect<Chorus>().phase; }},
    {"Dimension",
     FxType::kDimension,
     {{kDimensionOn, 1}, {kDimensionSize, 0.8}, {kDimensionMix, 1}},
     kDimensionOn,
     kOffBySwitch,
     {{kDimensionMix, 0}},
     false,
     [](const FxEngine& from, FxEngine& to) { to.effect<Dimension>().phase = from.effect<Dimension>().phase; }},
    // A time away from where its glide starts, so that the glide has somewhere to go, and short
    // enough for echoes within a few thousand frames.
    {"Delay",
     FxType::kDelay,
     {{kDelayTime, 0.05}, {kDelayFeedback, 0.7}, {kDelayMix, 0.7}},
     kDelayMix,
     kOffByMix,
     {},
     false,
     [](const FxEngine& from, FxEngine& to) { to.effect<Delay>().timeSmoothed = from.effect<Delay>().timeSmoothed; }},
    {"Reverb", FxType::kReverb, {{kReverbSize, 0.9}, {kReverbMix, 0.7}}, kReverbMix, kOffByMix, {}},
};

static_assert(std::size(kCases) == kNumFxTypes - 1, "every effect of the chain has a row");

TEST(EffectContract, TableHoldsEveryEffectOnceWithItsOwnSwitch)
{
    EXPECT_TRUE(Tolvane::Test::holdsEveryEffectOnce(kCases, [](const ContractCase& c) { return c.type; }));
    const auto engine = std::make_unique<FxEngine>();
    forEachEffect(*engine, [](FxType type, auto& effect) {
        using E = std::remove_reference_t<decltype(effect)>;
        for (const ContractCase& c : kCases) {
            if (c.type == type) {
                EXPECT_EQ(c.switchId, E::kSwitchId) << c.name;
            }
        }
    });
}

std::unique_ptr<FxEngine> livelyEngine(const ContractCase& c, double rate)
{
    auto engine = makeEngine(rate, {c.type});
    apply(engine->values, c.lively);
    return engine;
}

// Switched off, an effect passes the audio bit for bit and keeps its state as it was: once
// back on it sounds exactly as if the switched-off stretch had never been (Heat, which starts
// again from silence, as a freshly prepared one).
TEST(EffectContract, SwitchedOffLeavesAudioAndStateUntouched)
{
    const double fs = 44100.0;
    const Stereo warm = makeNoise(20000, 1);
    const Stereo skipped = makeNoise(5000, 2);
    const Stereo after = makeNoise(20000, 3);
    for (const ContractCase& c : kCases) {
        for (const double off : c.offValues) {
            SCOPED_TRACE(testing::Message() << c.name << ", switched off at " << off);
            auto paused = livelyEngine(c, fs);
            auto straight = livelyEngine(c, fs);
            Stereo a = warm;
            Stereo b = warm;
            run(*paused, a);
            run(*straight, b);

            const double on = paused->values[c.switchId];
            paused->values[c.switchId] = off;
            Stereo held = skipped;
            run(*paused, held);
            EXPECT_TRUE(bitEqual(held, skipped));
            paused->values[c.switchId] = on;

            Stereo resumed = after;
            Stereo expected = after;
            run(*paused, resumed);
            if (c.restartsAfterBypass)
                run(*livelyEngine(c, fs), expected);
            else
                run(*straight, expected);
            EXPECT_TRUE(bitEqual(resumed, expected));
            EXPECT_FALSE(bitEqual(resumed, after));
        }
    }
}

// At mix 0 the output is the input, bit for bit, while the effect runs on:
// lines written, filters, envelopes and LFO advancing as at any other mix, so that back at its
// mix it sounds as if it had never left it.
TEST(EffectContract, MixZeroIsTheDrySignalWhileTheEffectRunsOn)
{
    const Stereo warm = makeNoise(10000, 4);
    const Stereo input = makeNoise(10000, 5);
    const Stereo after = makeNoise(10000, 6);
    for (const ContractCase& c : kCases) {
        if (c.dry.empty())
            continue;
        SCOPED_TRACE(c.name);
        auto dry = livelyEngine(c, 48000.0);
        auto straight = livelyEngine(c, 48000.0);
        Stereo a = warm;
        Stereo b = warm;
        run(*dry, a);
        run(*straight, b);

        ParamSet own;
        for (const auto& [id, value] : c.dry)
            own.emplace_back(id, static_cast<double>(dry->values[id]));
        const ParamSet& restore = own;
        apply(dry->values, c.dry);
        a = input;
        b = input;
        runBlocks(a, [&](float* l, float* r, int32_t n, size_t) { dry->process(l, r, n); });
        runBlocks(b, [&](float* l, float* r, int32_t n, size_t) { straight->process(l, r, n); });
        EXPECT_TRUE(bitEqual(a, input));

        apply(dry->values, restore);
        a = after;
        b = after;
        run(*dry, a);
        run(*straight, b);
        EXPECT_TRUE(bitEqual(a, b));
    }
}

// An effect selected in two slots runs twice per block on one state: the same as one slot
// running each block twice.
TEST(EffectContract, TwoSlotsShareOneState)
{
    const double fs = 48000.0;
    const Stereo input = makeNoise(6000, 6);
    for (const ContractCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto [twice, once] = twoSlotsAndOneSlotTwice(
            fs, c.type, [&](FxParamValues& values) { apply(values, c.lively); }, input);
        EXPECT_TRUE(bitEqual(twice, once));
        EXPECT_FALSE(bitEqual(twice, input));
    }
}

// Reset and prepare clear what an effect holds of past audio (lines, filters, envelopes,
// positions) and keep the rest (LFO phases, the Delay's glided time): afterwards it sounds
// exactly like one freshly prepared at that rate that starts from what was kept.
TEST(EffectContract, ResetAndPrepareClearTheHistoryAndKeepTheRest)
{
    enum class Restart { kReset, kPrepareSameRate, kPrepareNewRate };
    for (const ContractCase& c : kCases) {
        for (const Restart restart : {Restart::kReset, Restart::kPrepareSameRate, Restart::kPrepareNewRate}) {
            SCOPED_TRACE(testing::Message() << c.name << ", restart " << static_cast<int>(restart));
            auto used = livelyEngine(c, 44100.0);
            Stereo history = makeNoise(30000, 7);
            run(*used, history);

            const double rate = restart == Restart::kPrepareNewRate ? 96000.0 : 44100.0;
            if (restart == Restart::kReset)
                used->reset();
            else
                used->prepare(rate);

            auto fresh = livelyEngine(c, rate);
            if (c.carryKept)
                c.carryKept(*used, *fresh);
            Stereo a = makeNoise(static_cast<size_t>(rate), 8);
            Stereo b = a;
            runBlocks(a, [&](float* l, float* r, int32_t n, size_t) { used->process(l, r, n); });
            runBlocks(b, [&](float* l, float* r, int32_t n, size_t) { fresh->process(l, r, n); });
            EXPECT_TRUE(bitEqual(a, b));
        }
    }
}

// Before its first prepare an effect has no rate and no buffers: it leaves the audio alone.
TEST(EffectContract, UnpreparedEffectLeavesAudioAlone)
{
    for (const ContractCase& c : kCases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_unique<FxEngine>();
        apply(engine->values, c.lively);
        const Stereo input = makeNoise(512, 9);
        Stereo s = input;
        engine->processEffect(c.type, s.left.data(), s.right.data(), 512);
        EXPECT_TRUE(bitEqual(s, input));
    }
}

// The line-based effects size both lines for each prepare's rate (up or down) and clear them.
TEST(EffectContract, LinesTakeTheirLengthsFromTheSampleRate)
{
    constexpr double kRates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 8000.0};
    struct Lines {
        const std::vector<float>* lines;
        int32_t write;
    };
    const struct {
        const char* name;
        FxType type;
        ParamSet lively;
        Lines (*lines)(FxEngine&);
        size_t lengths[std::size(kRates)];
    } cases[] = {
        // 50 ms plus 4 samples.
        {"Chorus",
         FxType::kChorus,
         {{ParamId::kChorusMix, 1}},
         [](FxEngine& e) -> Lines {
             return {e.effect<Chorus>().lines, e.effect<Chorus>().write};
         },
         {1106, 2209, 2404, 4414, 4804, 9604, 19204, 404}},
        // 1.6 s plus 4 samples.
        {"Delay",
         FxType::kDelay,
         {{ParamId::kDelayTime, 0.05}, {ParamId::kDelayMix, 1}},
         [](FxEngine& e) -> Lines {
             return {e.effect<Delay>().lines, e.effect<Delay>().write};
         },
         {35284, 70564, 76804, 141124, 153604, 307204, 614404, 12804}},
        // 30 ms plus 8 samples.
        {"Flanger",
         FxType::kFlanger,
         {{ParamId::kFlangerOn, 1}},
         [](FxEngine& e) -> Lines {
             return {e.effect<Flanger>().lines, e.effect<Flanger>().write};
         },
         {669, 1331, 1448, 2654, 2888, 5768, 11528, 248}},
        // 50 ms plus 8 samples.
        {"Dimension",
         FxType::kDimension,
         {{ParamId::kDimensionOn, 1}},
         [](FxEngine& e) -> Lines {
             return {e.effect<Dimension>().lines, e.effect<Dimension>().write};
         },
         {1110, 2213, 2408, 4418, 4808, 9608, 19208, 408}},
    };
    const auto allZero = [](const std::vector<float>& line) {
        return std::all_of(line.begin(), line.end(), [](float x) { return x == 0.0f; });
    };
    for (const auto& c : cases) {
        EngineUnderTest t(44100.0, c.lively);
        for (size_t k = 0; k < std::size(kRates); ++k) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << kRates[k]);
            Stereo s = makeNoise(3000, 1);
            t.run(c.type, s);
            t.engine->prepare(kRates[k]);
            const Lines state = c.lines(*t.engine);
            EXPECT_EQ(state.lines[0].size(), c.lengths[k]);
            EXPECT_EQ(state.lines[1].size(), c.lengths[k]);
            EXPECT_EQ(state.write, 0);
            EXPECT_TRUE(allZero(state.lines[0]));
            EXPECT_TRUE(allZero(state.lines[1]));
        }
    }
}

// With the same signal in both channels, the right output is the left one a fixed part of an
// LFO cycle further on: a quarter in the Phaser, 0.12 in the Flanger.
TEST(EffectContract, ModulationRightChannelLeadsTheLeftByAFixedPhase)
{
    const struct {
        const char* name;
        FxType type;
        ParamSet params;
        double& (*phase)(FxEngine&);
        double start;
        double ahead;
        uint32_t seed;
    } cases[] = {
        {"Phaser",
         FxType::kPhaser,
         {{ParamId::kPhaserOn, 1},
          {ParamId::kPhaserRate, 0.7},
          {ParamId::kPhaserDepth, 1},
          {ParamId::kPhaserFeedback, 0.5}},
         [](FxEngine& e) -> double& { return e.effect<Phaser>().phase; },
         0.1,
         0.35,
         4},
        {"Flanger",
         FxType::kFlanger,
         {{ParamId::kFlangerOn, 1},
          {ParamId::kFlangerRate, 0.9},
          {ParamId::kFlangerDepth, 1},
          {ParamId::kFlangerFeedback, 0.6},
          {ParamId::kFlangerDelay, 0.006}},
         [](FxEngine& e) -> double& { return e.effect<Flanger>().phase; },
         0.2,
         0.32,
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineUnderTest base(48000.0, c.params);
        EngineUnderTest ahead(48000.0, c.params);
        c.phase(*base.engine) = c.start;
        c.phase(*ahead.engine) = c.ahead;
        Stereo a = makeMonoNoise(48000, c.seed);
        Stereo b = a;
        base.run(c.type, a);
        ahead.run(c.type, b);
        double worst = 0.0;
        double apart = 0.0;
        for (size_t i = 0; i < a.size(); ++i) {
            worst = std::max(worst, std::abs(double(a.right[i]) - b.left[i]));
            apart = std::max(apart, std::abs(double(a.right[i]) - a.left[i]));
        }
        EXPECT_LT(worst, 1e-5);
        EXPECT_GT(apart, 0.1);
    }
}

// The dynamics' detectors are linked: equal channels stay equal.
TEST(EffectContract, DynamicsKeepMonoInputMono)
{
    const struct {
        const char* name;
        FxType type;
        ParamSet params;
        uint32_t seed;
    } cases[] = {
        {"Compressor",
         FxType::kComp,
         {{ParamId::kCompressorOn, 1},
          {ParamId::kCompressorThreshold, -30},
          {ParamId::kCompressorRatio, 8},
          {ParamId::kCompressorMakeup, 10}},
         7},
        {"OTT", FxType::kOtt, {{ParamId::kOttOn, 1}, {ParamId::kOttDepth, 1}}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineUnderTest t(44100.0, c.params);
        Stereo s = makeMonoNoise(20000, c.seed);
        t.run(c.type, s);
        EXPECT_TRUE(bitEqual(s.left, s.right));
    }
}

} // namespace
} // namespace Tolvane
