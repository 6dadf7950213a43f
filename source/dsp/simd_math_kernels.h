#pragma once

// The elementary functions of simd_math.h on xsimd batches, templated on the instruction set:
// simd_math_baseline.cpp instantiates them for two lanes (SSE2 or NEON), simd_math_avx2.cpp
// (compiled with AVX2, on x86-64) for four. The arithmetic is the same in all, so all give the
// same bits.
//
// Plain IEEE arithmetic only, never fused, rounded to nearest; rounding to an integer by the
// 1.5 * 2^52 trick (SSE2 has no rounding instruction). The powers and logarithms are
// table-driven (simd_math_tables.h): a 2^(j/128) table and a short series for the powers, a
// table of 1/c and ln c over the mantissa's top bits and a short series in z/c - 1 for the
// logarithms, both reductions exact without a fused multiply-add. Sine and cosine reduce by pi
// to one fitted odd polynomial, tangent by pi/2 to a rational function with one division.
// Measured against glibc's functions (tests/dsp/test_simd_math.cpp holds the bounds), in units
// in the last place:
//   sin, cos (|x| <= 1e5)  3      tan (|x| <= 1e5)  4      tanh           7
//   exp, exp2, exp10       1      log10             3      log1p          1
// (log10's 3 is near 1, where glibc's own error reaches 1.6 ulp and this one's 1.9; elsewhere 2.)
// xsimd's own functions are closer for the trigonometric ones (1 to 2 ulp) but, tan aside, two
// to four times slower here; they also flush results below 2^-1022 to zero, overflow just below
// the limit (e^709.7 is infinite) and misread log10 of subnormal arguments by 16 decades, so
// none of them is used.
//
// Only this file's templates (and xsimd's and the SIMD layer's, all templated on the
// instruction set) may be instantiated in the AVX2 file: an inline function without the
// instruction set in its type would be compiled there with AVX2 instructions and could be the
// copy the linker keeps for every caller.

#include <cmath>
#include <cstdint>
#include <limits>

#include <xsimd/xsimd.hpp>

#include "dsp/simd.h"
#include "dsp/simd_math_table.h"
#include "dsp/simd_math_tables.h"

