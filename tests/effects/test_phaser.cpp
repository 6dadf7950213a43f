/*
 * Checks the phaser against a plain reference and with parameter values that are not numbers. The
 * reference sweeps a chain of first-order all-pass stages with a sine LFO, feeds the last stage
 * back into the next sample, and blends the result with the input. Stage states and feedback are
 * cleared by a reset, while the LFO phase runs on through resets and prepares, so the order of
 * earlier runs affects the later output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;
using namespace ParamId;

// The phaser written the plain way, as the reference for the optimised effect: sample by sample, the left channel and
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
        if (v[kPhaserOn] < 0.5)
            return;
        static constexpr int kCounts[] = {4, 6, 8, 12};
        // The fraction is dropped and the index clamped before the cast, so 2.7 picks 8 stages, -2
        // picks 4 and 9 picks 12.
        const int count = kCounts[static_cast<int>(std::clamp(std::trunc(double(v[kPhaserStages])), 0.0, 3.0))];
        const double increment = v[kPhaserRate] / fs;
        const double depth = v[kPhaserDepth];
        const double fb = v[kPhaserFeedback];
        const double mix = v[kPhaserMix];
        // The dry and wet weights add up to 1; at full mix each is 0.5.
        const double dry = 1.0 - 0.5 * mix;
        for (int32_t i = 0; i < n; ++i) {
            phase += increment;
            // One subtraction is enough while the rate stays below the sample rate, since the
            // phase then grows by less than a whole cycle.
            if (phase >= 1.0)
                phase -= 1.0;
            float* io[2] = {left + i, right + i};
            for (int ch = 0; ch < 2; ++ch) {
                const float x0 = *io[ch];
                const double s = std::sin(6.283185307179586 * phase + ch * 1.5707963267948966);
                // At depth 1 the sweep covers 4.6 octaves, from 220 Hz to about 5335 Hz; at depth
                // 0 the corner stays at 220.
                double f = 220.0 * std::pow(2.0, (s + 1.0) * 2.3 * depth);
                // Keeps the tangent below away from its pole at half the rate. At the cap it is
                // about 6.31, which makes the coefficient 0.73, still below 1 as a stable stage
                // needs.
                f = std::min(f, 0.45 * fs);
                const double t = std::tan(f * 3.14159265358979 / fs);
                const double a = (t - 1.0) / (t + 1.0);
                double x = x0 + fb * feedback[ch];
                double y = 0.0;
                // Each stage keeps one state value and hands its output to the next. With a lower
                // count, the unused stages hold their old state until they are needed again.
                for (int k = 0; k < count; ++k) {
                    y = a * x + stages[ch][k];
                    stages[ch][k] = x - a * y;
                    x = y;
                }
                // The limit applies only to what is fed back; the output below uses the unclamped
                // value.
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

TEST(Phaser, MatchesReferenceThroughBypassResetAndPrepare)
{
    // The last parameter set in a case replaces values part way through, so a change from 12
    // stages to 4 is checked with filled state.
    const SwitchingCase cases[] = {
        {"defaults", {}},
        {"deep, fast, twelve stages",
         {{kPhaserRate, 10}, {kPhaserDepth, 1}, {kPhaserFeedback, 0.9}, {kPhaserStages, 3}}},
        {"negative feedback, four stages",
         {{kPhaserRate, 0.02}, {kPhaserFeedback, -0.9}, {kPhaserStages, 0}, {kPhaserMix, 0.3}}},
        {"stage count changes", {{kPhaserStages, 3}, {kPhaserRate, 2}}, 1, false, {{kPhaserStages, 0}}},
        {"stage values beyond the list", {{kPhaserStages, -2}}, 1, false, {{kPhaserStages, 9}}},
        {"fractional stage value", {{kPhaserStages, 2.7}}, 1, false, {{kPhaserStages, 1.2}}},
        {"loud into the feedback limit",
         {{kPhaserFeedback, 0.9}, {kPhaserDepth, 1}},
         1,
         true,
         {{kPhaserFeedback, -0.9}}},
        {"two slots", {{kPhaserRate, 3}, {kPhaserFeedback, 0.6}}, 2},
    };
    // On stays at 0.5 after the reset and the prepare; 8 kHz holds the corner at 3600 Hz.
    const SwitchingRun run = {.onSeconds = 0.6,
                              .preparedSeconds = 0.4,
                              .newRateFrom44k = 8000.0,
                              .newRateFrom96k = 48000.0,
                              .resumeOn = 0.5,
                              .vectorMath = true};
    expectMatchesThroughSwitching<ReferencePhaser>(FxType::kPhaser, kPhaserOn, run, cases);
}

// Values no mapping produces: a stage value that is not a number runs the first entry, and
// a rate that is not a number holds the LFO instead of spoiling its phase for good.
TEST(Phaser, NonNumericStagesAndRateStayUsable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EngineUnderTest odd(44100.0, {{kPhaserOn, 1}, {kPhaserStages, nan}});
    EngineUnderTest four(44100.0, {{kPhaserOn, 1}, {kPhaserStages, 0}});
    Stereo a = makeNoise(4096, 6);
    Stereo b = a;
    odd.run(FxType::kPhaser, a);
    four.run(FxType::kPhaser, b);
    // Stage value 0 selects four stages, so bit equality shows that the odd value runs the same
    // path.
    EXPECT_TRUE(bitEqual(a.left, b.left) && bitEqual(a.right, b.right));

    const double phase = odd.effect<Phaser>().phase;
    (*odd.values)[kPhaserRate] = nan;
    odd.run(FxType::kPhaser, a);
    // This also rules out a spoiled phase, because NaN never compares equal to anything.
    EXPECT_EQ(odd.effect<Phaser>().phase, phase);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE(std::isfinite(a.left[i]) && std::isfinite(a.right[i])) << i;
}

} // namespace
} // namespace Tolvane
