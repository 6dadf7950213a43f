#pragma once

// The elementary functions of the vector maths batches written out in plain double-precision
// arithmetic on two-lane vectors, for builds without a vector maths library (the Windows
// build) and as a backend the tests can select anywhere. Each is within 8 units in the last
// place of glibc's function over its whole range, far below the single-precision rounding the
// effects apply to their results. Special values follow the library: NaN stays NaN, infinities and zeros
// map as they do there; the rare argument beyond the reduced range (a sine of more than
// 10^5 radians) goes to the library itself.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "reference/tanh_lanes.h"

namespace Tolvane::PortableMath {

namespace Detail {

using Double2 = double __attribute__((vector_size(16)));
using Bits2 = int64_t __attribute__((vector_size(16)));

// k = round(x / ln 2), ln 2 in two parts and expm1 of the rest: the inline tanh's pieces.
using TanhLanes::kLn2Hi;
using TanhLanes::kLn2Lo;
using TanhLanes::kLog2E;
using TanhLanes::kShifter;
// ln 10 in two parts, the first with 26 significant bits.
inline constexpr double kLn10High = 2.3025850653648376;
inline constexpr double kLn10Low = 2.7629208037533617e-08;
inline constexpr double kLog2Of10 = 3.321928094887362;
inline constexpr double kInvLn10 = 0.4342944819032518;
// pi / 2 in three parts of 33, 33 and 53 bits.
inline constexpr double kHalfPi1 = 1.5707963267341256;
inline constexpr double kHalfPi2 = 6.077100506303966e-11;
inline constexpr double kHalfPi3 = 2.0222662487959506e-21;
inline constexpr double kTwoOverPi = 0.6366197723675814;
// Beyond this the three-part reduction by pi / 2 is no longer exact enough.
inline constexpr double kLargestReduced = 1.0e5;

[[gnu::always_inline]] inline Double2 splat(double v) noexcept
{
    return Double2{v, v};
}

[[gnu::always_inline]] inline Double2 abs(Double2 v) noexcept
{
    return __builtin_bit_cast(Double2, __builtin_bit_cast(Bits2, v) & ~(Bits2{} + INT64_MIN));
}

// Integer part of `shifted` (a value with kShifter added) as int64 lanes.
[[gnu::always_inline]] inline Bits2 integerOf(Double2 shifted) noexcept
{
    return __builtin_bit_cast(Bits2, shifted) - __builtin_bit_cast(Bits2, splat(kShifter));
}

[[gnu::always_inline]] inline Double2 expm1Reduced(Double2 r) noexcept
{
    Double2 q;
    TanhLanes::expm1Reduced(r, q);
    return q;
}

// (1 + q) * 2^k for k in [-1100, 1100], in two steps so that neither power overflows.
[[gnu::always_inline]] inline Double2 scaleByPowerOfTwo(Double2 onePlusQ, Bits2 k) noexcept
{
    const Bits2 half = k >> 1;
    const Bits2 rest = k - half;
    const Double2 first = __builtin_bit_cast(Double2, (half + 1023) << 52);
    const Double2 second = __builtin_bit_cast(Double2, (rest + 1023) << 52);
    return onePlusQ * first * second;
}

// e^x: k = round(x / ln 2), r = x - k ln 2, e^x = 2^k (1 + expm1(r)).
[[gnu::always_inline]] inline Double2 exp(Double2 x) noexcept
{
    // Beyond these the result is 0 or infinite; NaN fails both comparisons and stays NaN.
    x = x > splat(709.8) ? splat(709.8) : x;
    x = x < splat(-745.2) ? splat(-745.2) : x;
    const Double2 shifted = x * kLog2E + kShifter;
    const Double2 k = shifted - kShifter;
    const Double2 r = (x - k * kLn2Hi) - k * kLn2Lo;
    return scaleByPowerOfTwo(1.0 + expm1Reduced(r), integerOf(shifted));
}

// 2^x: k = round(x), 2^x = 2^k e^((x - k) ln 2); x - k is exact.
[[gnu::always_inline]] inline Double2 exp2(Double2 x) noexcept
{
    x = x > splat(1024.5) ? splat(1024.5) : x;
    x = x < splat(-1075.5) ? splat(-1075.5) : x;
    const Double2 shifted = x + kShifter;
    const Double2 k = shifted - kShifter;
    const Double2 r = (x - k) * kLn2Hi + (x - k) * kLn2Lo;
    return scaleByPowerOfTwo(1.0 + expm1Reduced(r), integerOf(shifted));
}

// ln x for positive finite x, both signs of zero, +inf and NaN as the library answers them.
[[gnu::always_inline]] inline Double2 log(Double2 x) noexcept
{
    // Subnormal arguments are scaled into the normal range first.
    const auto tiny = x < splat(std::numeric_limits<double>::min());
    const Double2 scaled = tiny ? x * 18014398509481984.0 : x; // 2^54
    const Bits2 bits = __builtin_bit_cast(Bits2, scaled);
    Bits2 exponent = ((bits >> 52) & 0x7ff) - 1023 - (tiny ? Bits2{} + 54 : Bits2{});
    // The mantissa m in [1, 2), then in [sqrt(1/2), sqrt(2)) with the exponent adjusted.
    Double2 m = __builtin_bit_cast(Double2, (bits & 0x000fffffffffffff) | 0x3ff0000000000000);
    const auto high = m > splat(1.4142135623730951);
    m = high ? m * 0.5 : m;
    exponent += high ? Bits2{} + 1 : Bits2{};
    // ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| <= 0.1716: its series to s^21.
    const Double2 f = m - 1.0;
    const Double2 s = f / (m + 1.0);
    const Double2 s2 = s * s;
    const Double2 s4 = s2 * s2;
    const Double2 p01 = 1.0 + s2 * (1.0 / 3.0);
    const Double2 p23 = 1.0 / 5.0 + s2 * (1.0 / 7.0);
    const Double2 p45 = 1.0 / 9.0 + s2 * (1.0 / 11.0);
    const Double2 p67 = 1.0 / 13.0 + s2 * (1.0 / 15.0);
    const Double2 p89 = 1.0 / 17.0 + s2 * (1.0 / 19.0);
    const Double2 p = (p01 + s4 * p23) + (s4 * s4) * ((p45 + s4 * p67) + (s4 * s4) * (p89 + s4 * (1.0 / 21.0)));
    const Double2 e = __builtin_convertvector(exponent, Double2);
    const Double2 result = e * kLn2Hi + (e * kLn2Lo + 2.0 * s * p);
    // Zero gives -inf, a negative argument NaN, +inf and NaN themselves.
    const Double2 inf = splat(std::numeric_limits<double>::infinity());
    Double2 special = x == Double2{} ? -inf : result;
    special = x < Double2{} ? splat(std::numeric_limits<double>::quiet_NaN()) : special;
    special = x != x ? x : special;
    return x == inf ? inf : special;
}

// sin and cos of r in [-pi/4, pi/4], from their Taylor series to r^17 and r^18.
[[gnu::always_inline]] inline Double2 sinReduced(Double2 r) noexcept
{
    const Double2 r2 = r * r;
    const Double2 r4 = r2 * r2;
    // (The zero test keeps the sign of a zero argument: r + r^3 p would give +0 for -0.)
    const Double2 p01 = -1.0 / 6.0 + r2 * (1.0 / 120.0);
    const Double2 p23 = -1.0 / 5040.0 + r2 * (1.0 / 362880.0);
    const Double2 p45 = -1.0 / 39916800.0 + r2 * (1.0 / 6227020800.0);
    const Double2 p67 = -1.0 / 1307674368000.0 + r2 * (1.0 / 355687428096000.0);
    const Double2 p = (p01 + r4 * p23) + (r4 * r4) * (p45 + r4 * p67);
    return r == Double2{} ? r : r + (r * r2) * p;
}

[[gnu::always_inline]] inline Double2 cosReduced(Double2 r) noexcept
{
    const Double2 r2 = r * r;
    const Double2 r4 = r2 * r2;
    const Double2 p01 = 1.0 / 24.0 + r2 * (-1.0 / 720.0);
    const Double2 p23 = 1.0 / 40320.0 + r2 * (-1.0 / 3628800.0);
    const Double2 p45 = 1.0 / 479001600.0 + r2 * (-1.0 / 87178291200.0);
    const Double2 p67 = 1.0 / 20922789888000.0 + r2 * (-1.0 / 6402373705728000.0);
    const Double2 p = (p01 + r4 * p23) + (r4 * r4) * (p45 + r4 * p67);
    return (1.0 - 0.5 * r2) + (r4 * p);
}

struct Reduced {
    Double2 r;    // x - k pi / 2
    Bits2 octant; // k mod 4
};

[[gnu::always_inline]] inline Reduced reduceByHalfPi(Double2 x) noexcept
{
    const Double2 shifted = x * kTwoOverPi + kShifter;
    const Double2 k = shifted - kShifter;
    const Double2 r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
    return {r, integerOf(shifted) & 3};
}

// Any lane whose argument the reduction cannot take (large, infinite): the library then.
[[gnu::always_inline]] inline bool needsLibrary(Double2 x) noexcept
{
    const auto large = abs(x) > splat(kLargestReduced);
    return (large[0] | large[1]) != 0;
}

// Selects by octant: `sinLike` for octants where the function is +-sin r, and so on.
[[gnu::always_inline]] inline Double2 sin(Double2 x) noexcept
{
    const Reduced red = reduceByHalfPi(x);
    const Double2 s = sinReduced(red.r);
    const Double2 c = cosReduced(red.r);
    const Double2 value = (red.octant & 1) != 0 ? c : s;
    return (red.octant & 2) != 0 ? -value : value;
}

[[gnu::always_inline]] inline Double2 cos(Double2 x) noexcept
{
    const Reduced red = reduceByHalfPi(x);
    const Double2 s = sinReduced(red.r);
    const Double2 c = cosReduced(red.r);
    const Double2 value = (red.octant & 1) != 0 ? s : c;
    const Bits2 negative = ((red.octant + 1) & 2);
    return negative != 0 ? -value : value;
}

[[gnu::always_inline]] inline Double2 tan(Double2 x) noexcept
{
    const Reduced red = reduceByHalfPi(x);
    const Double2 s = sinReduced(red.r);
    const Double2 c = cosReduced(red.r);
    return (red.octant & 1) != 0 ? -c / s : s / c;
}

// Applies `F` to n doubles two at a time (in place allowed, any alignment); the odd last one
// goes through a padded pair. A `Fallback`, where given, takes the arguments `F` cannot.
template <Double2 (*F)(Double2), typename Fallback> [[gnu::always_inline]] inline Double2 applyPair(Double2 v) noexcept
{
    if constexpr (!std::is_void_v<Fallback>) {
        if (needsLibrary(v))
            return Double2{Fallback::call(v[0]), Fallback::call(v[1])};
    }
    return F(v);
}

template <Double2 (*F)(Double2), typename Fallback = void>
inline void apply(const double* x, double* y, int32_t n) noexcept
{
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const Double2 out = applyPair<F, Fallback>(Double2{x[i], x[i + 1]});
        y[i] = out[0];
        y[i + 1] = out[1];
    }
    if (i < n)
        y[i] = applyPair<F, Fallback>(Double2{x[i], 0.0})[0];
}

struct LibrarySin {
    static double call(double v) noexcept { return std::sin(v); }
};
struct LibraryCos {
    static double call(double v) noexcept { return std::cos(v); }
};
struct LibraryTan {
    static double call(double v) noexcept { return std::tan(v); }
};

// 10^x = 2^k e^r with r = x ln 10 - k ln 2, x ln 10 carried in two parts: x split into 26
// high bits and the rest, ln 10 into 26 bits and the rest, so that the large product is exact.
[[gnu::always_inline]] inline Double2 exp10(Double2 x) noexcept
{
    x = x > splat(308.5) ? splat(308.5) : x;
    x = x < splat(-324.5) ? splat(-324.5) : x;
    const Double2 xHigh =
        __builtin_bit_cast(Double2, __builtin_bit_cast(Bits2, x) & ~Bits2{(1 << 27) - 1, (1 << 27) - 1});
    const Double2 xLow = x - xHigh;
    const Double2 shifted = x * kLog2Of10 + kShifter;
    const Double2 k = shifted - kShifter;
    const Double2 r = (xHigh * kLn10High - k * kLn2Hi) + ((xLow * kLn10High + x * kLn10Low) - k * kLn2Lo);
    return scaleByPowerOfTwo(1.0 + expm1Reduced(r), integerOf(shifted));
}

[[gnu::always_inline]] inline Double2 log10(Double2 x) noexcept
{
    return log(x) * kInvLn10;
}

// ln(1 + x) with the rounding of 1 + x corrected: ln u + (x - (u - 1)) / u.
[[gnu::always_inline]] inline Double2 log1p(Double2 x) noexcept
{
    const Double2 u = 1.0 + x;
    const Double2 corrected = log(u) + (x - (u - 1.0)) / u;
    // Where 1 + x rounds to 1, ln(1 + x) is x itself; at -1 and below, ln u already says -inf
    // or NaN; +inf stays +inf.
    Double2 result = u == splat(1.0) ? x : corrected;
    result = u <= Double2{} ? log(u) : result;
    return x == splat(std::numeric_limits<double>::infinity()) ? x : result;
}

} // namespace Detail

