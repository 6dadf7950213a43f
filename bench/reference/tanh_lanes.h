#pragma once

// tanh of four doubles at once, written out in plain arithmetic so that it inlines into an
// effect's per-frame loop (four SSE2 instructions' worth per operation on the baseline
// processor, one AVX2 instruction when the caller is compiled for it). Relative error within
// a few units in the last place of the library's tanh: far below the single-precision rounding
// the effects apply to their results. NaN stays NaN, +-inf gives +-1, -0 gives -0.

#include <cstdint>

namespace Tolvane::TanhLanes {

using Double4 = double __attribute__((vector_size(32)));
using Int64x4 = int64_t __attribute__((vector_size(32)));

// The pieces of e^y shared with the portable maths: k = round(y / ln 2) by the 1.5 * 2^52
// rounding trick (the low bits of the sum hold k as an integer), ln 2 in two parts (the first
// has trailing zero bits, so k times it is exact), and expm1 of what is left.
inline constexpr double kShifter = 6755399441055744.0;
inline constexpr double kLog2E = 1.4426950408889634;
inline constexpr double kLn2Hi = 6.93147180369123816490e-01;
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;

// q = e^r - 1 for |r| <= 0.35: r (1 + r/2! + r^2/3! + ... + r^11/12!), truncated below 5e-16
// of q, the sum in Estrin's order (pairs, then powers of r^2 and r^4) so that few operations
// wait on one another. For any vector of doubles (or a double); the result goes out through
// `q`, so that no wide vector crosses a call boundary whatever the caller's target.
template <typename V> [[gnu::always_inline]] inline void expm1Reduced(const V& r, V& q) noexcept
{
    const V r2 = r * r;
    const V r4 = r2 * r2;
    const V p01 = 1.0 + r * (1.0 / 2.0);
    const V p23 = 1.0 / 6.0 + r * (1.0 / 24.0);
    const V p45 = 1.0 / 120.0 + r * (1.0 / 720.0);
    const V p67 = 1.0 / 5040.0 + r * (1.0 / 40320.0);
    const V p89 = 1.0 / 362880.0 + r * (1.0 / 3628800.0);
    const V p1011 = 1.0 / 39916800.0 + r * (1.0 / 479001600.0);
    const V p = (p01 + r2 * p23) + r4 * ((p45 + r2 * p67) + r4 * (p89 + r2 * p1011));
    q = p * r;
}

// tanh(v) = sign(v) e / (e + 2) with e = expm1(2 |v|), and expm1(y) = 2^k (1 + q) - 1 where
// k = round(y / ln 2) and q = expm1(r), r = y - k ln 2 in [-0.35, 0.35].
// In place: four-double vectors never cross a call boundary, whatever the caller's target.
[[gnu::always_inline]] inline void tanh(Double4& v) noexcept
{
    const Int64x4 signBit = Int64x4{} + static_cast<int64_t>(0x8000000000000000ULL);
    const Int64x4 bits = __builtin_bit_cast(Int64x4, v);
    Double4 a = __builtin_bit_cast(Double4, bits & ~signBit);
    // Beyond 22, tanh is 1 to double precision; NaN fails the comparison and stays NaN.
    const Double4 limit = Double4{} + 22.0;
    a = a > limit ? limit : a;
    const Double4 y = a + a;

    const Double4 shifted = y * kLog2E + kShifter;
    const Double4 k = shifted - kShifter;
    const Double4 r = (y - k * kLn2Hi) - k * kLn2Lo;
    Double4 q;
    expm1Reduced(r, q);

    // 2^k from k's integer bits placed in the exponent field.
    const Int64x4 exponent = (__builtin_bit_cast(Int64x4, shifted) + 1023) << 52;
    const Double4 scale = __builtin_bit_cast(Double4, exponent);
    const Double4 e = scale * q + (scale - 1.0);
    const Double4 t = e / (e + 2.0);
    v = __builtin_bit_cast(Double4, __builtin_bit_cast(Int64x4, t) | (bits & signBit));
}

} // namespace Tolvane::TanhLanes
