#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/delay_line.h"

namespace Tolvane {
namespace {

// A ring of 8 distinct samples inside a larger buffer whose margins hold NaN, so a read
// outside the ring shows in the result.
class DelayLineRing : public testing::Test {
  protected:
    static constexpr int32_t kLength = 8;
    static constexpr int32_t kMargin = 64;

    DelayLineRing() : storage(kLength + 2 * kMargin, std::numeric_limits<float>::quiet_NaN())
    {
        for (int32_t i = 0; i < kLength; ++i)
            ring()[i] = 10.0f * static_cast<float>(i + 1);
    }

    float* ring() { return storage.data() + kMargin; }
    float read(int32_t writeIndex, double delay) { return readFractional(ring(), kLength, writeIndex, delay); }

    std::vector<float> storage;
};

TEST_F(DelayLineRing, InterpolatesAcrossTheWrap)
{
    // pos = 0 - 0.25 + 8 = 7.75: from line[7] toward line[0] by 0.75.
    EXPECT_EQ(read(0, 0.25), 80.0f + 0.75f * (10.0f - 80.0f));
    EXPECT_EQ(read(3, 0.5), 35.0f);
    EXPECT_EQ(read(3, 2.75), 12.5f);
}

TEST_F(DelayLineRing, WholeDelaysReadTheSamplesBehindTheWriteIndex)
{
    for (int32_t w = 0; w < kLength; ++w) {
        EXPECT_EQ(read(w, 0.0), ring()[w]) << w;
        for (int32_t d = 1; d < kLength; ++d)
            EXPECT_EQ(read(w, d), ring()[(w - d + kLength) % kLength]) << w << " " << d;
    }
}

// Delays longer than the ring, and negative ones, land where the same delay modulo the
// length lands, bit for bit.
TEST_F(DelayLineRing, DelaysBeyondTheRingWrapAround)
{
    for (int32_t w = 0; w < kLength; ++w) {
        for (const double d : {0.0, 0.25, 2.5, 7.75}) {
            const float expected = read(w, d);
            for (const double turns : {1.0, 3.0, 1000.0, 1e9, -1.0, -5.0, -1e6}) {
                const double longer = d + turns * kLength;
                EXPECT_EQ(read(w, longer), expected) << w << " " << longer;
            }
        }
    }
}

// Whatever the delay, the read stays inside the ring and returns one of its values or a blend
// of two neighbours; it never loops for long either (a huge delay is not unwound step by step).
TEST_F(DelayLineRing, NonFiniteAndHugeDelaysStayInsideTheRing)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double max = std::numeric_limits<double>::max();
    const double delays[] = {
        std::nan(""),
        inf,
        -inf,
        max,
        -max,
        1e300,
        -1e300,
        1e18 + 0.5,
        -1e18,
        9007199254740993.0,
        2147483648.0,
        -2147483648.0,
        2147483647.5,
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        7.999999999999999,
        8.000000000000002,
        -1e-300,
    };
    const auto [lo, hi] = std::minmax_element(ring(), ring() + kLength);
    for (int32_t w = 0; w < kLength; ++w) {
        for (const double d : delays) {
            const float x = read(w, d);
            EXPECT_TRUE(x >= *lo && x <= *hi) << "write " << w << ", delay " << d << " gave " << x;
        }
    }
}

} // namespace
} // namespace Tolvane
