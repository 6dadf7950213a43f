#pragma once

// The dispatch table behind simd_math.h: one entry per function, one table per instruction set,
// each defined in the file compiled for that instruction set.

#include <cstdint>

namespace Tolvane::SimdMath::Detail {

using ArrayFunction = void (*)(const double*, double*, int32_t) noexcept;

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
};

extern const Table kBaselineTable;
// x86-64 only (simd_math_avx2.cpp).
extern const Table kAvx2Table;

} // namespace Tolvane::SimdMath::Detail
