// What the rack's modulation and dynamics effects (Phaser, Flanger, Dimension, Compressor,
// OTT) share beyond the contract every effect keeps: lines sized by the rate, and how their
// channels relate.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;

constexpr int32_t kCompOn = 128, kCompThreshold = 129, kCompRatio = 130, kCompMakeup = 133;
constexpr int32_t kOttOn = 135, kOttDepth = 136;
constexpr int32_t kPhaserOn = 141, kPhaserRate = 142, kPhaserDepth = 143, kPhaserFeedback = 144;
constexpr int32_t kFlangerOn = 147, kFlangerRate = 148, kFlangerDepth = 149, kFlangerFeedback = 150,
                  kFlangerDelay = 151;
constexpr int32_t kDimensionOn = 153;

// What the line-based effects keep: two lines, their write position and the LFO phase.
struct LineState {
    const std::vector<float>* lines;
    int32_t write;
    double phase;
};

LineState flangerState(const EffectRack& r)
{
    return {r.flanger.lines, r.flanger.write, r.flanger.phase};
}

LineState dimensionState(const EffectRack& r)
{
    return {r.dimension.lines, r.dimension.write, r.dimension.phase};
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
            t.engine->prepare(kRates[k]);
            const LineState state = c.state(*t.rack);
            EXPECT_EQ(state.lines[0].size(), c.lengths[k]);
            EXPECT_EQ(state.lines[1].size(), c.lengths[k]);
            expectLinesCleared(state);
        }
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
        double& (*phase)(EffectRack&);
        double start;
        double ahead;
        uint32_t seed;
    } cases[] = {
        {"Phaser",
         FxType::kPhaser,
         {{kPhaserOn, 1}, {kPhaserRate, 0.7}, {kPhaserDepth, 1}, {kPhaserFeedback, 0.5}},
         [](EffectRack& r) -> double& { return r.phaser.phase; },
         0.1,
         0.35,
         4},
        {"Flanger",
         FxType::kFlanger,
         {{kFlangerOn, 1}, {kFlangerRate, 0.9}, {kFlangerDepth, 1}, {kFlangerFeedback, 0.6}, {kFlangerDelay, 0.006}},
         [](EffectRack& r) -> double& { return r.flanger.phase; },
         0.2,
         0.32,
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RackUnderTest base(48000.0, c.params);
        RackUnderTest ahead(48000.0, c.params);
        c.phase(*base.rack) = c.start;
        c.phase(*ahead.rack) = c.ahead;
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
