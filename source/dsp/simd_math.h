#pragma once

// Batches of double-precision elementary functions for the effects' per-sample curves, LFOs
// and level conversions: y[i] = f(x[i]) for i < n. Any n, no alignment needed, y may be x.
// Each is within a few units in the last place of glibc's function (simd_math_kernels.h
// gives each function's figure), far below the single-precision rounding the effects apply to
// their results; NaN, infinities, zeros and arguments beyond the kernels' ranges come out as
// the C library gives them.
//
// On x86-64 they run with AVX2 (four lanes) where the processor has it, otherwise with SSE2 (two
// lanes): decided once, when the program or module is loaded, never on the audio thread;
// callers never ask which. On aarch64 they run with NEON (two lanes), which every such processor
// has. Only the tests switch, through Testing below.

#include <cstdint>

namespace Tolvane::SimdMath {

// Whether this build carries AVX2 kernels beside the baseline ones (x86-64 builds do).
#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
inline constexpr bool kHasAvx2Kernels = true;
#else
inline constexpr bool kHasAvx2Kernels = false;
#endif

void sin(const double* x, double* y, int32_t n) noexcept;
void cos(const double* x, double* y, int32_t n) noexcept;
void tan(const double* x, double* y, int32_t n) noexcept;
void tanh(const double* x, double* y, int32_t n) noexcept;
void exp(const double* x, double* y, int32_t n) noexcept;
void log1p(const double* x, double* y, int32_t n) noexcept;
void log10(const double* x, double* y, int32_t n) noexcept;
// y = 10^x and y = 2^x.
void exp10(const double* x, double* y, int32_t n) noexcept;
void exp2(const double* x, double* y, int32_t n) noexcept;

// Whether the AVX2 kernels run (chosen at load, or by a test). The kernels that live beside
// their effects (the Reverb's comb bank, the Flanger's swept reads) follow the same choice, so
// the whole plug-in runs on one instruction set.
bool usesAvx2() noexcept;

// For tests only, never while audio runs.
namespace Testing {

// kScalar runs every element through the std:: function (10^x and 2^x as std::pow(10, x) and
// std::pow(2, x)), so that an effect can be checked bit for bit against a plain reading.
// kBaseline is SSE2 on x86-64 (kSse2) and NEON on aarch64 (kNeon); kAvx2 exists on x86-64 only,
// and elsewhere selecting it selects the baseline.
enum class Arch : int32_t { kScalar = 0, kBaseline = 1, kSse2 = kBaseline, kNeon = kBaseline, kAvx2 = 2 };

// The instruction set chosen at load, and the one in use now.
Arch bestArch() noexcept;
Arch activeArch() noexcept;
// Selects `wanted`; one the processor lacks falls back to bestArch().
void use(Arch wanted) noexcept;

} // namespace Testing

} // namespace Tolvane::SimdMath
