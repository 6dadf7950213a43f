#pragma once

#include <cstddef>
#include <cstdint>

#include "params/param_ids.h"

namespace Tolvane {

// How a row maps between normalized and plain values, how many steps the host sees and how
// the value is shown.
enum class ParamKind : int32_t {
    kLinear = 0,
    kLogarithmic = 1,
    kInteger = 2,
    kList = 3,
    kPercent = 4,
    kBipolarPercent = 5,
};

inline constexpr int32_t kOutputParamId = ParamId::kOutput;
// The catalogue addressed by id holds a row for every id from 0 to 291 (the reserved ids hold
// empty rows) and the Output row directly after them.
inline constexpr int32_t kOutputSpecIndex = 292;
inline constexpr int32_t kNumParamSpecs = 293;

// One row of the parameter catalogue.
struct FxParamSpec {
    int32_t id = -1;
    const char* title = "";
    const char* shortTitle = "";
    const char* units = "";
    ParamKind kind = ParamKind::kLinear;
    double minValue = 0.0;
    double maxValue = 1.0;
    double defaultValue = 0.0;
    const char* const* valueNames = nullptr;
    int32_t valueCount = 0;

    // Clamps x to [0, 1] (NaN reads as 0), then maps to the plain range.
    double normalizedToPlain(double x) const noexcept;
    // Clamps v to the plain range (NaN reads as the maximum), then maps to [0, 1].
    double plainToNormalized(double v) const noexcept;
    // Steps the host sees: the range for integer and list rows, 0 for continuous ones.
    int32_t stepCount() const noexcept;
    // Display text of a plain value, written with snprintf rules into `buffer`.
    void formatValue(double plain, char* buffer, size_t bufferSize) const noexcept;
};

// The list shared by every On switch.
inline constexpr const char* kOffOnNames[] = {"Off", "On"};

// A catalogue row as the effects and the catalogue write it; the array size gives valueCount.
template <size_t N>
constexpr FxParamSpec paramRow(int32_t id, const char* title, const char* shortTitle, const char* units, ParamKind kind,
                               double minValue, double maxValue, double defaultValue, const char* const (&names)[N])
{
    return {id, title, shortTitle, units, kind, minValue, maxValue, defaultValue, names, static_cast<int32_t>(N)};
}

constexpr FxParamSpec paramRow(int32_t id, const char* title, const char* shortTitle, const char* units, ParamKind kind,
                               double minValue, double maxValue, double defaultValue, std::nullptr_t)
{
    return {id, title, shortTitle, units, kind, minValue, maxValue, defaultValue, nullptr, 0};
}

} // namespace Tolvane
