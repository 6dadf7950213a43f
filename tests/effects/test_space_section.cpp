/*
 * Checks the buffer lengths that the engine's space section holds after prepare at six sample
 * rates, for the chorus and delay lines and the reverb's two kinds of filter bank. One engine is
 * prepared again for each rate, from low to high, and read through a single reference. The test
 * therefore also covers resizing buffers that an earlier rate has set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;

// Accepts any bank whose filters have a buffer member; both the order and the number of filters
// count in the comparison.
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
    // The line lengths fit the rate times 0.05 for the chorus and times 1.6 for the delay,
    // truncated, plus 4: at 22050 Hz, 1102 + 4 and 35280 + 4.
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
    auto engine = std::make_unique<FxEngine>();
    const SpaceSection& space = engine->space;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        engine->prepare(c.rate);
        // Both channels share one expected line length, unlike the reverb, whose right buffers are
        // longer than the left ones.
        for (int32_t ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(space.chorus.lines[ch].size(), c.chorus);
            EXPECT_EQ(space.delay.lines[ch].size(), c.delay);
        }
        EXPECT_EQ(sizes(space.reverb.combs[0]), c.combsL);
        EXPECT_EQ(sizes(space.reverb.combs[1]), c.combsR);
        EXPECT_EQ(sizes(space.reverb.allpasses[0]), c.allpassesL);
        EXPECT_EQ(sizes(space.reverb.allpasses[1]), c.allpassesR);
    }
}

} // namespace
} // namespace Tolvane
