#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;
using namespace ParamId;

// The Delay as a plain per-sample loop: glide, read both lines, write them cross-fed, blend.
struct ReferenceDelay : ReferenceLines {
    double sampleRate = 44100.0;
    double smoothed = 0.375;

    void prepare(double rate)
    {
        sampleRate = rate;
        sizeLines(rate, 1.6, 4);
    }
    void reset() { clearLines(); }

    void process(float* left, float* right, int32_t n, const FxParamValues& values)
    {
        const auto mix = static_cast<float>(static_cast<double>(values[kDelayMix]));
        const auto fb = static_cast<float>(static_cast<double>(values[kDelayFeedback]));
        if (!(mix > 0.001f))
            return;
        const double target = std::min(static_cast<double>(values[kDelayTime]), 1.5);
        for (int32_t i = 0; i < n; ++i) {
            const float xL = left[i];
            const float xR = right[i];
            smoothed += (target - smoothed) * 0.0005;
            const double d = smoothed * sampleRate;
            const float a = referenceRead(lines[0], write, d);
            const float b = referenceRead(lines[1], write, d);
            lines[0][write] = b * fb + xL;
            lines[1][write] = a * fb + xR;
            write = (write + 1) % length();
            left[i] = a * mix + xL;
            right[i] = b * mix + xR;
        }
    }
};

TEST(Delay, MatchesTheScalarReference)
{
    using Event = Segment::Event;
    const ReferenceCase cases[] = {
        {"default time", {{{{kDelayTime, 0.375}, {kDelayFeedback, 0.35}, {kDelayMix, 0.5}}, 2.0}}},
        {"gliding between the ends of the range and beyond, full feedback",
         {{{{kDelayTime, 0.02}, {kDelayFeedback, 0.95}, {kDelayMix, 1.0}}, 1.0},
          {{{kDelayTime, 1.5}}, 1.0},
          {{{kDelayTime, 3.0}}, 1.0},
          {{{kDelayTime, 0.7}, {kDelayFeedback, 0.0}}, 0.5}}},
        {"bypassed mid-glide",
         {{{{kDelayTime, 1.2}, {kDelayFeedback, 0.6}, {kDelayMix, 0.8}}, 0.3},
          {{{kDelayTime, 0.1}, {kDelayMix, 0.001}}, 0.5},
          {{{kDelayMix, 0.0011}}, 0.5},
          {{{kDelayMix, 0.6}}, 1.0}}},
        {"reset, then a new rate",
         {{{{kDelayTime, 0.25}, {kDelayFeedback, 0.6}, {kDelayMix, 0.7}}, 1.0},
          {{{kDelayTime, 0.5}}, 0.5, Event::kReset},
          {{}, 1.0, Event::kPrepare, 88200.0}}},
    };
    expectMatchesReference<ReferenceDelay>(FxType::kDelay, cases, {.seed = 7});
}

// With the time settled on a whole number of samples D, an impulse returns at every multiple
// of D: each repeat fb times the previous one, alternating sides for a one-sided impulse.
TEST(Delay, EchoesRepeatAtMultiplesOfTheTimeAlternatingSides)
{
    constexpr float kMix = 0.8f;
    constexpr float kFeedback = 0.5f;
    constexpr int32_t kEchoes = 4;
    for (const double rate : {48000.0, 96000.0}) {
        for (const bool mono : {false, true}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << (mono ? "mono" : "left only"));
            auto engine = makeEngine(rate, {FxType::kDelay});
            engine->values[kDelayTime] = 0.375; // where the glide starts, so it stays there
            engine->values[kDelayFeedback] = kFeedback;
            engine->values[kDelayMix] = kMix;
            const auto period = static_cast<size_t>(0.375 * rate);
            Stereo s(period * kEchoes + 100);
            s.left[0] = 1.0f;
            s.right[0] = mono ? 1.0f : 0.0f;
            const Stereo input = s;
            engine->process(s.left.data(), s.right.data(), static_cast<int32_t>(s.size()));

            Stereo expected = input;
            float gain = kMix;
            for (int32_t k = 1; k <= kEchoes; ++k, gain *= kFeedback) {
                const size_t at = period * static_cast<size_t>(k);
                if (mono || k % 2 == 1)
                    expected.left[at] = gain;
                if (mono || k % 2 == 0)
                    expected.right[at] = gain;
            }
            for (size_t i = 0; i < s.size(); ++i) {
                ASSERT_FLOAT_EQ(s.left[i], expected.left[i]) << i;
                ASSERT_FLOAT_EQ(s.right[i], expected.right[i]) << i;
            }
        }
    }

    // At 44.1 kHz 0.375 s is 16537.5 samples: the first echo falls half on each neighbour.
    auto engine = makeEngine(44100.0, {FxType::kDelay});
    engine->values[kDelayMix] = 1.0;
    Stereo s(17000);
    s.left[0] = 1.0f;
    engine->process(s.left.data(), s.right.data(), static_cast<int32_t>(s.size()));
    EXPECT_EQ(s.left[16536], 0.0f);
    EXPECT_EQ(s.left[16537], 0.5f);
    EXPECT_EQ(s.left[16538], 0.5f);
    EXPECT_EQ(s.left[16539], 0.0f);
}