namespace Tolvane::SimdMath::Kernels {

// Rounding to an integer: adding 1.5 * 2^52 leaves round(v) in the low bits of the sum.
inline constexpr double kShifter = 6755399441055744.0;
inline constexpr double kLog2E = 1.4426950408889634;
// ln 2 in two parts, the first with trailing zero bits so that k times it is exact.
inline constexpr double kLn2Hi = 6.93147180369123816490e-01;
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;
// pi / 2 in three parts of 33, 33 and 53 bits, so that k times the first two is exact for
// k < 2^20; pi is twice each part.
inline constexpr double kHalfPi1 = 1.5707963267341256;
inline constexpr double kHalfPi2 = 6.077100506303966e-11;
inline constexpr double kHalfPi3 = 2.0222662487959506e-21;
inline constexpr double kTwoOverPi = 0.6366197723675814;
inline constexpr double kOneOverPi = 0.3183098861837907;
// Beyond this the three-part reduction is no longer exact enough: those lanes go to the library.
inline constexpr double kLargestReduced = 1.0e5;
// The limits as constants (evaluated here, at compile time), never as calls of
// std::numeric_limits, whose functions the AVX2 file must not instantiate.
inline constexpr double kSmallestNormal = std::numeric_limits<double>::min();
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
inline constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();

template <typename A> struct Lanes {
    using Double = xsimd::batch<double, A>;
    using Bits = xsimd::batch<uint64_t, A>;
    static constexpr int32_t kSize = static_cast<int32_t>(Double::size);

    static Bits bits(const Double& v) noexcept { return xsimd::bitwise_cast<Bits>(v); }
    static Double fromBits(const Bits& v) noexcept { return xsimd::bitwise_cast<Double>(v); }

    // As std::min(v, c) and std::max(v, c) give them: v itself where v is NaN.
    static Double atMost(double c, const Double& v) noexcept { return Simd::min(v, Double(c)); }
    static Double atLeast(double c, const Double& v) noexcept { return Simd::max(v, Double(c)); }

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

    // Entries of a table of 64-bit values by lane, each lane's index given as its offset in
    // bytes (below the table's size; scaled by the caller, where a shift or mask it needs anyway
    // does it for free).
    static Bits lookup(const uint64_t* table, const Bits& offset) noexcept
    {
        return Simd::Isa<A>::gather(table, offset);
    }

    // Pairs {first, second} of a table of pairs (16-byte aligned) by lane, each lane's pair given
    // by its offset in bytes.
    static void lookupPairs(const double* table, const Bits& offset, Double& first, Double& second) noexcept
    {
        Simd::Isa<A>::gatherPairs(table, offset, first, second);
    }

    // 2^(m/N) (1 + q) for m = round(x N / ln b) given as integer bits (|m| < 2^20), q = b^r - 1
    // for the remainder r. 2^(m/N) = 2^k 2^(j/N) with j = m mod N from the table. Where every
    // lane's result is well inside the normal range (`inside`), 2^k goes straight into the
    // table entry's exponent and one rounding remains; elsewhere 2^(j/N) (1 + q) is formed first
    // and scaled in two steps, which gives the same bits for normal results and also rounds
    // subnormal ones and overflows.
    static Double powerFromTable(const Bits& m, const Double& q, bool inside) noexcept
    {
        const Bits entry = lookup(Tables::kExp2Table, (m << 3) & Bits(uint64_t{8 * (Tables::kSize - 1)}));
        if (inside) [[likely]] {
            const Double scale = fromBits(entry + (m << (52 - Tables::kBits)));
            return scale + scale * q;
        }
        // k = floor(m / N) by a logical shift of m + 2^20.
        const Bits k = ((m + Bits(uint64_t{1} << 20)) >> Tables::kBits) - Bits(uint64_t{1} << (20 - Tables::kBits));
        const Double t = fromBits(entry + ((m & Bits(uint64_t{Tables::kSize - 1})) << (52 - Tables::kBits)));
        return scaleByPowerOfTwo(t + t * q, k);
    }

    // Up to these |x| every result (and every product in the last step) is a normal number far
    // from both ends of the range.
    static bool allInside(const Double& x, double limit) noexcept { return xsimd::all(xsimd::abs(x) <= Double(limit)); }

    // e^x = 2^(m/N) e^r with m = round(x N / ln 2), r = x - m ln 2/N in [-ln 2/2N, ln 2/2N] (the
    // large product exact, the difference exact by Sterbenz's lemma), e^r - 1 from its series to
    // r^5, whose first omitted term is below 2^-60.
    static Double exp(Double x) noexcept
    {
        const bool inside = allInside(x, 620.0);
        if (!inside)
            x = atLeast(-745.2, atMost(709.8, x)); // beyond, the result is 0 or infinite; NaN stays
        const Double shifted = x * Tables::kInvLn2N + kShifter;
        const Double m = integerValue(shifted);
        const Double r = (x - m * Tables::kLn2HiN) - m * Tables::kLn2LoN;
        const Double r2 = r * r;
        const Double q =
            (r + r2 * (Tables::kExpC2 + r * Tables::kExpC3)) + (r2 * r2) * (Tables::kExpC4 + r * Tables::kExpC5);
        return powerFromTable(integerBits(shifted), q, inside);
    }

    // 2^x = 2^(m/N) 2^r with m = round(x N) and r = x - m/N, both exact: x + 1.5 * 2^52 / N is m/N
    // above the shifter, whose last bit is worth 1/N.
    static Double exp2(Double x) noexcept
    {
        constexpr double kShifterN = kShifter / Tables::kSize;
        const bool inside = allInside(x, 890.0);
        if (!inside)
            x = atLeast(-1075.5, atMost(1024.5, x));
        const Double shifted = x + kShifterN;
        const Double r = x - (shifted - kShifterN);
        const Double r2 = r * r;
        const Double q = (r * Tables::kExp2C1 + r2 * (Tables::kExp2C2 + r * Tables::kExp2C3)) +
                         (r2 * r2) * (Tables::kExp2C4 + r * Tables::kExp2C5);
        return powerFromTable(bits(shifted) - bits(Double(kShifterN)), q, inside);
    }

    // 10^x = 2^(m/N) 10^r with m = round(x N log2(10)) and r = x - m log10(2)/N, reduced as e^x is.
    static Double exp10(Double x) noexcept
    {
        const bool inside = allInside(x, 268.0);
        if (!inside)
            x = atLeast(-324.5, atMost(308.5, x));
        const Double shifted = x * Tables::kLog2Of10N + kShifter;
        const Double m = integerValue(shifted);
        const Double r = (x - m * Tables::kLog10Of2HiN) - m * Tables::kLog10Of2LoN;
        const Double r2 = r * r;
        const Double q = (r * Tables::kExp10C1 + r2 * (Tables::kExp10C2 + r * Tables::kExp10C3)) +
                         (r2 * r2) * (Tables::kExp10C4 + r * Tables::kExp10C5);
        return powerFromTable(integerBits(shifted), q, inside);
    }

    // The reduction both logarithms share, for positive normal finite u: u = 2^k z with z in
    // [0.6855, 1.3711) in the table's interval of centre about c, and r = z/c - 1 = rHigh + rLow
    // with |r| < 2^-7.99, both parts exact: 1/c has 12 bits, zHigh the top 41 of z, so that
    // zHigh/c is exact, and within 2^-7 of 1 so that less 1 it stays exact. t = bits(u) -
    // kLogOffset with its sign bit flipped holds k + 2048 in its top 12 bits (k from -1023 to
    // 1024, so no borrow reaches past them) and the interval in the next 7; taking those 12 bits
    // off u leaves -z, which the table's -1/c turns back. k comes out by way of 2^52 + k + 2048,
    // and k + 2048 as an integer in `exponent`.
    struct LogReduction {
        Double k;
        Double rHigh;
        Double rLow;
        Double negInvC;
        Double logC;
    };

    static LogReduction logReduce(const double* table, const Double& u, Bits& exponent) noexcept
    {
        LogReduction out;
        const Bits b = bits(u);
        const Bits t = b - Bits(Tables::kLogOffset ^ (uint64_t{1} << 63));
        const Double negZ = fromBits(b - (t & Bits(uint64_t{0xfff} << 52)));
        exponent = t >> 52;
        out.k = fromBits(exponent | bits(Double(0x1p52))) - (0x1p52 + 2048.0);
        lookupPairs(table, (t >> (52 - Tables::kBits - 4)) & Bits(uint64_t{16 * (Tables::kSize - 1)}), out.negInvC,
                    out.logC);
        const Double zHigh = fromBits(bits(negZ) & Bits(~uint64_t{0xfff}));
        out.rHigh = zHigh * out.negInvC - 1.0;
        out.rLow = (negZ - zHigh) * out.negInvC;
        return out;
    }

    // ln(u + correction) for positive normal finite u and |correction| <= ulp(u): ln u = k ln 2 +
    // ln c + ln(1 + r), r taking the correction 2^-k / c as well. hi = k ln 2 + ln c + rHigh by two
    // two-sums (k ln 2 is exact and the larger of the first pair, ln c has the exponent of the
    // second pair's larger; see the table), then the small terms onto the low parts.
    static Double lnCorrected(const Double& u, const Double& correction) noexcept
    {
        Bits exponent;
        const LogReduction d = logReduce(Tables::kLogPairs, u, exponent);
        // 2 correction 2^-(k + 1) from k + 2048 (k from -54 to 1024: at 1024 the scale is -2^1023,
        // finite, and the correction 0).
        const Double scale = fromBits((Bits(uint64_t{3070}) - exponent) << 52);
        const Double rLow = d.rLow - ((correction + correction) * scale) * d.negInvC;
        const Double r = d.rHigh + rLow;
        const Double kLn2 = d.k * Tables::kLn2Hi;
        const Double w = kLn2 + d.logC;
        const Double wLow = (kLn2 - w) + d.logC;
        const Double r2 = r * r;
        const Double p = r2 * ((Tables::kLogC2 + r * Tables::kLogC3) +
                               r2 * ((Tables::kLogC4 + r * Tables::kLogC5) + r2 * Tables::kLogC6));
        const Double hi = w + d.rHigh;
        return hi + ((((w - hi) + d.rHigh) + (rLow + (wLow + d.k * Tables::kLn2Lo))) + p);
    }

    // log10 u = k log10(2) + log10 c + log10(1 + r) for positive normal finite u, less
    // `exponentBias` (kScaled) for an argument scaled up by 2^bias. k log10(2) + log10 c by a
    // two-sum (the first exact and the larger where k is not 0), then the small terms onto its
    // low part: log10 c is within an ulp of the result, r / ln 10 mostly well below it; where
    // c = 1, r is exact and r / ln 10 the result, rounded twice.
    template <bool kScaled> static Double log10Normal(const Double& u, const Double& exponentBias) noexcept
    {
        Bits exponent;
        const LogReduction d = logReduce(Tables::kLog10Pairs, u, exponent);
        const Double k = kScaled ? d.k - exponentBias : d.k;
        const Double r = d.rHigh + d.rLow;
        const Double kHigh = k * Tables::kLog10Of2Hi;
        const Double w = kHigh + d.logC;
        const Double wLow = (kHigh - w) + d.logC;
        const Double r2 = r * r;
        const Double p = r2 * ((Tables::kLog10C2 + r * Tables::kLog10C3) +
                               r2 * ((Tables::kLog10C4 + r * Tables::kLog10C5) + r2 * Tables::kLog10C6));
        return w + ((r * Tables::kInvLn10 + p) + (wLow + k * Tables::kLog10Of2Lo));
    }

    // Every lane a positive normal finite number (NaN fails the first test).
    static bool allPositiveNormal(const Double& u) noexcept
    {
        return xsimd::all((u >= Double(kSmallestNormal)) & (u < Double(kInfinity)));
    }

    // Zero gives -inf, a negative argument NaN, +inf and NaN themselves.
    static Double logSpecials(const Double& x, const Double& result) noexcept
    {
        Double special = xsimd::select(x == Double(0.0), Double(-kInfinity), result);
        special = xsimd::select(x < Double(0.0), Double(kQuietNaN), special);
        special = xsimd::select(xsimd::isnan(x), x, special);
        return xsimd::select(x == Double(kInfinity), x, special);
    }

    // Subnormal arguments are scaled into the normal range first.
    static Double log10(const Double& x) noexcept
    {
        if (allPositiveNormal(x)) [[likely]]
            return log10Normal<false>(x, Double(0.0));
        const auto tiny = x < Double(kSmallestNormal);
        const Double scaled = xsimd::select(tiny, x * 18014398509481984.0, x); // 2^54
        return logSpecials(x, log10Normal<true>(scaled, xsimd::select(tiny, Double(54.0), Double(0.0))));
    }

    // ln(1 + x) = ln(u + (x - (u - 1))) for u = 1 + x rounded: the rounding error goes into r.
    static Double log1p(const Double& x) noexcept
    {
        const Double u = 1.0 + x;
        Double result = lnCorrected(u, x - (u - 1.0));
        // At -1 and below ln u is -inf or NaN; +inf and NaN stay (1 + x is infinite only for +inf).
        if (!allPositiveNormal(u)) [[unlikely]]
            result = logSpecials(u, result);
        // Where 1 + x rounds to 1, ln(1 + x) is x itself (zeros keep their sign). (Selected after
        // the branch: before it, GCC's SSE2 code for this function ran at half speed.)
        return xsimd::select(u == Double(1.0), x, result);
    }

    // sin r for |r| <= pi/2 + 0.001: r + r^3 P(r^2), P of degree 7 fitted to (sin r - r) / r^3 by
    // a Chebyshev series in r^2 over that interval in 60-digit arithmetic. With the coefficients
    // as rounded here it is within 0.34 ulp of sin r (the Taylor series needs three terms more).
    static Double sinReduced(const Double& r) noexcept
    {
        const Double r2 = r * r;
        const Double r4 = r2 * r2;
        const Double p01 = -0x1.5555555555555p-3 + r2 * 0x1.1111111111107p-7;
        const Double p23 = -0x1.a01a01a018a83p-13 + r2 * 0x1.71de3a5454ad1p-19;
        const Double p45 = -0x1.ae6455a0b7356p-26 + r2 * 0x1.612400fe1fb8bp-33;
        const Double p67 = -0x1.ae511b008fcd2p-41 + r2 * 0x1.89a0d15681efap-49;
        const Double p = (p01 + r4 * p23) + (r4 * r4) * (p45 + r4 * p67);
        return r + (r * r2) * p;
    }

    // x - n pi in three parts, for n a whole or half number below 2^19.
    static Double minusMultipleOfPi(const Double& x, const Double& n) noexcept
    {
        return ((x - n * (2.0 * kHalfPi1)) - n * (2.0 * kHalfPi2)) - n * (2.0 * kHalfPi3);
    }

    // A lane mask from lanes of all ones or all zeros.
    static typename Double::batch_bool_type maskOf(const Bits& v) noexcept { return Simd::Isa<A>::maskOf(v); }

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

    // tan x from r = x - k pi/2 in [-pi/4, pi/4]: tan r = r + r z P(z) / Q(z) with z = r^2, the
    // published minimax rational of degrees 2 and 4 in z (Cephes' tan; within 0.08 ulp of tan r
    // by a check in 40-digit arithmetic), as n / Q with n = r Q + r z P, and -1/tan r = -Q / n
    // for odd k: one division either way. An error in Q mostly cancels in n / Q. Q is negative
    // throughout, so that a zero r gives a zero of its own sign.
    static Double tan(const Double& x) noexcept
    {
        const Double shifted = x * kTwoOverPi + kShifter;
        const Double k = integerValue(shifted);
        const Double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
        const Double z = r * r;
        const Double z2 = z * z;
        const Double p = (-1.79565251976484877988e7 + z * 1.15351664838587416140e6) + z2 * -1.30936939181383777646e4;
        const Double q = (-5.38695755929454629881e7 + z * 2.50083801823357915839e7) +
                         z2 * ((-1.32089234440210967447e6 + z * 1.36812963470692954678e4) + z2);
        const Double n = r * q + (r * z) * p;
        const auto odd = maskOf(Bits(0) - (bits(shifted) & Bits(1)));
        return xsimd::select(odd, -q, n) / xsimd::select(odd, n, q);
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

// The function objects the array loop runs: the kernel, the library function it stands for
// (which the trigonometric ones also call for lanes beyond the reduction, and the scalar table
// calls for every element), and whether it reduces its argument.
#define TOLVANE_SIMD_KERNEL(Name, function, libraryCall, reduces)                                                      \
    template <typename A> struct Name {                                                                                \
        static xsimd::batch<double, A> lanes(const xsimd::batch<double, A>& x) noexcept                                \
        {                                                                                                              \
            return Lanes<A>::function(x);                                                                              \
        }                                                                                                              \
        static double library(double v) noexcept { return libraryCall; }                                               \
        static constexpr bool kReduces = reduces;                                                                      \
    };
TOLVANE_SIMD_KERNEL(Sin, sin, std::sin(v), true)
TOLVANE_SIMD_KERNEL(Cos, cos, std::cos(v), true)
TOLVANE_SIMD_KERNEL(Tan, tan, std::tan(v), true)
TOLVANE_SIMD_KERNEL(Tanh, tanh, std::tanh(v), false)
TOLVANE_SIMD_KERNEL(Exp, exp, std::exp(v), false)
TOLVANE_SIMD_KERNEL(Log1p, log1p, std::log1p(v), false)
TOLVANE_SIMD_KERNEL(Log10, log10, std::log10(v), false)
// As the plain code writes them.
TOLVANE_SIMD_KERNEL(Exp10, exp10, std::pow(10.0, v), false)
TOLVANE_SIMD_KERNEL(Exp2, exp2, std::pow(2.0, v), false)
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
    // The trigonometric kernels two vectors at a time, so that two independent chains of
    // dependent operations interleave. (The others branch inside on their arguments' range, and
    // GCC's SSE2 code for log1p ran slower that way.)
    if constexpr (F<A>::kReduces) {
        for (; i + 2 * kSize <= n; i += 2 * kSize) {
            const Double v0 = Double::load_unaligned(x + i);
            const Double v1 = Double::load_unaligned(x + i + kSize);
            if (Lanes<A>::beyondReduction(v0) || Lanes<A>::beyondReduction(v1)) [[unlikely]] {
                evaluate<F<A>>(v0).store_unaligned(y + i);
                evaluate<F<A>>(v1).store_unaligned(y + i + kSize);
                continue;
            }
            const Double y0 = F<A>::lanes(v0);
            const Double y1 = F<A>::lanes(v1);
            y0.store_unaligned(y + i);
            y1.store_unaligned(y + i + kSize);
        }
    }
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
