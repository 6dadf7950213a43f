/*
 * Checks Distortion in two ways: block by block against a plainly written model, and by looking
 * into the effect's state after short runs. Model and effect each hold the previous input of both
 * channels, a low-pass tone filter and the frequency it was last designed for. Both read one
 * shared set of parameter values, so an automated change reaches both. The later tests use
 * constants, zero mix, small tone moves and a new sample rate to pin down when the filter is
 * redesigned and what prepare and reset clear. State carries over between blocks, so the order of
 * runs within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;
using namespace ParamId;

// Distortion written the plain way, as the reference for the optimised effect: per sample, channel after channel.
struct DistortionReference {
    Biquad tone;
    // Far enough from any positive tone to pass the half-hertz check in process, so the first
    // block designs the filter before using it.
    double lastTone = -1.0;
    float prevIn[2] = {0.0f, 0.0f};

    // Expects a type already clamped to 0..5, so the default branch is type 5. Not every curve is
    // symmetric: type 3 tends to 1 above zero but to -0.9 below, and type 4 turns negative input
    // positive and maps silence to -0.6.
    static double shape(int type, double v)
    {
        switch (type) {
        case 0: return std::tanh(v);
        case 1: return std::min(std::max(v, -1.0), 1.0);
        case 2: return std::sin(1.5707963 * v);
        case 3: return v > 0.0 ? std::tanh(v) : 0.9 * std::tanh(0.55 * v);
        case 4: return 1.6 * std::abs(std::tanh(v)) - 0.6;
        // The rounded part moves in steps while the 0.3 part keeps a slope between them. For large
        // input they add up to 6 * 0.11667 + 0.3 = 1; at zero both vanish.
        default: return std::round(6.0 * std::tanh(v)) * 0.11666666666666665 + 0.3 * std::tanh(v);
        }
    }

    // Works in place and carries prevIn, tone and lastTone from call to call, so blocks must come
    // in order. Switched off, it returns before touching audio or state.
    void process(float* left, float* right, int32_t n, const FxParamValues& v, double fs)
    {
        if (v[kDistortionOn] < 0.5)
            return;
        const int type = std::clamp(static_cast<int>(static_cast<double>(v[kDistortionType])), 0, 5);
        const double drive = v[kDistortionDrive];
        const double toneHz = v[kDistortionTone];
        const double mix = v[kDistortionMix];
        // Measured from the last design, not from the previous block, so slow creep adds up until
        // it counts. The rate is not part of the check, so one instance must stay at one fs.
        if (std::abs(toneHz - lastTone) > 0.5) {
            designBiquad(tone, kLowPass, toneHz, 0.7071, 0.0, fs);
            lastTone = toneHz;
        }
        // Takes level back as drive adds it: drive 1 gives 1, drive 4 gives 1 / 1.56 = 0.641,
        // drive 40 about 0.402.
        const double comp = 1.0 / (std::log2(drive) * 0.28 + 1.0);
        for (int c = 0; c < 2; ++c) {
            float* buf = c == 0 ? left : right;
            for (int32_t i = 0; i < n; ++i) {
                const float x = buf[i];
                // Halved below, this sum is the midpoint between the previous input and this one.
                // The curve is read there and at x, and the two results are averaged: input 0 then
                // 1 at drive 1 reads it at 0.5 and 1.
                const float m = x + prevIn[c];
                prevIn[c] = x;
                const double y1 = shape(type, static_cast<double>(x) * drive);
                const double y2 = shape(type, static_cast<double>(m) * 0.5 * drive);
                const float s = static_cast<float>((y2 + y1) * 0.5 * comp);
                const float t = static_cast<float>(tone.process(s, c));
                // The dry part is the x read before shaping. At mix 0 only x remains, though
                // prevIn and the filter have already advanced.
                buf[i] = static_cast<float>(t * mix + (1.0 - mix) * x);
            }
        }
    }
};

TEST(Distortion, MatchesTheReferenceOverNoise)
{
    struct Case {
        const char* name;
        ParamSet params;
        bool automateTone; // creeps by 0.3 Hz per block and jumps now and then
    };
    // Types outside the list must act as the nearest valid one: 9 runs as 5, and -2 as 0.
    const Case cases[] = {
        {"soft clip, defaults", {{kDistortionType, 0}}, false},
        {"hard clip, drive 1, part mix", {{kDistortionType, 1}, {kDistortionDrive, 1}, {kDistortionMix, 0.4}}, false},
        {"foldback, drive 40, dark", {{kDistortionType, 2}, {kDistortionDrive, 40}, {kDistortionTone, 400}}, false},
        {"tube, tone above the ceiling",
         {{kDistortionType, 3}, {kDistortionDrive, 9}, {kDistortionTone, 20000}},
         false},
        {"rectify", {{kDistortionType, 4}, {kDistortionDrive, 2.5}, {kDistortionMix, 0.75}}, false},
        {"crunch", {{kDistortionType, 5}, {kDistortionDrive, 17}}, true},
        {"type beyond the list", {{kDistortionType, 9}, {kDistortionDrive, 3}}, false},
        {"negative type", {{kDistortionType, -2}}, true},
    };
    for (double fs : {44100.0, 96000.0}) {
        const Stereo input = makeProgramme(static_cast<size_t>(fs * 2.0), fs, 21);
        for (const Case& dc : cases) {
            SCOPED_TRACE(testing::Message() << dc.name << " at " << fs);
            forEachMathBackend([&](double tolerance) {
                FxParamValues values;
                setParams(values, kDistortionOn, kDistortionMix, dc.params);
                values[kDistortionOn] = 1.0;
                // Effect and model start anew for each math backend, so neither carries history
                // from the previous run into the comparison.
                auto distortion = makeEffect<Distortion>(fs);
                DistortionReference reference;
                expectSameAsReference(
                    input,
                    [&](size_t block) {
                        // Both outcomes of the half-hertz check occur: block 1 at 3000.3 Hz keeps
                        // the 3000 Hz design, block 2 at 3000.6 replaces it, and block 4 jumps to
                        // 5001.2.
                        if (dc.automateTone)
                            values[kDistortionTone] =
                                3000.0 + 0.3 * static_cast<double>(block) + (block % 5 == 4 ? 2000.0 : 0.0);
                    },
                    [&](float* l, float* r, int32_t n) { runEffect(*distortion, l, r, n, values); },
                    [&](float* l, float* r, int32_t n) { reference.process(l, r, n, values, fs); }, tolerance);
            });
        }
    }
}

TEST(Distortion, ConstantInputSettlesOnTheCurve)
{
    // A constant goes through both curve points unchanged in value, and the tone filter passes
    // DC: the output settles on shape(x * drive) * comp, blended with the dry input.
    struct Settle {
        const char* name;
        double type;
        double drive;
        double mix;
        float x;
        double expected;
    };
    const double comp4 = 1.0 / (2.0 * 0.28 + 1.0);
    const double comp40 = 1.0 / (std::log2(40.0) * 0.28 + 1.0);
    // The last row, traced: tanh(0.5 * 4) = 0.964, times 0.25 / 1.56 gives 0.1545, and the dry
    // 0.75 * 0.5 = 0.375 brings it to about 0.5295.
    const Settle cases[] = {
        {"rectify turns silence into an offset", 4, 1, 1.0, 0.0f, -0.6},
        {"rectify offset shrinks with drive and mix", 4, 4, 0.5, 0.0f, -0.6 * comp4 * 0.5},
        {"drive 1 is unattenuated", 1, 1, 1.0, 0.5f, 0.5},
        {"hard clip at full drive", 1, 40, 1.0, 0.5f, comp40},
        {"crunch of silence is silence", 5, 4, 1.0, 0.0f, 0.0},
        {"crunch tends to 1", 5, 40, 1.0, 1.0f, comp40},
        {"tube is gentler below zero", 3, 40, 1.0, -1.0f, 0.9 * std::tanh(-22.0) * comp40},
        {"foldback a little short of the peak", 2, 1, 1.0, 1.0f, std::sin(1.5707963)},
        {"part mix blends the dry constant", 0, 4, 0.25, 0.5f, 0.25 * std::tanh(2.0) * comp4 + 0.75 * 0.5},
    };
    for (const Settle& s : cases) {
        SCOPED_TRACE(s.name);
        FxParamValues values;
        setParams(
            values, kDistortionOn, kDistortionMix,
            {{kDistortionOn, 1}, {kDistortionType, s.type}, {kDistortionDrive, s.drive}, {kDistortionMix, s.mix}});
        auto distortion = makeEffect<Distortion>(48000);
        // About 0.42 s at 48 kHz for the filter to settle; only the last frame is compared. The
        // first frame would not fit the formula, as prevIn starts at 0 and the midpoint is then x
        // / 2.
        Stereo dc(20000);
        std::fill(dc.left.begin(), dc.left.end(), s.x);
        std::fill(dc.right.begin(), dc.right.end(), s.x);
        runEffect(*distortion, dc.left.data(), dc.right.data(), 20000, values);
        EXPECT_NEAR(dc.left.back(), s.expected, 1e-6);
        EXPECT_NEAR(dc.right.back(), s.expected, 1e-6);
    }
}

TEST(Distortion, ZeroMixPassesTheInputButRunsOn)
{
    FxParamValues values;
    setParams(values, kDistortionOn, kDistortionMix, {{kDistortionOn, 1}, {kDistortionMix, 0.0}});
    auto distortion = makeEffect<Distortion>(44100);
    const Stereo input = makeProgramme(3000, 44100);
    Stereo out = input;
    runEffect(*distortion, out.left.data(), out.right.data(), 3000, values);
    EXPECT_EQ(out, input);
    // Equal output alone could also mean the effect was skipped. The stored last input and the
    // non-zero filter memory show that it ran.
    EXPECT_EQ(distortion->prevIn[0], input.left.back());
    EXPECT_EQ(distortion->prevIn[1], input.right.back());
    EXPECT_NE(distortion->tone.z1[0], 0.0);
    EXPECT_NE(distortion->tone.z1[1], 0.0);
}

TEST(Distortion, ToneIsRedesignedOnlyPastHalfAHertz)
{
    const double fs = 44100.0;
    FxParamValues values;
    setParams(values, kDistortionOn, kDistortionMix, {{kDistortionOn, 1}, {kDistortionTone, 9000}});
    auto distortion = makeEffect<Distortion>(fs);
    Stereo block = makeProgramme(64, fs);
    // Filters the same 64 frames in place again on each call, which does no harm here because only
    // the design and lastTone are examined.
    auto run = [&](double tone) {
        values[kDistortionTone] = tone;
        runEffect(*distortion, block.left.data(), block.right.data(), 64, values);
    };
    auto designedAt = [&](double tone) { return designedAs(distortion->tone, kLowPass, tone, 0.7071, 0.0, fs); };
    // The move from 9000.4 to 8999.6 spans 0.8 Hz and would redesign if blocks were compared with
    // each other. Measured from the designed 9000 it is only 0.4, so the filter stays.
    run(9000.0);
    EXPECT_TRUE(designedAt(9000.0));
    run(9000.4);
    EXPECT_TRUE(designedAt(9000.0));
    EXPECT_EQ(distortion->lastTone, 9000.0);
    run(8999.6); // 0.4 below: still within half a hertz of the last design
    EXPECT_TRUE(designedAt(9000.0));
    run(9000.6);
    EXPECT_TRUE(designedAt(9000.6));
    EXPECT_EQ(distortion->lastTone, 9000.6);
}

TEST(Distortion, PrepareForcesADesignAtTheNewRate)
{
    FxParamValues values;
    setParams(values, kDistortionOn, kDistortionMix, {{kDistortionOn, 1}});
    auto distortion = makeEffect<Distortion>(44100);
    Stereo block = makeProgramme(500, 44100);
    runEffect(*distortion, block.left.data(), block.right.data(), 500, values);

    // The coefficients depend on the rate but lastTone does not record it. Prepare must therefore
    // put back -1, or the unchanged 9000 Hz would keep the 44.1 kHz design.
    distortion->prepare(96000, FxEngine::kDefaultMaxBlock);
    EXPECT_EQ(distortion->lastTone, -1.0);
    EXPECT_EQ(distortion->prevIn[0], 0.0f);
    EXPECT_EQ(distortion->prevIn[1], 0.0f);
    EXPECT_EQ(distortion->tone.z1[0], 0.0);
    EXPECT_EQ(distortion->tone.z2[1], 0.0);

    // The same tone as before, yet the first block designs it for 96 kHz.
    runEffect(*distortion, block.left.data(), block.right.data(), 500, values);
    Biquad expected;
    designBiquad(expected, kLowPass, 9000, 0.7071, 0.0, 96000);
    EXPECT_EQ(distortion->tone.b0, expected.b0);
    EXPECT_EQ(distortion->tone.a1, expected.a1);

    // Reset clears the history but keeps the design.
    distortion->reset();
    // The rate is unchanged after a reset, so the design still holds and lastTone stays with it;
    // the next block at 9000 Hz needs no new one.
    EXPECT_EQ(distortion->lastTone, 9000.0);
    EXPECT_EQ(distortion->tone.b0, expected.b0);
    EXPECT_EQ(distortion->tone.z1[1], 0.0);
    EXPECT_EQ(distortion->prevIn[1], 0.0f);
}

} // namespace
} // namespace Tolvane
