#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;
using namespace ParamId;

// The Chorus as a plain per-sample loop: write, advance the LFO, read both voices, blend.
struct ReferenceChorus : ReferenceLines {
    double sampleRate = 44100.0;
    double phase = 0.0;

    void prepare(double rate)
    {
        sampleRate = rate;
        sizeLines(rate, 0.05, 4);
    }
    void reset() { clearLines(); }

    void process(float* left, float* right, int32_t n, const FxParamValues& values)
    {
        const auto mix = static_cast<float>(static_cast<double>(values[kChorusMix]));
        if (!(mix > 0.001f))
            return;
        const float dry = 1.0f - mix * 0.4f;
        for (int32_t i = 0; i < n; ++i) {
            const float xL = left[i];
            const float xR = right[i];
            lines[0][write] = xL;
            lines[1][write] = xR;
            phase += 0.33 / sampleRate;
            if (phase >= 1.0)
                phase -= 1.0;
            const double theta = 6.283185307179586 * phase;
            const double dL = (std::sin(theta) * 0.0035 + 0.011) * sampleRate;
            const double dR = (std::sin(theta + 1.5707963267948966) * 0.0035 + 0.011) * sampleRate;
            const float wetL = referenceRead(lines[0], write, dL);
            const float wetR = referenceRead(lines[1], write, dR);
            write = (write + 1) % length();
            left[i] = wetL * mix * 0.8f + dry * xL;
            right[i] = wetR * mix * 0.8f + dry * xR;
        }
    }
};

TEST(Chorus, MatchesTheScalarReference)
{
    using Event = Segment::Event;
    const ReferenceCase cases[] = {
        {"half mix", {{{{kChorusMix, 0.5}}, 2.0}}},
        {"full mix, barely on, bypassed, back on",
         {{{{kChorusMix, 1.0}}, 1.0},
          {{{kChorusMix, 0.0011}}, 0.5},
          {{{kChorusMix, 0.001}}, 0.5},
          {{{kChorusMix, 0.7}}, 1.0}}},
        {"reset, then a new rate",
         {{{{kChorusMix, 0.6}}, 1.0},
          {{}, 0.5, Event::kReset},
          {{}, 1.0, Event::kPrepare, 48000.0},
          {{{kChorusMix, 0.3}}, 0.5}}},
    };
    expectMatchesReference<ReferenceChorus>(FxType::kChorus, cases, {.seed = 7, .vectorMath = true});
}

// After a reset the voices read the cleared lines until the write position has passed their
// delay (7.5 ms at the shortest); with the lines full of DC the output is 0.8 wet + 0.6 dry.
TEST(Chorus, VoicesReadSilenceAfterResetThenAddWetToReducedDry)
{
    for (const double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        auto engine = makeEngine(rate, {FxType::kChorus});
        engine->values[kChorusMix] = 1.0;
        Stereo warmUp = makeNoise(static_cast<size_t>(rate * 0.7), 3);
        engine->process(warmUp.left.data(), warmUp.right.data(), static_cast<int32_t>(warmUp.size()));
        engine->reset();

        const auto n = static_cast<size_t>(rate * 0.1);
        Stereo dc(n);
        std::fill(dc.left.begin(), dc.left.end(), 1.0f);
        std::fill(dc.right.begin(), dc.right.end(), -0.5f);
        engine->process(dc.left.data(), dc.right.data(), static_cast<int32_t>(n));

        // The shortest delay is 7.5 ms; one sample less keeps the interpolation clear of the
        // first written sample.
        const auto silentWet = static_cast<size_t>(rate * 0.0075) - 1;
        for (size_t i = 0; i < silentWet; ++i) {
            ASSERT_EQ(dc.left[i], 0.6f) << i;
            ASSERT_EQ(dc.right[i], -0.3f) << i;
        }
        for (size_t i = static_cast<size_t>(rate * 0.015); i < n; ++i) {
            ASSERT_NEAR(dc.left[i], 1.4f, 1e-6) << i;
            ASSERT_NEAR(dc.right[i], -0.7f, 1e-6) << i;
        }
    }
}

// A ramp input makes each voice's delay readable from the output: wet = x - delay. Both voices
// sweep 7.5 to 14.5 ms, and the right one reaches each delay a quarter LFO cycle earlier.
TEST(Chorus, VoicesSweepWithTheRightAQuarterCycleAhead)
{
    constexpr double kRate = 44100.0;
    const auto n = static_cast<size_t>(kRate * 4.0);
    auto engine = makeEngine(kRate, {FxType::kChorus});
    engine->values[kChorusMix] = 1.0;
    Stereo s(n);
    for (size_t i = 0; i < n; ++i)
        s.left[i] = s.right[i] = static_cast<float>(i);
    engine->process(s.left.data(), s.right.data(), static_cast<int32_t>(n));

    std::vector<double> delayL(n);
    std::vector<double> delayR(n);
    for (size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        delayL[i] = x - (s.left[i] - 0.6 * x) / 0.8;
        delayR[i] = x - (s.right[i] - 0.6 * x) / 0.8;
    }
    const size_t settled = 1000;
    const auto cycle = static_cast<size_t>(kRate / 0.33);
    const auto [minL, maxL] = std::minmax_element(delayL.begin() + settled, delayL.begin() + settled + cycle);
    EXPECT_NEAR(*minL, 0.0075 * kRate, 0.15);
    EXPECT_NEAR(*maxL, 0.0145 * kRate, 0.15);
    const auto [minR, maxR] = std::minmax_element(delayR.begin() + settled, delayR.begin() + settled + cycle);
    EXPECT_NEAR(*minR, 0.0075 * kRate, 0.15);
    EXPECT_NEAR(*maxR, 0.0145 * kRate, 0.15);

    const auto quarter = static_cast<size_t>(std::lround(kRate / (4.0 * 0.33)));
    double worst = 0.0;
    for (size_t i = settled; i + quarter < n; ++i)
        worst = std::max(worst, std::abs(delayR[i] - delayL[i + quarter]));
    EXPECT_LT(worst, 0.15);
}

} // namespace
} // namespace Tolvane
