#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;
using namespace ParamId;

// The flanger written the plain way, as the reference for the optimised effect: sample by sample, the left channel and
// then the right, each reading its line before writing it.
class ReferenceFlanger : ReferenceLines {
  public:
    void prepare(double rate)
    {
        fs = rate;
        sizeLines(rate, 0.03, 8);
    }
    void reset() { clearLines(); }
    void process(float* left, float* right, int32_t n, const FxParamValues& v)
    {
        if (v[kFlangerOn] < 0.5)
            return;
        const double increment = v[kFlangerRate] / fs;
        const double base = fs * v[kFlangerDelay];
        const double swing = v[kFlangerDepth] * 1.7;
        const double fb = v[kFlangerFeedback];
        const double mix = v[kFlangerMix];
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
    double phase = 0.0; // survives reset and prepare
};

TEST(Flanger, MatchesReferenceThroughBypassResetAndPrepare)
{
    const SwitchingCase cases[] = {
        {"defaults", {}},
        {"longest, deepest, fastest",
         {{kFlangerRate, 10}, {kFlangerDepth, 1}, {kFlangerDelay, 0.012}, {kFlangerFeedback, 0.95}}},
        {"loud into the feedback limit", {{kFlangerFeedback, 0.95}, {kFlangerMix, 0.4}}, 1, true},
        {"shortest, negative feedback",
         {{kFlangerDelay, 0.0005}, {kFlangerFeedback, -0.95}, {kFlangerDepth, 0.2}},
         1,
         true},
        {"delay beyond the line", {{kFlangerDelay, 0.5}, {kFlangerFeedback, 0.7}}},
        {"delay below one sample", {{kFlangerDelay, 0.0}, {kFlangerFeedback, 0.7}}},
        {"two slots", {{kFlangerRate, 1.5}, {kFlangerFeedback, -0.5}}, 2},
    };
    // 8 kHz: the shortest delays are held at one sample.
    const SwitchingRun run = {.onSeconds = 0.5,
                              .preparedSeconds = 0.4,
                              .newRateFrom44k = 8000.0,
                              .newRateFrom96k = 22050.0,
                              .vectorMath = true,
                              // Its LFO sines come by rotation from exact ones every 64 frames.
                              .floorTolerance = kSimdTolerance};
    expectMatchesThroughSwitching<ReferenceFlanger>(FxType::kFlanger, kFlangerOn, run, cases);
}

// At depth 0 the delay sits at 0.15 of the Delay setting, not at the setting itself.
TEST(Flanger, DepthZeroDelaysByAFractionOfTheSetting)
{
    EngineUnderTest t(
        48000.0, {{kFlangerOn, 1}, {kFlangerDepth, 0}, {kFlangerDelay, 0.01}, {kFlangerFeedback, 0}, {kFlangerMix, 1}});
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

// A rate that is not a number holds the LFO instead of spoiling its phase for good (reset
// keeps the phase).
TEST(Flanger, NonNumericRateHoldsTheLfo)
{
    EngineUnderTest t(44100.0, {{kFlangerOn, 1}});
    Stereo s = makeNoise(2000, 10);
    t.run(FxType::kFlanger, s);
    const double phase = t.effect<Flanger>().phase;
    (*t.values)[kFlangerRate] = std::numeric_limits<double>::quiet_NaN();
    t.run(FxType::kFlanger, s);
    EXPECT_EQ(t.effect<Flanger>().phase, phase);
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_TRUE(std::isfinite(s.left[i]) && std::isfinite(s.right[i])) << i;
}

} // namespace
} // namespace Tolvane
