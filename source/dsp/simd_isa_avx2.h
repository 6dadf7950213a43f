#pragma once

// Isa<xsimd::avx2> (see simd_isa.h): four double lanes. Seen only by the files compiled with
// AVX2 (simd_isa.h includes it where __AVX2__ is defined); everything here is a member of
// Isa<xsimd::avx2> or of a template on xsimd::avx2, so no copy of it can stand in for an SSE2
// function.

#include <cstdint>

#include <immintrin.h>
#include <xsimd/xsimd.hpp>

#include "dsp/simd_isa_sse2.h"

namespace Tolvane::Simd {

template <> struct Isa<xsimd::avx2> {
    using Double = xsimd::batch<double, xsimd::avx2>;
    using Bits = xsimd::batch<uint64_t, xsimd::avx2>;
    using Mask = Double::batch_bool_type;
    using Quad = SseQuad<xsimd::avx2>;

    // Eight single-precision lanes: lanes 0 to 3 one Quad, lanes 4 to 7 another.
    struct Eight {
        __m256 v;

        [[gnu::always_inline]] static Eight load(const float* p) noexcept { return {_mm256_loadu_ps(p)}; }
        [[gnu::always_inline]] void store(float* p) const noexcept { _mm256_storeu_ps(p, v); }
        [[gnu::always_inline]] static Eight splat(float x) noexcept { return {_mm256_set1_ps(x)}; }
        [[gnu::always_inline]] static Eight join(Quad low, Quad high) noexcept
        {
            return {_mm256_insertf128_ps(_mm256_castps128_ps256(low.v), high.v, 1)};
        }
        [[gnu::always_inline]] Quad low() const noexcept { return {_mm256_castps256_ps128(v)}; }
        [[gnu::always_inline]] Quad high() const noexcept { return {_mm256_extractf128_ps(v, 1)}; }
        // Four rows transposed within each half: row r, lane c becomes row c, lane r, and
        // row r, lane 4 + c row c, lane 4 + r.
        [[gnu::always_inline]] static void transposeHalves(Eight (&rows)[4]) noexcept
        {
            const __m256 t0 = _mm256_unpacklo_ps(rows[0].v, rows[1].v);
            const __m256 t1 = _mm256_unpackhi_ps(rows[0].v, rows[1].v);
            const __m256 t2 = _mm256_unpacklo_ps(rows[2].v, rows[3].v);
            const __m256 t3 = _mm256_unpackhi_ps(rows[2].v, rows[3].v);
            rows[0].v = _mm256_shuffle_ps(t0, t2, 0x44);
            rows[1].v = _mm256_shuffle_ps(t0, t2, 0xee);
            rows[2].v = _mm256_shuffle_ps(t1, t3, 0x44);
            rows[3].v = _mm256_shuffle_ps(t1, t3, 0xee);
        }

        [[gnu::always_inline]] friend Eight operator+(Eight a, Eight b) noexcept { return {_mm256_add_ps(a.v, b.v)}; }
        [[gnu::always_inline]] friend Eight operator*(Eight a, Eight b) noexcept { return {_mm256_mul_ps(a.v, b.v)}; }
    };

    static constexpr bool kMinMaxGiveSecondOperand = true;

    static Double roundToFloat(const Double& v) noexcept { return Double(_mm256_cvtps_pd(_mm256_cvtpd_ps(v))); }

    static Mask maskOf(const Bits& v) noexcept
    {
        return Mask(static_cast<Double::register_type>(xsimd::bitwise_cast<Double>(v)));
    }

    // Loaded lane by lane: on the processors this layer targets that is no slower than AVX2's
    // gather instruction.
    static __m128i load64(const uint64_t* table, int64_t offset) noexcept
    {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(table) + offset));
    }
    static Bits gather(const uint64_t* table, const Bits& offset) noexcept
    {
        const __m256i v = offset;
        const __m128i low = _mm256_castsi256_si128(v);
        const __m128i high = _mm256_extracti128_si256(v, 1);
        const __m128i first =
            _mm_unpacklo_epi64(load64(table, _mm_cvtsi128_si64(low)), load64(table, _mm_extract_epi64(low, 1)));
        const __m128i second =
            _mm_unpacklo_epi64(load64(table, _mm_cvtsi128_si64(high)), load64(table, _mm_extract_epi64(high, 1)));
        return Bits(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1));
    }

    static const double* pairAt(const double* table, int64_t offset) noexcept
    {
        return reinterpret_cast<const double*>(reinterpret_cast<const char*>(table) + offset);
    }
    static void gatherPairs(const double* table, const Bits& offset, Double& first, Double& second) noexcept
    {
        const __m256i v = offset;
        const __m128i low = _mm256_castsi256_si128(v);
        const __m128i high = _mm256_extracti128_si256(v, 1);
        // Lanes 0 and 2, lanes 1 and 3, one pair in each half.
        const __m256d even =
            _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(pairAt(table, _mm_cvtsi128_si64(low)))),
                                 _mm_load_pd(pairAt(table, _mm_cvtsi128_si64(high))), 1);
        const __m256d odd =
            _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(pairAt(table, _mm_extract_epi64(low, 1)))),
                                 _mm_load_pd(pairAt(table, _mm_extract_epi64(high, 1))), 1);
        first = Double(_mm256_unpacklo_pd(even, odd));
        second = Double(_mm256_unpackhi_pd(even, odd));
    }

    [[gnu::always_inline]] static void splitRingPositions(const Double& pos, int32_t length, int32_t* below,
                                                          int32_t* after, float* weight) noexcept
    {
        const __m128i whole = _mm256_cvttpd_epi32(pos);
        const __m128i next = _mm_add_epi32(whole, _mm_set1_epi32(1));
        const __m128i wrapped = _mm_andnot_si128(_mm_cmpeq_epi32(next, _mm_set1_epi32(length)), next);
        const __m128 fraction = _mm256_cvtpd_ps(_mm256_sub_pd(pos, _mm256_cvtepi32_pd(whole)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(below), whole);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(after), wrapped);
        _mm_storeu_ps(weight, fraction);
    }
};

} // namespace Tolvane::Simd
