#pragma once

#include <cstddef>

#include "params/param_spec.h"

namespace Tolvane {

// Size of the text buffers on both sides: at most 63 characters and the terminating zero.
inline constexpr size_t kDisplayTextSize = 64;

// Reads a number at the start of `text` with the syntax of strtod in the classic "C" locale
// (leading blanks, a sign, decimal or "0x" hexadecimal digits with an exponent, infinity and
// not-a-number), whatever the process locale. Returns how many characters make up the number,
// 0 (and `number` untouched) when there is none. Too large a number reads as infinity, too
// small a one as zero.
size_t readClassicNumber(const char* text, double& number) noexcept;

// Reads a text the user typed into a parameter of this row. List rows take their value
// names only; every other row takes a number (classic "C" syntax whatever the process
// locale) with an optional "kHz" or "ms" after it, percent rows in percent. True, with the
// normalized value (clamped into the row's range), when the text was understood; false,
// with `normalized` untouched, otherwise.
bool parseValueText(const FxParamSpec& param, const char* text, double& normalized) noexcept;

} // namespace Tolvane
