#pragma once

// The elementary functions of simd_math.h on xsimd batches, templated on the instruction set:
// simd_math_sse2.cpp instantiates them for two lanes, simd_math_avx2.cpp (compiled with AVX2)
// for four. The arithmetic is the same in both, so both give the same bits.
//
// Plain IEEE arithmetic only, never fused, rounded to nearest; rounding to an integer by the
// 1.5 * 2^52 trick (SSE2 has no rounding instruction). Measured against glibc's functions
// (tests/dsp/test_simd_math.cpp holds the bounds), in units in the last place:
//   sin, cos (|x| <= 1e5)  3      tan (|x| <= 1e5)  4      tanh           7
//   exp, exp2, exp10       3      log10             4      log1p          5
// xsimd's own functions are closer (1 to 2 ulp) but, tan aside, two to four times slower here;
// they also flush results below 2^-1022 to zero, overflow just below the limit (e^709.7 is
// infinite) and misread log10 of subnormal arguments by 16 decades, so none of them is used.
//
// Only this file's templates (and xsimd's, all templated on the instruction set) may be
// instantiated in the AVX2 file: an inline function without the instruction set in its type
// would be compiled there with AVX2 instructions and could be the copy the linker keeps for
// every caller.

#include <cmath>
#include <cstdint>
#include <limits>

#include <xsimd/xsimd.hpp>

#include "dsp/simd_math_table.h"

