#pragma once

// glibc's vector maths library (libmvec, linked with libm): the yardstick of the SIMD layer's
// batched functions (source/dsp/simd_math.h), which took its place in the effects so that
// every build, Windows too, runs the same code. Its entry points follow the x86-64 vector
// function ABI: 'b' two lanes in SSE registers, 'd' four lanes in AVX2 registers; the AVX2 ones
// are called only inside target("avx2") functions, so no other code passes a 256-bit argument.

#include <cstdint>

#include <immintrin.h>

extern "C" {
__m128d _ZGVbN2v_sin(__m128d);
__m128d _ZGVbN2v_cos(__m128d);
__m128d _ZGVbN2v_tan(__m128d);
__m128d _ZGVbN2v_tanh(__m128d);
__m128d _ZGVbN2v_exp(__m128d);
__m128d _ZGVbN2v_log1p(__m128d);
__m128d _ZGVbN2v_log10(__m128d);
__m128d _ZGVbN2v_exp10(__m128d);
__m128d _ZGVbN2v_exp2(__m128d);
__m256d _ZGVdN4v_sin(__m256d);
__m256d _ZGVdN4v_cos(__m256d);
__m256d _ZGVdN4v_tan(__m256d);
__m256d _ZGVdN4v_tanh(__m256d);
__m256d _ZGVdN4v_exp(__m256d);
__m256d _ZGVdN4v_log1p(__m256d);
__m256d _ZGVdN4v_log10(__m256d);
__m256d _ZGVdN4v_exp10(__m256d);
__m256d _ZGVdN4v_exp2(__m256d);
}

namespace Tolvane::Libmvec {

// y[i] = F(x[i]) two at a time; an odd last element alone.
template <__m128d (*F)(__m128d)> void sse2(const double* x, double* y, int32_t n) noexcept
{
    int32_t i = 0;
    for (; i + 2 <= n; i += 2)
        _mm_storeu_pd(y + i, F(_mm_loadu_pd(x + i)));
    if (i < n)
        y[i] = _mm_cvtsd_f64(F(_mm_set_sd(x[i])));
}

// Four at a time; the last one to three through a padded copy.
template <__m256d (*F)(__m256d)> [[gnu::target("avx2")]] void avx2(const double* x, double* y, int32_t n) noexcept
{
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(y + i, F(_mm256_loadu_pd(x + i)));
    if (i < n) {
        alignas(32) double in[4] = {0.0, 0.0, 0.0, 0.0};
        alignas(32) double out[4];
        for (int32_t k = 0; i + k < n; ++k)
            in[k] = x[i + k];
        _mm256_store_pd(out, F(_mm256_load_pd(in)));
        for (int32_t k = 0; i + k < n; ++k)
            y[i + k] = out[k];
    }
}

} // namespace Tolvane::Libmvec
