#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;

struct SpaceEffect {
    const char* name;
    FxType type;
    int32_t mixId;
    // Settings that keep the state lively: the Delay's time away from where its glide stands.
    ParamSet lively;
};

const SpaceEffect kSpaceEffects[] = {
    {"Chorus", FxType::kChorus, 46, {{46, 0.7}}},
    {"Delay", FxType::kDelay, 49, {{47, 1.2}, {48, 0.7}, {49, 0.7}}},
    {"Reverb", FxType::kReverb, 51, {{50, 0.9}, {51, 0.7}}},
};

std::vector<size_t> sizes(const auto& filters)
{
    std::vector<size_t> result;
    for (const auto& filter : filters)
        result.push_back(filter.buffer.size());
    return result;
}

TEST(SpaceSection, BuffersTakeTheirLengthsFromTheSampleRate)
{
    using Sizes = std::vector<size_t>;
    const struct {
        double rate;
        size_t chorus;
        size_t delay;
        Sizes combsL, combsR, allpassesL, allpassesR;
    } cases[] = {
        {22050.0, 1106, 35284, Sizes{559, 595, 639, 679, 712, 746, 779, 809},
         Sizes{570, 606, 651, 690, 723, 758, 791, 821}, Sizes{279, 221, 171, 113}, Sizes{290, 233, 183, 125}},
        {44100.0, 2209, 70564, Sizes{1117, 1189, 1278, 1357, 1423, 1492, 1558, 1618},
         Sizes{1140, 1212, 1301, 1380, 1446, 1515, 1581, 1641}, Sizes{557, 442, 342, 226}, Sizes{580, 465, 365, 249}},
        {48000.0, 2404, 76804, Sizes{1215, 1294, 1390, 1476, 1548, 1623, 1695, 1761},
         Sizes{1240, 1319, 1415, 1501, 1573, 1648, 1720, 1786}, Sizes{606, 481, 372, 245}, Sizes{631, 506, 397, 270}},
        {88200.0, 4414, 141124, Sizes{2233, 2377, 2555, 2713, 2845, 2983, 3115, 3235},
         Sizes{2279, 2423, 2601, 2759, 2891, 3029, 3161, 3281}, Sizes{1113, 883, 683, 451}, Sizes{1159, 929, 729, 497}},
        {96000.0, 4804, 153604, Sizes{2430, 2587, 2780, 2952, 3096, 3246, 3390, 3521},
         Sizes{2480, 2637, 2830, 3002, 3146, 3296, 3440, 3571}, Sizes{1211, 961, 743, 490},
         Sizes{1261, 1011, 793, 540}},
        {384000.0, 19204, 614404, Sizes{9718, 10345, 11120, 11808, 12383, 12983, 13558, 14081},
         Sizes{9918, 10545, 11320, 12008, 12583, 13184, 13758, 14281}, Sizes{4842, 3841, 2970, 1960},
         Sizes{5042, 4041, 3170, 2160}},
    };
    SpaceSection space;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        space.prepare(c.rate);
        EXPECT_EQ(space.sampleRate, c.rate);
        for (int32_t ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(space.chorusLines[ch].size(), c.chorus);
            EXPECT_EQ(space.delayLines[ch].size(), c.delay);
        }
        EXPECT_EQ(sizes(space.combs[0]), c.combsL);
        EXPECT_EQ(sizes(space.combs[1]), c.combsR);
        EXPECT_EQ(sizes(space.allpasses[0]), c.allpassesL);
        EXPECT_EQ(sizes(space.allpasses[1]), c.allpassesR);
    }
}

// At or below a mix of 0.001 (and for a mix that is not a number) the audio passes bit-exact
// and nothing advances: resuming gives what it would have given without the bypassed block.
// Just above 0.001 the effect runs.
// Two engines run the effect over the same noise; in one the mix is set to `heldMix` for a
// stretch in between.
struct HeldMixRun {
    Stereo held;
    Stereo heldInput;
    Stereo resumed;
    Stereo resumedDirect;

    HeldMixRun(const SpaceEffect& effect, double heldMix)
        : held(makeNoise(5000, 2)), heldInput(held), resumed(makeNoise(80000, 3)), resumedDirect(resumed)
    {
        auto paused = makeEngine(44100.0, {effect.type});
        auto direct = makeEngine(44100.0, {effect.type});
        apply(paused->values, effect.lively);
        apply(direct->values, effect.lively);
        Stereo first = makeNoise(20000, 1);
        Stereo firstCopy = first;
        run(*paused, first);
        run(*direct, firstCopy);

        paused->values[effect.mixId] = heldMix;
        run(*paused, held);

        paused->values[effect.mixId] = static_cast<double>(direct->values[effect.mixId]);
        run(*paused, resumed);
        run(*direct, resumedDirect);
    }
};

