// The swept reads' dispatch: the SSE2 kernels, compiled here for every x86-64 processor, or the
// AVX2 ones (flanger_swept_reads_avx2.cpp) where the SIMD layer runs AVX2.

#include "effects/flanger_swept_reads.h"

#include "dsp/simd_math.h"
#include "effects/flanger_swept_reads_kernels.h"

namespace Tolvane::SweptReads {

void compute(double* sines, const Geometry& g, const LfoStart* start, int32_t* at, int32_t* next,
             float* weight) noexcept
{
    const Detail::ComputeFunction reads = SimdMath::usesAvx2() ? Detail::kAvx2Compute : Kernels::compute<xsimd::sse2>;
    reads(sines, g, start, at, next, weight);
}

} // namespace Tolvane::SweptReads
