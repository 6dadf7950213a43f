/*
 * Checks the Bitcrusher effect in two ways: against a plain sample-and-hold quantiser run over the
 * same programme, and against values worked out by hand. BitcrusherReference captures a rounded
 * sample whenever its counter reaches the downsample factor, then blends the held value with the
 * input. Crusher pairs a fresh effect with the parameter values it runs on. Counter and held
 * samples carry over from one process call to the next, so comparisons start both sides from new
 * objects. The later tests pin down capture timing, the rounding grid and the state left behind at
 * zero mix.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;
using namespace ParamId;

// Bitcrusher written the plain way, as the reference for the optimised effect.
struct BitcrusherReference {
    // Frames counted since the last capture, including the fraction left over when the factor is
    // not whole.
    double counter = 0.0;
    float hold[2] = {0.0f, 0.0f};

    void process(float* left, float* right, int32_t n, const FxParamValues& v)
    {
        // Switched off, the buffers stay untouched and counter and hold freeze where they are.
        if (v[kBitcrusherOn] < 0.5)
            return;
        // Bits of -3 act as 2 and 40 as 16.
        const double bits = std::min(std::max(static_cast<double>(v[kBitcrusherBits]), 2.0), 16.0);
        // Steps per unit of amplitude: 8 bits give 128, so neighbouring levels lie 1/128 apart.
        const double q = std::pow(2.0, bits) * 0.5;
        // With a steady factor of at least 1, one subtraction per frame is enough to bring the
        // counter back below it.
        const double ds = std::max(static_cast<double>(v[kBitcrusherDownsample]), 1.0);
        const double mix = v[kBitcrusherMix];
        for (int32_t i = 0; i < n; ++i) {
            counter += 1.0;
            if (counter >= ds) {
                // Subtracting instead of zeroing keeps the remainder, which makes fractional
                // factors average out over time.
                counter -= ds;
                hold[0] = static_cast<float>(std::round(left[i] * q) * (1.0 / q));
                hold[1] = static_cast<float>(std::round(right[i] * q) * (1.0 / q));
            }
            // Before the first capture hold is still zero, so at full mix the output starts
            // silent.
            left[i] = static_cast<float>(hold[0] * mix + left[i] * (1.0 - mix));
            right[i] = static_cast<float>(hold[1] * mix + right[i] * (1.0 - mix));
        }
    }
};

struct Crusher {
    FxParamValues values;
    std::unique_ptr<Bitcrusher> effect = makeEffect<Bitcrusher>(44100);

    explicit Crusher(const ParamSet& params) { setParams(values, kBitcrusherOn, kBitcrusherMix, params); }
    void process(float* l, float* r, int32_t n) { runEffect(*effect, l, r, n, values); }
};

TEST(Bitcrusher, MatchesTheReferenceOverNoise)
{
    // The trace below reads bits from entry 0 and downsample from entry 1, so every case must list
    // them in that order.
    const ParamSet cases[] = {
        {{kBitcrusherBits, 8}, {kBitcrusherDownsample, 4}},
        {{kBitcrusherBits, 2}, {kBitcrusherDownsample, 1}},
        {{kBitcrusherBits, 16}, {kBitcrusherDownsample, 2.5}, {kBitcrusherMix, 0.6}},
        {{kBitcrusherBits, 5}, {kBitcrusherDownsample, 39.7}, {kBitcrusherMix, 0.3}},
        {{kBitcrusherBits, 11.5}, {kBitcrusherDownsample, 1.37}},
        {{kBitcrusherBits, 40}, {kBitcrusherDownsample, 0.2}},
        {{kBitcrusherBits, -3}, {kBitcrusherDownsample, 7}},
    };
    for (double fs : {44100.0, 96000.0}) {
        const Stereo input = makeProgramme(static_cast<size_t>(fs), fs, 31);
        for (const ParamSet& params : cases) {
            SCOPED_TRACE(testing::Message()
                         << "bits " << params[0].second << ", ds " << params[1].second << " at " << fs);
            Crusher crusher({{kBitcrusherOn, 1}});
            apply(crusher.values, params);
            BitcrusherReference reference;
            // The reference reads crusher.values, so both sides run on identical parameters.
            expectSameAsReference(
                input, [](size_t) {}, [&](float* l, float* r, int32_t n) { crusher.process(l, r, n); },
                [&](float* l, float* r, int32_t n) { reference.process(l, r, n, crusher.values); });
        }
    }
}

TEST(Bitcrusher, FractionalDownsampleAlternatesCaptureIntervals)
{
    // Distinct, exactly quantisable samples: the output names the frame it was captured on.
    Stereo ramp(14);
    // At 16 bits a sample times 32768 is (i + 1) * 512, a whole number, so rounding changes
    // nothing and exact comparison holds.
    for (size_t i = 0; i < ramp.size(); ++i) {
        ramp.left[i] = static_cast<float>(i + 1) / 64.0f;
        ramp.right[i] = -ramp.left[i];
    }
    struct Captures {
        double ds;
        int heldFrame[14]; // 1-based frame whose sample each output frame holds, 0 for none
    };
    // At 2.5 the counter reaches 3 on frame 3 and keeps 0.5, then hits 2.5 on frame 5 and keeps 0:
    // gaps of 3 and 2 alternate. A factor of 0.25 acts as 1.
    const Captures cases[] = {
        {2.5, {0, 0, 3, 3, 5, 5, 5, 8, 8, 10, 10, 10, 13, 13}},
        {3.0, {0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12}},
        {1.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {0.25, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    };
    for (const Captures& c : cases) {
        // One frame per call must give the same captures, which fails if counter or hold restarts
        // with a call.
        for (bool frameByFrame : {false, true}) {
            SCOPED_TRACE(testing::Message() << "ds " << c.ds << (frameByFrame ? ", one frame per call" : ""));
            Crusher crusher(
                {{kBitcrusherOn, 1}, {kBitcrusherBits, 16}, {kBitcrusherDownsample, c.ds}, {kBitcrusherMix, 1}});
            Stereo out = ramp;
            if (frameByFrame) {
                for (size_t i = 0; i < out.size(); ++i)
                    crusher.process(&out.left[i], &out.right[i], 1);
            } else {
                crusher.process(out.left.data(), out.right.data(), 14);
            }
            for (size_t i = 0; i < out.size(); ++i) {
                const int f = c.heldFrame[i];
                EXPECT_EQ(out.left[i], f == 0 ? 0.0f : ramp.left[f - 1]) << "frame " << i + 1;
                EXPECT_EQ(out.right[i], f == 0 ? 0.0f : ramp.right[f - 1]) << "frame " << i + 1;
            }
        }
    }
}

TEST(Bitcrusher, QuantisesOnTheBitGrid)
{
    struct Step {
        double bits;
        float x;
        double expected;
    };
    // Worked through: 0.3 * 128 = 38.4 rounds to 38, and at 2 bits 1.7 * 2 = 3.4 rounds to 3,
    // giving 1.5.
    const Step cases[] = {
        {8, 0.3f, 38.0 / 128.0},
        {8, 0.5f / 128.0f, 1.0 / 128.0}, // half a step rounds away from zero
        {8, -0.5f / 128.0f, -1.0 / 128.0},
        {2, 0.3f, 0.5},
        {1, 0.3f, 0.5}, // bits below 2 act as 2
        {2, 1.7f, 1.5}, // no clipping beyond full scale
        {16, 0.3f, std::round(0.3f * 32768.0) / 32768.0},
        {24, 0.3f, std::round(0.3f * 32768.0) / 32768.0}, // above 16 acts as 16
    };
    for (const Step& s : cases) {
        SCOPED_TRACE(testing::Message() << s.bits << " bits, " << s.x);
        Crusher crusher(
            {{kBitcrusherOn, 1}, {kBitcrusherBits, s.bits}, {kBitcrusherDownsample, 1}, {kBitcrusherMix, 1}});
        // A downsample of 1 captures on the very first frame, so a single frame shows the result.
        Stereo one(1);
        one.left[0] = s.x;
        one.right[0] = -s.x;
        crusher.process(one.left.data(), one.right.data(), 1);
        EXPECT_EQ(one.left[0], static_cast<float>(s.expected));
        EXPECT_EQ(one.right[0], static_cast<float>(-s.expected));
    }
}

TEST(Bitcrusher, ZeroMixPassesTheInputWhileTheCounterRuns)
{
    Crusher crusher({{kBitcrusherOn, 1}, {kBitcrusherDownsample, 2.5}, {kBitcrusherMix, 0}});
    const Stereo input = makeProgramme(9, 44100);
    Stereo out = input;
    crusher.process(out.left.data(), out.right.data(), 9);
    EXPECT_EQ(out, input);
    // Captures on frames 3, 5 and 8; the counter is 9 - 7.5.
    EXPECT_EQ(crusher.effect->counter, 1.5);
    // Index 7 is frame 8, the last capture. Bits are not set here, so the 128 relies on setParams
    // leaving them at 8.
    EXPECT_EQ(crusher.effect->hold[0], std::round(input.left[7] * 128.0) / 128.0);

    crusher.effect->reset();
    EXPECT_EQ(crusher.effect->counter, 0.0);
    EXPECT_EQ(crusher.effect->hold[0], 0.0f);
    EXPECT_EQ(crusher.effect->hold[1], 0.0f);
}

} // namespace
} // namespace Tolvane
