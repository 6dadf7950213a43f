#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "effects/rack_mod_test_support.h"

namespace Tolvane {
namespace {

using namespace RackModTest;

constexpr int32_t kOn = 153;
constexpr int32_t kSize = 154;
constexpr int32_t kMix = 155;

// The dimension written straight from its description: both lines written first, then the
// four taps in order, then the two outputs.
class ReferenceDimension {
  public:
    void prepare(double rate)
    {
        fs = rate;
        for (auto& line : lines)
            line.assign(static_cast<size_t>(static_cast<int>(std::trunc(rate * 0.05)) + 8), 0.0f);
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
        static constexpr double kBase[4] = {0.0071, 0.0113, 0.0137, 0.0173};
        const double size = v[kSize];
        const double mix = v[kMix];
        const double m = size * 0.048 + 0.012;
        const double g = size * 1.6 + 0.4;
        const auto length = static_cast<int32_t>(lines[0].size());
        for (int32_t i = 0; i < n; ++i) {
            phase += 0.11 / fs;
            if (phase >= 1.0)
                phase -= 1.0;
            const float xL = left[i];
            const float xR = right[i];
            lines[0][static_cast<size_t>(write)] = xL;
            lines[1][static_cast<size_t>(write)] = xR;
            float tap[4];
            for (int t = 0; t < 4; ++t) {
                const double s = std::sin(t * 1.5707963267948966 + 6.283185307179586 * phase);
                const double d = std::min((s * kBase[t] * m + kBase[t] * g) * fs, double(length - 3));
                tap[t] = referenceRead(lines[t % 2], write, d);
            }
            const float halfL = (tap[0] - tap[3]) * 0.5f;
            const float halfR = (tap[1] - tap[2]) * 0.5f;
            left[i] = static_cast<float>(xL + halfL * mix * 0.9);
            right[i] = static_cast<float>(xR + halfR * mix * 0.9);
            write = (write + 1) % length;
        }
    }

  private:
    double fs = 44100.0;
    std::vector<float> lines[2];
    int32_t write = 0;
    double phase = 0.0; // survives reset and prepare
};

TEST(Dimension, MatchesReferenceThroughBypassResetAndPrepare)
{
    struct Case {
        const char* name;
        ParamSet params;
        int slots;
    };
    const Case cases[] = {
        {"defaults", {}, 1},
        {"largest, full mix", {{kSize, 1}, {kMix, 1}}, 1},
        {"smallest, light mix", {{kSize, 0}, {kMix, 0.3}}, 1},
        {"size beyond the line", {{kSize, 5}}, 1},
        // Taps under one sample read the slot just written.
        {"delays under one sample", {{kSize, -0.2496}, {kMix, 1}}, 1},
        {"negative delays", {{kSize, -10}}, 1},
        {"two slots", {{kSize, 0.8}, {kMix, 0.7}}, 2},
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
                {on, 0.3, Segment::Event::kPrepare, rate == 44100.0 ? 22050.0 : 384000.0},
            };
            ReferenceDimension reference;
            EXPECT_EQ(compareWithReference(FxType::kDimension, rate, segments, reference, noiseSignal, c.slots), 0.0);
        }
    }
}

// 50 ms plus 8 samples at every rate, resized (up or down) and cleared by each prepare.
TEST(Dimension, PrepareSizesTheLinesForTheRate)
{
    RackUnderTest t(44100.0, {{kOn, 1}});
    const struct {
        double rate;
        size_t length;
    } cases[] = {{22050.0, 1110}, {44100.0, 2213},  {48000.0, 2408},   {88200.0, 4418},
                 {96000.0, 4808}, {192000.0, 9608}, {384000.0, 19208}, {8000.0, 408}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Stereo s = makeNoise(3000, 1);
        t.run(FxType::kDimension, s);
        t.rack->prepare(c.rate);
        for (const auto& line : t.rack->dimensionLines) {
            EXPECT_EQ(line.size(), c.length);
            EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](float x) { return x == 0.0f; }));
        }
        EXPECT_EQ(t.rack->dimensionWrite, 0);
    }
}

