/*
 * Checks the filter effect against a plain reference over noise, then pins down what noise would
 * not isolate: when the coefficients are redesigned, how type and resonance map to a mode and a Q,
 * the gain at the centre, and what prepare and reset keep. A wrapper pairs the effect with one
 * parameter array that a test edits between calls. Filter state and the last designed settings
 * carry over from call to call, so the order of edits and process calls within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;
using namespace ParamId;

// Filter written the plain way, as the reference for the optimised effect: per sample, channel after channel.
struct FilterReference {
    Biquad filter;
    // The -1 matches neither a type, clamped to 0..3, nor a Q, which is at least 0.55, so the
    // first call that gets past the switch designs the filter.
    double lastType = -1, lastCutoff = -1, lastQ = -1;

    void process(float* left, float* right, int32_t n, const FxParamValues& v, double fs)
    {
        if (v[kFxFilterOn] < 0.5)
            return;
        // Truncation comes before the clamp, so 2.9 picks 2 rather than 3, and the result is a
        // valid index into modes.
        const int type = std::clamp(static_cast<int>(static_cast<double>(v[kFxFilterType])), 0, 3);
        const double cutoff = v[kFxFilterCutoff];
        const double r = v[kFxFilterResonance];
        const double q = r * r * 11.5 + 0.55;
        const double mix = v[kFxFilterMix];
        // The distances are measured from the last design, not from the previous call. A slow
        // creep therefore adds up until it crosses a threshold, and the design then takes over all
        // three current values.
        if (type != static_cast<int>(lastType) || std::abs(cutoff - lastCutoff) > 0.05 || std::abs(q - lastQ) > 0.001) {
            const int32_t modes[] = {kLowPass, kHighPass, kBandPass, kNotch};
            designBiquad(filter, modes[type], cutoff, q, 0.0, fs);
            lastType = type;
            lastCutoff = cutoff;
            lastQ = q;
        }
        // Only the band pass is boosted, and the boost is applied to the filtered signal before
        // the mix, so the dry share keeps its level.
        const float g = type == 2 ? 1.6f : 1.0f;
        for (int c = 0; c < 2; ++c) {
            float* buf = c == 0 ? left : right;
            for (int32_t i = 0; i < n; ++i) {
                const float x = buf[i];
                // The output is rounded to float before the gain, while the mix below is computed
                // in double and rounded once. Moving either rounding would change the last bits of
                // the reference.
                const float y = static_cast<float>(filter.process(x, c));
                const float w = y * g;
                buf[i] = static_cast<float>(w * mix + x * (1.0 - mix));
            }
        }
    }
};

struct FilterUnderTest {
    double fs;
    FxParamValues values;
    std::unique_ptr<Filter> effect;

    explicit FilterUnderTest(double sampleRate, const ParamSet& params)
        : fs(sampleRate), effect(makeEffect<Filter>(sampleRate))
    {
        // The switch is set after the parameters are loaded, so the effect runs whatever they hold
        // for it.
        setParams(values, kFxFilterOn, kFxFilterMix, params);
        values[kFxFilterOn] = 1.0;
    }
    void process(Stereo& s) { runEffect(*effect, s.left.data(), s.right.data(), int32_t(s.size()), values); }
    // Expected coefficients are computed from this wrapper's fs, so a test that prepares the
    // effect at another rate must update fs as well.
    bool designedAs(int32_t mode, double hz, double q) const
    {
        return EffectTest::designedAs(effect->filter, mode, hz, q, 0.0, fs);
    }
};

TEST(Filter, MatchesTheReferenceOverNoise)
{
    struct Case {
        const char* name;
        ParamSet params;
        bool automate; // cutoff creeps by 0.03 Hz per block and the type changes now and then
    };
    const Case cases[] = {
        {"low pass, defaults", {{kFxFilterType, 0}}, false},
        {"resonant high pass", {{kFxFilterType, 1}, {kFxFilterCutoff, 300}, {kFxFilterResonance, 0.9}}, false},
        {"band pass, part mix",
         {{kFxFilterType, 2}, {kFxFilterCutoff, 1500}, {kFxFilterResonance, 0.5}, {kFxFilterMix, 0.7}},
         false},
        {"notch, no resonance", {{kFxFilterType, 3}, {kFxFilterCutoff, 60}, {kFxFilterResonance, 0.0}}, false},
        {"cutoff above the ceiling", {{kFxFilterType, 0}, {kFxFilterCutoff, 20000}, {kFxFilterResonance, 1.0}}, false},
        {"automated", {{kFxFilterType, 0}, {kFxFilterCutoff, 2000}}, true},
    };
    for (double fs : {44100.0, 96000.0}) {
        const Stereo input = makeProgramme(static_cast<size_t>(fs), fs, 51);
        for (const Case& fc : cases) {
            SCOPED_TRACE(testing::Message() << fc.name << " at " << fs);
            FilterUnderTest filter(fs, fc.params);
            FilterReference reference;
            expectSameAsReference(
                input,
                [&](size_t block) {
                    if (fc.automate) {
                        // From a design at 2000 Hz, block 1 is 0.03 Hz away and keeps it; block 2
                        // is 0.06 Hz away and redesigns. Both sides read this one array, so a
                        // different threshold in the effect would show up as a mismatch.
                        filter.values[kFxFilterCutoff] = 2000.0 + 0.03 * static_cast<double>(block);
                        filter.values[kFxFilterType] = static_cast<double>((block / 4) % 4);
                        // Near a resonance of 0.2 this raises Q by about 0.00046 per block, less
                        // than the Q threshold in one step.
                        filter.values[kFxFilterResonance] = 0.2 + 0.0001 * static_cast<double>(block);
                    }
                },
                [&](float* l, float* r, int32_t n) { runEffect(*filter.effect, l, r, n, filter.values); },
                [&](float* l, float* r, int32_t n) { reference.process(l, r, n, filter.values, fs); });
        }
    }
}

TEST(Filter, RedesignsOnlyPastItsThresholds)
{
    FilterUnderTest filter(44100, {{kFxFilterType, 0}, {kFxFilterCutoff, 1000}, {kFxFilterResonance, 0.2}});
    Stereo block = makeProgramme(32, 44100);
    // This is 1.01, written in the same order of operations as the mapping so that the exact
    // comparison with lastQ can hold.
    const double q = 0.2 * 0.2 * 11.5 + 0.55;
    filter.process(block);
    EXPECT_TRUE(filter.designedAs(kLowPass, 1000, q));
    EXPECT_EQ(filter.effect->lastQ, q);

    filter.values[kFxFilterCutoff] = 1000.04;
    filter.process(block);
    EXPECT_TRUE(filter.designedAs(kLowPass, 1000, q));
    // This is 0.06 Hz from the design at 1000 but only 0.02 Hz from the previous setting, so the
    // redesign proves that skipped changes do not move the point of comparison.
    filter.values[kFxFilterCutoff] = 1000.06;
    filter.process(block);
    EXPECT_TRUE(filter.designedAs(kLowPass, 1000.06, q));

    // Resonance giving a Q 0.0009 higher keeps the design; 0.0011 redesigns.
    auto resonanceFor = [](double targetQ) { return std::sqrt((targetQ - 0.55) / 11.5); };
    // resonanceFor inverts the mapping from resonance to Q, which lets the two steps be stated
    // directly as distances in Q.
    filter.values[kFxFilterResonance] = resonanceFor(q + 0.0009);
    filter.process(block);
    EXPECT_TRUE(filter.designedAs(kLowPass, 1000.06, q));
    filter.values[kFxFilterResonance] = resonanceFor(q + 0.0011);
    filter.process(block);
    // The expected Q is recomputed from the stored resonance, since the square root and the
    // squaring may not give back q + 0.0011 to the last bit.
    EXPECT_EQ(filter.effect->lastQ,
              filter.values[kFxFilterResonance] * filter.values[kFxFilterResonance] * 11.5 + 0.55);
    EXPECT_TRUE(filter.designedAs(kLowPass, 1000.06, filter.effect->lastQ));

    // A new type redesigns at once and keeps the running state.
    const double z1 = filter.effect->filter.z1[0];
    filter.values[kFxFilterType] = 1;
    // A single silent sample makes the output equal to the stored z1 whatever the new coefficients
    // are. Had the redesign cleared the state, the output would be 0.
    Stereo one(1);
    filter.process(one);
    EXPECT_TRUE(filter.designedAs(kHighPass, 1000.06, filter.effect->lastQ));
    EXPECT_EQ(one.left[0], static_cast<float>(z1));
}

TEST(Filter, TypeAndResonanceMapping)
{
    struct Mapping {
        double type;
        double resonance;
        int32_t mode;
        double q;
    };
    // Resonance 1 gives 11.5 + 0.55 = 12.05 and 0.5 gives 2.875 + 0.55 = 3.425. The types 2.9, 7
    // and -2 cover truncation and both ends of the clamp.
    for (const Mapping m : {Mapping{0, 0.0, kLowPass, 0.55}, Mapping{1, 1.0, kHighPass, 12.05},
                            Mapping{2.9, 0.2, kBandPass, 0.2 * 0.2 * 11.5 + 0.55}, Mapping{7, 0.5, kNotch, 3.425},
                            Mapping{-2, 0.5, kLowPass, 3.425}}) {
        SCOPED_TRACE(m.type);
        FilterUnderTest filter(48000, {{kFxFilterType, m.type}, {kFxFilterResonance, m.resonance}});
        Stereo block = makeProgramme(16, 48000);
        filter.process(block);
        EXPECT_NEAR(filter.effect->lastQ, m.q, 1e-12);
        // The cases set no cutoff, so 8000 is the default that setParams loaded.
        EXPECT_TRUE(filter.designedAs(m.mode, 8000, filter.effect->lastQ));
    }
}

TEST(Filter, BandPassAndNotchAtTheirCentre)
{
    // A sine at the designed centre, after the filter has settled.
    const double fs = 48000.0;
    const double hz = 1000.0;
    struct Centre {
        const char* name;
        double type;
        double resonance;
        double mix;
        double gain;
    };
    // The expected gain is mix * centre gain + (1 - mix): 0.5 * 1.6 + 0.5 = 1.3 for the band pass
    // and 0.5 * 0 + 0.5 = 0.5 for the notch.
    for (const Centre c : {Centre{"band pass lifts by 1.6", 2, 0.3, 1.0, 1.6}, Centre{"at any Q", 2, 0.9, 1.0, 1.6},
                           Centre{"band pass, half mix", 2, 0.3, 0.5, 1.3}, Centre{"notch, half mix", 3, 0.2, 0.5, 0.5},
                           Centre{"notch, full mix", 3, 0.2, 1.0, 0.0}}) {
        SCOPED_TRACE(c.name);
        FilterUnderTest filter(
            fs,
            {{kFxFilterType, c.type}, {kFxFilterCutoff, hz}, {kFxFilterResonance, c.resonance}, {kFxFilterMix, c.mix}});
        const Stereo input = makeSine(48000, hz * kTwoPi / fs, 0.5);
        Stereo out = input;
        filter.process(out);
        double worst = 0.0;
        // Skips the onset, where the filter still rings, and compares sample by sample, so a phase
        // shift at the centre would fail as well as a wrong gain.
        for (size_t i = 40000; i < out.size(); ++i) {
            worst = std::max(worst, std::abs(out.left[i] - c.gain * input.left[i]));
            worst = std::max(worst, std::abs(out.right[i] - c.gain * input.right[i]));
        }
        EXPECT_LT(worst, 1e-5);
    }
}

TEST(Filter, PrepareForcesADesignAndResetKeepsIt)
{
    FilterUnderTest filter(44100, {{kFxFilterType, 2}, {kFxFilterCutoff, 3000}});
    Stereo block = makeProgramme(300, 44100);
    filter.process(block);

    filter.effect->prepare(96000, 4096);
    filter.fs = 96000;
    // With these back at -1 the next block redesigns although no setting changed. Coefficients
    // kept from 44100 Hz would put the 3000 Hz centre near 6530 Hz at 96000.
    EXPECT_EQ(filter.effect->lastType, -1.0);
    EXPECT_EQ(filter.effect->lastCutoff, -1.0);
    EXPECT_EQ(filter.effect->lastQ, -1.0);
    EXPECT_EQ(filter.effect->filter.z1[0], 0.0);
    filter.process(block);
    EXPECT_TRUE(filter.designedAs(kBandPass, 3000, filter.effect->lastQ));

    filter.effect->reset();
    // The block processed after prepare has filled the state again, so these zeros come from
    // reset. The design and its remembered settings stay, because the sample rate has not changed.
    EXPECT_EQ(filter.effect->filter.z1[1] + filter.effect->filter.z2[0], 0.0);
    EXPECT_EQ(filter.effect->lastType, 2.0);
    EXPECT_TRUE(filter.designedAs(kBandPass, 3000, filter.effect->lastQ));
}

} // namespace
} // namespace Tolvane
