// The text of parameter values, both ways: what the host shows and what the user types.
// Numbers are written and read in the classic "C" form, whatever locale the host runs
// under, so a German or French host reads and writes the same texts.

#include "params/display_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace Tolvane {

namespace {

// Writes `prefix`, the value with `precision` decimals, then `suffix`. to_chars rounds exactly
// as printf's "%.Nf" does, but never looks at the locale.
void writeFixed(char* buffer, size_t bufferSize, const char* prefix, double value, int precision,
                const char* suffix) noexcept
{
    // The longest fixed text of a double: a sign, 309 digits, the point and the decimals.
    char number[320];
    const auto [end, error] =
        std::to_chars(number, number + sizeof(number) - 1, value, std::chars_format::fixed, precision);
    *(error == std::errc() ? end : number) = '\0';
    std::snprintf(buffer, bufferSize, "%s%s%s", prefix, number, suffix);
}

// printf's "+" flag: a plus sign unless the number's own sign is a minus (so "-0" stays).
const char* plusSignOf(double value) noexcept
{
    return std::signbit(value) ? "" : "+";
}

// The fraction dropped, as a 32-bit integer; out-of-range values saturate, NaN reads as 0.
int32_t truncatedInt(double value) noexcept
{
    if (!(value > -2147483648.0))
        return value < 0.0 ? INT32_MIN : 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

// strtod in the classic locale, whatever locale the host process has set.
#if defined(_WIN32)
struct ClassicLocale {
    _locale_t locale = _create_locale(LC_NUMERIC, "C");
    ~ClassicLocale()
    {
        if (locale)
            _free_locale(locale);
    }
};
#else
struct ClassicLocale {
    locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    ~ClassicLocale()
    {
        if (locale)
            freelocale(locale);
    }
};
#endif

// False when the classic locale could not be had (out of memory): the text is refused.
bool parseNumber(const char* text, double& number, char*& end) noexcept
{
    static const ClassicLocale classic;
    if (!classic.locale)
        return false;
#if defined(_WIN32)
    number = _strtod_l(text, &end, classic.locale);
#else
    number = strtod_l(text, &end, classic.locale);
#endif
    return end != text;
}

bool startsNumber(char c) noexcept
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

} // namespace

void FxParamSpec::formatValue(double plain, char* buffer, size_t bufferSize) const noexcept
{
    if (!buffer || bufferSize == 0)
        return;
    switch (kind) {
    case ParamKind::kInteger:
        std::snprintf(buffer, bufferSize, minValue < 0.0 && plain > 0.0 ? "+%d" : "%d", truncatedInt(plain));
        return;
    case ParamKind::kList: {
        int32_t i = truncatedInt(plain - minValue);
        if (i >= valueCount)
            i = valueCount - 1;
        if (i < 0)
            i = 0;
        std::snprintf(buffer, bufferSize, "%s", valueNames && valueCount > 0 ? valueNames[i] : "");
        return;
    }
    case ParamKind::kPercent: writeFixed(buffer, bufferSize, "", plain * 100.0, 0, "%"); return;
    case ParamKind::kBipolarPercent:
        writeFixed(buffer, bufferSize, plusSignOf(plain * 100.0), plain * 100.0, 0, "%");
        return;
    default: break;
    }

    const auto unitsAre = [this](const char* u) { return std::strcmp(units, u) == 0; };
    if (unitsAre("Hz")) {
        if (plain >= 1000.0)
            writeFixed(buffer, bufferSize, "", plain * 0.001, 2, " kHz");
        else if (plain >= 10.0)
            writeFixed(buffer, bufferSize, "", plain, 0, " Hz");
        else
            writeFixed(buffer, bufferSize, "", plain, 2, " Hz");
    } else if (unitsAre("s")) {
        if (plain >= 1.0)
            writeFixed(buffer, bufferSize, "", plain, 2, " s");
        else
            writeFixed(buffer, bufferSize, "", plain * 1000.0, 0, " ms");
    } else if (unitsAre("dB")) {
        writeFixed(buffer, bufferSize, "", plain, 1, " dB");
    } else if (unitsAre(":1")) {
        writeFixed(buffer, bufferSize, "", plain, 1, ":1");
    } else if (unitsAre("Q")) {
        writeFixed(buffer, bufferSize, "Q ", plain, 2, "");
    } else if (unitsAre("x")) {
        writeFixed(buffer, bufferSize, "", plain, 1, "x");
    } else if (unitsAre("ct")) {
        writeFixed(buffer, bufferSize, plusSignOf(plain), plain, 0, " ct");
    } else {
        writeFixed(buffer, bufferSize, "", plain, 2, "");
    }
}

bool parseValueText(const FxParamSpec& spec, const char* text, double& normalized) noexcept
{
    if (!text)
        return false;
    if (spec.kind == ParamKind::kList) {
        for (int32_t i = 0; i < spec.valueCount; ++i) {
            if (std::strcmp(text, spec.valueNames[i]) == 0) {
                normalized = spec.plainToNormalized(i + spec.minValue);
                return true;
            }
        }
        return false;
    }

    const char* start = text;
    while (*start && !startsNumber(*start))
        ++start;
    double number = 0.0;
    char* end = nullptr;
    if (!parseNumber(start, number, end))
        return false;
    if (std::strstr(end, "kHz"))
        number *= 1000.0;
    else if (std::strstr(end, "ms"))
        number *= 0.001;
    if (spec.kind == ParamKind::kPercent || spec.kind == ParamKind::kBipolarPercent)
        number *= 0.01;
    normalized = spec.plainToNormalized(number);
    return true;
}

} // namespace Tolvane
