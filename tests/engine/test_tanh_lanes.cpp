#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/tanh_lanes.h"

#include "support/ulps.h"

namespace Tolvane {
namespace {

using TanhLanes::Double4;

// tanh over an array (a multiple of four long), the way the effects call it: on the baseline
// processor, and compiled for AVX2 where the machine has it.
[[gnu::always_inline]] inline void tanhInGroups(std::vector<double>& v)
{
    for (size_t i = 0; i < v.size(); i += 4) {
        Double4 lanes = {v[i], v[i + 1], v[i + 2], v[i + 3]};
        TanhLanes::tanh(lanes);
        for (size_t k = 0; k < 4; ++k)
            v[i + k] = lanes[k];
    }
}

void tanhBaseline(std::vector<double>& v)
{
    tanhInGroups(v);
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] void tanhAvx2(std::vector<double>& v)
{
    tanhInGroups(v);
}
bool hasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

using Test::ulps;

// Across the whole range the curves see (and far beyond), each lane within a few ulp of the
// library's tanh, and the AVX2 build giving exactly the baseline's numbers.
TEST(TanhLanes, MatchesTheLibraryWithinAFewUlp)
{
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> linear(-30.0, 30.0);
    std::uniform_real_distribution<double> exponent(-300.0, 1.5);
    std::vector<double> x;
    for (int i = 0; i < 200000; ++i) {
        x.push_back(linear(random));
        const double magnitude = std::pow(10.0, exponent(random));
        x.push_back(i % 2 == 0 ? magnitude : -magnitude);
    }
    // Where the exponent's rounding step changes (multiples of ln 2 / 2 in the argument).
    for (int k = 1; k < 40; ++k) {
        const double edge = k * 0.34657359027997264;
        for (const double d : {-1e-15, 0.0, 1e-15})
            x.push_back(edge + d);
    }
    while (x.size() % 4 != 0)
        x.push_back(0.5);

    std::vector<double> y = x;
    tanhBaseline(y);
    for (size_t i = 0; i < x.size(); ++i) {
        const double want = std::tanh(x[i]);
        ASSERT_EQ(std::signbit(y[i]), std::signbit(want)) << x[i];
        ASSERT_LE(ulps(y[i], want), 8) << x[i] << " gave " << y[i] << ", the library " << want;
    }
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAvx2()) {
        std::vector<double> wide = x;
        tanhAvx2(wide);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint64_t>(wide[i]), std::bit_cast<uint64_t>(y[i])) << x[i];
    }
#endif
}

TEST(TanhLanes, SpecialValues)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double tiny = std::numeric_limits<double>::denorm_min();
    std::vector<double> v = {0.0,   -0.0, inf,   -inf, std::numeric_limits<double>::quiet_NaN(), 1e308, -1e308, tiny,
                             -tiny, 22.0, -22.0, 1e-8};
    std::vector<double> y = v;
    tanhBaseline(y);
    EXPECT_EQ(std::bit_cast<uint64_t>(y[0]), std::bit_cast<uint64_t>(0.0));
    EXPECT_EQ(std::bit_cast<uint64_t>(y[1]), std::bit_cast<uint64_t>(-0.0));
    EXPECT_EQ(y[2], 1.0);
    EXPECT_EQ(y[3], -1.0);
    EXPECT_TRUE(std::isnan(y[4]));
    EXPECT_EQ(y[5], 1.0);
    EXPECT_EQ(y[6], -1.0);
    EXPECT_EQ(y[7], tiny);
    EXPECT_EQ(y[8], -tiny);
    EXPECT_EQ(y[9], std::tanh(22.0));
    EXPECT_EQ(y[10], std::tanh(-22.0));
    EXPECT_LE(ulps(y[11], std::tanh(1e-8)), 2);
}

} // namespace
} // namespace Tolvane
