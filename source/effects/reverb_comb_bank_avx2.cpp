// The comb bank's eight combs side by side, compiled with AVX2 (and without FMA, which would
// fuse the steps' products and sums). Nothing here runs unless the SIMD layer chose AVX2: only
// the function's address leaves this file.

#include "effects/reverb_comb_bank_kernels.h"

#if !XSIMD_WITH_AVX2
#error "reverb_comb_bank_avx2.cpp must be compiled with -mavx2"
#endif
#if XSIMD_WITH_FMA3_AVX2
#error "reverb_comb_bank_avx2.cpp must be compiled without FMA: the comb bank's rounding is unfused"
#endif

namespace Tolvane::CombBank::Detail {

constinit const RunGroupsFunction kAvx2RunGroups = Kernels::runGroups<xsimd::avx2>;

} // namespace Tolvane::CombBank::Detail
