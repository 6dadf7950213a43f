#pragma once

// The few operations of the SIMD layer that xsimd 8 does not give with the rounding and the
// lane semantics the effects need, written once per instruction set on the processor's own
// instructions: Isa<A> for A = xsimd::sse2 (simd_isa_sse2.h), xsimd::avx2 (simd_isa_avx2.h,
// defined only where AVX2 is compiled in) and xsimd::neon64 (simd_isa_neon.h). No other file
// names an intrinsic: the kernels and the effects are written on xsimd batches and on these.
//
// Each Isa<A> has:
//   kMinMaxGiveSecondOperand  whether xsimd::min(a, b) and max(a, b) give b unless a < b
//                             (a > b) holds, NaN and signed zeros included (the x86 instructions
//                             do; NEON's give NaN for any NaN and order -0 below +0)
//   roundToFloat(v)           each double lane rounded to single precision and back
//   maskOf(bits)              a double lane mask from 64-bit lanes of all ones or all zeros
//   gather(table, offset)     table entries of 64 bits by lane, each lane's entry given by its
//                             offset in bytes
//   gatherPairs(table, offset, first, second)
//                             pairs {first, second} of a 16-byte-aligned table of pairs by
//                             lane, each lane's pair by its offset in bytes
//   splitRingPositions(pos, length, below, after, weight)
//                             a fractional read of a ring of `length` slots at positions
//                             0 <= pos < length (one store of Double::size values each):
//                             the slot below, the slot after it (0 after the last) and the
//                             single-precision weight between them
//   Quad                      four single-precision lanes: load, store, splat, zero, + - *,
//                             broadcast<k>() (lane k in every lane) and transpose(rows)
// and Isa<xsimd::avx2> also Eight, eight single-precision lanes as two Quads side by side.
//
// flushDenormals() puts the calling thread's floating-point unit into flush-to-zero mode.

#include <xsimd/xsimd.hpp>

namespace Tolvane::Simd {

template <typename A> struct Isa;

} // namespace Tolvane::Simd

#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
#include "dsp/simd_isa_sse2.h"
#if defined(__AVX2__)
#include "dsp/simd_isa_avx2.h"
#endif
#elif defined(__aarch64__)
#include "dsp/simd_isa_neon.h"
#else
#error "the SIMD layer is written for x86-64 (SSE2, AVX2) and aarch64 (NEON)"
#endif
