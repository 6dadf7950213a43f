// The swept reads four lanes wide, compiled with AVX2 (and without FMA, which would fuse the
// delays' products and sums). Nothing here runs unless the SIMD layer chose AVX2: only the
// function's address leaves this file.

#include "effects/flanger_swept_reads_kernels.h"

#if !XSIMD_WITH_AVX2
#error "flanger_swept_reads_avx2.cpp must be compiled with -mavx2"
#endif
#if XSIMD_WITH_FMA3_AVX2
#error "flanger_swept_reads_avx2.cpp must be compiled without FMA: the reads' rounding is unfused"
#endif

namespace Tolvane::SweptReads::Detail {

constinit const ComputeFunction kAvx2Compute = Kernels::compute<xsimd::avx2>;

} // namespace Tolvane::SweptReads::Detail
