#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "effects/rack_mod_test_support.h"

namespace Tolvane {
namespace {

using namespace RackModTest;

constexpr int32_t kOn = 141;
constexpr int32_t kRate = 142;
constexpr int32_t kDepth = 143;
constexpr int32_t kFeedback = 144;
constexpr int32_t kStages = 145;
constexpr int32_t kMix = 146;

// The phaser written straight from its description: sample by sample, the left channel and
// then the right, the corner recomputed for each.
class ReferencePhaser {
  public:
    void prepare(double rate)
    {
        fs = rate;
        reset();
    }
    void reset()
    {
        for (auto& row : stages)
            std::fill(std::begin(row), std::end(row), 0.0);
        feedback[0] = feedback[1] = 0.0f;
    }
    void process(float* left, float* right, int32_t n, const FxParamValues& v)
    {
        if (v[kOn] < 0.5)
            return;
        static constexpr int kCounts[] = {4, 6, 8, 12};
        const int count = kCounts[static_cast<int>(std::clamp(std::trunc(double(v[kStages])), 0.0, 3.0))];
        const double increment = v[kRate] / fs;
        const double depth = v[kDepth];
        const double fb = v[kFeedback];
        const double mix = v[kMix];
        const double dry = 1.0 - 0.5 * mix;
        for (int32_t i = 0; i < n; ++i) {
            phase += increment;
            if (phase >= 1.0)
                phase -= 1.0;
            float* io[2] = {left + i, right + i};
            for (int ch = 0; ch < 2; ++ch) {
                const float x0 = *io[ch];
                const double s = std::sin(6.283185307179586 * phase + ch * 1.5707963267948966);
                double f = 220.0 * std::pow(2.0, (s + 1.0) * 2.3 * depth);
                f = std::min(f, 0.45 * fs);
                const double t = std::tan(f * 3.14159265358979 / fs);
                const double a = (t - 1.0) / (t + 1.0);
                double x = x0 + fb * feedback[ch];
                double y = 0.0;
                for (int k = 0; k < count; ++k) {
                    y = a * x + stages[ch][k];
                    stages[ch][k] = x - a * y;
                    x = y;
                }
                feedback[ch] = static_cast<float>(std::clamp(y, -4.0, 4.0));
                *io[ch] = static_cast<float>(x0 * dry + y * mix * 0.5);
            }
        }
    }

