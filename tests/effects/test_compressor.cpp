#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "effects/rack_mod_test_support.h"
#include "engine/dynamics.h"

namespace Tolvane {
namespace {

using namespace RackModTest;

constexpr int32_t kOn = 128;
constexpr int32_t kThreshold = 129;
constexpr int32_t kRatio = 130;
constexpr int32_t kAttack = 131;
constexpr int32_t kRelease = 132;
constexpr int32_t kMakeup = 133;
constexpr int32_t kMix = 134;

// The compressor written straight from its description, frame by frame.
class ReferenceCompressor {
  public:
    void prepare(double rate)
    {
        fs = rate;
        reset();
    }
    void reset()
    {
        env = 0.0;
        gain = 0.0;
    }
    void process(float* left, float* right, int32_t n, const FxParamValues& v)
    {
        if (v[kOn] < 0.5)
            return;
        const double attack = smoothingCoef(std::max(double(v[kAttack]), 0.00001), fs);
        const double release = smoothingCoef(std::max(double(v[kRelease]), 0.001), fs);
        const double ratio = std::max(double(v[kRatio]), 1.0);
        const double t = v[kThreshold];
        const double makeup = v[kMakeup];
        const double mix = v[kMix];
        for (int32_t i = 0; i < n; ++i) {
            const float p = std::max(std::abs(left[i]), std::abs(right[i]));
            followEnvelope(env, p, attack, release);
            const double level = gainToDb(env);
            const double d = level - t;
            double out;
            if (d <= -3.0)
                out = level;
            else if (d >= 3.0)
                out = t + d / ratio;
            else
                out = level + (1.0 / ratio - 1.0) * (d + 3.0) * ((d + 3.0) * 0.08333333333333333);
            smoothGain(gain, out - level, attack, release);
            const auto g = static_cast<float>(dbToGain(makeup + gain));
            for (float* s : {left + i, right + i}) {
                const float product = g * *s;
                *s = static_cast<float>(product * mix + *s * (1.0 - mix));
            }
        }
    }

