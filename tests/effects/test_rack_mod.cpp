// What the rack's dynamics and modulation effects (Compressor, OTT, Phaser, Flanger,
// Dimension) have in common: switching off, mix 0, reset and prepare, unprepared racks, and
// how their channels relate.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;

constexpr int32_t kCompOn = 128, kCompThreshold = 129, kCompRatio = 130, kCompMakeup = 133, kCompMix = 134;
constexpr int32_t kOttOn = 135, kOttDepth = 136;
constexpr int32_t kPhaserOn = 141, kPhaserRate = 142, kPhaserDepth = 143, kPhaserFeedback = 144, kPhaserStages = 145,
                  kPhaserMix = 146;
constexpr int32_t kFlangerOn = 147, kFlangerRate = 148, kFlangerDepth = 149, kFlangerFeedback = 150,
                  kFlangerDelay = 151, kFlangerMix = 152;
constexpr int32_t kDimensionOn = 153, kDimensionMix = 155;

// What the line-based effects keep: two lines, their write position and the LFO phase.
struct LineState {
    const std::vector<float>* lines;
    int32_t write;
    double phase;
};

LineState flangerState(const EffectRack& r)
{
    return {r.flangerLines, r.flangerWrite, r.flangerPhase};
}

LineState dimensionState(const EffectRack& r)
{
    return {r.dimensionLines, r.dimensionWrite, r.dimensionPhase};
}

bool allZero(const std::vector<float>& line)
{
    return std::all_of(line.begin(), line.end(), [](float x) { return x == 0.0f; });
}

void expectLinesCleared(const LineState& s)
{
    EXPECT_EQ(s.write, 0);
    EXPECT_TRUE(allZero(s.lines[0]));
    EXPECT_TRUE(allZero(s.lines[1]));
}

// State compared as bytes, so that every bit of it counts.
using Bytes = std::vector<unsigned char>;

template <typename T> void appendBytes(Bytes& out, const T& x)
{
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const unsigned char*>(&x);
    out.insert(out.end(), p, p + sizeof(T));
}

void appendBytes(Bytes& out, const std::vector<float>& line)
{
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    out.insert(out.end(), p, p + line.size() * sizeof(float));
}

template <typename... T> Bytes bytesOf(const T&... parts)
{
    Bytes out;
    (appendBytes(out, parts), ...);
    return out;
}

Bytes lineBytes(const LineState& s)
{
    return bytesOf(s.lines[0], s.lines[1], s.write, s.phase);
}