// No feedback: once the input has been silent for the longest tap (tap 3 at the top of its
// swing, plus one sample for the interpolation) both outputs are exactly silent.
TEST(Dimension, ExactlySilentAfterTheLongestTap)
{
    for (const double rate : {44100.0, 96000.0}) {
        for (const double size : {0.0, 0.5, 1.0}) {
            SCOPED_TRACE(std::to_string(rate) + ", size " + std::to_string(size));
            RackUnderTest t(rate, {{kOn, 1}, {kSize, size}, {kMix, 1}});
            const auto loud = static_cast<size_t>(0.2 * rate);
            Stereo s = makeNoise(loud + static_cast<size_t>(0.1 * rate), 2);
            std::fill(s.left.begin() + loud, s.left.end(), 0.0f);
            std::fill(s.right.begin() + loud, s.right.end(), 0.0f);
            t.run(FxType::kDimension, s);
            const double longest = 0.0173 * (size * 1.6 + 0.4 + size * 0.048 + 0.012) * rate;
            const auto silentFrom = loud + static_cast<size_t>(std::ceil(longest)) + 1;
            bool tail = false;
            for (size_t i = loud; i < loud + static_cast<size_t>(0.9 * longest); ++i)
                tail = tail || s.left[i] != 0.0f;
            EXPECT_TRUE(tail);
            for (size_t i = silentFrom; i < s.size(); ++i) {
                ASSERT_EQ(s.left[i], 0.0f) << i;
                ASSERT_EQ(s.right[i], 0.0f) << i;
            }
        }
    }
}

// Reset clears the lines and the write position; the LFO goes on where it was.
TEST(Dimension, ResetClearsLinesAndKeepsThePhase)
{
    RackUnderTest t(44100.0, {{kOn, 1}});
    Stereo s = makeNoise(5000, 3);
    t.run(FxType::kDimension, s);
    const double phase = t.rack->dimensionPhase;
    ASSERT_GT(phase, 0.0);
    t.rack->reset();
    EXPECT_EQ(t.rack->dimensionPhase, phase);
    EXPECT_EQ(t.rack->dimensionWrite, 0);
    for (const auto& line : t.rack->dimensionLines)
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](float x) { return x == 0.0f; }));
    t.rack->prepare(96000.0);
    EXPECT_EQ(t.rack->dimensionPhase, phase);
}

TEST(Dimension, BypassLeavesAudioAndStateAlone)
{
    RackUnderTest t(44100.0, {{kOn, 1}});
    Stereo warmUp = makeNoise(5000, 4);
    t.run(FxType::kDimension, warmUp);
    const DimensionState before = *t.rack;
    (*t.values)[kOn] = 0.49;
    Stereo s = makeNoise(4096, 5);
    const Stereo dry = s;
    t.run(FxType::kDimension, s);
    EXPECT_TRUE(bitEqual(s.left, dry.left) && bitEqual(s.right, dry.right));
    EXPECT_TRUE(bitEqual(t.rack->dimensionLines[0], before.dimensionLines[0]));
    EXPECT_TRUE(bitEqual(t.rack->dimensionLines[1], before.dimensionLines[1]));
    EXPECT_EQ(t.rack->dimensionWrite, before.dimensionWrite);
    EXPECT_EQ(t.rack->dimensionPhase, before.dimensionPhase);
}

// Mix 0 passes the input bit for bit while the lines are written and the LFO runs.
TEST(Dimension, MixZeroPassesDryWhileStateAdvances)
{
    RackUnderTest t(44100.0, {{kOn, 1}, {kMix, 0}});
    Stereo s = makeNoise(1000, 6);
    const Stereo dry = s;
    t.run(FxType::kDimension, s);
    EXPECT_TRUE(bitEqual(s.left, dry.left) && bitEqual(s.right, dry.right));
    EXPECT_EQ(t.rack->dimensionWrite, 1000);
    EXPECT_GT(t.rack->dimensionPhase, 0.0);
    EXPECT_EQ(t.rack->dimensionLines[0][999], dry.left[999]);
    EXPECT_EQ(t.rack->dimensionLines[1][0], dry.right[0]);
}

// Each output adds the difference of two differently delayed taps, so a mono input comes
// out wide.
TEST(Dimension, MonoInputComesOutWide)
{
    RackUnderTest t(44100.0, {{kOn, 1}, {kSize, 0.5}, {kMix, 1}});
    Stereo s = makeMonoNoise(20000, 7);
    t.run(FxType::kDimension, s);
    double side = 0.0;
    for (size_t i = 2000; i < s.size(); ++i)
        side += std::abs(double(s.left[i]) - s.right[i]);
    EXPECT_GT(side / 18000.0, 0.2);
}

// A rack that was never prepared has no lines: the effect leaves the audio alone.
TEST(Dimension, UnpreparedRackLeavesAudioAlone)
{
    auto rack = std::make_unique<EffectRack>();
    auto values = std::make_unique<FxParamValues>();
    (*values)[kOn] = 1.0;
    Stereo s = makeNoise(512, 9);
    const Stereo dry = s;
    rack->process(FxType::kDimension, s.left.data(), s.right.data(), 512, *values);
    EXPECT_TRUE(bitEqual(s.left, dry.left) && bitEqual(s.right, dry.right));
}

} // namespace
} // namespace Tolvane
