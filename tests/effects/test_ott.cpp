/*
 * Checks the OTT multiband dynamics effect in two ways: sample for sample against a plain
 * reference, and at chosen levels against gains worked out by hand. In the reference each stereo
 * sample is split into three bands. One detector per band turns the louder channel into a gain in
 * dB, and the processed bands are then mixed with their unprocessed sum. Filter, envelope and gain
 * state carry over from sample to sample until a reset. The other tests drive the effect through
 * an engine and read its output or its state directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "dsp/dynamics.h"
#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;
using namespace ParamId;

// OTT written the plain way, as the reference for the optimised effect: the band split for the left channel, then the
// right, then the three detectors, then the blend for each channel.
class ReferenceOtt {
  public:
    // Sections are stored in pairs run in series: 0-1 low-pass and 2-3 high-pass at the low
    // corner, 4-5 low-pass and 6-7 high-pass at the high one. The corners stop at 0.45 of the rate
    // to stay below half of it, so at 4000 Hz the upper one becomes 1800.
    void prepare(double rate)
    {
        fs = rate;
        const double low = std::min(0.45 * fs, 120.0);
        const double high = std::min(0.45 * fs, 2500.0);
        for (int k = 0; k < 2; ++k) {
            designBiquad(xover[k], kLowPass, low, 0.7071, 0.0, fs);
            designBiquad(xover[2 + k], kHighPass, low, 0.7071, 0.0, fs);
            designBiquad(xover[4 + k], kLowPass, high, 0.7071, 0.0, fs);
            designBiquad(xover[6 + k], kHighPass, high, 0.7071, 0.0, fs);
        }
        // Comes after the design, so clearing a section must leave its coefficients alone.
        reset();
    }
    void reset()
    {
        for (Biquad& b : xover)
            b.clear();
        // The gains are in dB, so zero means unity, not silence.
        for (int band = 0; band < 3; ++band)
            env[band] = gain[band] = 0.0;
    }
    void process(float* left, float* right, int32_t n, const FxParamValues& v)
    {
        // Bypass leaves the buffers untouched and freezes all state, so switching back on resumes
        // from the old filters and gains. Exactly 0.5 counts as on.
        if (v[kOttOn] < 0.5)
            return;
        const double t = v[kOttTime];
        // As the time setting goes from 0 to 1, attack runs from 0.0006 to 0.008 and release from
        // 0.0135 to 0.18.
        const double attack = smoothingCoef(t * 0.0074 + 0.0006, fs);
        const double release = smoothingCoef(t * 0.1665 + 0.0135, fs);
        const auto outGain = static_cast<float>(dbToGain(v[kOttOutput]));
        const double depth = v[kOttDepth];
        const double up = v[kOttUpward];
        const double down = v[kOttDownward];
        for (int32_t i = 0; i < n; ++i) {
            float* x[2] = {left + i, right + i};
            float bands[3][2];
            for (int ch = 0; ch < 2; ++ch) {
                const double in = *x[ch];
                // Each section's result is rounded to float before the next one takes it; keeping
                // doubles between sections would change the low bits of the reference.
                auto section = [&](int k, double s) { return static_cast<float>(xover[k].process(s, ch)); };
                bands[0][ch] = section(1, section(0, in));
                // Mid and high share this signal with the lows removed. The low band is taken
                // straight from the input and never meets the upper crossover.
                const float h = section(3, section(2, in));
                bands[1][ch] = section(5, section(4, h));
                bands[2][ch] = section(7, section(6, h));
            }
            for (int band = 0; band < 3; ++band) {
                // The louder channel drives the band, so both channels get the same gain and the
                // stereo balance holds.
                const double p = std::max(std::abs(bands[band][0]), std::abs(bands[band][1]));
                followEnvelope(env[band], p, attack, release);
                const double l = gainToDb(env[band]);
                double g;
                // Above -20 dB the excess is divided by up to 66. At -10 dB with down and depth at
                // 1, 10 / 66 - 20 + 10 gives about -9.85 dB.
                if (l > -20.0) {
                    g = ((l + 20.0) / (1.0 + 65.0 * down) - 20.0 - l) * depth;
                } else if (l >= -34.0) {
                    g = 0.0;
                } else if (l > -80.0) {
                    // Below -34 dB the shortfall is divided by up to 4.2. At -40 dB with up and
                    // depth at 1, the target is -34 - 6 / 4.2, a lift of about 4.57 dB.
                    g = (-34.0 - (-34.0 - l) / (1.0 + 3.2 * up) - l) * depth;
                    // Fades the lift out towards the floor: the factor is 1 at -70 dB, 0.5 at -75
                    // and 0 at -80, so the gain does not jump where the next branch takes over.
                    if (l < -70.0)
                        g *= 0.1 * l + 8.0;
                } else {
                    g = 0.0;
                }
                // The limit applies after depth has scaled the gain and before smoothing, so the
                // smoother only ever heads for a value within the range.
                g = std::clamp(g, -48.0, 18.0);
                smoothGain(gain[band], g, attack, release);
            }
            for (int ch = 0; ch < 2; ++ch) {
                const auto gLow = static_cast<float>(dbToGain(gain[0]));
                const auto gMid = static_cast<float>(dbToGain(gain[1]));
                const auto gHigh = static_cast<float>(dbToGain(gain[2]));
                // The order of these float additions matters, since another order can round
                // differently.
                float wet = gMid * bands[1][ch] + gLow * bands[0][ch];
                wet = wet + gHigh * bands[2][ch];
                const float dry = bands[1][ch] + bands[0][ch] + bands[2][ch];
                // Depth acts twice: it has already scaled the gain in dB, and here it also weighs
                // the processed bands against the plain sum.
                float out = static_cast<float>(wet * depth + dry * (1.0 - depth)) * outGain;
                if (!std::isfinite(out))
                    out = 0.0f;
                *x[ch] = out;
            }
        }
    }

  private:
    double fs = 44100.0;
    Biquad xover[8];
    double env[3] = {};
    double gain[3] = {};
};

TEST(Ott, MatchesReferenceThroughBypassResetAndPrepare)
{
    const SwitchingCase cases[] = {
        {"defaults", {}},
        {"full and fast", {{kOttDepth, 1}, {kOttTime, 0}, {kOttUpward, 1}, {kOttDownward, 1}}},
        {"light and slow", {{kOttDepth, 0.3}, {kOttTime, 1}, {kOttUpward, 0.2}, {kOttDownward, 0.5}, {kOttOutput, -6}}},
        {"beyond the ranges", {{kOttDepth, 1.5}, {kOttUpward, 2}, {kOttDownward, -0.01}, {kOttOutput, 12}}},
        {"two slots", {{kOttDepth, 0.8}, {kOttOutput, 3}}, 2},
        {"depth zero", {{kOttDepth, 0}, {kOttOutput, -4.5}}},
    };
    // Neither new rate brings in the corner cap, as 0.45 * 8000 is 3600, still above 2500.
    const SwitchingRun run = {.onSeconds = 0.7,
                              .preparedSeconds = 0.3,
                              .newRateFrom44k = 8000.0,
                              .newRateFrom96k = 48000.0,
                              .signal = sweptSignal,
                              .vectorMath = true};
    expectMatchesThroughSwitching<ReferenceOtt>(FxType::kOtt, kOttOn, run, cases);
}

// A steady level in the low band (DC passes only the low-pass) settles where the gain law puts it.
TEST(Ott, SettlesOnTheGainLawAtNamedLevels)
{
    struct Case {
        double levelDb;
        double up;
        double down;
        double depth;
        double expectedGainDb; // band gain, before the dry blend
    };
    // The expected values follow the reference's gain law. For -60 dB with up at 0.5 the ratio is
    // 2.6, so the target is -34 - 26 / 2.6 = -44 dB and the gain is 16.
    const Case cases[] = {
        {-10.0, 0.0, 1.0, 1.0, 10.0 / 66.0 - 10.0}, // downward
        {-10.0, 0.0, 1.0, 0.5, (10.0 / 66.0 - 10.0) * 0.5},
        {-10.0, 1.0, 0.0, 1.0, 0.0}, // downward ratio 1
        {-25.0, 1.0, 1.0, 1.0, 0.0}, // between the thresholds
        {-40.0, 1.0, 1.0, 1.0, -34.0 - 6.0 / 4.2 + 40.0},
        {-60.0, 0.5, 1.0, 1.0, 16.0},
        {-60.0, 1.0, 1.0, 1.0, 18.0},                              // 19.8 dB asked, held at 18
        {-75.0, 1.0, 1.0, 1.0, (-34.0 - 41.0 / 4.2 + 75.0) * 0.5}, // half faded out
        {-85.0, 1.0, 1.0, 1.0, 0.0},                               // below the floor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.levelDb) + " dB, depth " + std::to_string(c.depth));
        // Time 0 gives the fastest smoothing, so one second of constant input is enough for the
        // last sample to be the settled value.
        EngineUnderTest t(48000.0, {{kOttOn, 1},
                                    {kOttTime, 0},
                                    {kOttUpward, c.up},
                                    {kOttDownward, c.down},
                                    {kOttDepth, c.depth},
                                    {kOttOutput, 0}});
        const auto level = static_cast<float>(std::pow(10.0, c.levelDb / 20.0));
        Stereo s(48000);
        std::fill(s.left.begin(), s.left.end(), level);
        std::fill(s.right.begin(), s.right.end(), level);
        t.run(FxType::kOtt, s);
        // The dry share is added to the linear gain, not in dB. At -10 dB and depth 0.5 the gain
        // is -4.92 dB, or 0.567, and the ratio is 0.5 * 0.567 + 0.5 = 0.784.
        const double expectedRatio = c.depth * std::pow(10.0, c.expectedGainDb / 20.0) + (1.0 - c.depth);
        EXPECT_NEAR(s.left.back() / level, expectedRatio, 1e-4 * expectedRatio);
        EXPECT_NEAR(t.effect<Ott>().gain[0], c.expectedGainDb, 1e-3);
    }
}

// The crossovers are designed once per sample rate, as fourth-order pairs at 120 and 2500 Hz
// (or 0.45 of a low rate); reset clears their state and keeps the design.
TEST(Ott, CrossoversAreDesignedByPrepareOnly)
{
    for (const double rate : {44100.0, 96000.0, 4000.0}) {
        SCOPED_TRACE(rate);
        EngineUnderTest t(rate, {{kOttOn, 1}});
        const double low = std::min(0.45 * rate, 120.0);
        const double high = std::min(0.45 * rate, 2500.0);
        const struct {
            int mode;
            double hz;
        } designs[8] = {{kLowPass, low},  {kLowPass, low},  {kHighPass, low},  {kHighPass, low},
                        {kLowPass, high}, {kLowPass, high}, {kHighPass, high}, {kHighPass, high}};
        Stereo s = makeNoise(1000, 2);
        // Noise has to run first to fill the filters and detectors; otherwise the zero checks
        // below would pass without the reset doing anything.
        t.run(FxType::kOtt, s);
        t.engine->reset();
        for (int k = 0; k < 8; ++k) {
            Biquad expected;
            designBiquad(expected, designs[k].mode, designs[k].hz, 0.7071, 0.0, rate);
            const Biquad& actual = t.effect<Ott>().crossover[k];
            // Exact comparison is intended: the same design call with the same arguments must give
            // identical coefficients.
            EXPECT_EQ(actual.b0, expected.b0) << k;
            EXPECT_EQ(actual.b1, expected.b1) << k;
            EXPECT_EQ(actual.b2, expected.b2) << k;
            EXPECT_EQ(actual.a1, expected.a1) << k;
            EXPECT_EQ(actual.a2, expected.a2) << k;
            EXPECT_TRUE(actual.z1[0] == 0.0 && actual.z1[1] == 0.0 && actual.z2[0] == 0.0 && actual.z2[1] == 0.0);
        }
        for (int band = 0; band < 3; ++band)
            EXPECT_TRUE(t.effect<Ott>().env[band] == 0.0 && t.effect<Ott>().gain[band] == 0.0);
    }
}

// Only the output is guarded: a non-finite input poisons the filters, the output reads 0
// until a reset clears them.
TEST(Ott, NonFiniteOutputIsWrittenAsZeroUntilReset)
{
    const ParamSet params = {{kOttOn, 1}, {kOttDepth, 1}, {kOttOutput, 6}};
    EngineUnderTest t(44100.0, params);
    Stereo s = makeNoise(4096, 3);
    s.left[100] = std::numeric_limits<float>::infinity();
    s.right[200] = std::numeric_limits<float>::quiet_NaN();
    t.run(FxType::kOtt, s);
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_TRUE(std::isfinite(s.left[i]) && std::isfinite(s.right[i])) << i;
    // Nearly 4000 samples after the infinity the left output is still zero, which shows the bad
    // state persists rather than decaying.
    EXPECT_EQ(s.left.back(), 0.0f);

    // The used engine must now match a new one bit for bit, so anything left over in the filters,
    // envelopes or gains would show up here.
    t.engine->reset();
    EngineUnderTest fresh(44100.0, params);
    Stereo after = makeNoise(4096, 4);
    Stereo expected = after;
    t.run(FxType::kOtt, after);
    fresh.run(FxType::kOtt, expected);
    EXPECT_TRUE(bitEqual(after.left, expected.left) && bitEqual(after.right, expected.right));
}

TEST(Ott, DepthZeroPassesTheBandSumTimesOutputGain)
{
    // At depth 0 only the dry side is heard: the bands' unprocessed sum, an all-pass of the
    // input, so every frequency keeps its level; the output gain still applies.
    EngineUnderTest t(44100.0, {{kOttOn, 1}, {kOttDepth, 0}, {kOttOutput, -4.5}});
    Stereo s = makeSweptNoise(44100, 44100.0, 5);
    const Stereo dry = s;
    t.run(FxType::kOtt, s);
    // Sums in double, because tens of thousands of squares added in float would lose precision.
    auto energy = [](const std::vector<float>& x) {
        double sum = 0.0;
        for (float v : x)
            sum += static_cast<double>(v) * v;
        return sum;
    };
    const double outGain = dbToGain(-4.5);
    // Energy grows with the square of the gain: -4.5 dB is about 0.596 in amplitude and 0.355 in
    // energy.
    EXPECT_NEAR(energy(s.left) / (outGain * outGain * energy(dry.left)), 1.0, 0.01);
    EXPECT_NEAR(energy(s.right) / (outGain * outGain * energy(dry.right)), 1.0, 0.01);
}

} // namespace
} // namespace Tolvane
