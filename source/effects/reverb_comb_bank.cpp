// The comb bank's dispatch: the SSE2 kernels, compiled here for every x86-64 processor, or the
// AVX2 ones (reverb_comb_bank_avx2.cpp) where the SIMD layer runs AVX2.

#include "effects/reverb_comb_bank.h"

#include "dsp/simd_math.h"
#include "effects/reverb_comb_bank_kernels.h"

namespace Tolvane::CombBank {

int32_t runGroups(Run& r, float* left, float* right, int32_t numSamples) noexcept
{
    const Detail::RunGroupsFunction groups =
        SimdMath::usesAvx2() ? Detail::kAvx2RunGroups : Kernels::runGroups<xsimd::sse2>;
    return groups(r, left, right, numSamples);
}

} // namespace Tolvane::CombBank
