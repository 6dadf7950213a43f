// Picks the table for this processor when the program or module is loaded: on x86-64 the AVX2
// one where the processor and the system have AVX2, else (and on aarch64 always) the baseline.

#include "dsp/simd_math.h"

#include <atomic>

#include <xsimd/xsimd.hpp>

#include "dsp/simd_math_kernels.h"

namespace Tolvane::SimdMath {

namespace Detail {
namespace {

// Each function by the C library, element by element.
template <template <typename> class F> void library(const double* x, double* y, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        y[i] = F<Simd::Baseline>::library(x[i]);
}

constexpr Table kScalarTable = {library<Kernels::Sin>,   library<Kernels::Cos>,   library<Kernels::Tan>,
                                library<Kernels::Tanh>,  library<Kernels::Exp>,   library<Kernels::Log1p>,
                                library<Kernels::Log10>, library<Kernels::Exp10>, library<Kernels::Exp2>};

// The processor reports AVX2 and the system saves the 256-bit registers on a thread switch
// (OSXSAVE set and XCR0 enabling the SSE and AVX state); xsimd's cpuid reading alone does not
// ask the second.
bool systemHasAvx2() noexcept
{
#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
    if (!xsimd::available_architectures().avx2)
        return false;
    unsigned eax = 1;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    __asm__("cpuid" : "+a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx));
    if (((ecx >> 27) & 1) == 0)
        return false;
    unsigned low = 0;
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 0x6) == 0x6;
#else
    return false;
#endif
}

Testing::Arch detectBest() noexcept
{
    return systemHasAvx2() ? Testing::Arch::kAvx2 : Testing::Arch::kBaseline;
}

const Table* tableFor(Testing::Arch arch) noexcept
{
    if (arch == Testing::Arch::kScalar)
        return &kScalarTable;
    if constexpr (kHasAvx2Kernels) {
        if (arch == Testing::Arch::kAvx2)
            return &kAvx2Table;
    }
    return &kBaselineTable;
}

Testing::Arch bestArch() noexcept
{
    static const Testing::Arch best = detectBest();
    return best;
}

// The baseline (which every processor of the kind has) until this file's initialisation has
// asked the processor, so that a call from another file's initialisation works too.
constinit std::atomic<const Table*> active{&kBaselineTable};

void install(Testing::Arch arch) noexcept
{
    active.store(tableFor(arch), std::memory_order_relaxed);
}

[[maybe_unused]] const bool kInstalled = (install(bestArch()), true);

} // namespace
} // namespace Detail

// One relaxed load and one indirect call per array.
#define TOLVANE_SIMD_DISPATCH(name)                                                                                    \
    void name(const double* x, double* y, int32_t n) noexcept                                                          \
    {                                                                                                                  \
        Detail::active.load(std::memory_order_relaxed)->name(x, y, n);                                                 \
    }
TOLVANE_SIMD_DISPATCH(sin)
TOLVANE_SIMD_DISPATCH(cos)
TOLVANE_SIMD_DISPATCH(tan)
TOLVANE_SIMD_DISPATCH(tanh)
TOLVANE_SIMD_DISPATCH(exp)
TOLVANE_SIMD_DISPATCH(log1p)
TOLVANE_SIMD_DISPATCH(log10)
TOLVANE_SIMD_DISPATCH(exp10)
TOLVANE_SIMD_DISPATCH(exp2)
#undef TOLVANE_SIMD_DISPATCH

} // namespace Tolvane::SimdMath

namespace Tolvane::SimdMath {

bool usesAvx2() noexcept
{
    if constexpr (kHasAvx2Kernels)
        return Detail::active.load(std::memory_order_relaxed) == &Detail::kAvx2Table;
    return false;
}

namespace Testing {

Arch bestArch() noexcept
{
    return Detail::bestArch();
}

Arch activeArch() noexcept
{
    const Detail::Table* table = Detail::active.load(std::memory_order_relaxed);
    if constexpr (kHasAvx2Kernels) {
        if (table == &Detail::kAvx2Table)
            return Arch::kAvx2;
    }
    return table == &Detail::kScalarTable ? Arch::kScalar : Arch::kBaseline;
}

void use(Arch wanted) noexcept
{
    Detail::install(wanted > bestArch() ? bestArch() : wanted);
}

} // namespace Testing

} // namespace Tolvane::SimdMath
