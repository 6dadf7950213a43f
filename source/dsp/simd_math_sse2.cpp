// The baseline table: two lanes, for every x86-64 processor.

#include "dsp/simd_math_kernels.h"

namespace Tolvane::SimdMath::Detail {

constinit const Table kSse2Table = Kernels::makeTable<xsimd::sse2>();

} // namespace Tolvane::SimdMath::Detail
