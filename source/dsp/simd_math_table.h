#pragma once

// The dispatch table behind simd_math.h: one entry per function, one table per instruction set,
// each defined in the file compiled for that instruction set.

#include <cstdint>

#include "dsp/swept_reads.h"

namespace Tolvane::SimdMath::Detail {

using ArrayFunction = void (*)(const double*, double*, int32_t) noexcept;
using SweptReadsFunction = void (*)(double*, const SweptReads::Geometry&, const SweptReads::LfoStart*, int32_t*,
                                    int32_t*, float*) noexcept;

struct Table {
    ArrayFunction sin;
    ArrayFunction cos;
    ArrayFunction tan;
    ArrayFunction tanh;
    ArrayFunction exp;
    ArrayFunction log1p;
    ArrayFunction log10;
    ArrayFunction exp10;
    ArrayFunction exp2;
    SweptReadsFunction sweptReads;
};

extern const Table kSse2Table;
extern const Table kAvx2Table;

} // namespace Tolvane::SimdMath::Detail
