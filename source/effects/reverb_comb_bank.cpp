// The comb bank's dispatch: the baseline kernels (SSE2 or NEON), compiled here for every
// processor, or the AVX2 ones (reverb_comb_bank_avx2.cpp) where the SIMD layer runs AVX2.

#include "effects/reverb_comb_bank.h"

#include "dsp/simd.h"
#include "dsp/simd_math.h"
#include "effects/reverb_comb_bank_kernels.h"

namespace Tolvane::CombBank {

int32_t runGroups(Run& r, float* left, float* right, int32_t numSamples) noexcept
{
    Detail::RunGroupsFunction groups = Kernels::runGroups<Simd::Baseline>;
    if constexpr (SimdMath::kHasAvx2Kernels) {
        if (SimdMath::usesAvx2())
            groups = Detail::kAvx2RunGroups;
    }
    return groups(r, left, right, numSamples);
}

} // namespace Tolvane::CombBank
