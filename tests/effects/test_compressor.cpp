/*
 * Tests the Compressor effect against a frame-by-frame reference and against its static gain
 * curve. In the reference the louder channel feeds an envelope, the envelope level in dB goes
 * through a soft-knee curve, and the resulting gain change is smoothed, raised by the makeup and
 * applied to both channels before the dry blend. Envelope and gain persist between process calls
 * until reset or prepare clears them. The remaining tests hold a constant level until the gain
 * settles, and use ratio 1 to isolate the makeup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "dsp/dynamics.h"
#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;
using namespace ParamId;

// The compressor written the plain way, as the reference for the optimised effect, frame by frame.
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
        // Bypass returns before the followers run, so env and gain resume from their old values
        // when the effect is switched back on.
        if (v[kCompressorOn] < 0.5)
            return;
        // Floors keep the times above zero and the ratio at 1 or more: attack 0 acts as 0.00001,
        // release -1 as 0.001 and ratio 0.3 as 1.
        const double attack = smoothingCoef(std::max(double(v[kCompressorAttack]), 0.00001), fs);
        const double release = smoothingCoef(std::max(double(v[kCompressorRelease]), 0.001), fs);
        const double ratio = std::max(double(v[kCompressorRatio]), 1.0);
        const double t = v[kCompressorThreshold];
        const double makeup = v[kCompressorMakeup];
        const double mix = v[kCompressorMix];
        for (int32_t i = 0; i < n; ++i) {
            // One peak drives one gain for both channels, so compression does not shift the stereo
            // balance.
            const float p = std::max(std::abs(left[i]), std::abs(right[i]));
            followEnvelope(env, p, attack, release);
            const double level = gainToDb(env);
            const double d = level - t;
            double out;
            // Below the knee the level passes unchanged, above it the excess is divided by the
            // ratio, and between them a parabola joins the two. At ratio 4 and d = 3 the parabola
            // gives -0.75 * 36 / 12 = -2.25 dB, the same as 3 / 4 - 3, so there is no jump.
            if (d <= -3.0)
                out = level;
            else if (d >= 3.0)
                out = t + d / ratio;
            else
                out = level + (1.0 / ratio - 1.0) * (d + 3.0) * ((d + 3.0) * 0.08333333333333333);
            // The smoothing works on the gain change in dB, which is zero or negative apart from
            // rounding. Makeup is added afterwards and so takes effect at once.
            smoothGain(gain, out - level, attack, release);
            const auto g = static_cast<float>(dbToGain(makeup + gain));
            for (float* s : {left + i, right + i}) {
                // The product is rounded to float before the blend runs in double. Merging the two
                // steps could change the last bit of the result.
                const float product = g * *s;
                *s = static_cast<float>(product * mix + *s * (1.0 - mix));
            }
        }
    }

  private:
    double fs = 44100.0;
    // Linear peak envelope; it is converted to dB for the curve.
    double env = 0.0;
    // Smoothed gain change in dB, without the makeup.
    double gain = 0.0;
};

// Every parameter set runs through a bypassed stretch, a reset and a prepare at another rate.
TEST(Compressor, MatchesReferenceThroughBypassResetAndPrepare)
{
    const SwitchingCase cases[] = {
        {"defaults", {}},
        {"hard and fast",
         {{kCompressorThreshold, -40},
          {kCompressorRatio, 20},
          {kCompressorAttack, 0.0001},
          {kCompressorRelease, 0.01},
          {kCompressorMakeup, 12},
          {kCompressorMix, 0.7}}},
        {"gentle and slow",
         {{kCompressorThreshold, -10},
          {kCompressorRatio, 1.5},
          {kCompressorAttack, 0.1},
          {kCompressorRelease, 1},
          {kCompressorMakeup, 0}}},
        {"below the floors",
         {{kCompressorThreshold, -30}, {kCompressorRatio, 0.3}, {kCompressorAttack, 0}, {kCompressorRelease, -1}}},
        {"two slots", {{kCompressorThreshold, -24}, {kCompressorRatio, 6}, {kCompressorMix, 0.5}}, 2},
    };
    const SwitchingRun run = {.onSeconds = 0.7,
                              .preparedSeconds = 0.3,
                              .newRateFrom44k = 96000.0,
                              .newRateFrom96k = 22050.0,
                              .signal = sweptSignal,
                              .vectorMath = true};
    expectMatchesThroughSwitching<ReferenceCompressor>(FxType::kComp, kCompressorOn, run, cases);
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
    // At the threshold with ratio 4 the knee gives -0.75 * 9 / 12 = -9/16 dB. At ratio 20 and 15
    // dB over, 0.75 dB of the excess remains, a cut of 14.25 dB.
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
        // No makeup and full mix leave the curve as the sole source of gain, so output over input
        // measures it directly.
        EngineUnderTest t(48000.0, {{kCompressorOn, 1},
                                    {kCompressorThreshold, kThresholdDb},
                                    {kCompressorRatio, c.ratio},
                                    {kCompressorAttack, 0.0001},
                                    {kCompressorRelease, 0.01},
                                    {kCompressorMakeup, 0},
                                    {kCompressorMix, 1}});
        const auto level = static_cast<float>(std::pow(10.0, (kThresholdDb + c.overDb) / 20.0));
        Stereo s(48000);
        std::fill(s.left.begin(), s.left.end(), level);
        // Opposite signs have the same peak, so the shared gain must leave the channels exact
        // mirrors.
        std::fill(s.right.begin(), s.right.end(), -level);
        t.run(FxType::kComp, s);
        EXPECT_NEAR(20.0 * std::log10(s.left.back() / level), c.expectedGainDb, 1e-4);
        EXPECT_EQ(s.right.back(), -s.left.back());
    }
}

TEST(Compressor, MakeupIsTheOnlyGainAtRatioOne)
{
    // At ratio 1 the curve returns its input level, in the knee and above it, so the low threshold
    // must not cause any reduction.
    EngineUnderTest t(44100.0,
                      {{kCompressorOn, 1}, {kCompressorRatio, 1}, {kCompressorThreshold, -48}, {kCompressorMakeup, 6}});
    Stereo s = makeNoise(20000, 3);
    const Stereo dry = s;
    t.run(FxType::kComp, s);
    // Rounding the gain to float first, as the reference does, is what allows the exact
    // comparison. It also needs the unset mix to be 1.
    const auto g = static_cast<float>(dbToGain(6.0));
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_EQ(s.left[i], g * dry.left[i]) << i;
}

} // namespace
} // namespace Tolvane
