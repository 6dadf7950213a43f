#pragma once

// The vector maths the effects used before the SIMD layer (source/dsp/simd_math.h), kept for
// the benchmarks as a yardstick; nothing in the plug-in uses it.
//
// Batches of double-precision elementary functions for the effects' per-sample curves, LFOs
// and level conversions. On x86-64 with glibc they go through its vector maths library
// (libmvec, linked with libm, accurate to a few ulp): four lanes with AVX2 when the processor
// has it, otherwise two with SSE2. Elsewhere (the Windows build, other architectures) they are
// our own two-lane implementations (portable_math.h, also a few ulp). The scalar backend runs
// every element through the std:: function, so results there are those of the plain code;
// tests select it to check an effect's arithmetic bit for bit against a scalar reading, and
// select every other backend the machine offers to check it within float rounding. Inputs and
// outputs may be the same array; no alignment is required.

#include <cmath>
#include <cstdint>

#include "reference/portable_math.h"

#if defined(__x86_64__) && defined(__GLIBC__) && !defined(TOLVANE_SCALAR_MATH)
#define TOLVANE_VECTOR_MATH_LIBMVEC 1
#include <immintrin.h>
#endif

namespace Tolvane::VectorMath {

namespace Detail {

inline double sin1(double v) noexcept
{
    return std::sin(v);
}
inline double cos1(double v) noexcept
{
    return std::cos(v);
}
inline double tan1(double v) noexcept
{
    return std::tan(v);
}
inline double tanh1(double v) noexcept
{
    return std::tanh(v);
}
inline double exp1(double v) noexcept
{
    return std::exp(v);
}
inline double log1p1(double v) noexcept
{
    return std::log1p(v);
}
inline double log101(double v) noexcept
{
    return std::log10(v);
}

template <double (*F)(double)> inline void apply1(const double* x, double* y, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        y[i] = F(x[i]);
}

inline double exp101(double v) noexcept
{
    return std::pow(10.0, v);
}
inline double exp21(double v) noexcept
{
    return std::pow(2.0, v);
}

} // namespace Detail

// In order of preference; a machine offers every backend up to its best.
enum class Backend : int32_t { kScalar = 0, kPortable = 1, kSse2 = 2, kAvx2 = 3 };

#if TOLVANE_VECTOR_MATH_LIBMVEC

// libmvec's entry points, in the x86-64 vector function ABI: 'b' two lanes in SSE registers,
// 'd' four lanes in AVX2 registers. The AVX2 ones are declared and called only inside the
// target("avx2") functions below, so no other code passes a 256-bit argument.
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
}

namespace Detail {

extern "C" {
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

template <__m256d (*F)(__m256d)>
[[gnu::target("avx2")]] inline void apply4(const double* x, double* y, int32_t n) noexcept
{
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(y + i, F(_mm256_loadu_pd(x + i)));
    if (i < n) {
        // The tail goes through a padded copy; the spare lanes compute on zeros.
        alignas(32) double in[4] = {0.0, 0.0, 0.0, 0.0};
        alignas(32) double out[4];
        for (int32_t k = 0; i + k < n; ++k)
            in[k] = x[i + k];
        _mm256_store_pd(out, F(_mm256_load_pd(in)));
        for (int32_t k = 0; i + k < n; ++k)
            y[i + k] = out[k];
    }
}

[[gnu::noinline, gnu::target("avx2")]] inline void sin4(const double* x, double* y, int32_t n) noexcept
{
    apply4<_ZGVdN4v_sin>(x, y, n);
}
[[gnu::noinline, gnu::target("avx2")]] inline void cos4(const double* x, double* y, int32_t n) noexcept
{
    apply4<_ZGVdN4v_cos>(x, y, n);
}
[[gnu::noinline, gnu::target("avx2")]] inline void tan4(const double* x, double* y, int32_t n) noexcept
{
    apply4<_ZGVdN4v_tan>(x, y, n);
}
[[gnu::noinline, gnu::target("avx2")]] inline void tanh4(const double* x, double* y, int32_t n) noexcept
{
    apply4<_ZGVdN4v_tanh>(x, y, n);
}
[[gnu::noinline, gnu::target("avx2")]] inline void exp4(const double* x, double* y, int32_t n) noexcept
{
    apply4<_ZGVdN4v_exp>(x, y, n);
}
[[gnu::noinline, gnu::target("avx2")]] inline void log1p4(const double* x, double* y, int32_t n) noexcept
{
    apply4<_ZGVdN4v_log1p>(x, y, n);
}
[[gnu::noinline, gnu::target("avx2")]] inline void log104(const double* x, double* y, int32_t n) noexcept
{
    apply4<_ZGVdN4v_log10>(x, y, n);
}
[[gnu::noinline, gnu::target("avx2")]] inline void exp104(const double* x, double* y, int32_t n) noexcept
{
    apply4<_ZGVdN4v_exp10>(x, y, n);
}
[[gnu::noinline, gnu::target("avx2")]] inline void exp24(const double* x, double* y, int32_t n) noexcept
{
    apply4<_ZGVdN4v_exp2>(x, y, n);
}

template <__m128d (*F)(__m128d)> inline void apply2(const double* x, double* y, int32_t n) noexcept
{
    int32_t i = 0;
    for (; i + 2 <= n; i += 2)
        _mm_storeu_pd(y + i, F(_mm_loadu_pd(x + i)));
    if (i < n)
        y[i] = _mm_cvtsd_f64(F(_mm_set_sd(x[i])));
}

inline Backend bestBackend() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? Backend::kAvx2 : Backend::kSse2;
}

// Decided when the program or module is loaded, never on the audio thread.
inline Backend backend = bestBackend();

template <void (*Avx2)(const double*, double*, int32_t), __m128d (*Sse2)(__m128d),
          void (*Portable)(const double*, double*, int32_t), double (*Scalar)(double)>
inline void dispatch(const double* x, double* y, int32_t n) noexcept
{
    switch (backend) {
    case Backend::kAvx2: Avx2(x, y, n); break;
    case Backend::kSse2: apply2<Sse2>(x, y, n); break;
    case Backend::kPortable: Portable(x, y, n); break;
    default: apply1<Scalar>(x, y, n); break;
    }
}

} // namespace Detail

