// The text of parameter values, both ways: what the host shows and what the user types.
// Numbers are written and read in the classic "C" form, whatever locale the host runs
// under, so a German or French host reads and writes the same texts.

#include "params/display_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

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

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) noexcept
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What strtod gives for a number from_chars finds out of range: infinity when it is too large,
// zero when it is too small. Which of the two follows from the magnitude: the digits before
// the point (or the zeros after it) plus the exponent.
double outOfRangeValue(const char* first, const char* last, bool hex) noexcept
{
    constexpr long long kLimit = 1LL << 40;
    long long order = 0;
    bool seenNonZero = false;
    bool afterPoint = false;
    const char* p = first;
    for (; p < last; ++p) {
        if (*p == '.') {
            afterPoint = true;
            continue;
        }
        if (!(hex ? isHexDigit(*p) : isDigit(*p)))
            break;
        if (seenNonZero ? !afterPoint : *p != '0') {
            seenNonZero = true;
            order += afterPoint ? 0 : 1;
        } else if (!seenNonZero && afterPoint) {
            --order;
        }
        order = std::clamp(order, -kLimit, kLimit);
    }
    long long exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E' || *p == 'p' || *p == 'P')) {
        ++p;
        const bool negative = p < last && *p == '-';
        if (p < last && (*p == '+' || *p == '-'))
            ++p;
        for (; p < last && isDigit(*p); ++p)
            exponent = std::min(exponent * 10 + (*p - '0'), kLimit);
        if (negative)
            exponent = -exponent;
    }
    return order * (hex ? 4 : 1) + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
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

size_t readClassicNumber(const char* text, double& number) noexcept
{
    // from_chars reads strtod's forms in the classic locale by definition, but takes neither a
    // leading plus sign nor the "0x" of a hexadecimal number: those two are handled here.
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    if (*p == '+' || *p == '-') // from_chars would take a second minus
        return 0;
    const char* last = p + std::strlen(p);
    const bool hex =
        p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && (isHexDigit(p[2]) || (p[2] == '.' && isHexDigit(p[3])));
    const char* first = hex ? p + 2 : p;
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(first, last, value, hex ? std::chars_format::hex : std::chars_format::general);
    if (error == std::errc::invalid_argument)
        return 0;
    if (error == std::errc::result_out_of_range)
        value = outOfRangeValue(first, end, hex);
    number = negative ? -value : value;
    return static_cast<size_t>(end - text);
}

bool parseValueText(const FxParamSpec& param, const char* text, double& normalized) noexcept
{
    if (!text)
        return false;
    if (param.kind == ParamKind::kList) {
        for (int32_t i = 0; i < param.valueCount; ++i) {
            if (std::strcmp(text, param.valueNames[i]) == 0) {
                normalized = param.plainToNormalized(i + param.minValue);
                return true;
            }
        }
        return false;
    }

    const char* start = text;
    while (*start && !startsNumber(*start))
        ++start;
    double number = 0.0;
    const size_t length = readClassicNumber(start, number);
    if (length == 0)
        return false;
    const char* end = start + length;
    if (std::strstr(end, "kHz"))
        number *= 1000.0;
    else if (std::strstr(end, "ms"))
        number *= 0.001;
    if (param.kind == ParamKind::kPercent || param.kind == ParamKind::kBipolarPercent)
        number *= 0.01;
    normalized = param.plainToNormalized(number);
    return true;
}

} // namespace Tolvane
