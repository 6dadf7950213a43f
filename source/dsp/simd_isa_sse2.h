#pragma once

// Isa<xsimd::sse2> (see simd_isa.h): two double lanes, for every x86-64 processor. The four-float
// Quad is a template on the instruction set, so that the AVX2 files' copy (Isa<xsimd::avx2>::Quad)
// is a function of its own, never the one the linker keeps for the SSE2 callers.

#include <cstdint>

#include <immintrin.h>
#include <xsimd/xsimd.hpp>

namespace Tolvane::Simd {

template <typename A> struct SseQuad {
    __m128 v;

    [[gnu::always_inline]] static SseQuad load(const float* p) noexcept { return {_mm_loadu_ps(p)}; }
    [[gnu::always_inline]] void store(float* p) const noexcept { _mm_storeu_ps(p, v); }
    [[gnu::always_inline]] static SseQuad splat(float x) noexcept { return {_mm_set1_ps(x)}; }
    [[gnu::always_inline]] static SseQuad zero() noexcept { return {_mm_setzero_ps()}; }
    template <int kLane> [[gnu::always_inline]] SseQuad broadcast() const noexcept
    {
        return {_mm_shuffle_ps(v, v, kLane * 0x55)};
    }
    // Row r, lane c becomes row c, lane r.
    [[gnu::always_inline]] static void transpose(SseQuad (&rows)[4]) noexcept
    {
        _MM_TRANSPOSE4_PS(rows[0].v, rows[1].v, rows[2].v, rows[3].v);
    }

    [[gnu::always_inline]] friend SseQuad operator+(SseQuad a, SseQuad b) noexcept { return {_mm_add_ps(a.v, b.v)}; }
    [[gnu::always_inline]] friend SseQuad operator-(SseQuad a, SseQuad b) noexcept { return {_mm_sub_ps(a.v, b.v)}; }
    [[gnu::always_inline]] friend SseQuad operator*(SseQuad a, SseQuad b) noexcept { return {_mm_mul_ps(a.v, b.v)}; }
};

template <> struct Isa<xsimd::sse2> {
    using Double = xsimd::batch<double, xsimd::sse2>;
    using Bits = xsimd::batch<uint64_t, xsimd::sse2>;
    using Mask = Double::batch_bool_type;
    using Quad = SseQuad<xsimd::sse2>;

    static constexpr bool kMinMaxGiveSecondOperand = true;

    static Double roundToFloat(const Double& v) noexcept { return Double(_mm_cvtps_pd(_mm_cvtpd_ps(v))); }

    static Mask maskOf(const Bits& v) noexcept
    {
        return Mask(static_cast<Double::register_type>(xsimd::bitwise_cast<Double>(v)));
    }

    // Loaded lane by lane: SSE2 has no gather instruction.
    static __m128i load64(const uint64_t* table, int64_t offset) noexcept
    {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(table) + offset));
    }
    static Bits gather(const uint64_t* table, const Bits& offset) noexcept
    {
        const __m128i v = offset;
        return Bits(_mm_unpacklo_epi64(load64(table, _mm_cvtsi128_si64(v)),
                                       load64(table, _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)))));
    }

    static const double* pairAt(const double* table, int64_t offset) noexcept
    {
        return reinterpret_cast<const double*>(reinterpret_cast<const char*>(table) + offset);
    }
    // One 16-byte load per lane, then the firsts and the seconds gathered into a vector each.
    static void gatherPairs(const double* table, const Bits& offset, Double& first, Double& second) noexcept
    {
        const __m128i v = offset;
        const __m128d lane0 = _mm_load_pd(pairAt(table, _mm_cvtsi128_si64(v)));
        const __m128d lane1 = _mm_load_pd(pairAt(table, _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v))));
        first = Double(_mm_unpacklo_pd(lane0, lane1));
        second = Double(_mm_unpackhi_pd(lane0, lane1));
    }

    [[gnu::always_inline]] static void splitRingPositions(const Double& pos, int32_t length, int32_t* below,
                                                          int32_t* after, float* weight) noexcept
    {
        const __m128i whole = _mm_cvttpd_epi32(pos);
        const __m128i next = _mm_add_epi32(whole, _mm_set1_epi32(1));
        const __m128i wrapped = _mm_andnot_si128(_mm_cmpeq_epi32(next, _mm_set1_epi32(length)), next);
        const __m128 fraction = _mm_cvtpd_ps(_mm_sub_pd(pos, _mm_cvtepi32_pd(whole)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(below), whole);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(after), wrapped);
        _mm_storel_pi(reinterpret_cast<__m64*>(weight), fraction);
    }
};

// The FTZ (bit 15) and DAZ (bit 6) bits of MXCSR: denormal results become zero, and denormal
// operands are read as zero.
inline void flushDenormals() noexcept
{
    constexpr unsigned int kFlushDenormalsMask = 0x8040;
    _mm_setcsr(_mm_getcsr() | kFlushDenormalsMask);
}

} // namespace Tolvane::Simd