TEST(SpaceSection, LowMixBypassesAndFreezesTheState)
{
    for (const SpaceEffect& effect : kSpaceEffects) {
        for (const double bypassMix : {0.0, 0.0005, 0.001, -1.0, std::nan("")}) {
            SCOPED_TRACE(testing::Message() << effect.name << ", mix " << bypassMix);
            const HeldMixRun bypassed(effect, bypassMix);
            EXPECT_TRUE(bitEqual(bypassed.held.left, bypassed.heldInput.left));
            EXPECT_TRUE(bitEqual(bypassed.held.right, bypassed.heldInput.right));
            EXPECT_TRUE(bitEqual(bypassed.resumed.left, bypassed.resumedDirect.left));
            EXPECT_TRUE(bitEqual(bypassed.resumed.right, bypassed.resumedDirect.right));
        }

        SCOPED_TRACE(testing::Message() << effect.name << ", mix just above 0.001");
        const HeldMixRun barely(effect, 0.0011);
        EXPECT_FALSE(bitEqual(barely.resumed.left, barely.resumedDirect.left));
    }
}

// An effect in two slots runs twice per block on one state: the same as running one slot
// over the block and then over its own output.
TEST(SpaceSection, SameEffectInTwoSlotsContinuesOneState)
{
    for (const SpaceEffect& effect : kSpaceEffects) {
        SCOPED_TRACE(effect.name);
        auto twice = makeEngine(48000.0, {effect.type, effect.type});
        auto once = makeEngine(48000.0, {effect.type});
        apply(twice->values, effect.lively);
        apply(once->values, effect.lively);
        for (uint32_t block = 0; block < 40; ++block) {
            Stereo a = makeNoise(2400, block);
            Stereo b = a;
            run(*twice, a);
            run(*once, b);
            run(*once, b);
            ASSERT_TRUE(bitEqual(a.left, b.left)) << block;
            ASSERT_TRUE(bitEqual(a.right, b.right)) << block;
        }
    }
}

// Reset and prepare clear every line, filter and position; only the Chorus's LFO phase and the
// Delay's smoothed time carry on. So afterwards the section sounds like a freshly prepared one
// that starts from the same phase and time.
TEST(SpaceSection, ResetAndPrepareClearTheHistoryButKeepPhaseAndGlide)
{
    enum class Restart { kReset, kPrepareSameRate, kPrepareNewRate };
    for (const SpaceEffect& effect : kSpaceEffects) {
        for (const Restart restart : {Restart::kReset, Restart::kPrepareSameRate, Restart::kPrepareNewRate}) {
            SCOPED_TRACE(testing::Message() << effect.name << ", restart " << static_cast<int>(restart));
            auto used = makeEngine(44100.0, {effect.type});
            apply(used->values, effect.lively);
            Stereo history = makeNoise(30000, 4);
            run(*used, history);
            const double phase = used->space.chorusPhase;
            const double glide = used->space.delayTimeSmoothed;
            if (effect.type == FxType::kChorus) {
                EXPECT_NE(phase, 0.0);
            }
            if (effect.type == FxType::kDelay) {
                EXPECT_NE(glide, 0.375);
            }

            const double rate = restart == Restart::kPrepareNewRate ? 96000.0 : 44100.0;
            if (restart == Restart::kReset)
                used->reset();
            else
                used->prepare(rate);
            EXPECT_EQ(used->space.chorusPhase, phase);
            EXPECT_EQ(used->space.delayTimeSmoothed, glide);
            EXPECT_EQ(used->space.chorusWrite, 0);
            EXPECT_EQ(used->space.delayWrite, 0);

            auto fresh = makeEngine(rate, {effect.type});
            apply(fresh->values, effect.lively);
            fresh->space.chorusPhase = phase;
            fresh->space.delayTimeSmoothed = glide;
            Stereo a = makeNoise(static_cast<size_t>(rate * 2.0), 5);
            Stereo b = a;
            run(*used, a);
            run(*fresh, b);
            EXPECT_TRUE(bitEqual(a.left, b.left));
            EXPECT_TRUE(bitEqual(a.right, b.right));
        }
    }
}

// The section allocates only in prepare; run before it, each effect passes the audio
// unchanged instead of reading buffers that do not exist yet.
TEST(SpaceSection, BeforePrepareTheAudioPassesUnchanged)
{
    FxEngine engine;
    engine.values[46] = 1.0;
    engine.values[49] = 1.0;
    engine.values[51] = 1.0;
    SpaceSection space;
    Stereo s = makeNoise(256, 6);
    const Stereo input = s;
    space.processChorus(s.left.data(), s.right.data(), 256, engine.values);
    space.processDelay(s.left.data(), s.right.data(), 256, engine.values);
    space.processReverb(s.left.data(), s.right.data(), 256, engine.values);
    EXPECT_TRUE(bitEqual(s.left, input.left));
    EXPECT_TRUE(bitEqual(s.right, input.right));
}

} // namespace
} // namespace Tolvane
