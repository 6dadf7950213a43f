/*
 * Converts between normalized and plain values, clamping first in both directions; the two are
 * inverses up to the rounding of integer and list rows.
 */
#include "params/param_spec.h"

#include <algorithm>

#include <cmath>

namespace Tolvane {

double FxParamSpec::normalizedToPlain(double x) const noexcept
{
    if (!(x >= 0.0)) // below 0 or not a number
        x = 0.0;
    else if (x > 1.0)
        x = 1.0;
    switch (kind) {
    // Needs a positive minimum: 20 to 20000 at x = 1/3 gives 1000^(1/3) * 20 = 200.
    case ParamKind::kLogarithmic: return std::pow(maxValue / minValue, x) * minValue;
    case ParamKind::kInteger:
    case ParamKind::kList: return std::round((maxValue - minValue) * x + minValue); // halves away from zero
    default: return (maxValue - minValue) * x + minValue;
    }
}

double FxParamSpec::plainToNormalized(double v) const noexcept
{
    // A single-value range would otherwise divide by zero below.
    if (minValue == maxValue)
        return 0.0;
    if (std::isnan(v))
        v = maxValue;
    v = std::min(std::max(minValue, v), maxValue);
    if (kind == ParamKind::kLogarithmic) {
        const double r = 1.0 / minValue;
        return std::log(r * v) / std::log(r * maxValue);
    }
    return (v - minValue) / (maxValue - minValue);
}

int32_t FxParamSpec::stepCount() const noexcept
{
    // Counts intervals, not values: a range of 0 to 3 gives 3.
    if (kind == ParamKind::kInteger || kind == ParamKind::kList)
        return static_cast<int32_t>(maxValue - minValue);
    return 0;
}

} // namespace Tolvane