inline void sin(const double* x, double* y, int32_t n) noexcept
{
    Detail::apply<Detail::sin, Detail::LibrarySin>(x, y, n);
}
inline void cos(const double* x, double* y, int32_t n) noexcept
{
    Detail::apply<Detail::cos, Detail::LibraryCos>(x, y, n);
}
inline void tan(const double* x, double* y, int32_t n) noexcept
{
    Detail::apply<Detail::tan, Detail::LibraryTan>(x, y, n);
}
inline void exp(const double* x, double* y, int32_t n) noexcept
{
    Detail::apply<Detail::exp>(x, y, n);
}
inline void exp2(const double* x, double* y, int32_t n) noexcept
{
    Detail::apply<Detail::exp2>(x, y, n);
}
inline void exp10(const double* x, double* y, int32_t n) noexcept
{
    Detail::apply<Detail::exp10>(x, y, n);
}
inline void log10(const double* x, double* y, int32_t n) noexcept
{
    Detail::apply<Detail::log10>(x, y, n);
}
inline void log1p(const double* x, double* y, int32_t n) noexcept
{
    Detail::apply<Detail::log1p>(x, y, n);
}
// tanh four at a time (the inline tanh of tanh_lanes.h), the last one to three padded.
inline void tanh(const double* x, double* y, int32_t n) noexcept
{
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        TanhLanes::Double4 v = {x[i], x[i + 1], x[i + 2], x[i + 3]};
        TanhLanes::tanh(v);
        for (int32_t k = 0; k < 4; ++k)
            y[i + k] = v[k];
    }
    if (i < n) {
        TanhLanes::Double4 v = {};
        for (int32_t k = 0; i + k < n; ++k)
            v[k] = x[i + k];
        TanhLanes::tanh(v);
        for (int32_t k = 0; i + k < n; ++k)
            y[i + k] = v[k];
    }
}

} // namespace Tolvane::PortableMath