// The smoothed time starts at 0.375 s whatever the setting, moves 63 % of the way in 2000
// samples, is held at 1.5 s, and survives prepare and reset.
TEST(Delay, TimeGlidesFromItsStartAndSurvivesPrepareAndReset)
{
    auto engine = makeEngine(48000.0, {FxType::kDelay});
    engine->values[kDelayTime] = 1.0;
    engine->values[kDelayMix] = 0.5;
    EXPECT_EQ(engine->effect<Delay>().timeSmoothed, 0.375);
    Stereo s(2000);
    engine->process(s.left.data(), s.right.data(), 1);
    EXPECT_DOUBLE_EQ(engine->effect<Delay>().timeSmoothed, 0.375 + 0.625 * 0.0005);
    engine->process(s.left.data(), s.right.data(), 1999);
    EXPECT_NEAR(engine->effect<Delay>().timeSmoothed, 0.375 + 0.625 * (1.0 - std::exp(-1.0)), 1e-4);

    const double glided = engine->effect<Delay>().timeSmoothed;
    engine->reset();
    EXPECT_EQ(engine->effect<Delay>().timeSmoothed, glided);
    engine->prepare(96000.0);
    EXPECT_EQ(engine->effect<Delay>().timeSmoothed, glided);
    engine->process(s.left.data(), s.right.data(), 1);
    EXPECT_DOUBLE_EQ(engine->effect<Delay>().timeSmoothed, glided + (1.0 - glided) * 0.0005);
}

// Times beyond 1.5 s are held there; so are a time that is not a number and minus infinity,
// which would otherwise leave the smoothed time NaN for good. Times below the range are not
// limited, and reading behind the write position still stays inside the lines.
TEST(Delay, OutOfRangeTimesKeepTheGlideFiniteAndTheReadsInside)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double time;
        double settlesAt;
    } cases[] = {
        {4.0, 1.5}, {inf, 1.5}, {std::nan(""), 1.5}, {-inf, 1.5}, {0.0, 0.0}, {-1.0, -1.0}, {-1e300, -1e300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        auto engine = makeEngine(48000.0, {FxType::kDelay});
        engine->values[kDelayTime] = c.time;
        engine->values[kDelayFeedback] = 0.95;
        engine->values[kDelayMix] = 1.0;
        Stereo s = makeNoise(48000, 5);
        engine->process(s.left.data(), s.right.data(), static_cast<int32_t>(s.size()));
        EXPECT_NEAR(engine->effect<Delay>().timeSmoothed, c.settlesAt, std::abs(c.settlesAt) * 1e-9 + 1e-9);
        EXPECT_TRUE(std::all_of(s.left.begin(), s.left.end(), [](float x) { return std::isfinite(x); }));
        EXPECT_TRUE(std::all_of(s.right.begin(), s.right.end(), [](float x) { return std::isfinite(x); }));
    }
}

} // namespace
} // namespace Tolvane
