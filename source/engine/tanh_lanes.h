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

// tanh(v) = sign(v) e / (e + 2) with e = expm1(2 |v|), and expm1(y) = 2^k (1 + q) - 1 where
// k = round(y / ln 2) and q = expm1(r), r = y - k ln 2 in [-0.35, 0.35], from its Taylor series
// to the 12th power (truncation below 5e-16 of q).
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

    // k by the 1.5 * 2^52 rounding trick: the low bits of the sum hold k as an integer.
    const Double4 shifter = Double4{} + 6755399441055744.0;
    const Double4 shifted = y * 1.4426950408889634 + shifter;
    const Double4 k = shifted - shifter;
    // ln 2 in two parts; the first has trailing zero bits, so k times it is exact.
    const Double4 r = (y - k * 6.93147180369123816490e-01) - k * 1.90821492927058770002e-10;

    // q = r (1 + r/2! + r^2/3! + ... + r^11/12!), the sum in Estrin's order (pairs, then
    // powers of r^2 and r^4) so that few operations wait on one another.
    const Double4 r2 = r * r;
    const Double4 r4 = r2 * r2;
    const Double4 p01 = 1.0 + r * (1.0 / 2.0);
    const Double4 p23 = 1.0 / 6.0 + r * (1.0 / 24.0);
    const Double4 p45 = 1.0 / 120.0 + r * (1.0 / 720.0);
    const Double4 p67 = 1.0 / 5040.0 + r * (1.0 / 40320.0);
    const Double4 p89 = 1.0 / 362880.0 + r * (1.0 / 3628800.0);
    const Double4 p1011 = 1.0 / 39916800.0 + r * (1.0 / 479001600.0);
    const Double4 p03 = p01 + r2 * p23;
    const Double4 p47 = p45 + r2 * p67;
    const Double4 p811 = p89 + r2 * p1011;
    const Double4 p = p03 + r4 * (p47 + r4 * p811);
    const Double4 q = p * r;

    // 2^k from k's integer bits placed in the exponent field.
    const Int64x4 exponent = (__builtin_bit_cast(Int64x4, shifted) + 1023) << 52;
    const Double4 scale = __builtin_bit_cast(Double4, exponent);
    const Double4 e = scale * q + (scale - 1.0);
    const Double4 t = e / (e + 2.0);
    v = __builtin_bit_cast(Double4, __builtin_bit_cast(Int64x4, t) | (bits & signBit));
}

} // namespace Tolvane::TanhLanes
