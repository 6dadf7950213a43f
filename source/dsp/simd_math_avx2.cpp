// The four-lane table, compiled with AVX2 (and without FMA, which would fuse the kernels'
// products and sums). Nothing here runs unless the processor and the system have AVX2: only the
// table leaves this file, and simd_math.cpp installs it after asking.

#include "dsp/simd_math_kernels.h"

#if !XSIMD_WITH_AVX2
#error "simd_math_avx2.cpp must be compiled with -mavx2"
#endif
#if XSIMD_WITH_FMA3_AVX2
#error "simd_math_avx2.cpp must be compiled without FMA: the kernels' rounding is specified unfused"
#endif

namespace Tolvane::SimdMath::Detail {

constinit const Table kAvx2Table = Kernels::makeTable<xsimd::avx2>();

} // namespace Tolvane::SimdMath::Detail
