#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "effects/rack_mod_test_support.h"

namespace Tolvane {
namespace {

using namespace RackModTest;

constexpr int32_t kOn = 147;
constexpr int32_t kRate = 148;
constexpr int32_t kDepth = 149;
constexpr int32_t kFeedback = 150;
constexpr int32_t kDelay = 151;
constexpr int32_t kMix = 152;

// The flanger written straight from its description: sample by sample, the left channel and
// then the right, each reading its line before writing it.
class ReferenceFlanger {
  public:
    void prepare(double rate)
    {
        fs = rate;
        for (auto& line : lines)
            line.assign(static_cast<size_t>(static_cast<int>(std::trunc(rate * 0.03)) + 8), 0.0f);
        reset();
    }
    void reset()
    {
        for (auto& line : lines)
            std::fill(line.begin(), line.end(), 0.0f);
        write = 0;
    }
    void process(float* left, float* right, int32_t n, const FxParamValues& v)
    {
        if (v[kOn] < 0.5)
            return;
        const double increment = v[kRate] / fs;
        const double base = fs * v[kDelay];
        const double swing = v[kDepth] * 1.7;
        const double fb = v[kFeedback];
        const double mix = v[kMix];
        const double dry = 1.0 - 0.5 * mix;
        const auto length = static_cast<int32_t>(lines[0].size());
        for (int32_t i = 0; i < n; ++i) {
            phase += increment;
            if (phase >= 1.0)
                phase -= 1.0;
            float* io[2] = {left + i, right + i};
            for (int ch = 0; ch < 2; ++ch) {
                const float x0 = *io[ch];
                const double s = std::sin(6.283185307179586 * phase + ch * 0.7539822368615503);
                double d = ((s + 1.0) * 0.5 * swing + 0.15) * base;
                if (d > length - 3)
                    d = length - 3;
                else if (d < 1.0)
                    d = 1.0;
                const float w = referenceRead(lines[ch], write, d);
                lines[ch][static_cast<size_t>(write)] = static_cast<float>(std::clamp(fb * w, -2.0, 2.0)) + x0;
                *io[ch] = static_cast<float>(x0 * dry + mix * w * 0.5);
            }
            write = (write + 1) % length;
        }
    }

  private:
    double fs = 44100.0;
    std::vector<float> lines[2];
    int32_t write = 0;
    double phase = 0.0; // survives reset and prepare
};

Stereo loudNoise(size_t n, double, uint32_t seed)
{
    return makeNoise(n, seed, 8.0f);
}

TEST(Flanger, MatchesReferenceThroughBypassResetAndPrepare)
{
    struct Case {
        const char* name;
        ParamSet params;
        int slots;
        bool loud;
    };
    const Case cases[] = {
        {"defaults", {}, 1, false},
        {"longest, deepest, fastest", {{kRate, 10}, {kDepth, 1}, {kDelay, 0.012}, {kFeedback, 0.95}}, 1, false},
        {"loud into the feedback limit", {{kFeedback, 0.95}, {kMix, 0.4}}, 1, true},
        {"shortest, negative feedback", {{kDelay, 0.0005}, {kFeedback, -0.95}, {kDepth, 0.2}}, 1, true},
        {"delay beyond the line", {{kDelay, 0.5}, {kFeedback, 0.7}}, 1, false},
        {"delay below one sample", {{kDelay, 0.0}, {kFeedback, 0.7}}, 1, false},
        {"two slots", {{kRate, 1.5}, {kFeedback, -0.5}}, 2, false},
    };
    for (const double rate : {44100.0, 96000.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            ParamSet on = c.params;
            on.push_back({kOn, 1.0});
            ParamSet onAtEdge = c.params;
            onAtEdge.push_back({kOn, 0.5});
            const std::vector<Segment> segments = {
                {on, 0.5},
                {{{kOn, 0.49}}, 0.2},
                {onAtEdge, 0.4},
                {on, 0.3, Segment::Event::kReset},
                // 8 kHz: the shortest delays are held at one sample.
                {on, 0.4, Segment::Event::kPrepare, rate == 44100.0 ? 8000.0 : 22050.0},
            };
            ReferenceFlanger reference;
            EXPECT_EQ(compareWithReference(FxType::kFlanger, rate, segments, reference,
                                           c.loud ? SignalMaker(loudNoise) : SignalMaker(noiseSignal), c.slots),
                      0.0);
        }
    }
}

// 30 ms plus 8 samples at every rate, resized (up or down) and cleared by each prepare.
TEST(Flanger, PrepareSizesTheLinesForTheRate)
{
    RackUnderTest t(44100.0, {{kOn, 1}});
    const struct {
        double rate;
        size_t length;
    } cases[] = {{22050.0, 669},  {44100.0, 1331},  {48000.0, 1448},   {88200.0, 2654},
                 {96000.0, 2888}, {192000.0, 5768}, {384000.0, 11528}, {8000.0, 248}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Stereo s = makeNoise(3000, 1);
        t.run(FxType::kFlanger, s);
        t.rack->prepare(c.rate);
        for (const auto& line : t.rack->flangerLines) {
            EXPECT_EQ(line.size(), c.length);
            EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](float x) { return x == 0.0f; }));
        }
        EXPECT_EQ(t.rack->flangerWrite, 0);
    }
}

