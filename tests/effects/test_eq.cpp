/*
 * Checks the three-band Eq against a plainly written model and then looks into its filters and
 * cache to see when they are redesigned. Model and effect cache the seven band parameters and
 * recompute all three filters once any of them moves more than 0.0001 from its cached value. A
 * small fixture holds the effect, its values and its rate, and judges a filter by comparing it
 * with a fresh design from those values. The values and rate must therefore match what the effect
 * last ran with.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;
using namespace ParamId;

// EQ written the plain way, as the reference for the optimised effect: per sample, channel after channel.
struct EqReference {
    Biquad low, mid, high;
    // Indexed from kEqLowGain, so the seven ids must be consecutive. The start value lies far from
    // the gains and frequencies used here, which makes the first block design the filters.
    double cache[7] = {-99, -99, -99, -99, -99, -99, -99};

    void process(float* left, float* right, int32_t n, const FxParamValues& v, double fs)
    {
        if (v[kEqOn] < 0.5)
            return;
        bool changed = false;
        for (int i = 0; i < 7; ++i) {
            // Only entries that moved past the threshold are updated. Smaller moves stay measured
            // from the old value and add up over blocks instead of being lost.
            if (std::abs(v[kEqLowGain + i] - cache[i]) > 0.0001) {
                cache[i] = v[kEqLowGain + i];
                changed = true;
            }
        }
        if (changed) {
            // Designs use the current values, not the cache, so a band also picks up a move too
            // small to have triggered the redesign itself.
            designBiquad(low, kLowShelf, v[kEqLowFreq], 0.7071, v[kEqLowGain], fs);
            designBiquad(mid, kPeak, v[kEqMidFreq], v[kEqMidWidth], v[kEqMidGain], fs);
            designBiquad(high, kHighShelf, v[kEqHighFreq], 0.7071, v[kEqHighGain], fs);
        }
        for (int c = 0; c < 2; ++c) {
            float* buf = c == 0 ? left : right;
            for (int32_t i = 0; i < n; ++i) {
                // The bands run in series, low, mid, high, and each result is narrowed to float
                // before the next. Carrying doubles through would round differently.
                const float y1 = static_cast<float>(low.process(buf[i], c));
                const float y2 = static_cast<float>(mid.process(y1, c));
                buf[i] = static_cast<float>(high.process(y2, c));
            }
        }
    }
};

struct EqUnderTest {
    double fs;
    FxParamValues values;
    std::unique_ptr<Eq> effect;
    // Filtered in place by each run, so later runs work on already filtered audio. That suits
    // checks of design and state, not of sound.
    Stereo block = makeProgramme(64, 44100);

    explicit EqUnderTest(double sampleRate, const ParamSet& params) : fs(sampleRate), effect(makeEffect<Eq>(sampleRate))
    {
        setParams(values, kEqOn, kEqHighFreq, params);
        // Set after the caller's parameters, so the effect is on whatever they say.
        values[kEqOn] = 1.0;
    }
    void run() { runEffect(*effect, block.left.data(), block.right.data(), 64, values); }
    // Takes the low gain from the current values, so it tells about the frequency only while that
    // gain has not moved since the last design.
    bool lowDesignedAt(double lowHz) const
    {
        return designedAs(effect->low, kLowShelf, lowHz, 0.7071, values[kEqLowGain], fs);
    }
    // Frequency and width come from the current values; only the gain is the caller's claim.
    bool midDesignedWith(double gainDb) const
    {
        return designedAs(effect->mid, kPeak, values[kEqMidFreq], values[kEqMidWidth], gainDb, fs);
    }
};

TEST(Eq, MatchesTheReferenceOverNoise)
{
    struct Case {
        const char* name;
        ParamSet params;
        bool automate; // the mid gain creeps by 0.00004 dB per block, the high freq jumps now and then
    };
    const Case cases[] = {
        {"all bands cut and boosted",
         {{kEqLowGain, 9}, {kEqLowFreq, 80}, {kEqMidGain, -12}, {kEqMidFreq, 2500}, {kEqMidWidth, 3}, {kEqHighGain, 6}},
         false},
        {"extremes",
         {{kEqLowGain, -15}, {kEqLowFreq, 600}, {kEqMidGain, 15}, {kEqMidWidth, 8}, {kEqHighGain, -15}},
         false},
        {"shelf above the ceiling, wide mid",
         {{kEqHighGain, 10}, {kEqHighFreq, 60000}, {kEqMidWidth, 0.3}, {kEqMidGain, 4}},
         false},
        {"automated", {{kEqLowGain, 3}, {kEqMidGain, 2}}, true},
    };
    for (double fs : {44100.0, 96000.0}) {
        const Stereo input = makeProgramme(static_cast<size_t>(fs), fs, 41);
        for (const Case& ec : cases) {
            SCOPED_TRACE(testing::Message() << ec.name << " at " << fs);
            EqUnderTest eq(fs, ec.params);
            EqReference reference;
            expectSameAsReference(
                input,
                [&](size_t block) {
                    // By block 3 the mid gain has crept 0.00012 and triggers a redesign. At block
                    // 7 it is only 0.00004 past its cached value, but the high frequency dropping
                    // back to 6000 redesigns it all the same.
                    if (ec.automate) {
                        eq.values[kEqMidGain] = 2.0 + 0.00004 * static_cast<double>(block);
                        eq.values[kEqHighFreq] = block % 7 == 6 ? 9000.0 : 6000.0;
                    }
                },
                [&](float* l, float* r, int32_t n) { runEffect(*eq.effect, l, r, n, eq.values); },
                [&](float* l, float* r, int32_t n) { reference.process(l, r, n, eq.values, fs); });
        }
    }
}

TEST(Eq, FlatSettingsPassTheInput)
{
    for (double fs : {44100.0, 96000.0}) {
        SCOPED_TRACE(fs);
        // No gain is given, so the changed mid width and low frequency must leave no audible
        // trace.
        EqUnderTest eq(fs, {{kEqMidWidth, 5}, {kEqLowFreq, 300}});
        const Stereo input = makeProgramme(20000, fs, 42);
        Stereo out = input;
        runBlocks(out, [&](float* l, float* r, int32_t n, size_t) { runEffect(*eq.effect, l, r, n, eq.values); });
        EXPECT_LE(maxAbsDiff(out, input), 1e-6);
    }
}

TEST(Eq, PrepareForcesADesignAndResetKeepsIt)
{
    EqUnderTest eq(44100, {{kEqLowGain, 6}, {kEqMidGain, -3}, {kEqHighGain, 4}});
    eq.run();
    EXPECT_TRUE(eq.lowDesignedAt(120));

    eq.effect->prepare(96000, 64);
    // The fixture's checks design at this rate, so it has to follow prepare by hand.
    eq.fs = 96000;
    // Back at the start value, the cache makes the next run see every parameter as moved. Without
    // that, unchanged values would keep the 44.1 kHz filters.
    for (double cached : eq.effect->cache)
        EXPECT_EQ(cached, -99.0);
    EXPECT_EQ(eq.effect->mid.z1[0], 0.0);
    eq.run(); // unchanged values, yet designed for the new rate
    EXPECT_TRUE(eq.lowDesignedAt(120));
    EXPECT_TRUE(eq.midDesignedWith(-3));
    EXPECT_TRUE(designedAs(eq.effect->high, kHighShelf, 6000, 0.7071, 4, 96000));

    eq.effect->reset();
    EXPECT_EQ(eq.effect->low.z1[0] + eq.effect->mid.z2[1] + eq.effect->high.z1[1], 0.0);
    EXPECT_TRUE(eq.lowDesignedAt(120));
    // Reset leaves the cache matching the kept design, so the next run with the same values does
    // not redesign.
    EXPECT_EQ(eq.effect->cache[0], 6.0);
}

// Each step is 0.00006, under the threshold of 0.0001, but the second ends 0.00012 from the cached
// 2.0. Were the cache refreshed on every block, neither step would ever count.
TEST(Eq, SmallMovesAccumulateUntilTheyPassTheThreshold)
{
    EqUnderTest eq(44100, {{kEqLowGain, 5}, {kEqMidGain, 2}});
    eq.run();

    // Below the threshold nothing is redesigned and the cache keeps the old value.
    eq.values[kEqMidGain] = 2.00006;
    eq.run();
    EXPECT_TRUE(eq.midDesignedWith(2.0));
    EXPECT_EQ(eq.effect->cache[2], 2.0);

    // Another step the same way brings the total past it.
    eq.values[kEqMidGain] = 2.00012;
    eq.run();
    EXPECT_TRUE(eq.midDesignedWith(2.00012));
    EXPECT_EQ(eq.effect->cache[2], 2.00012);
}

TEST(Eq, AnyMovePastTheThresholdRedesignsEveryBand)
{
    EqUnderTest eq(48000, {{kEqLowGain, 5}, {kEqMidGain, 2}});
    eq.run();
    // The low freq moves too little to count on its own...
    eq.values[kEqLowFreq] = 120.00005;
    eq.run();
    EXPECT_TRUE(eq.lowDesignedAt(120.0));
    // ...but a real move of the mid gain redesigns all bands from the current values, while
    // the low freq's cache entry stays where it was.
    eq.values[kEqMidGain] = 3.0;
    eq.run();
    EXPECT_TRUE(eq.lowDesignedAt(120.00005));
    EXPECT_TRUE(eq.midDesignedWith(3.0));
    // Later moves are still measured from 120.0, not from the designed 120.00005: going on to
    // 120.00011 would trigger a redesign.
    EXPECT_EQ(eq.effect->cache[1], 120.0);
}

} // namespace
} // namespace Tolvane
