#pragma once

// Distance between two doubles in units in the last place: how many representable values lie
// from one to the other (0 when they are the same double). Zeros of either sign are one step
// apart, so a result of the wrong sign is never close. Distances beyond the int64_t range (from
// one end of the doubles to the other) read as its largest value. Not for NaN.

#include <bit>
#include <cstdint>
#include <limits>

namespace Tolvane::Test {

inline int64_t ulps(double a, double b)
{
    // Doubles ordered as integers: positive values by their bits above 2^63, negative ones below
    // it in reverse (and -0 just under +0), so that neighbours differ by one.
    const auto ordered = [](double v) {
        const auto bits = std::bit_cast<uint64_t>(v);
        return bits >> 63 ? ~bits : bits | (uint64_t{1} << 63);
    };
    const uint64_t x = ordered(a);
    const uint64_t y = ordered(b);
    const uint64_t distance = x > y ? x - y : y - x;
    constexpr auto kLargest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(distance < kLargest ? distance : kLargest);
}

} // namespace Tolvane::Test
