/*
 * Maps a catalogue row to its LV2 port unit, value and symbol, keeping no state between calls.
 * Both value conversions take their factor from the same table lookup, so one undoes the other
 * apart from float rounding and clamping.
 */
#include "port_layout.h"

#include <cstring>

#include <lv2/units/units.h>

namespace Tolvane::Lv2 {

namespace {

// clang-format off
constexpr PortUnit kPortUnits[] = {
    {"dB", 1.0, LV2_UNITS__db, nullptr, nullptr, nullptr},
    {"Hz", 1.0, LV2_UNITS__hz, nullptr, nullptr, nullptr},
    {"s", 1000.0, LV2_UNITS__ms, nullptr, nullptr, nullptr},
    {"%", 100.0, LV2_UNITS__pc, nullptr, nullptr, nullptr},
    {"ct", 1.0, LV2_UNITS__cent, nullptr, nullptr, nullptr},
    {"x", 1.0, nullptr, "times", "x", "%.1fx"},
    {":1", 1.0, nullptr, "ratio", ":1", "%.1f:1"},
    {"Q", 1.0, nullptr, "quality factor", "Q", "Q %.2f"},
    {"", 1.0, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

} // namespace

const PortUnit* portUnitOf(const FxParamSpec& param) noexcept
{
    // Units match by exact, case-sensitive text; the result points into the static table, so
    // callers never free it.
    for (const PortUnit& unit : kPortUnits)
        if (std::strcmp(unit.catalogueUnits, param.units) == 0)
            return &unit;
    return nullptr;
}

double portValueOf(const FxParamSpec& param, double plain) noexcept
{
    const PortUnit* unit = portUnitOf(param);
    // Unknown units pass through unscaled; a "%" row at 0.25 gives 25.
    return unit ? plain * unit->scale : plain;
}

double normalizedFromPort(const FxParamSpec& param, float portValue) noexcept
{
    const PortUnit* unit = portUnitOf(param);
    const double value = static_cast<double>(portValue);
    // Scaling is undone first because the row's range is in plain units: 250 on an "s" row becomes
    // 0.25.
    return param.plainToNormalized(unit ? value / unit->scale : value);
}

std::string portSymbolOf(const char* title)
{
    std::string symbol;
    bool gap = false;
    for (const char* c = title; *c != '\0'; ++c) {
        const char ch = *c;
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        const bool digit = ch >= '0' && ch <= '9';
        if (!letter && !digit) {
            gap = true;
            continue;
        }
        // Waiting for the next letter or digit drops trailing gaps: "Mix (%)" gives mix.
        if (gap && !symbol.empty())
            symbol += '_';
        gap = false;
        symbol += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    // An lv2:symbol may not start with a digit.
    if (!symbol.empty() && symbol[0] >= '0' && symbol[0] <= '9')
        symbol.insert(0, "p_");
    return symbol;
}

} // namespace Tolvane::Lv2
