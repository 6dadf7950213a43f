#pragma once

// The vector lanes the effects write their own per-frame loops with, on xsimd. Every x86-64
// processor has SSE2 and every aarch64 processor NEON, so these types need no run-time
// dispatch: a stereo pair of doubles is one register, four floats another. The operators are
// the plain IEEE operations lane by lane (addpd, fadd, ...), rounded exactly as the scalar code
// rounds them: the build compiles with -ffp-contract=off and no FMA instruction set on x86-64,
// so a * b + c is never fused (aarch64 always has fused instructions, and GCC would use them for
// a * b + c without that flag). xsimd::fma is fused wherever the instruction set has a fused
// instruction, NEON included; write a * b + c.
//
// One difference from the scalar code to keep in mind: xsimd 8's != on doubles is ordered with
// AVX (a NaN lane compares false) but not with SSE2 or NEON; write !(a == b) where a NaN may
// reach it.
//
// The batched elementary functions (sine, tanh, powers, logarithms) are in simd_math.h; they
// pick the widest instruction set the processor has when the module is loaded.

#include <xsimd/xsimd.hpp>

#include "dsp/simd_isa.h"

namespace Tolvane::Simd {

// The instruction set every processor of the kind has.
#if defined(__aarch64__)
using Baseline = xsimd::neon64;
#else
using Baseline = xsimd::sse2;
#endif

// Left and right side by side: lane 0 is left, lane 1 right.
using StereoDouble = xsimd::batch<double, Baseline>;
// Four single-precision lanes (four frames of one channel, or two stereo frames).
using Float4 = xsimd::batch<float, Baseline>;
using Float4Mask = xsimd::batch_bool<float, Baseline>;

static_assert(StereoDouble::size == 2 && Float4::size == 4);

// Both lanes from a pair, and a pair back out.
inline StereoDouble stereo(double left, double right) noexcept
{
    return StereoDouble{left, right};
}
inline double left(const StereoDouble& v) noexcept
{
    return v.get(0);
}
inline double right(const StereoDouble& v) noexcept
{
    return v.get(1);
}

// Each lane rounded to single precision and back, as storing it in a float would.
inline StereoDouble roundToFloat(const StereoDouble& v) noexcept
{
    return Isa<Baseline>::roundToFloat(v);
}

// |v| by clearing the sign bit, as std::abs does (NaN keeps its payload, -0 gives +0).
template <typename T, typename A> inline xsimd::batch<T, A> abs(const xsimd::batch<T, A>& v) noexcept
{
    return xsimd::abs(v);
}

// `whenTrue` in the lanes where `mask` is set, `whenFalse` elsewhere.
template <typename T, typename A>
inline xsimd::batch<T, A> select(const xsimd::batch_bool<T, A>& mask, const xsimd::batch<T, A>& whenTrue,
                                 const xsimd::batch<T, A>& whenFalse) noexcept
{
    return xsimd::select(mask, whenTrue, whenFalse);
}

// std::min(a, b) and std::max(a, b) lane by lane, NaN and signed zeros included: std::min
// gives b only where b < a, std::max only where a < b. x86's min and max instructions return
// their second operand unless the comparison holds, so there the operands go in swapped;
// elsewhere the comparison selects.
template <typename T, typename A>
inline xsimd::batch<T, A> min(const xsimd::batch<T, A>& a, const xsimd::batch<T, A>& b) noexcept
{
    if constexpr (Isa<A>::kMinMaxGiveSecondOperand)
        return xsimd::min(b, a);
    else
        return xsimd::select(b < a, b, a);
}
template <typename T, typename A>
inline xsimd::batch<T, A> max(const xsimd::batch<T, A>& a, const xsimd::batch<T, A>& b) noexcept
{
    if constexpr (Isa<A>::kMinMaxGiveSecondOperand)
        return xsimd::max(b, a);
    else
        return xsimd::select(a < b, b, a);
}

// std::clamp(v, low, high) lane by lane for low <= high: a NaN stays NaN.
template <typename T, typename A>
inline xsimd::batch<T, A> clamp(const xsimd::batch<T, A>& v, const xsimd::batch<T, A>& low,
                                const xsimd::batch<T, A>& high) noexcept
{
    return Simd::min(Simd::max(v, low), high);
}

} // namespace Tolvane::Simd