// Switched off (On just below 0.5), each effect passes the audio bit for bit and leaves all
// of its state as it was.
TEST(RackMod, SwitchedOffLeavesAudioAndStateAlone)
{
    const struct {
        const char* name;
        FxType type;
        int32_t onId;
        ParamSet on;
        Stereo warmUp;
        uint32_t heldSeed;
        std::function<Bytes(const EffectRack&)> state;
    } cases[] = {
        {"Compressor",
         FxType::kComp,
         kCompOn,
         {{kCompOn, 1}},
         makeSweptNoise(30000, 44100.0, 4),
         5,
         [](const EffectRack& r) { return bytesOf(r.compEnv, r.compGain); }},
        {"OTT",
         FxType::kOtt,
         kOttOn,
         {{kOttOn, 1}},
         makeSweptNoise(30000, 44100.0, 6),
         7,
         [](const EffectRack& r) { return bytesOf(static_cast<const OttState&>(r)); }},
        {"Phaser",
         FxType::kPhaser,
         kPhaserOn,
         {{kPhaserOn, 1}, {kPhaserStages, 2}},
         makeNoise(5000, 2),
         3,
         [](const EffectRack& r) { return bytesOf(static_cast<const PhaserState&>(r)); }},
        {"Flanger",
         FxType::kFlanger,
         kFlangerOn,
         {{kFlangerOn, 1}},
         makeNoise(5000, 3),
         4,
         [](const EffectRack& r) { return lineBytes(flangerState(r)); }},
        {"Dimension",
         FxType::kDimension,
         kDimensionOn,
         {{kDimensionOn, 1}},
         makeNoise(5000, 4),
         5,
         [](const EffectRack& r) { return lineBytes(dimensionState(r)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RackUnderTest t(44100.0, c.on);
        Stereo warmUp = c.warmUp;
        t.run(c.type, warmUp);
        const Bytes before = c.state(*t.rack);
        (*t.values)[c.onId] = 0.49;
        Stereo s = makeNoise(4096, c.heldSeed);
        const Stereo dry = s;
        t.run(c.type, s);
        EXPECT_TRUE(bitEqual(s, dry));
        EXPECT_TRUE(c.state(*t.rack) == before);
    }
}

// Mix 0 passes the input bit for bit while the effect runs on: lines written, LFO and
// filters advancing, the detector following.
TEST(RackMod, MixZeroPassesDryWhileStateAdvances)
{
    const struct {
        const char* name;
        FxType type;
        ParamSet params;
        size_t length;
        uint32_t seed;
        std::function<void(const EffectRack&, const Stereo& dry)> expectRunning;
    } cases[] = {
        {"Compressor",
         FxType::kComp,
         {{kCompOn, 1}, {kCompMix, 0}, {kCompThreshold, -40}},
         8192,
         6,
         [](const EffectRack& r, const Stereo&) {
             EXPECT_GT(r.compEnv, 0.1);
             EXPECT_LT(r.compGain, -10.0);
         }},
        {"Phaser",
         FxType::kPhaser,
         {{kPhaserOn, 1}, {kPhaserMix, 0}},
         4096,
         5,
         [](const EffectRack& r, const Stereo&) {
             EXPECT_GT(r.phaserPhase, 0.0);
             EXPECT_NE(r.phaserStages[0][0], 0.0);
         }},
        {"Flanger",
         FxType::kFlanger,
         {{kFlangerOn, 1}, {kFlangerMix, 0}, {kFlangerFeedback, 0}},
         1000,
         5,
         [](const EffectRack& r, const Stereo& dry) {
             EXPECT_EQ(r.flangerWrite, 1000);
             EXPECT_GT(r.flangerPhase, 0.0);
             EXPECT_EQ(r.flangerLines[0][0], dry.left[0]);
             EXPECT_EQ(r.flangerLines[1][999], dry.right[999]);
         }},
        {"Dimension",
         FxType::kDimension,
         {{kDimensionOn, 1}, {kDimensionMix, 0}},
         1000,
         6,
         [](const EffectRack& r, const Stereo& dry) {
             EXPECT_EQ(r.dimensionWrite, 1000);
             EXPECT_GT(r.dimensionPhase, 0.0);
             EXPECT_EQ(r.dimensionLines[0][999], dry.left[999]);
             EXPECT_EQ(r.dimensionLines[1][0], dry.right[0]);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RackUnderTest t(44100.0, c.params);
        Stereo s = makeNoise(c.length, c.seed);
        const Stereo dry = s;
        t.run(c.type, s);
        EXPECT_TRUE(bitEqual(s, dry));
        c.expectRunning(*t.rack, dry);
    }
}

// Reset and prepare clear what each effect holds of past audio (lines, filters, envelope and
// gain); the LFO phase, where there is one, goes on where it was.
TEST(RackMod, ResetAndPrepareClearTheHistoryButKeepThePhase)
{
    const struct {
        const char* name;
        FxType type;
        ParamSet params;
        size_t warmUp;
        uint32_t seed;
        double newRate;
        double EffectRack::*phase; // null where there is none
        std::function<bool(const EffectRack&)> advanced;
        std::function<void(const EffectRack&)> expectCleared;
    } cases[] = {
        {"Compressor",
         FxType::kComp,
         {{kCompOn, 1}},
         4096,
         8,
         96000.0,
         nullptr,
         [](const EffectRack& r) { return r.compEnv != 0.0 && r.compGain != 0.0; },
         [](const EffectRack& r) {
             EXPECT_EQ(r.compEnv, 0.0);
             EXPECT_EQ(r.compGain, 0.0);
         }},
        {"Phaser",
         FxType::kPhaser,
         {{kPhaserOn, 1}, {kPhaserStages, 3}, {kPhaserRate, 1.3}},
         10000,
         1,
         96000.0,
         &EffectRack::phaserPhase,
         [](const EffectRack& r) { return r.phaserPhase > 0.0; },
         [](const EffectRack& r) {
             for (int ch = 0; ch < 2; ++ch) {
                 EXPECT_EQ(r.phaserFeedback[ch], 0.0f);
                 for (double stage : r.phaserStages[ch])
                     EXPECT_EQ(stage, 0.0);
             }
         }},
        {"Flanger",
         FxType::kFlanger,
         {{kFlangerOn, 1}, {kFlangerRate, 2}},
         5000,
         2,
         48000.0,
         &EffectRack::flangerPhase,
         [](const EffectRack& r) { return r.flangerPhase > 0.0; },
         [](const EffectRack& r) { expectLinesCleared(flangerState(r)); }},
        {"Dimension",
         FxType::kDimension,
         {{kDimensionOn, 1}},
         5000,
         3,
         96000.0,
         &EffectRack::dimensionPhase,
         [](const EffectRack& r) { return r.dimensionPhase > 0.0; },
         [](const EffectRack& r) { expectLinesCleared(dimensionState(r)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RackUnderTest t(44100.0, c.params);
        Stereo s = makeNoise(c.warmUp, c.seed);
        t.run(c.type, s);
        ASSERT_TRUE(c.advanced(*t.rack));
        const double phase = c.phase ? (*t.rack).*c.phase : 0.0;
        t.rack->reset();
        c.expectCleared(*t.rack);
        if (c.phase) {
            EXPECT_EQ((*t.rack).*c.phase, phase);
        }

        t.run(c.type, s);
        const double later = c.phase ? (*t.rack).*c.phase : 0.0;
        if (c.phase) {
            ASSERT_NE(later, phase);
        }
        t.rack->prepare(c.newRate);
        c.expectCleared(*t.rack);
        if (c.phase) {
            EXPECT_EQ((*t.rack).*c.phase, later);
        }
    }
}

// Each prepare sizes the lines for its rate (up or down) and clears them.
constexpr double kRates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 8000.0};

TEST(RackMod, PrepareSizesTheLinesForTheRate)
{
    const struct {
        const char* name;
        FxType type;
        int32_t onId;
        LineState (*state)(const EffectRack&);
        size_t lengths[std::size(kRates)];
    } cases[] = {
        // 30 ms plus 8 samples.
        {"Flanger", FxType::kFlanger, kFlangerOn, flangerState, {669, 1331, 1448, 2654, 2888, 5768, 11528, 248}},
        // 50 ms plus 8 samples.
        {"Dimension",
         FxType::kDimension,
         kDimensionOn,
         dimensionState,
         {1110, 2213, 2408, 4418, 4808, 9608, 19208, 408}},
    };
    for (const auto& c : cases) {
        RackUnderTest t(44100.0, {{c.onId, 1}});
        for (size_t k = 0; k < std::size(kRates); ++k) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << kRates[k]);
            Stereo s = makeNoise(3000, 1);
            t.run(c.type, s);
            t.rack->prepare(kRates[k]);
            const LineState state = c.state(*t.rack);
            EXPECT_EQ(state.lines[0].size(), c.lengths[k]);
            EXPECT_EQ(state.lines[1].size(), c.lengths[k]);
            expectLinesCleared(state);
        }
    }
}

// A rack that was never prepared has no lines: the effect leaves the audio alone.
TEST(RackMod, UnpreparedRackLeavesAudioAlone)
{
    const struct {
        const char* name;
        FxType type;
        int32_t onId;
    } cases[] = {{"Flanger", FxType::kFlanger, kFlangerOn}, {"Dimension", FxType::kDimension, kDimensionOn}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rack = std::make_unique<EffectRack>();
        auto values = std::make_unique<FxParamValues>();
        (*values)[c.onId] = 1.0;
        Stereo s = makeNoise(512, 9);
        const Stereo dry = s;
        rack->process(c.type, s.left.data(), s.right.data(), 512, *values);
        EXPECT_TRUE(bitEqual(s, dry));
    }
}

// With the same signal in both channels, the right output is the left one a fixed part of an
// LFO cycle further on: a quarter in the Phaser, 0.12 in the Flanger.
TEST(RackMod, RightChannelLeadsTheLeftByAFixedPhase)
{
    const struct {
        const char* name;
        FxType type;
        ParamSet params;
        double EffectRack::*phase;
        double start;
        double ahead;
        uint32_t seed;
    } cases[] = {
        {"Phaser",
         FxType::kPhaser,
         {{kPhaserOn, 1}, {kPhaserRate, 0.7}, {kPhaserDepth, 1}, {kPhaserFeedback, 0.5}},
         &EffectRack::phaserPhase,
         0.1,
         0.35,
         4},
        {"Flanger",
         FxType::kFlanger,
         {{kFlangerOn, 1}, {kFlangerRate, 0.9}, {kFlangerDepth, 1}, {kFlangerFeedback, 0.6}, {kFlangerDelay, 0.006}},
         &EffectRack::flangerPhase,
         0.2,
         0.32,
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RackUnderTest base(48000.0, c.params);
        RackUnderTest ahead(48000.0, c.params);
        (*base.rack).*c.phase = c.start;
        (*ahead.rack).*c.phase = c.ahead;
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
TEST(RackMod, DynamicsKeepMonoInputMono)
{
    const struct {
        const char* name;
        FxType type;
        ParamSet params;
        uint32_t seed;
    } cases[] = {
        {"Compressor", FxType::kComp, {{kCompOn, 1}, {kCompThreshold, -30}, {kCompRatio, 8}, {kCompMakeup, 10}}, 7},
        {"OTT", FxType::kOtt, {{kOttOn, 1}, {kOttDepth, 1}}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RackUnderTest t(44100.0, c.params);
        Stereo s = makeMonoNoise(20000, c.seed);
        t.run(c.type, s);
        EXPECT_TRUE(bitEqual(s.left, s.right));
    }
}

} // namespace
} // namespace Tolvane
