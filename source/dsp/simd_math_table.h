#pragma once

// The dispatch table behind simd_math.h: one entry per function, one table per instruction set,
// each defined in the file compiled for that instruction set.

#include <cstdint>

#include "dsp/comb_bank.h"
#include "dsp/swept_reads.h"

namespace Tolvane::SimdMath::Detail {

using ArrayFunction = void (*)(const double*, double*, int32_t) noexcept;
using SweptReadsFunction = void (*)(double*, const SweptReads::Geometry&, const SweptReads::LfoStart*, int32_t*,
                                    int32_t*, float*) noexcept;
using CombBankFunction = int32_t (*)(CombBank::Run&, float*, float*, int32_t) noexcept;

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
    CombBankFunction combBankGroups;
};

extern const Table kSse2Table;
extern const Table kAvx2Table;

} // namespace Tolvane::SimdMath::Detail