inline void sin(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<Detail::sin4, _ZGVbN2v_sin, PortableMath::sin, Detail::sin1>(x, y, n);
}
inline void cos(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<Detail::cos4, _ZGVbN2v_cos, PortableMath::cos, Detail::cos1>(x, y, n);
}
inline void tan(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<Detail::tan4, _ZGVbN2v_tan, PortableMath::tan, Detail::tan1>(x, y, n);
}
inline void tanh(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<Detail::tanh4, _ZGVbN2v_tanh, PortableMath::tanh, Detail::tanh1>(x, y, n);
}
inline void exp(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<Detail::exp4, _ZGVbN2v_exp, PortableMath::exp, Detail::exp1>(x, y, n);
}
inline void log1p(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<Detail::log1p4, _ZGVbN2v_log1p, PortableMath::log1p, Detail::log1p1>(x, y, n);
}
inline void log10(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<Detail::log104, _ZGVbN2v_log10, PortableMath::log10, Detail::log101>(x, y, n);
}
// y = 10^x and y = 2^x. The scalar backend computes them as the plain code does, with pow.
inline void exp10(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<Detail::exp104, _ZGVbN2v_exp10, PortableMath::exp10, Detail::exp101>(x, y, n);
}
inline void exp2(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<Detail::exp24, _ZGVbN2v_exp2, PortableMath::exp2, Detail::exp21>(x, y, n);
}

// The backend in use, and the best one this machine offers.
inline Backend activeBackend() noexcept
{
    return Detail::backend;
}
inline Backend bestBackend() noexcept
{
    return Detail::bestBackend();
}
// For tests, never while audio runs: a backend the machine lacks falls back to the best it has.
inline void selectBackend(Backend wanted) noexcept
{
    Detail::backend = wanted > Detail::bestBackend() ? Detail::bestBackend() : wanted;
}

#else

namespace Detail {

// Without a vector maths library the portable functions are the best on offer.
inline Backend backend = Backend::kPortable;

template <void (*Portable)(const double*, double*, int32_t), double (*Scalar)(double)>
inline void dispatch(const double* x, double* y, int32_t n) noexcept
{
    if (backend == Backend::kPortable)
        Portable(x, y, n);
    else
        apply1<Scalar>(x, y, n);
}

} // namespace Detail

inline void sin(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<PortableMath::sin, Detail::sin1>(x, y, n);
}
inline void cos(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<PortableMath::cos, Detail::cos1>(x, y, n);
}
inline void tan(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<PortableMath::tan, Detail::tan1>(x, y, n);
}
inline void tanh(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<PortableMath::tanh, Detail::tanh1>(x, y, n);
}
inline void exp(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<PortableMath::exp, Detail::exp1>(x, y, n);
}
inline void log1p(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<PortableMath::log1p, Detail::log1p1>(x, y, n);
}
inline void log10(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<PortableMath::log10, Detail::log101>(x, y, n);
}
inline void exp10(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<PortableMath::exp10, Detail::exp101>(x, y, n);
}
inline void exp2(const double* x, double* y, int32_t n) noexcept
{
    Detail::dispatch<PortableMath::exp2, Detail::exp21>(x, y, n);
}

inline Backend activeBackend() noexcept
{
    return Detail::backend;
}
inline Backend bestBackend() noexcept
{
    return Backend::kPortable;
}
// For tests, never while audio runs: a backend the machine lacks falls back to the best it has.
inline void selectBackend(Backend wanted) noexcept
{
    Detail::backend = wanted > Backend::kPortable ? Backend::kPortable : wanted;
}

#endif

} // namespace Tolvane::VectorMath