  private:
    double fs = 44100.0;
    double env = 0.0;
    double gain = 0.0;
};

Stereo sweptSignal(size_t n, double rate, uint32_t seed)
{
    return makeSweptNoise(n, rate, seed);
}

// Every parameter set runs through a bypassed stretch, a reset and a prepare at another rate.
TEST(Compressor, MatchesReferenceThroughBypassResetAndPrepare)
{
    struct Case {
        const char* name;
        ParamSet params;
        int slots;
    };
    const Case cases[] = {
        {"defaults", {}, 1},
        {"hard and fast",
         {{kThreshold, -40}, {kRatio, 20}, {kAttack, 0.0001}, {kRelease, 0.01}, {kMakeup, 12}, {kMix, 0.7}},
         1},
        {"gentle and slow", {{kThreshold, -10}, {kRatio, 1.5}, {kAttack, 0.1}, {kRelease, 1}, {kMakeup, 0}}, 1},
        {"below the floors", {{kThreshold, -30}, {kRatio, 0.3}, {kAttack, 0}, {kRelease, -1}}, 1},
        {"two slots", {{kThreshold, -24}, {kRatio, 6}, {kMix, 0.5}}, 2},
    };
    for (const double rate : {44100.0, 96000.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            ParamSet on = c.params;
            on.push_back({kOn, 1.0});
            ParamSet onAtEdge = c.params;
            onAtEdge.push_back({kOn, 0.5});
            const std::vector<Segment> segments = {
                {on, 0.7},
                {{{kOn, 0.49}}, 0.2},
                {onAtEdge, 0.4},
                {on, 0.3, Segment::Event::kReset},
                {on, 0.3, Segment::Event::kPrepare, rate == 44100.0 ? 96000.0 : 22050.0},
            };
            ReferenceCompressor reference;
            EXPECT_EQ(compareWithReference(FxType::kComp, rate, segments, reference, sweptSignal, c.slots), 0.0);
        }
    }
}

// A steady level settles on the static curve: a 6 dB soft knee around the threshold.
TEST(Compressor, SettlesOnTheSoftKneeCurve)
{
    constexpr double kThresholdDb = -18.0;
    struct Case {
        double ratio;
        double overDb; // input level minus threshold
        double expectedGainDb;
    };
    const Case cases[] = {
        {4.0, -6.0, 0.0},
        {4.0, -3.0, 0.0},
        {4.0, 0.0, -9.0 / 16.0},
        {4.0, 3.0, -(3.0 - 3.0 / 4.0)},
        {4.0, 12.0, -(12.0 - 3.0)},
        {4.0, -1.5, (0.25 - 1.0) * 1.5 * 1.5 / 12.0},
        {1.0, 0.0, 0.0},
        {1.0, 12.0, 0.0},
        {20.0, 15.0, -(15.0 - 0.75)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("ratio " + std::to_string(c.ratio) + ", " + std::to_string(c.overDb) + " dB over");
        RackUnderTest t(48000.0, {{kOn, 1},
                                  {kThreshold, kThresholdDb},
                                  {kRatio, c.ratio},
                                  {kAttack, 0.0001},
                                  {kRelease, 0.01},
                                  {kMakeup, 0},
                                  {kMix, 1}});
        const auto level = static_cast<float>(std::pow(10.0, (kThresholdDb + c.overDb) / 20.0));
        Stereo s(48000);
        std::fill(s.left.begin(), s.left.end(), level);
        std::fill(s.right.begin(), s.right.end(), -level);
        t.run(FxType::kComp, s);
        EXPECT_NEAR(20.0 * std::log10(s.left.back() / level), c.expectedGainDb, 1e-4);
        EXPECT_EQ(s.right.back(), -s.left.back());
    }
}

TEST(Compressor, MakeupIsTheOnlyGainAtRatioOne)
{
    RackUnderTest t(44100.0, {{kOn, 1}, {kRatio, 1}, {kThreshold, -48}, {kMakeup, 6}});
    Stereo s = makeNoise(20000, 3);
    const Stereo dry = s;
    t.run(FxType::kComp, s);
    const auto g = static_cast<float>(dbToGain(6.0));
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_EQ(s.left[i], g * dry.left[i]) << i;
}

TEST(Compressor, BypassLeavesAudioAndStateAlone)
{
    RackUnderTest t(44100.0, {{kOn, 1}});
    Stereo warmUp = makeSweptNoise(30000, 44100.0, 4);
    t.run(FxType::kComp, warmUp);
    const double env = t.rack->compEnv;
    const double gain = t.rack->compGain;
    (*t.values)[kOn] = 0.49;
    Stereo s = makeNoise(4096, 5);
    const Stereo dry = s;
    t.run(FxType::kComp, s);
    EXPECT_TRUE(bitEqual(s.left, dry.left) && bitEqual(s.right, dry.right));
    EXPECT_EQ(t.rack->compEnv, env);
    EXPECT_EQ(t.rack->compGain, gain);
}

// Mix 0 passes the dry signal bit for bit while the detector keeps running.
TEST(Compressor, MixZeroPassesDryWhileDetectorRuns)
{
    RackUnderTest t(44100.0, {{kOn, 1}, {kMix, 0}, {kThreshold, -40}});
    Stereo s = makeNoise(8192, 6);
    const Stereo dry = s;
    t.run(FxType::kComp, s);
    EXPECT_TRUE(bitEqual(s.left, dry.left) && bitEqual(s.right, dry.right));
    EXPECT_GT(t.rack->compEnv, 0.1);
    EXPECT_LT(t.rack->compGain, -10.0);
}

// The detector is linked: equal channels stay equal.
TEST(Compressor, MonoInputStaysMono)
{
    RackUnderTest t(44100.0, {{kOn, 1}, {kThreshold, -30}, {kRatio, 8}, {kMakeup, 10}});
    Stereo s = makeMonoNoise(20000, 7);
    t.run(FxType::kComp, s);
    EXPECT_TRUE(bitEqual(s.left, s.right));
}

TEST(Compressor, ResetAndPrepareClearEnvelopeAndGain)
{
    RackUnderTest t(44100.0, {{kOn, 1}});
    Stereo s = makeNoise(4096, 8);
    t.run(FxType::kComp, s);
    ASSERT_NE(t.rack->compEnv, 0.0);
    ASSERT_NE(t.rack->compGain, 0.0);
    t.rack->reset();
    EXPECT_EQ(t.rack->compEnv, 0.0);
    EXPECT_EQ(t.rack->compGain, 0.0);
    t.run(FxType::kComp, s);
    t.rack->prepare(96000.0);
    EXPECT_EQ(t.rack->compEnv, 0.0);
    EXPECT_EQ(t.rack->compGain, 0.0);
}

} // namespace
} // namespace Tolvane