namespace Tolvane::SimdMath::Kernels {

// Rounding to an integer: adding 1.5 * 2^52 leaves round(v) in the low bits of the sum.
inline constexpr double kShifter = 6755399441055744.0;
inline constexpr double kLog2E = 1.4426950408889634;
// ln 2 in two parts, the first with trailing zero bits so that k times it is exact.
inline constexpr double kLn2Hi = 6.93147180369123816490e-01;
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;
// ln 10 in two parts, the first with 26 significant bits.
inline constexpr double kLn10High = 2.3025850653648376;
inline constexpr double kLn10Low = 2.7629208037533617e-08;
inline constexpr double kLog2Of10 = 3.321928094887362;
inline constexpr double kInvLn10 = 0.4342944819032518;
// pi / 2 in three parts of 33, 33 and 53 bits, so that k times the first two is exact for
// k < 2^20; pi is twice each part.
inline constexpr double kHalfPi1 = 1.5707963267341256;
inline constexpr double kHalfPi2 = 6.077100506303966e-11;
inline constexpr double kHalfPi3 = 2.0222662487959506e-21;
inline constexpr double kTwoOverPi = 0.6366197723675814;
inline constexpr double kOneOverPi = 0.3183098861837907;
// Beyond this the three-part reduction is no longer exact enough: those lanes go to the library.
inline constexpr double kLargestReduced = 1.0e5;

template <typename A> struct Lanes {
    using Double = xsimd::batch<double, A>;
    using Bits = xsimd::batch<uint64_t, A>;
    static constexpr int32_t kSize = static_cast<int32_t>(Double::size);

    static Bits bits(const Double& v) noexcept { return xsimd::bitwise_cast<Bits>(v); }
    static Double fromBits(const Bits& v) noexcept { return xsimd::bitwise_cast<Double>(v); }

    // min(c, v) and max(c, v) give v itself where v is NaN (the instructions' second operand).
    static Double atMost(double c, const Double& v) noexcept { return xsimd::min(Double(c), v); }
    static Double atLeast(double c, const Double& v) noexcept { return xsimd::max(Double(c), v); }

    // round(v) of a value shifted by kShifter, as a double and as (two's complement) integer bits.
    static Double integerValue(const Double& shifted) noexcept { return shifted - kShifter; }
    static Bits integerBits(const Double& shifted) noexcept { return bits(shifted) - bits(Double(kShifter)); }

    // 2^k for integer k in [-1022, 1023], k given as integer bits.
    static Double powerOfTwo(const Bits& k) noexcept { return fromBits((k + 1023) << 52); }

    // q = e^r - 1 for |r| <= 0.35: r (1 + r/2! + ... + r^11/12!), truncated below 5e-16 of q,
    // summed in Estrin's order so that few operations wait on one another.
    static Double expm1Reduced(const Double& r) noexcept
    {
        const Double r2 = r * r;
        const Double r4 = r2 * r2;
        const Double p01 = 1.0 + r * (1.0 / 2.0);
        const Double p23 = 1.0 / 6.0 + r * (1.0 / 24.0);
        const Double p45 = 1.0 / 120.0 + r * (1.0 / 720.0);
        const Double p67 = 1.0 / 5040.0 + r * (1.0 / 40320.0);
        const Double p89 = 1.0 / 362880.0 + r * (1.0 / 3628800.0);
        const Double p1011 = 1.0 / 39916800.0 + r * (1.0 / 479001600.0);
        const Double p = (p01 + r2 * p23) + r4 * ((p45 + r2 * p67) + r4 * (p89 + r2 * p1011));
        return p * r;
    }

    // (1 + q) 2^k for k in [-1100, 1100]: in two factors, so that neither overflows and a
    // subnormal result is rounded once. (k + 2048) / 2 by a logical shift, k being above -2048.
    static Double scaleByPowerOfTwo(const Double& onePlusQ, const Bits& k) noexcept
    {
        const Bits half = ((k + 2048) >> 1) - 1024;
        return onePlusQ * powerOfTwo(half) * powerOfTwo(k - half);
    }

    // e^x: k = round(x / ln 2), r = x - k ln 2, e^x = 2^k (1 + expm1(r)).
    static Double exp(Double x) noexcept
    {
        // Beyond these the result is 0 or infinite; NaN stays NaN.
        x = atLeast(-745.2, atMost(709.8, x));
        const Double shifted = x * kLog2E + kShifter;
        const Double k = integerValue(shifted);
        const Double r = (x - k * kLn2Hi) - k * kLn2Lo;
        return scaleByPowerOfTwo(1.0 + expm1Reduced(r), integerBits(shifted));
    }

    // 2^x: k = round(x), 2^x = 2^k e^((x - k) ln 2); x - k is exact.
    static Double exp2(Double x) noexcept
    {
        x = atLeast(-1075.5, atMost(1024.5, x));
        const Double shifted = x + kShifter;
        const Double f = x - integerValue(shifted);
        const Double r = f * kLn2Hi + f * kLn2Lo;
        return scaleByPowerOfTwo(1.0 + expm1Reduced(r), integerBits(shifted));
    }

    // 10^x = 2^k e^r with r = x ln 10 - k ln 2, x ln 10 carried in two parts: x split into 26
    // high bits and the rest, ln 10 into 26 bits and the rest, so that the large product is exact.
    static Double exp10(Double x) noexcept
    {
        x = atLeast(-324.5, atMost(308.5, x));
        const Double xHigh = fromBits(bits(x) & Bits(~uint64_t{(1 << 27) - 1}));
        const Double xLow = x - xHigh;
        const Double shifted = x * kLog2Of10 + kShifter;
        const Double k = integerValue(shifted);
        const Double r = (xHigh * kLn10High - k * kLn2Hi) + ((xLow * kLn10High + x * kLn10Low) - k * kLn2Lo);
        return scaleByPowerOfTwo(1.0 + expm1Reduced(r), integerBits(shifted));
    }

    // ln x for positive finite x; both signs of zero, negative x, +inf and NaN as the library
    // answers them.
    static Double log(const Double& x) noexcept
    {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        // Subnormal arguments are scaled into the normal range first.
        const auto tiny = x < Double(std::numeric_limits<double>::min());
        const Double scaled = xsimd::select(tiny, x * 18014398509481984.0, x); // 2^54
        const Bits b = bits(scaled);
        // The mantissa m in [1, 2), then in [sqrt(1/2), sqrt(2)) with the exponent adjusted.
        Double m = fromBits((b & Bits(0x000fffffffffffff)) | Bits(0x3ff0000000000000));
        const auto high = m > Double(1.4142135623730951);
        m = xsimd::select(high, m * 0.5, m);
        // The biased exponent as a double by the shifter, then unbiased and adjusted.
        const Double biased = fromBits(((b >> 52) & Bits(0x7ff)) + bits(Double(kShifter))) - kShifter;
        const Double e = (biased - xsimd::select(tiny, Double(1023.0 + 54.0), Double(1023.0))) +
                         xsimd::select(high, Double(1.0), Double(0.0));
        // ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| <= 0.1716: its series to s^21.
        const Double f = m - 1.0;
        const Double s = f / (m + 1.0);
        const Double s2 = s * s;
        const Double s4 = s2 * s2;
        const Double p01 = 1.0 + s2 * (1.0 / 3.0);
        const Double p23 = 1.0 / 5.0 + s2 * (1.0 / 7.0);
        const Double p45 = 1.0 / 9.0 + s2 * (1.0 / 11.0);
        const Double p67 = 1.0 / 13.0 + s2 * (1.0 / 15.0);
        const Double p89 = 1.0 / 17.0 + s2 * (1.0 / 19.0);
        const Double p = (p01 + s4 * p23) + (s4 * s4) * ((p45 + s4 * p67) + (s4 * s4) * (p89 + s4 * (1.0 / 21.0)));
        const Double result = e * kLn2Hi + (e * kLn2Lo + 2.0 * s * p);
        // Zero gives -inf, a negative argument NaN, +inf and NaN themselves.
        Double special = xsimd::select(x == Double(0.0), Double(-kInf), result);
        special = xsimd::select(x < Double(0.0), Double(std::numeric_limits<double>::quiet_NaN()), special);
        special = xsimd::select(xsimd::isnan(x), x, special);
        return xsimd::select(x == Double(kInf), x, special);
    }

    static Double log10(const Double& x) noexcept { return log(x) * kInvLn10; }

    // ln(1 + x) with the rounding of 1 + x corrected: ln u + (x - (u - 1)) / u.
    static Double log1p(const Double& x) noexcept
    {
        const Double u = 1.0 + x;
        const Double lnU = log(u);
        const Double corrected = lnU + (x - (u - 1.0)) / u;
        // Where 1 + x rounds to 1, ln(1 + x) is x itself (zeros keep their sign); at -1 and
        // below ln u already says -inf or NaN; +inf stays +inf.
        Double result = xsimd::select(u == Double(1.0), x, corrected);
        result = xsimd::select(u <= Double(0.0), lnU, result);
        return xsimd::select(x == Double(std::numeric_limits<double>::infinity()), x, result);
    }

    // sin r for |r| <= pi/2 (a little beyond is as good): its Taylor series to r^21, whose
    // first omitted term is below 2^-59 there.
    static Double sinReduced(const Double& r) noexcept
    {
        const Double r2 = r * r;
        const Double r4 = r2 * r2;
        const Double r8 = r4 * r4;
        const Double p01 = -1.0 / 6.0 + r2 * (1.0 / 120.0);
        const Double p23 = -1.0 / 5040.0 + r2 * (1.0 / 362880.0);
        const Double p45 = -1.0 / 39916800.0 + r2 * (1.0 / 6227020800.0);
        const Double p67 = -1.0 / 1307674368000.0 + r2 * (1.0 / 355687428096000.0);
        const Double p89 = -1.0 / 121645100408832000.0 + r2 * (1.0 / 51090942171709440000.0);
        const Double p = (p01 + r4 * p23) + r8 * ((p45 + r4 * p67) + r8 * p89);
        return r + (r * r2) * p;
    }

    // sin and cos of r in [-pi/4, pi/4] for tan, from their series to r^17 and r^18.
    static Double sinQuarter(const Double& r) noexcept
    {
        const Double r2 = r * r;
        const Double r4 = r2 * r2;
        const Double p01 = -1.0 / 6.0 + r2 * (1.0 / 120.0);
        const Double p23 = -1.0 / 5040.0 + r2 * (1.0 / 362880.0);
        const Double p45 = -1.0 / 39916800.0 + r2 * (1.0 / 6227020800.0);
        const Double p67 = -1.0 / 1307674368000.0 + r2 * (1.0 / 355687428096000.0);
        const Double p = (p01 + r4 * p23) + (r4 * r4) * (p45 + r4 * p67);
        return r + (r * r2) * p;
    }

    static Double cosQuarter(const Double& r) noexcept
    {
        const Double r2 = r * r;
        const Double r4 = r2 * r2;
        const Double p01 = 1.0 / 24.0 + r2 * (-1.0 / 720.0);
        const Double p23 = 1.0 / 40320.0 + r2 * (-1.0 / 3628800.0);
        const Double p45 = 1.0 / 479001600.0 + r2 * (-1.0 / 87178291200.0);
        const Double p67 = 1.0 / 20922789888000.0 + r2 * (-1.0 / 6402373705728000.0);
        const Double p = (p01 + r4 * p23) + (r4 * r4) * (p45 + r4 * p67);
        return (1.0 - 0.5 * r2) + (r4 * p);
    }

    // x - n pi in three parts, for n a whole or half number below 2^19.
    static Double minusMultipleOfPi(const Double& x, const Double& n) noexcept
    {
        return ((x - n * (2.0 * kHalfPi1)) - n * (2.0 * kHalfPi2)) - n * (2.0 * kHalfPi3);
    }

    // A lane mask from lanes of all ones or all zeros.
    static typename Double::batch_bool_type maskOf(const Bits& v) noexcept
    {
        return typename Double::batch_bool_type(static_cast<typename Double::register_type>(fromBits(v)));
    }

    static Bits signBit() noexcept { return Bits(uint64_t{1} << 63); }

    // sin x = (-1)^k sin(|x| - k pi) sign(x) with k = round(|x| / pi). Working on |x| keeps
    // the sign of a zero argument.
    static Double sin(const Double& x) noexcept
    {
        const Double a = xsimd::abs(x);
        const Double shifted = a * kOneOverPi + kShifter;
        const Double r = minusMultipleOfPi(a, integerValue(shifted));
        const Bits sign = (bits(shifted) << 63) ^ (bits(x) & signBit());
        return fromBits(bits(sinReduced(r)) ^ sign);
    }

    // cos x = sin(|x| + pi/2) = (-1)^m sin(|x| - (m - 1/2) pi) with m = round(|x| / pi + 1/2).
    static Double cos(const Double& x) noexcept
    {
        const Double a = xsimd::abs(x);
        const Double shifted = (a * kOneOverPi + 0.5) + kShifter;
        const Double r = minusMultipleOfPi(a, integerValue(shifted) - 0.5);
        return fromBits(bits(sinReduced(r)) ^ (bits(shifted) << 63));
    }

    // tan x from r = x - k pi/2 in [-pi/4, pi/4]: sin r / cos r, or -cos r / sin r for odd k.
    static Double tan(const Double& x) noexcept
    {
        const Double shifted = x * kTwoOverPi + kShifter;
        const Double k = integerValue(shifted);
        const Double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
        // (The zero test keeps the sign of a zero argument: r + r^3 p would give +0 for -0.)
        const Double s = xsimd::select(r == Double(0.0), r, sinQuarter(r));
        const Double c = cosQuarter(r);
        const auto odd = maskOf(Bits(0) - (bits(shifted) & Bits(1)));
        return xsimd::select(odd, -c / s, s / c);
    }

    // tanh x = sign(x) e / (e + 2) with e = expm1(2 |x|), and expm1(y) = 2^k (1 + q) - 1 where
    // k = round(y / ln 2) and q = expm1(r), r = y - k ln 2 in [-0.35, 0.35].
    static Double tanh(const Double& x) noexcept
    {
        // Beyond 22, tanh is 1 to double precision; NaN stays NaN.
        const Double a = atMost(22.0, xsimd::abs(x));
        const Double y = a + a;
        const Double shifted = y * kLog2E + kShifter;
        const Double k = integerValue(shifted);
        const Double r = (y - k * kLn2Hi) - k * kLn2Lo;
        const Double q = expm1Reduced(r);
        const Double scale = powerOfTwo(integerBits(shifted));
        const Double e = scale * q + (scale - 1.0);
        const Double t = e / (e + 2.0);
        return fromBits(bits(t) | (bits(x) & signBit()));
    }

    // Any lane whose argument the trigonometric reductions cannot take (large, infinite, NaN).
    static bool beyondReduction(const Double& x) noexcept
    {
        return !xsimd::all(xsimd::abs(x) <= Double(kLargestReduced));
    }
};

// The function objects the array loop runs: the kernel, and for the trigonometric ones the
// library for lanes beyond the reduction.
template <typename A> struct Sin {
    static xsimd::batch<double, A> lanes(const xsimd::batch<double, A>& x) noexcept { return Lanes<A>::sin(x); }
    static double library(double v) noexcept { return std::sin(v); }
    static constexpr bool kReduces = true;
};
template <typename A> struct Cos {
    static xsimd::batch<double, A> lanes(const xsimd::batch<double, A>& x) noexcept { return Lanes<A>::cos(x); }
    static double library(double v) noexcept { return std::cos(v); }
    static constexpr bool kReduces = true;
};
template <typename A> struct Tan {
    static xsimd::batch<double, A> lanes(const xsimd::batch<double, A>& x) noexcept { return Lanes<A>::tan(x); }
    static double library(double v) noexcept { return std::tan(v); }
    static constexpr bool kReduces = true;
};

#define TOLVANE_SIMD_KERNEL(Name, function)                                                                            \
    template <typename A> struct Name {                                                                                \
        static xsimd::batch<double, A> lanes(const xsimd::batch<double, A>& x) noexcept                                \
        {                                                                                                              \
            return Lanes<A>::function(x);                                                                              \
        }                                                                                                              \
        static double library(double) noexcept { return 0.0; }                                                         \
        static constexpr bool kReduces = false;                                                                        \
    };
TOLVANE_SIMD_KERNEL(Tanh, tanh)
TOLVANE_SIMD_KERNEL(Exp, exp)
TOLVANE_SIMD_KERNEL(Log1p, log1p)
TOLVANE_SIMD_KERNEL(Log10, log10)
TOLVANE_SIMD_KERNEL(Exp10, exp10)
TOLVANE_SIMD_KERNEL(Exp2, exp2)
#undef TOLVANE_SIMD_KERNEL

template <typename F, typename A> inline xsimd::batch<double, A> evaluate(const xsimd::batch<double, A>& v) noexcept
{
    if constexpr (F::kReduces) {
        if (Lanes<A>::beyondReduction(v)) [[unlikely]] {
            double lanes[Lanes<A>::kSize];
            v.store_unaligned(lanes);
            for (double& lane : lanes)
                lane = F::library(lane);
            return xsimd::batch<double, A>::load_unaligned(lanes);
        }
    }
    return F::lanes(v);
}

// y[i] = f(x[i]) a vector at a time (in place allowed, any alignment); the last few go through
// a padded vector. Unaligned loads and stores only: the Windows compiler cannot align its
// stack to 32 bytes.
template <template <typename> class F, typename A> void apply(const double* x, double* y, int32_t n) noexcept
{
    using Double = xsimd::batch<double, A>;
    constexpr int32_t kSize = Lanes<A>::kSize;
    int32_t i = 0;
    for (; i + kSize <= n; i += kSize)
        evaluate<F<A>>(Double::load_unaligned(x + i)).store_unaligned(y + i);
    if (i < n) {
        double tail[kSize] = {};
        for (int32_t k = 0; i + k < n; ++k)
            tail[k] = x[i + k];
        evaluate<F<A>>(Double::load_unaligned(tail)).store_unaligned(tail);
        for (int32_t k = 0; i + k < n; ++k)
            y[i + k] = tail[k];
    }
}

template <typename A> constexpr Detail::Table makeTable() noexcept
{
    return {apply<Sin, A>,   apply<Cos, A>,   apply<Tan, A>,   apply<Tanh, A>, apply<Exp, A>,
            apply<Log1p, A>, apply<Log10, A>, apply<Exp10, A>, apply<Exp2, A>};
}

} // namespace Tolvane::SimdMath::Kernels
