/*
 * Compares a three-band distortion with a plain reference, then checks its bypass, reset, clamping
 * and output limits on their own. Audio is split into low, mid and high bands; each goes through a
 * curve evaluated as a mean between neighbouring samples, is scaled by level and drive, and is
 * summed and mixed with a delayed dry sum. Filter state and curve history carry over between
 * calls, and an active flag decides whether a call first clears them. Most tests therefore run a
 * short sequence of calls and compare the result with a freshly prepared instance or with a
 * computed bound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "effects/effect_test_support.h"
#include "effects/heat.h"

namespace Tolvane {
namespace {

using namespace EffectTest;
using namespace ParamId;

// These three tables share one index, 0 for low, 1 for mid and 2 for high, which also indexes the
// history and gain arrays of the reference.
constexpr int32_t kCurve[3] = {kHeatLowCurve, kHeatMidCurve, kHeatHighCurve};
constexpr int32_t kDrive[3] = {kHeatLowDrive, kHeatMidDrive, kHeatHighDrive};
constexpr int32_t kLevel[3] = {kHeatLowLevel, kHeatMidLevel, kHeatHighLevel};

// Heat written the plain way, as the reference for the optimised effect: per sample, channel after channel, with the
// antiderivative history refreshed at the start of every call.
struct HeatReference {
    // Indexed by channel, then filter stage. Stages 0 and 1 make the low band, 2 and 3 the rest
    // above the first split, 4 and 5 the mid band, and 6 and 7 the high band.
    float ic1[2][8] = {};
    float ic2[2][8] = {};
    // The last input of each band and the antiderivative there, per channel. They are kept in
    // double because the curve step subtracts nearly equal values.
    double prevX[2][3] = {};
    double prevF[2][3] = {};
    float dryDelay[2] = {};
    bool active = false;

    // Computes ln(cosh(v)) without calling cosh, which overflows a double for inputs somewhat
    // above 710. At v = 0 it gives 0 + ln 2 - ln 2 = 0.
    static double logCosh(double v)
    {
        return std::abs(v) + std::log1p(std::exp(-2.0 * std::abs(v))) - 0.6931471805599453;
    }
    // The curve itself, with u the band sample and d the drive. Curve 1 drives the negative half
    // at 0.65 of d, so it is asymmetric, and all four curves give 0 at u = 0.
    static double f(int curve, double d, double u)
    {
        switch (curve) {
        case 0: return std::tanh(d * u);
        case 1: return 0.92 * std::tanh((u > 0.0 ? d : 0.65 * d) * u);
        case 2: return std::min(std::max(0.55 * d * u, -1.0), 1.0);
        default: return std::sin(0.9 * d * u);
        }
    }
    // Antiderivative of f in u for the same curve and drive. Its pieces must join without a jump,
    // since a jump would be divided by a small step and become a spike. The divisions rely on the
    // drive having been clamped to at least 1.
    static double F(int curve, double d, double u)
    {
        switch (curve) {
        case 0: return logCosh(d * u) / d;
        case 1: {
            const double e = u > 0.0 ? d : 0.65 * d;
            return 0.92 * logCosh(e * u) / e;
        }
        case 2: {
            const double m = 0.55 * d;
            return std::abs(m * u) <= 1.0 ? 0.5 * m * (u * u) : std::abs(u) - 0.5 / m;
        }
        default: {
            const double w = 0.9 * d;
            return -std::cos(w * u) / w;
        }
        }
    }

    // Zeroes all state but the active flag, which the caller manages itself.
    void clear() { *this = HeatReference{.active = active}; }

    void process(float* left, float* right, int32_t n, const FxParamValues& v, double fs)
    {
        // The comparison is made in float so that a setting of 0.001 counts as running. In double,
        // 0.001 is slightly below 0.001f and would bypass.
        const float mix = static_cast<float>(static_cast<double>(v[kHeatMix]));
        if (mix < 0.001f) {
            active = false;
            return;
        }
        // The first running call after a bypass starts from zeroed filters and history, so audio
        // from before the bypass cannot leak into it.
        if (!active) {
            clear();
            active = true;
        }
        auto clampHz = [fs](double hz) { return hz > 0.45 * fs ? 0.45 * fs : (hz < 20.0 ? 20.0 : hz); };
        const double f1 = clampHz(v[kHeatSplitLowMid]);
        // The second split is raised to 1.5 times the first before either is clamped: 800 and 1000
        // become 800 and 1200. Splits of 10 and 12 become 10 and 15, and then both 20.
        const double f2 = clampHz(std::max(1.5 * v[kHeatSplitLowMid], static_cast<double>(v[kHeatSplitMidHigh])));
        float a[2][3];
        for (int x = 0; x < 2; ++x) {
            // The tangent grows without limit towards half the sample rate; the 0.45 ceiling keeps
            // g at about 6.3 or less. Both splits use a damping of the square root of 2, which
            // makes each stage a second-order Butterworth filter.
            const float g = static_cast<float>(std::tan(3.14159265358979 * (x == 0 ? f1 : f2) / fs));
            a[x][0] = 1.0f / ((g + 1.4142135f) * g + 1.0f);
            a[x][1] = g * a[x][0];
            a[x][2] = g * a[x][1];
        }
        int curve[3];
        double d[3];
        float levelGain[3];
        for (int b = 0; b < 3; ++b) {
            curve[b] = std::clamp(static_cast<int>(static_cast<double>(v[kCurve[b]])), 0, 3);
            d[b] = std::clamp(static_cast<double>(v[kDrive[b]]), 1.0, 24.0);
            // Louder drive is partly compensated: at level 1, drive 1 gives a gain of about 1.11,
            // drive 3 about 0.83 and drive 24 about 0.50.
            levelGain[b] = static_cast<float>(v[kLevel[b]] / (std::log10(d[b] + 1.0) + 0.6));
        }
        // The stored antiderivative belongs to the previous call's curve and drive. Recomputing it
        // at the same input keeps both ends of the next difference on one function; mixing two
        // functions would give a spike whenever the step is small.
        for (int c = 0; c < 2; ++c)
            for (int b = 0; b < 3; ++b)
                prevF[c][b] = F(curve[b], d[b], prevX[c][b]);

        for (int c = 0; c < 2; ++c) {
            float* buf = c == 0 ? left : right;
            // One trapezoidal state-variable stage: s selects its state and x the split's
            // coefficients. Low and high pass come from the same bp and lp, and both integrators
            // are updated before returning, so each stage must run exactly once per sample.
            auto stage = [&](int s, int x, float in, bool highPass) {
                const float sv = in - ic2[c][s];
                const float bp = a[x][0] * ic1[c][s] + a[x][1] * sv;
                const float lp = ic2[c][s] + a[x][1] * ic1[c][s] + a[x][2] * sv;
                ic1[c][s] = 2.0f * bp - ic1[c][s];
                ic2[c][s] = 2.0f * lp - ic2[c][s];
                return highPass ? in - 1.4142135f * bp - lp : lp;
            };
            for (int32_t i = 0; i < n; ++i) {
                const float x = buf[i];
                // Two Butterworth stages in a row form a fourth-order Linkwitz-Riley slope, whose
                // low and high halves add up to an all-pass. The mid and high bands are both cut
                // from h, the part above the first split.
                const float low = stage(1, 0, stage(0, 0, x, false), false);
                const float h = stage(3, 0, stage(2, 0, x, true), true);
                const float band[3] = {low, stage(5, 1, stage(4, 1, h, false), false),
                                       stage(7, 1, stage(6, 1, h, true), true)};
                float sum = 0.0f;
                for (int b = 0; b < 3; ++b) {
                    const double u = band[b];
                    const double fu = F(curve[b], d[b], u);
                    double y;
                    // The difference quotient is the mean of the curve between two samples, which
                    // reduces aliasing. Hard clip at drive 1 going from 0 to 1 gives (0.275 - 0) /
                    // 1 = 0.275, the mean of 0.55 * u. For steps up to 1e-5 rounding would
                    // dominate, and a step of 0 would divide by zero, so the curve is taken at the
                    // midpoint instead.
                    if (std::abs(u - prevX[c][b]) > 1e-5)
                        y = (fu - prevF[c][b]) / (u - prevX[c][b]);
                    else
                        y = f(curve[b], d[b], (prevX[c][b] + u) * 0.5);
                    // The history moves on only after y is computed, and in both branches, so that
                    // the next sample measures its step from this one.
                    prevX[c][b] = u;
                    prevF[c][b] = fu;
                    sum = sum + static_cast<float>(y) * levelGain[b];
                }
                // The dry bands, delayed by half a sample as the curves' averaging delays them.
                const float bandSum = band[0] + band[1] + band[2];
                // A first-order all-pass with coefficient 1/3 delays low frequencies by (1 - 1/3)
                // / (1 + 1/3) = 0.5 samples and leaves the level alone. The state update below
                // needs this output, so it has to come second.
                const float dry = (1.0f / 3.0f) * bandSum + dryDelay[c];
                dryDelay[c] = bandSum - (1.0f / 3.0f) * dry;
                buf[i] = sum * 0.9f * mix + (1.0f - mix) * dry;
            }
        }
    }
};

// Catalogue defaults of every Heat parameter, then the case's own values.
void setHeat(FxParamValues& values, const ParamSet& params)
{
    setParams(values, kHeatMix, kHeatHighLevel, params);
}

// Heat prepared at `fs`.
Heat preparedHeat(double fs)
{
    Heat heat;
    heat.prepare(fs, FxEngine::kDefaultMaxBlock);
    return heat;
}

// `s` through Heat in one call.
Stereo processed(Heat& heat, const FxParamValues& values, Stereo s)
{
    // s was passed by value, so the caller's signal stays intact for later comparison, while heat
    // is a reference and keeps its state for the next call.
    runEffect(heat, s.left.data(), s.right.data(), static_cast<int32_t>(s.size()), values);
    return s;
}

// Starts from a new instance and feeds the input in blocks, so two results can differ only through
// their parameters or input.
Stereo runSection(const ParamSet& params, const Stereo& input, double fs)
{
    FxParamValues values;
    setHeat(values, params);
    Heat heat = preparedHeat(fs);
    Stereo out = input;
    runBlocks(out, [&](float* l, float* r, int32_t n, size_t) { runEffect(heat, l, r, n, values); });
    return out;
}

// The largest output the section can give: each band outputs a mean of its curve, so at most 1
// (scaled by its level), plus the dry share.
double outputBound(const FxParamValues& v, float x)
{
    // Repeats the drive clamp and level scaling of the process step. With three bands at drive 1,
    // level 1 and full mix the bound is 0.9 * 3 / 0.901, about 3.0. The tests that use it check at
    // a mix of 1, where the dry term vanishes.
    double wet = 0.0;
    for (int b = 0; b < 3; ++b) {
        const double d = std::clamp(static_cast<double>(v[kDrive[b]]), 1.0, 24.0);
        wet += v[kLevel[b]] / (std::log10(d + 1.0) + 0.6);
    }
    const double mix = v[kHeatMix];
    return 0.9 * mix * wet + (1.0 - mix) * std::abs(x) + 1e-5;
}

struct HeatCase {
    const char* name;
    ParamSet params;
    bool automate; // drives and curves move from block to block
};

TEST(Heat, MatchesTheReferenceOverNoise)
{
    const HeatCase cases[] = {
        {"defaults, full mix", {{kHeatMix, 1.0}}, false},
        {"defaults, part mix", {{kHeatMix, 0.35}}, false},
        {"wavefold everywhere",
         {{kHeatMix, 0.8},
          {kHeatSplitLowMid, 80},
          {kHeatSplitMidHigh, 9000},
          {kHeatLowCurve, 3},
          {kHeatLowDrive, 1},
          {kHeatLowLevel, 1.5},
          {kHeatMidCurve, 3},
          {kHeatMidDrive, 12},
          {kHeatMidLevel, 0.7},
          {kHeatHighCurve, 3},
          {kHeatHighDrive, 24},
          {kHeatHighLevel, 1.2}},
         false},
        {"hard clip, crossover 2 raised",
         {{kHeatMix, 1.0},
          {kHeatSplitLowMid, 800},
          {kHeatSplitMidHigh, 1000},
          {kHeatLowCurve, 2},
          {kHeatLowDrive, 24},
          {kHeatMidCurve, 2},
          {kHeatMidDrive, 3},
          {kHeatHighCurve, 2},
          {kHeatHighDrive, 1}},
         false},
        {"tube, tape, hard clip",
         {{kHeatMix, 0.6},
          {kHeatSplitLowMid, 700},
          {kHeatLowCurve, 1},
          {kHeatLowDrive, 24},
          {kHeatMidCurve, 0},
          {kHeatHighCurve, 2}},
         false},
        {"out of range values",
         {{kHeatMix, 1.0},
          {kHeatSplitLowMid, 10},
          {kHeatSplitMidHigh, 12},
          {kHeatLowCurve, 5},
          {kHeatLowDrive, 30},
          {kHeatLowLevel, 2},
          {kHeatMidCurve, -1},
          {kHeatMidDrive, 0.5},
          {kHeatHighCurve, 2.7}},
         false},
        {"crossovers above the ceiling",
         {{kHeatMix, 1.0}, {kHeatSplitLowMid, 30000}, {kHeatSplitMidHigh, 60000}},
         false},
        {"automated drive and curve", {{kHeatMix, 0.9}}, true},
    };
    for (double fs : {44100.0, 96000.0}) {
        const Stereo input = makeProgramme(static_cast<size_t>(fs * 2.0), fs, 7);
        for (const HeatCase& hc : cases) {
            SCOPED_TRACE(testing::Message() << hc.name << " at " << fs);
            forEachMathBackend([&](double tolerance) {
                // Values, effect and reference are rebuilt for each backend, because automation
                // overwrites the values and both processors carry state.
                FxParamValues values;
                setHeat(values, hc.params);
                Heat heat = preparedHeat(fs);
                HeatReference reference;
                expectSameAsReference(
                    input,
                    [&](size_t block) {
                        if (hc.automate) {
                            for (int b = 0; b < 3; ++b) {
                                // The sine sweeps each drive within 1 to 24, with the bands out of
                                // phase.
                                values[kDrive[b]] = 1.0 + 11.5 * (1.0 + std::sin(0.3 * block + b));
                                // A curve lasts three blocks and the bands use different ones: 0,
                                // 1, 2 in blocks 0 to 2, then 1, 2, 3, then 2, 3, 0.
                                values[kCurve[b]] = static_cast<double>((block / 3 + b) % 4);
                            }
                        }
                    },
                    [&](float* l, float* r, int32_t n) { runEffect(heat, l, r, n, values); },
                    [&](float* l, float* r, int32_t n) { reference.process(l, r, n, values, fs); }, tolerance);
            });
        }
    }
}

TEST(Heat, BlockSplitIsBitIdenticalWhileSettingsHold)
{
    // Refreshing the antiderivative history at each call must reproduce exactly what the
    // previous call stored.
    const double fs = 48000.0;
    const Stereo input = makeProgramme(20000, fs, 3);
    for (int curve = 0; curve < 4; ++curve) {
        SCOPED_TRACE(curve);
        FxParamValues values;
        setHeat(values, {{kHeatMix, 1.0},
                         {kHeatLowCurve, double(curve)},
                         {kHeatMidCurve, double(curve)},
                         {kHeatHighCurve, double(curve)}});
        Heat whole = preparedHeat(fs);
        const Stereo once = processed(whole, values, input);
        // The comparison is exact: the split run refreshes its history many times, the single call
        // once, and not even the last bit may differ.
        EXPECT_EQ(runSection({{kHeatMix, 1.0},
                              {kHeatLowCurve, double(curve)},
                              {kHeatMidCurve, double(curve)},
                              {kHeatHighCurve, double(curve)}},
                             input, fs),
                  once);
    }
}

TEST(Heat, NoSpikeAfterResetOrUnbypass)
{
    // F(0) of the wavefold is -1/w, not 0: history left at zero instead of F(0) would give a
    // first sample of about -1/(w*u).
    const double fs = 48000.0;
    const Stereo sine = makeSine(512, kTwoPi * 440.0 / fs, 0.3);
    // At drive 1, w is 0.9 and F(0) is about -1.11. With a stored 0 in its place, a first band
    // sample of 0.001 would come out near -1111, far beyond the bound checked below.
    const ParamSet fold = {{kHeatMix, 1.0},    {kHeatLowCurve, 3},  {kHeatLowDrive, 1}, {kHeatMidCurve, 3},
                           {kHeatMidDrive, 1}, {kHeatHighCurve, 3}, {kHeatHighDrive, 1}};
    enum Start { kFresh, kAfterReset, kAfterBypass };
    for (Start start : {kFresh, kAfterReset, kAfterBypass}) {
        SCOPED_TRACE(start);
        FxParamValues values;
        setHeat(values, fold);
        Heat heat = preparedHeat(fs);
        const Stereo warm = processed(heat, values, makeProgramme(300, fs));
        // Reset zeroes the history but leaves the effect active, so the next call does not clear
        // it again. The refresh at the start of that call has to turn the stored 0 into F(0).
        if (start == kAfterReset)
            heat.reset();
        // The call at mix 0 is needed: it marks the effect inactive, which makes the next running
        // call clear its state.
        if (start == kAfterBypass) {
            values[kHeatMix] = 0.0;
            processed(heat, values, warm);
            values[kHeatMix] = 1.0;
        }
        if (start == kFresh)
            heat = preparedHeat(fs);
        const Stereo out = processed(heat, values, sine);
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_LE(std::abs(out.left[i]), outputBound(values, sine.left[i])) << i;
            ASSERT_LE(std::abs(out.right[i]), outputBound(values, sine.right[i])) << i;
        }
    }
}

TEST(Heat, DriveAndCurveChangesBetweenBlocksDoNotClick)
{
    const double fs = 48000.0;
    const Stereo sine = makeSine(48 * 32 * 2, kTwoPi * 220.0 / fs, 0.3);
    struct Ramp {
        const char* name;
        int curveFrom;
        int curveTo; // the curve switches halfway
    };
    for (const Ramp& ramp : {Ramp{"tape", 0, 0}, Ramp{"tube", 1, 1}, Ramp{"hard clip", 2, 2}, Ramp{"wavefold", 3, 3},
                             Ramp{"tape to wavefold", 0, 3}, Ramp{"clip to tube", 2, 1}}) {
        SCOPED_TRACE(ramp.name);
        FxParamValues values;
        setHeat(values, {{kHeatMix, 1.0}, {kHeatLowLevel, 1}, {kHeatMidLevel, 1}, {kHeatHighLevel, 1}});
        Heat heat = preparedHeat(fs);
        Stereo out = sine;
        // 24 blocks up from drive 1 to 24, then 24 back down, 32 frames each.
        for (int block = 0; block < 96; ++block) {
            // Blocks 47 and 48 both use step 47, so the curve switches at the highest drive.
            const int step = block < 48 ? block : 95 - block;
            for (int b = 0; b < 3; ++b) {
                // The drive moves by a constant ratio of 24^(1/47), about 7 percent per block, and
                // reaches exactly 1 and 24 at the ends.
                values[kDrive[b]] = std::pow(24.0, step / 47.0);
                values[kCurve[b]] = block < 48 ? ramp.curveFrom : ramp.curveTo;
            }
            const size_t at = static_cast<size_t>(block) * 32;
            runEffect(heat, out.left.data() + at, out.right.data() + at, 32, values);
            for (size_t i = at; i < at + 32; ++i) {
                // The bound is taken from the values of the current block, so it tightens and
                // widens with the drive.
                ASSERT_LE(std::abs(out.left[i]), outputBound(values, sine.left[i])) << i;
                ASSERT_LE(std::abs(out.right[i]), outputBound(values, sine.right[i])) << i;
            }
        }
    }
}

TEST(Heat, MixBelowThresholdBypassesAndDeactivates)
{
    const double fs = 44100.0;
    const Stereo input = makeProgramme(2048, fs);
    struct MixCase {
        double mix;
        bool runs;
    };
    // Covers both sides of the threshold: 0.001 itself runs, while a negative mix or a NaN has to
    // bypass.
    for (const MixCase mc : {MixCase{0.0, false}, MixCase{0.000999, false}, MixCase{-1.0, false}, MixCase{NAN, false},
                             MixCase{0.001, true}, MixCase{1.0, true}}) {
        SCOPED_TRACE(mc.mix);
        FxParamValues values;
        setHeat(values, {{kHeatMix, mc.mix}});
        Heat heat = preparedHeat(fs);
        // Forced on so that a bypass has a flag to clear, which a newly prepared effect might not
        // show.
        heat.active = true;
        heat.prevX[1][2] = 0.25; // stale history a bypass must leave alone
        const Stereo out = processed(heat, values, input);
        EXPECT_EQ(heat.active, mc.runs);
        EXPECT_EQ(out == input, !mc.runs);
        if (!mc.runs) {
            EXPECT_EQ(heat.prevX[1][2], 0.25);
        }
    }
}

TEST(Heat, ComingBackFromBypassStartsFromClearedState)
{
    const double fs = 44100.0;
    const Stereo first = makeProgramme(3000, fs, 1);
    const Stereo second = makeProgramme(3000, fs, 2);
    FxParamValues values;
    setHeat(values, {{kHeatMix, 0.5}});
    Heat heat = preparedHeat(fs);
    processed(heat, values, first);
    values[kHeatMix] = 0.0;
    processed(heat, values, second);
    values[kHeatMix] = 0.5;
    // The bypassed call received this same signal, so state left from it or from the first signal
    // would make this differ from a fresh run.
    const Stereo resumed = processed(heat, values, second);

    Heat fresh = preparedHeat(fs);
    EXPECT_EQ(resumed, processed(fresh, values, second));
}

TEST(Heat, ResetClearsHistoryButKeepsActive)
{
    const double fs = 44100.0;
    const Stereo input = makeProgramme(3000, fs, 4);
    FxParamValues values;
    setHeat(values, {{kHeatMix, 0.7}});
    Heat heat = preparedHeat(fs);
    processed(heat, values, makeProgramme(500, fs, 5));
    heat.reset();
    // Because the flag survives, the next call skips its own clearing. The match with a fresh
    // instance below therefore depends on reset having zeroed everything.
    EXPECT_TRUE(heat.active);
    EXPECT_EQ(heat.stages[1][7].ic2, 0.0f);
    // A plain 0 is enough here even for curves whose F(0) is not 0, since the next call recomputes
    // this value from prevX.
    EXPECT_EQ(heat.prevF[0][0], 0.0);

    const Stereo out = processed(heat, values, input);
    Heat fresh = preparedHeat(fs);
    EXPECT_EQ(out, processed(fresh, values, input));
}

TEST(Heat, ClampedSettingsSoundLikeTheirLimits)
{
    const double fs = 44100.0;
    const Stereo input = makeProgramme(8000, fs, 9);
    struct Same {
        const char* name;
        ParamSet a;
        ParamSet b;
    };
    const Same cases[] = {
        {"crossover 2 raised to 1.5 x split 1",
         {{kHeatSplitLowMid, 800}, {kHeatSplitMidHigh, 1000}},
         {{kHeatSplitLowMid, 800}, {kHeatSplitMidHigh, 1200}}},
        {"crossover ceiling at 0.45 fs", {{kHeatSplitMidHigh, 30000}}, {{kHeatSplitMidHigh, 19845}}},
        {"crossover floor at 20 Hz", {{kHeatSplitLowMid, 5}}, {{kHeatSplitLowMid, 20}}},
        {"curve 5 is wavefold", {{kHeatLowCurve, 5}}, {{kHeatLowCurve, 3}}},
        {"curve -1 is tape", {{kHeatMidCurve, -1}}, {{kHeatMidCurve, 0}}},
        {"curve 2.7 is hard clip", {{kHeatHighCurve, 2.7}}, {{kHeatHighCurve, 2}}},
        {"drive above 24", {{kHeatLowDrive, 30}}, {{kHeatLowDrive, 24}}},
        {"drive below 1", {{kHeatMidDrive, 0.2}}, {{kHeatMidDrive, 1}}},
    };
    for (const Same& s : cases) {
        SCOPED_TRACE(s.name);
        ParamSet a = s.a, b = s.b;
        // Full mix removes the dry share, so the comparison rests on the shaped bands. Clamping
        // happens before any coefficient is derived, which is why exact equality can be asked for:
        // 0.45 * 44100 is 19845, and 1.5 * 800 is 1200.
        a.emplace(a.begin(), kHeatMix, 1.0);
        b.emplace(b.begin(), kHeatMix, 1.0);
        EXPECT_EQ(runSection(a, input, fs), runSection(b, input, fs));
    }
}

TEST(Heat, SilentBandsLeaveTheDryShareAtFullStrength)
{
    // The dry share is the bands' unprocessed sum, an all-pass of the input: it keeps the
    // input's energy at every frequency, only its phase moves.
    const double fs = 44100.0;
    const Stereo input = makeProgramme(44100, fs, 11);
    const float mix = 0.3f;
    const Stereo out =
        runSection({{kHeatMix, mix}, {kHeatLowLevel, 0}, {kHeatMidLevel, 0}, {kHeatHighLevel, 0}}, input, fs);
    auto energy = [](const std::vector<float>& x) {
        double sum = 0.0;
        for (float v : x)
            sum += static_cast<double>(v) * v;
        return sum;
    };
    // Levels of 0 silence the shaped bands, leaving the dry sum scaled by 1 - mix. Energy goes
    // with the square, so about 0.7 * 0.7 = 0.49 of the input's energy remains.
    const double dryShare = (1.0 - mix) * (1.0 - mix);
    EXPECT_NEAR(energy(out.left) / (dryShare * energy(input.left)), 1.0, 0.01);
    EXPECT_NEAR(energy(out.right) / (dryShare * energy(input.right)), 1.0, 0.01);
}

TEST(Heat, ConstantInputSettlesOnTheCurve)
{
    // Once the bands settle the steps fall below the threshold and each band outputs its curve
    // at the sample: the low band carries all of a constant, the others decay to zero.
    const double fs = 48000.0;
    Stereo dc(48000);
    std::fill(dc.left.begin(), dc.left.end(), 0.5f);
    // The opposite sign exercises the negative half, which differs for curve 1: at drive 3 it
    // gives about 0.83 for 0.5 but -0.69 for -0.5.
    std::fill(dc.right.begin(), dc.right.end(), -0.5f);
    for (int curve = 0; curve < 4; ++curve) {
        SCOPED_TRACE(curve);
        const Stereo out = runSection(
            {{kHeatMix, 1.0}, {kHeatLowCurve, double(curve)}, {kHeatLowDrive, 3}, {kHeatLowLevel, 1}}, dc, fs);
        const double gain = 1.0 / (std::log10(4.0) + 0.6);
        // The mid and high bands add nothing once they have decayed, as the curves give 0 at 0.
        // What remains is the low band's curve times the fixed 0.9 and a gain of about 0.83.
        EXPECT_NEAR(out.left.back(), 0.9 * gain * HeatReference::f(curve, 3.0, 0.5), 1e-5);
        EXPECT_NEAR(out.right.back(), 0.9 * gain * HeatReference::f(curve, 3.0, -0.5), 1e-5);
    }
}

} // namespace
} // namespace Tolvane
