// The baseline table: two lanes, SSE2 on every x86-64 processor and NEON on every aarch64 one.

#include "dsp/simd_math_kernels.h"

namespace Tolvane::SimdMath::Detail {

constinit const Table kBaselineTable = Kernels::makeTable<Simd::Baseline>();

} // namespace Tolvane::SimdMath::Detail
