/*
 * Checks the engine's reverb against a slow sample-by-sample model, and against properties that
 * need no model: when the first wet sample arrives, no reverb from a pure side signal, and the
 * buffer lengths at each rate. The model must be prepared before it processes, because prepare
 * gives the buffers their lengths. After that, process changes the audio in place and carries
 * buffers, indices and filter memories from call to call. Sums and roundings in the model are part
 * of what is compared, so reordering its arithmetic can change the expected bits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;
using namespace ParamId;

// The Reverb as a plain per-sample loop: eight damped combs summed, four all-passes in
// series, per channel, both fed the scaled mono sum.
struct ReferenceReverb {
    // Lengths in samples at 44100 Hz, before the 23 extra samples of the right channel and the one
    // sample that prepare adds.
    static constexpr int32_t kCombs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr int32_t kAllpasses[4] = {556, 441, 341, 225};

    // A feedback delay with a one-pole low-pass in its loop. The index marks the oldest sample,
    // which is also the next to be overwritten, so the delay equals the buffer length.
    struct Comb {
        std::vector<float> buffer;
        int32_t index = 0;
        float store = 0.0f;
    };
    struct Allpass {
        std::vector<float> buffer;
        int32_t index = 0;
    };
    // The first index is the channel, 0 for left and 1 for right. Each channel keeps its own state
    // although both get the same input.
    Comb combs[2][8];
    Allpass allpasses[2][4];

    void prepare(double rate)
    {
        // The factor is 1 / 44100, so scale is 1 at 44100 Hz.
        const double scale = rate * 2.2675736961451248e-05;
        for (int32_t c = 0; c < 2; ++c) {
            // The cast truncates before 1 is added: at 22050 Hz the first right comb gets (1116 +
            // 23) * 0.5 = 569.5, hence 570 samples. The added 1 also keeps a buffer from being
            // empty at very low rates, which would break the modulo in process.
            for (int32_t k = 0; k < 8; ++k)
                combs[c][k].buffer.assign(static_cast<size_t>((kCombs[k] + 23 * c) * scale) + 1, 0.0f);
            for (int32_t k = 0; k < 4; ++k)
                allpasses[c][k].buffer.assign(static_cast<size_t>((kAllpasses[k] + 23 * c) * scale) + 1, 0.0f);
        }
        // The buffers are already zero here. The indices still need resetting, as they could lie
        // past the end of a buffer that has just shrunk.
        reset();
    }

    void reset()
    {
        for (auto& bank : combs) {
            for (Comb& comb : bank) {
                std::fill(comb.buffer.begin(), comb.buffer.end(), 0.0f);
                comb.index = 0;
                comb.store = 0.0f;
            }
        }
        for (auto& chain : allpasses) {
            for (Allpass& allpass : chain) {
                std::fill(allpass.buffer.begin(), allpass.buffer.end(), 0.0f);
                allpass.index = 0;
            }
        }
    }

    // The wet signal is added at mix * 3 on top of the full dry signal; there is no crossfade.
    void process(float* left, float* right, int32_t n, const FxParamValues& values)
    {
        const auto mix = static_cast<float>(static_cast<double>(values[kReverbMix]));
        // The negated comparison makes a NaN mix return as well. Buffers and indices freeze here,
        // so the old tail goes on from the same place once the mix rises again.
        if (!(mix > 0.001f))
            return;
        // Comb feedback runs from 0.7 at size 0 to 0.98 at size 1, below 1 so that the tail
        // decays. The sum is made in double and rounded to float once.
        const auto g = static_cast<float>(values[kReverbSize] * 0.28 + 0.7);
        for (int32_t i = 0; i < n; ++i) {
            // Taken before either output is written: the left result overwrites left[i] while the
            // right channel still needs the same input.
            const float u = (left[i] + right[i]) * 0.015f;
            float* const out[2] = {left + i, right + i};
            for (int32_t c = 0; c < 2; ++c) {
                float s = 0.0f;
                for (Comb& comb : combs[c]) {
                    const float o = comb.buffer[comb.index];
                    // The low-pass passes a steady signal at gain 0.75 / (1 - 0.25) = 1, so g
                    // alone sets how fast the lowest frequencies die away.
                    comb.store = o * 0.75f + comb.store * 0.25f;
                    comb.buffer[comb.index] = comb.store * g + u;
                    comb.index = (comb.index + 1) % static_cast<int32_t>(comb.buffer.size());
                    s += o;
                }
                float y = s;
                for (Allpass& allpass : allpasses[c]) {
                    const float b = allpass.buffer[allpass.index];
                    // Must come before y is replaced, since it stores the stage's input. While a
                    // buffer is still silent its stage only flips the sign, and four stages
                    // restore it.
                    allpass.buffer[allpass.index] = b * 0.5f + y;
                    y = b - y;
                    allpass.index = (allpass.index + 1) % static_cast<int32_t>(allpass.buffer.size());
                }
                *out[c] = y * mix * 3.0f + *out[c];
            }
        }
    }
};

TEST(Reverb, MatchesTheScalarReference)
{
    using Event = Segment::Event;
    // The small mix values lie on both sides of the model's 0.001 limit: 0.0005 bypasses it,
    // 0.0011 just lets it run.
    const ReferenceCase cases[] = {
        {"default size", {{{{kReverbSize, 0.6}, {kReverbMix, 0.4}}, 2.0}}},
        {"smallest and largest room, full mix",
         {{{{kReverbSize, 0.0}, {kReverbMix, 1.0}}, 1.0}, {{{kReverbSize, 1.0}}, 2.0}}},
        {"bypassed tail resumes",
         {{{{kReverbSize, 0.9}, {kReverbMix, 0.7}}, 0.5},
          {{{kReverbMix, 0.0005}}, 0.5},
          {{{kReverbMix, 0.0011}}, 0.3},
          {{{kReverbMix, 1.0}}, 0.5}}},
        {"reset, then a new rate",
         {{{{kReverbSize, 0.8}, {kReverbMix, 0.5}}, 1.0},
          {{}, 0.5, Event::kReset},
          {{}, 1.0, Event::kPrepare, 22050.0}}},
        // The shortest all-pass holds 3 samples here: frames are no longer grouped by four.
        {"a rate with buffers shorter than four frames",
         {{{{kReverbSize, 0.7}, {kReverbMix, 0.6}}, 0.5}, {{}, 4.0, Event::kPrepare, 500.0}}},
    };
    // The maths backend also selects the width of the comb steps: every width must match exactly.
    forEachMathBackend([&](double) { expectMatchesReference<ReferenceReverb>(FxType::kReverb, cases, {.seed = 7}); });
}

// Every comb reads its oldest sample before writing, so after a reset the output is exactly
// the dry input until the first comb of each channel has been filled once.
TEST(Reverb, FirstOutputComesAfterTheShortestCombInEachChannel)
{
    // The expected frames are the first comb's lengths: at 96000 Hz, 1116 and 1139 scale to
    // 2429.39 and 2479.46, which give 2430 and 2480.
    const struct {
        double rate;
        size_t firstLeft;
        size_t firstRight;
    } cases[] = {{22050.0, 559, 570}, {44100.0, 1117, 1140}, {96000.0, 2430, 2480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        auto engine = makeEngine(c.rate, {FxType::kReverb});
        engine->values[kReverbMix] = 1.0;
        // 10000 frames exceed the longest comb at 96000 Hz (3571 samples), so old noise has gone
        // right round the buffers and reset has to clear it.
        Stereo warmUp = makeNoise(10000, 1);
        engine->process(warmUp.left.data(), warmUp.right.data(), static_cast<int32_t>(warmUp.size()));
        engine->reset();

        Stereo s = makeNoise(c.firstRight, 2);
        const Stereo input = s;
        engine->process(s.left.data(), s.right.data(), static_cast<int32_t>(s.size()));
        // Left is compared only up to firstLeft, because its reverb starts earlier than the right
        // one within this block.
        EXPECT_TRUE(bitEqual(std::vector<float>(s.left.begin(), s.left.begin() + c.firstLeft),
                             std::vector<float>(input.left.begin(), input.left.begin() + c.firstLeft)));
        EXPECT_TRUE(bitEqual(s.right, input.right));

        // An impulse on the left alone reaches both banks and comes out of each channel at
        // the length of its first comb.
        engine->reset();
        // One frame more than firstRight, so that the first wet sample on the right still falls
        // inside the block.
        Stereo impulse(c.firstRight + 1);
        impulse.left[0] = 1.0f;
        engine->process(impulse.left.data(), impulse.right.data(), static_cast<int32_t>(impulse.size()));
        const auto firstNonZero = [](const std::vector<float>& x, size_t from) {
            return static_cast<size_t>(std::find_if(x.begin() + static_cast<std::ptrdiff_t>(from), x.end(),
                                                    [](float v) { return v != 0.0f; }) -
                                       x.begin());
        };
        // The search starts at 1 because frame 0 holds the dry impulse. The right input is silent,
        // so its search can start at 0.
        EXPECT_EQ(firstNonZero(impulse.left, 1), c.firstLeft);
        EXPECT_EQ(firstNonZero(impulse.right, 0), c.firstRight);
    }
}

// Both banks hear only the mono sum, so a pure side signal passes bit-exact, however large
// the room.
TEST(Reverb, SideSignalLeavesNoReverb)
{
    auto engine = makeEngine(48000.0, {FxType::kReverb});
    engine->values[kReverbSize] = 1.0;
    engine->values[kReverbMix] = 1.0;
    Stereo s = makeNoise(48000, 9);
    // Opposite floats add up to exactly 0, so not even rounding noise enters the combs.
    for (size_t i = 0; i < s.size(); ++i)
        s.right[i] = -s.left[i];
    const Stereo input = s;
    engine->process(s.left.data(), s.right.data(), static_cast<int32_t>(s.size()));
    EXPECT_TRUE(bitEqual(s.left, input.left));
    EXPECT_TRUE(bitEqual(s.right, input.right));
}

// Keeps the bank's order, so comparing the result also fails on a wrong number of filters.
std::vector<size_t> bufferSizes(const auto& filters)
{
    std::vector<size_t> result;
    for (const auto& filter : filters)
        result.push_back(filter.buffer.size());
    return result;
}

// One engine goes through the rates in turn, so prepare must also resize buffers that an earlier
// rate has set. Truncation makes the gap between the channels uneven: at 384000 Hz it is 201
// samples for the sixth comb (12983 and 13184) and 200 for the others.
TEST(Reverb, CombsAndAllpassesTakeTheirLengthsFromTheSampleRate)
{
    using Sizes = std::vector<size_t>;
    const struct {
        double rate;
        Sizes combsL, combsR, allpassesL, allpassesR;
    } cases[] = {
        {22050.0, Sizes{559, 595, 639, 679, 712, 746, 779, 809}, Sizes{570, 606, 651, 690, 723, 758, 791, 821},
         Sizes{279, 221, 171, 113}, Sizes{290, 233, 183, 125}},
        {44100.0, Sizes{1117, 1189, 1278, 1357, 1423, 1492, 1558, 1618},
         Sizes{1140, 1212, 1301, 1380, 1446, 1515, 1581, 1641}, Sizes{557, 442, 342, 226}, Sizes{580, 465, 365, 249}},
        {48000.0, Sizes{1215, 1294, 1390, 1476, 1548, 1623, 1695, 1761},
         Sizes{1240, 1319, 1415, 1501, 1573, 1648, 1720, 1786}, Sizes{606, 481, 372, 245}, Sizes{631, 506, 397, 270}},
        {88200.0, Sizes{2233, 2377, 2555, 2713, 2845, 2983, 3115, 3235},
         Sizes{2279, 2423, 2601, 2759, 2891, 3029, 3161, 3281}, Sizes{1113, 883, 683, 451}, Sizes{1159, 929, 729, 497}},
        {96000.0, Sizes{2430, 2587, 2780, 2952, 3096, 3246, 3390, 3521},
         Sizes{2480, 2637, 2830, 3002, 3146, 3296, 3440, 3571}, Sizes{1211, 961, 743, 490},
         Sizes{1261, 1011, 793, 540}},
        {384000.0, Sizes{9718, 10345, 11120, 11808, 12383, 12983, 13558, 14081},
         Sizes{9918, 10545, 11320, 12008, 12583, 13184, 13758, 14281}, Sizes{4842, 3841, 2970, 1960},
         Sizes{5042, 4041, 3170, 2160}},
    };
    auto engine = std::make_unique<FxEngine>();
    const Reverb& reverb = engine->effect<Reverb>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        engine->prepare(c.rate);
        EXPECT_EQ(bufferSizes(reverb.combs[0]), c.combsL);
        EXPECT_EQ(bufferSizes(reverb.combs[1]), c.combsR);
        EXPECT_EQ(bufferSizes(reverb.allpasses[0]), c.allpassesL);
        EXPECT_EQ(bufferSizes(reverb.allpasses[1]), c.allpassesR);
    }
}

} // namespace
} // namespace Tolvane
