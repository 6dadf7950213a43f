// The swept reads' dispatch: the baseline kernels (SSE2 or NEON), compiled here for every
// processor, or the AVX2 ones (flanger_swept_reads_avx2.cpp) where the SIMD layer runs AVX2.

#include "effects/flanger_swept_reads.h"

#include "dsp/simd.h"
#include "dsp/simd_math.h"
#include "effects/flanger_swept_reads_kernels.h"

namespace Tolvane::SweptReads {

void compute(double* sines, const Geometry& g, const LfoStart* start, int32_t* at, int32_t* next,
             float* weight) noexcept
{
    Detail::ComputeFunction reads = Kernels::compute<Simd::Baseline>;
    if constexpr (SimdMath::kHasAvx2Kernels) {
        if (SimdMath::usesAvx2())
            reads = Detail::kAvx2Compute;
    }
    reads(sines, g, start, at, next, weight);
}

} // namespace Tolvane::SweptReads
