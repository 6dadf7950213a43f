// Picks the table for this processor when the program or module is loaded.

#include "dsp/simd_math.h"

#include <atomic>

#include <xsimd/xsimd.hpp>

#include "dsp/simd_math_kernels.h"

#if !defined(__x86_64__)
#error "the SIMD layer is written for x86-64 (SSE2, AVX2)"
#endif

namespace Tolvane::SimdMath {

namespace Detail {
namespace {

// Each function by the C library, element by element.
template <template <typename> class F> void library(const double* x, double* y, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        y[i] = F<xsimd::sse2>::library(x[i]);
}

constexpr Table kScalarTable = {library<Kernels::Sin>,   library<Kernels::Cos>,   library<Kernels::Tan>,
                                library<Kernels::Tanh>,  library<Kernels::Exp>,   library<Kernels::Log1p>,
                                library<Kernels::Log10>, library<Kernels::Exp10>, library<Kernels::Exp2>};

// The processor reports AVX2 and the system saves the 256-bit registers on a thread switch
// (OSXSAVE set and XCR0 enabling the SSE and AVX state); xsimd's cpuid reading alone does not
// ask the second.
bool systemHasAvx2() noexcept
{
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
}

Testing::Arch detectBest() noexcept
{
    return systemHasAvx2() ? Testing::Arch::kAvx2 : Testing::Arch::kSse2;
}

const Table* tableFor(Testing::Arch arch) noexcept
{
    switch (arch) {
    case Testing::Arch::kScalar: return &kScalarTable;
    case Testing::Arch::kAvx2: return &kAvx2Table;
    default: return &kSse2Table;
    }
}

Testing::Arch bestArch() noexcept
{
    static const Testing::Arch best = detectBest();
    return best;
}

// SSE2 (which every x86-64 processor has) until this file's initialisation has asked the
// processor, so that a call from another file's initialisation works too.
constinit std::atomic<const Table*> active{&kSse2Table};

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
    return Detail::active.load(std::memory_order_relaxed) == &Detail::kAvx2Table;
}

namespace Testing {

Arch bestArch() noexcept
{
    return Detail::bestArch();
}

Arch activeArch() noexcept
{
    const Detail::Table* table = Detail::active.load(std::memory_order_relaxed);
    if (table == &Detail::kAvx2Table)
        return Arch::kAvx2;
    return table == &Detail::kScalarTable ? Arch::kScalar : Arch::kSse2;
}

void use(Arch wanted) noexcept
{
    Detail::install(wanted > bestArch() ? bestArch() : wanted);
}

} // namespace Testing

} // namespace Tolvane::SimdMath