  private:
    double fs = 44100.0;
    double phase = 0.0; // survives reset and prepare
    double stages[2][12] = {};
    float feedback[2] = {};
};

Stereo loudNoise(size_t n, double, uint32_t seed)
{
    return makeNoise(n, seed, 8.0f);
}

TEST(Phaser, MatchesReferenceThroughBypassResetAndPrepare)
{
    struct Case {
        const char* name;
        ParamSet params;
        ParamSet later; // applied from the third stretch on
        int slots;
        bool loud;
    };
    const Case cases[] = {
        {"defaults", {}, {}, 1, false},
        {"deep, fast, twelve stages", {{kRate, 10}, {kDepth, 1}, {kFeedback, 0.9}, {kStages, 3}}, {}, 1, false},
        {"negative feedback, four stages", {{kRate, 0.02}, {kFeedback, -0.9}, {kStages, 0}, {kMix, 0.3}}, {}, 1, false},
        {"stage count changes", {{kStages, 3}, {kRate, 2}}, {{kStages, 0}}, 1, false},
        {"stage values beyond the list", {{kStages, -2}}, {{kStages, 9}}, 1, false},
        {"fractional stage value", {{kStages, 2.7}}, {{kStages, 1.2}}, 1, false},
        {"loud into the feedback limit", {{kFeedback, 0.9}, {kDepth, 1}}, {{kFeedback, -0.9}}, 1, true},
        {"two slots", {{kRate, 3}, {kFeedback, 0.6}}, {}, 2, false},
    };
    for (const double rate : {44100.0, 96000.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            ParamSet on = c.params;
            on.push_back({kOn, 1.0});
            ParamSet later = c.later;
            later.push_back({kOn, 0.5});
            const std::vector<Segment> segments = {
                {on, 0.6},
                {{{kOn, 0.49}}, 0.2},
                {later, 0.4},
                {later, 0.3, Segment::Event::kReset},
                // 8 kHz holds the corner at 3600 Hz.
                {later, 0.4, Segment::Event::kPrepare, rate == 44100.0 ? 8000.0 : 48000.0},
            };
            ReferencePhaser reference;
            EXPECT_EQ(compareWithReference(FxType::kPhaser, rate, segments, reference,
                                           c.loud ? SignalMaker(loudNoise) : SignalMaker(noiseSignal), c.slots),
                      0.0);
        }
    }
}

// Only the filter history is cleared: the LFO goes on where it was.
TEST(Phaser, ResetAndPrepareClearFiltersAndKeepThePhase)
{
    RackUnderTest t(44100.0, {{kOn, 1}, {kStages, 3}, {kRate, 1.3}});
    Stereo s = makeNoise(10000, 1);
    t.run(FxType::kPhaser, s);
    const double phase = t.rack->phaserPhase;
    ASSERT_GT(phase, 0.0);
    auto expectClearedAt = [&](double expectedPhase) {
        EXPECT_EQ(t.rack->phaserPhase, expectedPhase);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(t.rack->phaserFeedback[ch], 0.0f);
            for (double stage : t.rack->phaserStages[ch])
                EXPECT_EQ(stage, 0.0);
        }
    };
    t.rack->reset();
    expectClearedAt(phase);
    t.run(FxType::kPhaser, s);
    const double later = t.rack->phaserPhase;
    ASSERT_NE(later, phase);
    t.rack->prepare(96000.0);
    expectClearedAt(later);
}

TEST(Phaser, BypassLeavesAudioAndStateAlone)
{
    RackUnderTest t(44100.0, {{kOn, 1}, {kStages, 2}});
    Stereo warmUp = makeNoise(5000, 2);
    t.run(FxType::kPhaser, warmUp);
    const PhaserState before = *t.rack;
    (*t.values)[kOn] = 0.49;
    Stereo s = makeNoise(4096, 3);
    const Stereo dry = s;
    t.run(FxType::kPhaser, s);
    EXPECT_TRUE(bitEqual(s.left, dry.left) && bitEqual(s.right, dry.right));
    EXPECT_EQ(std::memcmp(&before, static_cast<const PhaserState*>(t.rack.get()), sizeof(PhaserState)), 0);
}

// With the same signal in both channels, the right output is the left one a quarter LFO
// cycle further on.
TEST(Phaser, RightChannelLeadsByAQuarterCycle)
{
    const ParamSet params = {{kOn, 1}, {kRate, 0.7}, {kDepth, 1}, {kFeedback, 0.5}};
    RackUnderTest base(48000.0, params);
    RackUnderTest ahead(48000.0, params);
    base.rack->phaserPhase = 0.1;
    ahead.rack->phaserPhase = 0.35;
    Stereo a = makeMonoNoise(48000, 4);
    Stereo b = a;
    base.run(FxType::kPhaser, a);
    ahead.run(FxType::kPhaser, b);
    double worst = 0.0;
    double apart = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(double(a.right[i]) - b.left[i]));
        apart = std::max(apart, std::abs(double(a.right[i]) - a.left[i]));
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_GT(apart, 0.1);
}

// Mix 0 passes the input bit for bit while the LFO and the filters run on.
TEST(Phaser, MixZeroPassesDryWhileStateAdvances)
{
    RackUnderTest t(44100.0, {{kOn, 1}, {kMix, 0}});
    Stereo s = makeNoise(4096, 5);
    const Stereo dry = s;
    t.run(FxType::kPhaser, s);
    EXPECT_TRUE(bitEqual(s.left, dry.left) && bitEqual(s.right, dry.right));
    EXPECT_GT(t.rack->phaserPhase, 0.0);
    EXPECT_NE(t.rack->phaserStages[0][0], 0.0);
}

// Values no mapping produces: a stage value that is not a number runs the first entry, and
// a rate that is not a number holds the LFO instead of spoiling its phase for good.
TEST(Phaser, NonNumericStagesAndRateStayUsable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RackUnderTest odd(44100.0, {{kOn, 1}, {kStages, nan}});
    RackUnderTest four(44100.0, {{kOn, 1}, {kStages, 0}});
    Stereo a = makeNoise(4096, 6);
    Stereo b = a;
    odd.run(FxType::kPhaser, a);
    four.run(FxType::kPhaser, b);
    EXPECT_TRUE(bitEqual(a.left, b.left) && bitEqual(a.right, b.right));

    const double phase = odd.rack->phaserPhase;
    (*odd.values)[kRate] = nan;
    odd.run(FxType::kPhaser, a);
    EXPECT_EQ(odd.rack->phaserPhase, phase);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE(std::isfinite(a.left[i]) && std::isfinite(a.right[i])) << i;
}

} // namespace
} // namespace Tolvane
