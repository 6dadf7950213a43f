/*
 * Converts parameter values between the host's 0 to 1 range and plain units, and lists the exposed
 * ids in order. The two conversions undo each other within a row's range, except that integer and
 * list rows round to whole values on the way to plain. Both settle bad input before mapping, NaN
 * going to opposite ends.
 */
#include "params/catalogue.h"

#include <cmath>
#include <utility>

namespace Tolvane {

double FxParamSpec::normalizedToPlain(double x) const noexcept
{
    if (!(x >= 0.0)) // below 0 or not a number
        x = 0.0;
    else if (x > 1.0)
        x = 1.0;
    switch (kind) {
    case ParamKind::kLogarithmic: return std::pow(maxValue / minValue, x) * minValue;
    case ParamKind::kInteger:
    case ParamKind::kList: return std::round((maxValue - minValue) * x + minValue); // halves away from zero
    default: return (maxValue - minValue) * x + minValue;
    }
}

double FxParamSpec::plainToNormalized(double v) const noexcept
{
    if (minValue == maxValue)
        return 0.0;
    // std::max(minValue, NaN) would return minValue, so NaN needs its own line to read as the
    // maximum.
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
    if (kind == ParamKind::kInteger || kind == ParamKind::kList)
        return static_cast<int32_t>(maxValue - minValue);
    return 0;
}

const std::vector<int32_t>& exposedParamIds()
{
    // Single ids and inclusive ranges, in registration order.
    static const std::vector<int32_t> ids = [] {
        // The order must match kExposedRows, from which exposedParamIndex takes its positions; the
        // ranges add up to kNumExposedParams, 82.
        constexpr std::pair<int32_t, int32_t> kRanges[] = {
            {2000, 2000}, {57, 68},   {106, 110}, {111, 114}, {115, 122}, {123, 127}, {128, 134}, {135, 140},
            {141, 146},   {147, 152}, {46, 46},   {153, 155}, {47, 49},   {50, 51},   {156, 168},
        };
        std::vector<int32_t> list;
        list.reserve(kNumExposedParams);
        for (const auto& [first, last] : kRanges)
            for (int32_t id = first; id <= last; ++id)
                list.push_back(id);
        return list;
    }();
    return ids;
}

} // namespace Tolvane