// Reset clears the lines and the write position; the LFO goes on where it was.
TEST(Flanger, ResetClearsLinesAndKeepsThePhase)
{
    RackUnderTest t(44100.0, {{kOn, 1}, {kRate, 2}});
    Stereo s = makeNoise(5000, 2);
    t.run(FxType::kFlanger, s);
    const double phase = t.rack->flangerPhase;
    ASSERT_GT(phase, 0.0);
    t.rack->reset();
    EXPECT_EQ(t.rack->flangerPhase, phase);
    EXPECT_EQ(t.rack->flangerWrite, 0);
    for (const auto& line : t.rack->flangerLines)
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](float x) { return x == 0.0f; }));
    t.rack->prepare(48000.0);
    EXPECT_EQ(t.rack->flangerPhase, phase);
}

TEST(Flanger, BypassLeavesAudioAndStateAlone)
{
    RackUnderTest t(44100.0, {{kOn, 1}});
    Stereo warmUp = makeNoise(5000, 3);
    t.run(FxType::kFlanger, warmUp);
    const FlangerState before = *t.rack;
    (*t.values)[kOn] = 0.49;
    Stereo s = makeNoise(4096, 4);
    const Stereo dry = s;
    t.run(FxType::kFlanger, s);
    EXPECT_TRUE(bitEqual(s.left, dry.left) && bitEqual(s.right, dry.right));
    EXPECT_TRUE(bitEqual(t.rack->flangerLines[0], before.flangerLines[0]));
    EXPECT_TRUE(bitEqual(t.rack->flangerLines[1], before.flangerLines[1]));
    EXPECT_EQ(t.rack->flangerWrite, before.flangerWrite);
    EXPECT_EQ(t.rack->flangerPhase, before.flangerPhase);
}

// At depth 0 the delay sits at 0.15 of the Delay setting, not at the setting itself.
TEST(Flanger, DepthZeroDelaysByAFractionOfTheSetting)
{
    RackUnderTest t(48000.0, {{kOn, 1}, {kDepth, 0}, {kDelay, 0.01}, {kFeedback, 0}, {kMix, 1}});
    Stereo s(2000);
    s.left[0] = s.right[0] = 1.0f;
    t.run(FxType::kFlanger, s);
    // Dry half at 0, wet half around 0.15 * 480 = 72 samples.
    EXPECT_EQ(s.left[0], 0.5f);
    double weight = 0.0;
    double moment = 0.0;
    for (size_t i = 1; i < s.size(); ++i) {
        weight += s.left[i];
        moment += s.left[i] * static_cast<double>(i);
    }
    EXPECT_NEAR(weight, 0.5, 1e-6);
    EXPECT_NEAR(moment / weight, 72.0, 1e-3);
}

// Mix 0 passes the input bit for bit while the lines are written and the LFO runs.
TEST(Flanger, MixZeroPassesDryWhileStateAdvances)
{
    RackUnderTest t(44100.0, {{kOn, 1}, {kMix, 0}, {kFeedback, 0}});
    Stereo s = makeNoise(1000, 5);
    const Stereo dry = s;
    t.run(FxType::kFlanger, s);
    EXPECT_TRUE(bitEqual(s.left, dry.left) && bitEqual(s.right, dry.right));
    EXPECT_EQ(t.rack->flangerWrite, 1000);
    EXPECT_GT(t.rack->flangerPhase, 0.0);
    EXPECT_EQ(t.rack->flangerLines[0][0], dry.left[0]);
    EXPECT_EQ(t.rack->flangerLines[1][999], dry.right[999]);
}

// With the same signal in both channels, the right output is the left one 0.12 of an LFO
// cycle further on.
TEST(Flanger, RightChannelLeadsByTwelveHundredthsOfACycle)
{
    const ParamSet params = {{kOn, 1}, {kRate, 0.9}, {kDepth, 1}, {kFeedback, 0.6}, {kDelay, 0.006}};
    RackUnderTest base(48000.0, params);
    RackUnderTest ahead(48000.0, params);
    base.rack->flangerPhase = 0.2;
    ahead.rack->flangerPhase = 0.32;
    Stereo a = makeMonoNoise(48000, 6);
    Stereo b = a;
    base.run(FxType::kFlanger, a);
    ahead.run(FxType::kFlanger, b);
    double worst = 0.0;
    double apart = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(double(a.right[i]) - b.left[i]));
        apart = std::max(apart, std::abs(double(a.right[i]) - a.left[i]));
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_GT(apart, 0.1);
}

// A rack that was never prepared has no lines: the effect leaves the audio alone.
TEST(Flanger, UnpreparedRackLeavesAudioAlone)
{
    auto rack = std::make_unique<EffectRack>();
    auto values = std::make_unique<FxParamValues>();
    (*values)[kOn] = 1.0;
    Stereo s = makeNoise(512, 9);
    const Stereo dry = s;
    rack->process(FxType::kFlanger, s.left.data(), s.right.data(), 512, *values);
    EXPECT_TRUE(bitEqual(s.left, dry.left) && bitEqual(s.right, dry.right));
}

// A rate that is not a number holds the LFO instead of spoiling its phase for good (reset
// keeps the phase).
TEST(Flanger, NonNumericRateHoldsTheLfo)
{
    RackUnderTest t(44100.0, {{kOn, 1}});
    Stereo s = makeNoise(2000, 10);
    t.run(FxType::kFlanger, s);
    const double phase = t.rack->flangerPhase;
    (*t.values)[kRate] = std::numeric_limits<double>::quiet_NaN();
    t.run(FxType::kFlanger, s);
    EXPECT_EQ(t.rack->flangerPhase, phase);
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_TRUE(std::isfinite(s.left[i]) && std::isfinite(s.right[i])) << i;
}

} // namespace
} // namespace Tolvane
