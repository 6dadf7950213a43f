// Display text of parameter values and the text a user types in, without the SDK.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/catalogue.h"
#include "params/display_text.h"
#include "params/fx_type.h"

namespace Tolvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Formats through a buffer prefilled with '#', so that a formatter which wrote nothing or left out
// the terminator shows up as junk in the result instead of passing as an empty text.
std::string textOf(const FxParamSpec& param, double plain)
{
    char buffer[kDisplayTextSize];
    std::memset(buffer, '#', sizeof(buffer));
    param.formatValue(plain, buffer, sizeof(buffer));
    return buffer;
}

// Builds a row outside the catalogue to reach one display rule at a time. The row keeps the units
// pointer itself, so callers pass string literals. The default range of 0 to 1 doesn't limit what
// the numeric rules print: the tests format values far outside it. Value names stay at their
// default, which the nameless list case relies on.
FxParamSpec rowWith(ParamKind kind, const char* units, double minValue = 0.0, double maxValue = 1.0)
{
    FxParamSpec param;
    param.id = 0;
    param.title = "Test";
    param.shortTitle = "Test";
    param.units = units;
    param.kind = kind;
    param.minValue = minValue;
    param.maxValue = maxValue;
    return param;
}

// Switches the process locale for one scope. Every test here otherwise runs in "C".
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name)
    {
        // A null name only queries the locale. The answer is copied into a string because the next
        // setlocale call may overwrite the storage it points to.
        saved = std::setlocale(LC_ALL, nullptr);
        // A null result means the locale isn't installed; the process then stays in its previous
        // locale and isActive() reports false.
        active = std::setlocale(LC_ALL, name) != nullptr;
    }
    // Restoring in the destructor covers the early exits too: a failed ASSERT returns from the
    // test, and a continue leaves the loop body.
    ~ScopedLocale() { std::setlocale(LC_ALL, saved.c_str()); }
    bool isActive() const { return active; }

  private:
    std::string saved;
    bool active = false;
};

// The display rules as printf writes them in the process's "C" locale: the reference for
// the rounding of the locale-free writer.
std::string printfText(const FxParamSpec& param, double plain)
{
    char b[kDisplayTextSize];
    const size_t n = sizeof(b);
    // The kind is tested before the units, and within a unit the higher threshold comes first.
    // Thresholds see the unrounded value, so 999.7 Hz misses the kHz branch and prints as "1000
    // Hz", and 0.9999 s prints as "1000 ms". List and integer rows have no branch of their own
    // here, so callers must leave them out.
    const auto unitsAre = [&](const char* u) { return std::strcmp(param.units, u) == 0; };
    if (param.kind == ParamKind::kPercent)
        std::snprintf(b, n, "%.0f%%", plain * 100.0);
    else if (param.kind == ParamKind::kBipolarPercent)
        std::snprintf(b, n, "%+.0f%%", plain * 100.0);
    else if (unitsAre("Hz") && plain >= 1000.0)
        std::snprintf(b, n, "%.2f kHz", plain * 0.001);
    else if (unitsAre("Hz") && plain >= 10.0)
        std::snprintf(b, n, "%.0f Hz", plain);
    else if (unitsAre("Hz"))
        std::snprintf(b, n, "%.2f Hz", plain);
    else if (unitsAre("s") && plain >= 1.0)
        std::snprintf(b, n, "%.2f s", plain);
    else if (unitsAre("s"))
        std::snprintf(b, n, "%.0f ms", plain * 1000.0);
    else if (unitsAre("dB"))
        std::snprintf(b, n, "%.1f dB", plain);
    else if (unitsAre(":1"))
        std::snprintf(b, n, "%.1f:1", plain);
    else if (unitsAre("Q"))
        std::snprintf(b, n, "Q %.2f", plain);
    else if (unitsAre("x"))
        std::snprintf(b, n, "%.1fx", plain);
    else if (unitsAre("ct"))
        std::snprintf(b, n, "%+.0f ct", plain);
    else
        std::snprintf(b, n, "%.2f", plain);
    // snprintf has cut the text to the buffer and terminated it, which matters for 1e300 with its
    // 301 digits.
    return b;
}

// One row per display rule that prints a number, so every printf format is exercised.
std::vector<FxParamSpec> numericRules()
{
    // The last two rows both reach the fallback of two decimals without a unit: one has no units
    // at all, the other has "hz", which differs from "Hz" in case.
    return {rowWith(ParamKind::kPercent, "%"),      rowWith(ParamKind::kBipolarPercent, "%"),
            rowWith(ParamKind::kLogarithmic, "Hz"), rowWith(ParamKind::kLinear, "s"),
            rowWith(ParamKind::kLinear, "dB"),      rowWith(ParamKind::kLogarithmic, ":1"),
            rowWith(ParamKind::kLogarithmic, "Q"),  rowWith(ParamKind::kLogarithmic, "x"),
            rowWith(ParamKind::kLinear, "ct"),      rowWith(ParamKind::kLinear, ""),
            rowWith(ParamKind::kLinear, "hz")};
}

// Values where "%.Nf" rounding is easy to get wrong: exact halves (to even), values just
// either side of a half or of a threshold, negative zero and tiny negatives, huge values.
std::vector<double> awkwardValues()
{
    // A percent row scales before it rounds, so 0.005 becomes exactly 0.5 and prints "0%", while
    // 0.015 becomes 1.5 and prints "2%". With two decimals, 0.125 is an exact half and prints
    // "0.12", but 9.995 is stored just below its half and prints "9.99".
    std::vector<double> values = {
        0.0,   -0.0,   0.5,    1.5,      2.5,    -0.5,     0.125,  0.375, 0.005, 0.015, 0.025, 0.0049999,
        1e-18, -1e-18, -0.004, -0.0051,  9.995,  9.994999, 9.9951, 9.999, 10.0,  999.5, 998.5, 999.4999,
        999.7, 1000.0, 1234.5, 9999.995, 0.9995, 0.99949,  0.9999, 1.0,   1.005, 1.015, 4.0,   -6.0,
        -6.05, -6.15,  12.25,  0.0001,   1e300,  -1e300,   1e-300, kInf,  -kInf, kNaN,  -kNaN, 123456789.125};
    // Repeated addition lets rounding error build up, so these roughly 4000 values land on varying
    // sides of the decimal halves they pass.
    for (double v = 0.0; v < 2.0; v += 0.0005)
        values.push_back(v);
    return values;
}

TEST(DisplayText, NumbersRoundExactlyAsPrintf)
{
    // The reference text comes from printf, which follows the process locale. With another decimal
    // point the comparisons below would fail for the wrong reason.
    ASSERT_STREQ(std::localeconv()->decimal_point, ".");
    // A fixed seed repeats the same engine sequence on each run, so a failing value can be
    // reproduced.
    std::mt19937_64 random(77);
    std::uniform_real_distribution<double> exponent(-8.0, 8.0);
    std::vector<double> values = awkwardValues();
    for (int i = 0; i < 4000; ++i) {
        // Drawing the exponent uniformly spreads the magnitudes evenly over the decades from 1e-8
        // to 1e8; drawing the value itself would leave small numbers almost untested. Odd rounds
        // keep it positive, even rounds negate it.
        const double magnitude = std::pow(10.0, exponent(random));
        values.push_back(i % 2 ? magnitude : -magnitude);
        // Random bit patterns add what arithmetic rarely yields: subnormals, huge exponents and
        // NaNs. memcpy turns the bits into a double without breaking the aliasing rules.
        uint64_t bits = random();
        double raw;
        std::memcpy(&raw, &bits, sizeof(raw));
        values.push_back(raw);
    }
    for (const FxParamSpec& param : numericRules()) {
        SCOPED_TRACE(std::string("units \"") + param.units + "\", kind " + std::to_string(int(param.kind)));
        for (double plain : values) {
            if (!std::isnan(plain)) {
                ASSERT_EQ(textOf(param, plain), printfText(param, plain)) << "plain " << plain;
            }
        }
    }
    // C libraries differ on the sign of a negative NaN; the display writes glibc's form on
    // every platform. (No host value reaches it: normalized values are clamped first.)
    EXPECT_EQ(textOf(rowWith(ParamKind::kPercent, "%"), kNaN), "nan%");
    EXPECT_EQ(textOf(rowWith(ParamKind::kPercent, "%"), -kNaN), "-nan%");
    EXPECT_EQ(textOf(rowWith(ParamKind::kBipolarPercent, "%"), kNaN), "+nan%");
    EXPECT_EQ(textOf(rowWith(ParamKind::kBipolarPercent, "%"), -kNaN), "-nan%");
    // NaN fails both Hz threshold comparisons, so it ends up in the lowest Hz rule and keeps the
    // plain unit.
    EXPECT_EQ(textOf(rowWith(ParamKind::kLogarithmic, "Hz"), kNaN), "nan Hz");
    EXPECT_EQ(textOf(rowWith(ParamKind::kLinear, "dB"), -kNaN), "-nan dB");
}

TEST(DisplayText, CatalogueRowsRoundExactlyAsPrintf)
{
    ASSERT_STREQ(std::localeconv()->decimal_point, ".");
    for (int32_t id : exposedParamIds()) {
        const FxParamSpec& param = paramSpecFor(id);
        // printfText has no rule for value names or whole-number rows; their texts are pinned as
        // literals in the tests below.
        if (param.kind == ParamKind::kList || param.kind == ParamKind::kInteger)
            continue;
        SCOPED_TRACE(param.title);
        // The grid includes both ends, 0 and 2000 / 2000, so each row's minimum and maximum are
        // formatted as well.
        for (int k = 0; k <= 2000; ++k) {
            const double plain = param.normalizedToPlain(k / 2000.0);
            ASSERT_EQ(textOf(param, plain), printfText(param, plain)) << "normalized " << k / 2000.0;
        }
        // Just below the normalized midpoint, where a bipolar row shows a negative zero.
        const double plain = param.normalizedToPlain(std::nextafter(0.5, 0.0));
        EXPECT_EQ(textOf(param, plain), printfText(param, plain));
    }
}

// A row, a plain value and the exact text expected for it. Tests that supply their own row leave
// the id unused.
struct FormatCase {
    int32_t id;
    double plain;
    const char* text;
};

TEST(DisplayText, CatalogueTexts)
{
    // Integer and list rows drop the fraction instead of rounding: 8.9 bits shows "8", and 13.9
    // shows entry 13, "Reverb". A list index is also held within the table, so 99 and 1e300 show
    // the last name, while -3 and NaN show the first. Numeric rows keep the sign of a value that
    // rounds to zero: -0.04 dB prints "-0.0 dB".
    const FormatCase cases[] = {
        {ParamId::kOutput, -6.0, "-6.0 dB"},
        {ParamId::kOutput, 12.0, "12.0 dB"},
        {ParamId::kOutput, -24.0, "-24.0 dB"},
        {ParamId::kOutput, -0.04, "-0.0 dB"},
        // "Hz" thresholds compare the plain value before rounding.
        {ParamId::kEqMidFreq, 999.7, "1000 Hz"},
        {ParamId::kEqMidFreq, 999.5, "1000 Hz"},
        {ParamId::kEqMidFreq, 998.5, "998 Hz"},
        {ParamId::kEqMidFreq, 1000.0, "1.00 kHz"},
        {ParamId::kEqMidFreq, 8000.0, "8.00 kHz"},
        {ParamId::kDistortionTone, 20000.0, "20.00 kHz"},
        {ParamId::kPhaserRate, 9.999, "10.00 Hz"},
        {ParamId::kPhaserRate, 9.995, "9.99 Hz"}, // 9.995 is stored just below the half
        {ParamId::kPhaserRate, 10.0, "10 Hz"},
        {ParamId::kPhaserRate, 0.02, "0.02 Hz"},
        {ParamId::kPhaserRate, 0.125, "0.12 Hz"}, // an exact half goes to the even digit
        {ParamId::kCompressorAttack, 0.0001, "0 ms"},
        {ParamId::kCompressorAttack, 0.005, "5 ms"},
        {ParamId::kCompressorRelease, 0.9999, "1000 ms"},
        {ParamId::kCompressorRelease, 1.0, "1.00 s"},
        {ParamId::kDelayTime, 0.375, "375 ms"},
        {ParamId::kDelayTime, 1.5, "1.50 s"},
        {ParamId::kCompressorRatio, 4.0, "4.0:1"},
        {ParamId::kEqMidWidth, 1.0, "Q 1.00"},
        {ParamId::kEqMidWidth, 0.3, "Q 0.30"},
        {ParamId::kHeatLowDrive, 4.0, "4.0x"},
        {ParamId::kBitcrusherDownsample, 40.0, "40.0x"},
        {ParamId::kBitcrusherBits, 8.0, "8"},
        {ParamId::kBitcrusherBits, 8.9, "8"},
        {ParamId::kHeatMix, 0.5, "50%"},
        {ParamId::kHeatMix, 0.005, "0%"},
        {ParamId::kHeatMix, 0.015, "2%"},
        {ParamId::kHeatLowLevel, 1.5, "150%"},
        {ParamId::kDelayFeedback, 0.95, "95%"},
        {ParamId::kPhaserFeedback, 0.4, "+40%"},
        {ParamId::kPhaserFeedback, 0.0, "+0%"},
        {ParamId::kPhaserFeedback, -0.5, "-50%"},
        {ParamId::kPhaserFeedback, -0.0, "-0%"},
        {ParamId::kPhaserFeedback, -1e-18, "-0%"},
        {ParamId::kPhaserFeedback, -0.9, "-90%"},
        {ParamId::kFlangerFeedback, 0.95, "+95%"},
        {ParamId::kHeatLowCurve, 2.0, "Hard clip"},
        {ParamId::kDistortionType, 5.0, "Crunch"},
        {ParamId::kFxFilterType, 3.0, "Notch"},
        {ParamId::kPhaserStages, 3.0, "12 stages"},
        {ParamId::kEqOn, 1.0, "On"},
        {ParamId::kFxChain1, 7.0, "OTT"},
        {ParamId::kFxChain1, 0.0, "Empty"},
        {ParamId::kFxChain1, 13.9, "Reverb"},
        {ParamId::kFxChain1, 99.0, "Reverb"},
        {ParamId::kFxChain1, -3.0, "Empty"},
        {ParamId::kFxChain1, kNaN, "Empty"},
        {ParamId::kFxChain1, 1e300, "Reverb"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string(paramSpecFor(c.id).title) + " " + std::to_string(c.plain));
        EXPECT_EQ(textOf(paramSpecFor(c.id), c.plain), c.text);
    }
}

TEST(DisplayText, NormalizedValuesAsTheHostShowsThem)
{
    // Takes the route of a host value: normalized to plain, then plain to text. Clamping happens
    // in the first step, which is why NaN shows the minimum, "-24.0 dB", here, while formatValue
    // given NaN directly prints "nan".
    const auto shown = [](int32_t id, double normalized) {
        const FxParamSpec& param = paramSpecFor(id);
        return textOf(param, param.normalizedToPlain(normalized));
    };
    EXPECT_EQ(shown(ParamId::kOutput, 0.5), "-6.0 dB");
    EXPECT_EQ(shown(ParamId::kOutput, 1.0), "12.0 dB");
    EXPECT_EQ(shown(ParamId::kPhaserFeedback, 0.5), "+0%");
    // The row runs from -0.9 to 0.9, so the largest double below 0.5 maps to a tiny negative
    // number. It rounds to zero but keeps its minus sign.
    EXPECT_EQ(shown(ParamId::kPhaserFeedback, std::nextafter(0.5, 0.0)), "-0%");
    EXPECT_EQ(shown(ParamId::kFxChain1, 0.5), "OTT");
    EXPECT_EQ(shown(ParamId::kFxChain1, 0.0), "Empty");
    EXPECT_EQ(shown(ParamId::kCompressorAttack, 0.0), "0 ms");
    EXPECT_EQ(shown(ParamId::kBitcrusherBits, 0.5), "9");
    EXPECT_EQ(shown(ParamId::kHeatSplitLowMid, 0.5), "253 Hz"); // 80 * sqrt(10)
    EXPECT_EQ(shown(ParamId::kOutput, kNaN), "-24.0 dB");
    EXPECT_EQ(shown(ParamId::kOutput, 7.0), "12.0 dB");
}

TEST(DisplayText, RulesOfKindsNoExposedRowUses)
{
    // A negative minimum is what makes an integer row show plus signs: 5 prints "+5" on -12 to 12,
    // but "5" on 0 to 10.
    const FxParamSpec bipolarInteger = rowWith(ParamKind::kInteger, "", -12.0, 12.0);
    const FxParamSpec integer = rowWith(ParamKind::kInteger, "", 0.0, 10.0);
    // The sign follows the value before its fraction is dropped, so 0.7 prints "+0" and exact zero
    // prints "0". The row's range isn't applied: 1e12 stops at the largest 32-bit integer, not at
    // 12. Converting it without that limit would be undefined behaviour, as it would be for NaN,
    // which becomes 0.
    const FormatCase cases[] = {
        {0, 5.0, "+5"}, {0, 0.7, "+0"}, {0, 0.0, "0"}, {0, -5.9, "-5"}, {0, 1e12, "+2147483647"}, {0, kNaN, "0"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(textOf(bipolarInteger, c.plain), c.text) << c.plain;
    EXPECT_EQ(textOf(integer, 5.0), "5");
    EXPECT_EQ(textOf(integer, -1e12), "-2147483648");

    const FxParamSpec cents = rowWith(ParamKind::kLinear, "ct", -100.0, 100.0);
    // Cents round to a whole number where integer rows truncate, and the sign is printed even for
    // zero: 0.0 gives "+0 ct", and -0.2 gives "-0 ct".
    EXPECT_EQ(textOf(cents, 12.4), "+12 ct");
    EXPECT_EQ(textOf(cents, -0.2), "-0 ct");
    EXPECT_EQ(textOf(cents, 0.0), "+0 ct");
    // Units are compared exactly: anything else prints two decimals and no unit.
    EXPECT_EQ(textOf(rowWith(ParamKind::kLinear, ""), 0.125), "0.12");
    EXPECT_EQ(textOf(rowWith(ParamKind::kLinear, "hz"), 1500.0), "1500.00");
    EXPECT_EQ(textOf(rowWith(ParamKind::kLinear, "Hz "), 1500.0), "1500.00");
    EXPECT_EQ(textOf(rowWith(ParamKind::kLinear, "Hz"), 1500.0), "1.50 kHz");
    // A list row without names shows nothing rather than reading a missing table.
    EXPECT_EQ(textOf(rowWith(ParamKind::kList, "", 0.0, 3.0), 2.0), "");
}

TEST(DisplayText, TextIsCutToTheBuffer)
{
    const FxParamSpec& output = paramSpecFor(ParamId::kOutput);
    char small[4];
    output.formatValue(-6.0, small, sizeof(small));
    // Four bytes hold three characters and the terminator, so "-6.0 dB" ends after the point.
    EXPECT_STREQ(small, "-6.");
    char one[1] = {'#'};
    // A size of 1 has room for the terminator alone, and it must still be written.
    output.formatValue(-6.0, one, sizeof(one));
    EXPECT_EQ(one[0], '\0');
    char untouched[2] = {'#', '#'};
    // With size 0 not even the terminator may be written. A null buffer is ignored whatever size
    // comes with it.
    output.formatValue(-6.0, untouched, 0);
    output.formatValue(-6.0, nullptr, 64);
    EXPECT_EQ(untouched[0], '#');
    // A 300-digit number is cut at 63 characters, as snprintf cuts it.
    const FxParamSpec plain = rowWith(ParamKind::kLinear, "");
    // The number goes through the full display buffer, so the 63 characters are kDisplayTextSize
    // less the terminator.
    const std::string huge = textOf(plain, 1e300);
    EXPECT_EQ(huge.size(), 63u);
    EXPECT_EQ(huge, printfText(plain, 1e300));
    char wide[kDisplayTextSize];
    // The size argument sets the limit, not the real array: the buffer is larger, yet value names
    // are cut at three characters just as numbers are.
    paramSpecFor(ParamId::kFxChain1).formatValue(10.0, wide, 4);
    EXPECT_STREQ(wide, "Cho");
}

// A typed text and what it should mean. When understood is false, plain is just a filler and isn't
// compared.
struct ParseCase {
    int32_t id;
    const char* text;
    bool understood;
    double plain; // the plain value the normalized result stands for, when understood
};

TEST(DisplayText, TypedTexts)
{
    // Text before the first digit, sign or point is skipped, then one number is read: "gain: -3
    // dB" gives -3 and "e5" gives 5. There is no second try, so "--5" fails at its first sign. A
    // unit after the number scales it, and the result is clamped to the row: "250 ms" is 0.25 s,
    // but a bare "250" means 250 s and ends at 1.5. "+nan" starts at its sign and is read as NaN,
    // which plainToNormalized turns into 1.0.
    const ParseCase cases[] = {
        // Units in the text scale the number, whatever the row's own units.
        {ParamId::kDelayTime, "250 ms", true, 0.25},
        {ParamId::kDelayTime, "0.25", true, 0.25},
        {ParamId::kDelayTime, "0.25 s", true, 0.25},
        {ParamId::kDelayTime, "250", true, 1.5},
        {ParamId::kDelayTime, "250 msec", true, 0.25},
        {ParamId::kEqMidFreq, "1.5 kHz", true, 1500.0},
        {ParamId::kEqMidFreq, "1.50 kHz", true, 1500.0},
        {ParamId::kPhaserRate, "1.5k", true, 1.5},
        {ParamId::kEqMidFreq, "1.5k", true, 150.0},
        {ParamId::kEqMidFreq, "2 kHz ms", true, 2000.0},
        {ParamId::kEqMidFreq, "2 ms kHz", true, 2000.0}, // "kHz" is looked for first, anywhere after the number
        {ParamId::kEqMidFreq, "kHz 2000", true, 2000.0}, // only the text after the number counts
        {ParamId::kEqMidFreq, "2 KHZ", true, 150.0},     // case-sensitive
        {ParamId::kOutput, "-6.0 dB", true, -6.0},
        {ParamId::kOutput, "20", true, 12.0},
        {ParamId::kOutput, "-1e5", true, -24.0},
        {ParamId::kCompressorRatio, "4.0:1", true, 4.0},
        {ParamId::kEqMidWidth, "Q 1.00", true, 1.0},
        {ParamId::kEqMidWidth, "Q 2", true, 2.0},
        {ParamId::kHeatLowDrive, "4.0x", true, 4.0},
        {ParamId::kBitcrusherBits, "9", true, 9.0},
        {ParamId::kBitcrusherBits, "8.7", true, 8.7},
        // Percent rows take percent, with or without the sign.
        {ParamId::kHeatMix, "50", true, 0.5},
        {ParamId::kHeatMix, "50%", true, 0.5},
        {ParamId::kHeatMix, "0.5", true, 0.005},
        {ParamId::kHeatLowLevel, "150%", true, 1.5},
        {ParamId::kHeatLowLevel, "400%", true, 1.5},
        {ParamId::kPhaserFeedback, "-50%", true, -0.5},
        {ParamId::kPhaserFeedback, "+40%", true, 0.4},
        {ParamId::kPhaserFeedback, "-0%", true, 0.0},
        // The number syntax is strtod's in the classic locale.
        {ParamId::kOutput, "0x1p2", true, 4.0},
        {ParamId::kOutput, "1e1", true, 10.0},
        {ParamId::kOutput, ".5", true, 0.5},
        {ParamId::kOutput, "1,5", true, 1.0},
        {ParamId::kOutput, "  3", true, 3.0},
        {ParamId::kOutput, "gain: -3 dB", true, -3.0},
        {ParamId::kOutput, "3abc", true, 3.0},
        {ParamId::kOutput, "e5", true, 5.0},
        {ParamId::kOutput, "-inf", true, -24.0},
        {ParamId::kOutput, "+inf", true, 12.0},
        {ParamId::kOutput, "+nan", true, 12.0}, // not a number reads as the maximum
        {ParamId::kOutput, "-nan", true, 12.0},
        {ParamId::kOutput, "1e99999", true, 12.0},
        {ParamId::kOutput, "-1e99999", true, -24.0},
        {ParamId::kOutput, "1e-99999", true, 0.0},
        // Nothing the reader can take.
        {ParamId::kOutput, "", false, 0.0},
        {ParamId::kOutput, "dB", false, 0.0},
        {ParamId::kOutput, "nan", false, 0.0}, // letters are skipped, up to the end
        {ParamId::kOutput, "inf", false, 0.0},
        {ParamId::kOutput, "+", false, 0.0},
        {ParamId::kOutput, "-", false, 0.0},
        {ParamId::kOutput, ".", false, 0.0},
        {ParamId::kOutput, "--5", false, 0.0},
        {ParamId::kOutput, "+-5", false, 0.0},
        {ParamId::kHeatMix, "%", false, 0.0},
        // List rows take their value names only, exactly.
        {ParamId::kEqOn, "On", true, 1.0},
        {ParamId::kEqOn, "Off", true, 0.0},
        {ParamId::kEqOn, "on", false, 0.0},
        {ParamId::kEqOn, "1", false, 0.0},
        {ParamId::kEqOn, " On", false, 0.0},
        {ParamId::kEqOn, "On ", false, 0.0},
        {ParamId::kEqOn, "", false, 0.0},
        {ParamId::kDistortionType, "Hard clip", true, 1.0},
        {ParamId::kDistortionType, "Hard Clip", false, 0.0},
        {ParamId::kFxChain1, "Reverb", true, static_cast<double>(FxType::kReverb)},
        {ParamId::kFxChain1, "Empty", true, 0.0},
        {ParamId::kHeatLowCurve, "Hard clip", true, 2.0},
        {ParamId::kPhaserStages, "12 stages", true, 3.0},
        {ParamId::kPhaserStages, "12", false, 0.0},
    };
    for (const ParseCase& c : cases) {
        const FxParamSpec& param = paramSpecFor(c.id);
        SCOPED_TRACE(std::string(param.title) + " \"" + c.text + "\"");
        // -7.0 lies outside 0 to 1, so a refused text that still wrote a result would be noticed.
        // Callers may rely on their value surviving a refusal.
        double normalized = -7.0;
        ASSERT_EQ(parseValueText(param, c.text, normalized), c.understood);
        // Sending the expected plain value through plainToNormalized keeps these cases about
        // reading text. The mapping itself is checked against literal numbers in the next test.
        if (c.understood)
            EXPECT_DOUBLE_EQ(normalized, param.plainToNormalized(c.plain));
        else
            EXPECT_EQ(normalized, -7.0);
    }
}

TEST(DisplayText, TypedTextsGiveTheExpectedNormalizedValues)
{
    double n = 0.0;
    // The range starts at 0.02 s and ends at 1.5 s, so 0.25 is 12.5 times the minimum on a scale
    // that spans a factor of 75.
    ASSERT_TRUE(parseValueText(paramSpecFor(ParamId::kDelayTime), "250 ms", n));
    EXPECT_DOUBLE_EQ(n, std::log(12.5) / std::log(75.0));
    ASSERT_TRUE(parseValueText(paramSpecFor(ParamId::kPhaserFeedback), "-50%", n));
    // (-0.5 + 0.9) / 1.8 = 2 / 9.
    EXPECT_DOUBLE_EQ(n, 2.0 / 9.0);
    ASSERT_TRUE(parseValueText(paramSpecFor(ParamId::kEqOn), "On", n));
    EXPECT_EQ(n, 1.0);
    ASSERT_TRUE(parseValueText(paramSpecFor(ParamId::kDistortionType), "Hard clip", n));
    // Entry 1 of a list with five steps sits at 1 / 5.
    EXPECT_DOUBLE_EQ(n, 0.2);
    ASSERT_TRUE(parseValueText(paramSpecFor(ParamId::kOutput), "-6.0 dB", n));
    EXPECT_DOUBLE_EQ(n, 0.5);
}

TEST(DisplayText, BadTextsStayInRange)
{
    // The long inputs overflow to infinity, underflow to zero or hold no number at all, and they
    // far exceed the display buffer, so reading must not depend on a fixed-size copy.
    std::string longNumber(5000, '9');
    std::string longZeros = "0." + std::string(5000, '0') + "1";
    std::string longLetters(5000, 'x');
    // These bytes are negative where char is signed, so they must be handled without being passed
    // raw to the character-class functions. They are skipped like letters, and the 5 between them
    // is still found.
    std::string highBytes = "\xb5\xff\x80 5 \xe2\x80\x93";
    const std::string texts[] = {longNumber,  longZeros, longLetters, highBytes,  "1e308",     "-1e308",
                                 "0x1p99999", "1e-400",  "4.9e-324",  "nan(123)", "+nan(abc)", "-0"};
    for (int32_t id : exposedParamIds()) {
        const FxParamSpec& param = paramSpecFor(id);
        for (const std::string& text : texts) {
            double n = 0.25;
            // Whether a text is accepted depends on the row, as list rows take names and not
            // numbers, so both outcomes are allowed. An accepted result must lie in 0 to 1, which
            // also rules out NaN because it fails both comparisons. A refused one must leave 0.25
            // in place.
            if (parseValueText(param, text.c_str(), n)) {
                EXPECT_GE(n, 0.0) << param.title << " " << text.substr(0, 20);
                EXPECT_LE(n, 1.0) << param.title << " " << text.substr(0, 20);
            } else {
                EXPECT_EQ(n, 0.25);
            }
        }
        double n = 0.25;
        // Null counts as text that can't be read, for list rows as well as numeric ones.
        EXPECT_FALSE(parseValueText(param, nullptr, n));
        EXPECT_EQ(n, 0.25);
    }
    double n = 0.0;
    ASSERT_TRUE(parseValueText(paramSpecFor(ParamId::kOutput), highBytes.c_str(), n));
    EXPECT_DOUBLE_EQ(n, paramSpecFor(ParamId::kOutput).plainToNormalized(5.0));
}

// length is the number of characters consumed from the start of the text, leading blanks included.
// Zero means no number was found.
struct NumberCase {
    const char* text;
    size_t length;
    double number;
};

TEST(DisplayText, NumbersAreReadWithTheClassicSyntax)
{
    // The longest valid prefix counts. In "1e+" the exponent has no digits, so just the "1" is
    // taken; "0x" without a hex digit reads as the "0" alone; "infinit" falls back to "inf". Hex
    // digits after the point are sixteenths: 0x1.8 is 1 + 8/16 = 1.5, and -0X.8P1 is -0.5 * 2 =
    // -1. Out-of-range values become infinity or zero but still consume their full text, while
    // 4.9e-324, the smallest subnormal, survives.
    const NumberCase cases[] = {
        {"1.5", 3, 1.5},
        {"  -2.5e1x", 8, -25.0},
        {"\t+7", 3, 7.0},
        {"5.", 2, 5.0},
        {".5", 2, 0.5},
        {"1e", 1, 1.0},
        {"1e+", 1, 1.0},
        {"1,5", 1, 1.0},
        {"00012", 5, 12.0},
        {"0x1p2", 5, 4.0},
        {"-0X.8P1", 7, -1.0},
        {"0x1.8", 5, 1.5},
        {"0x", 1, 0.0},
        {"0xg", 1, 0.0},
        {"0x-1", 1, 0.0},
        {"infinity", 8, kInf},
        {"-INF", 4, -kInf},
        {"infinit", 3, kInf},
        {"1e99999", 7, kInf},
        {"-0x1p99999", 10, -kInf},
        {"1.7976931348623159e308", 22, kInf},
        {"1e400", 5, kInf},
        {"0.00001e-99999", 14, 0.0},
        {"2e-324", 6, 0.0},
        {"4.9e-324", 8, 4.9e-324},
        {"0e99999", 7, 0.0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        double number = -123.0;
        EXPECT_EQ(readClassicNumber(c.text, number), c.length);
        EXPECT_EQ(number, c.number);
    }
    double number = -123.0;
    // A NaN may carry a parenthesised tail of letters and digits, which belongs to its length:
    // "-nan(x1)" is 8 characters. The minus sign must end up in the sign bit.
    ASSERT_EQ(readClassicNumber("-nan(x1)", number), 8u);
    EXPECT_TRUE(std::isnan(number) && std::signbit(number));
    ASSERT_EQ(readClassicNumber("nan", number), 3u);
    EXPECT_TRUE(std::isnan(number) && !std::signbit(number));
    // Negative zero compares equal to zero, so the table above couldn't tell them apart; signbit
    // can.
    ASSERT_EQ(readClassicNumber("-0", number), 2u);
    EXPECT_TRUE(number == 0.0 && std::signbit(number));
    // No letters are skipped at this level: "e5" yields nothing here, although parseValueText
    // reads 5 from it. After a sign a number must follow at once, so a second sign ends the
    // attempt.
    for (const char* nothing : {"", " ", "+", "-", ".", "+-5", "--5", "-+5", "e5", "x", "in", "na", "+.e1"}) {
        // Reset on each pass, so that a write made by one text can't be hidden by the next.
        number = -123.0;
        EXPECT_EQ(readClassicNumber(nothing, number), 0u) << nothing;
        EXPECT_EQ(number, -123.0) << nothing;
    }
    EXPECT_EQ(readClassicNumber(nullptr, number), 0u);
    // Digits beyond any double's reach.
    const std::string huge = std::string(5000, '9') + "x";
    // The value saturates, but the length must still cover all 5000 digits and stop at the "x";
    // otherwise a caller would look for units in the middle of the number.
    ASSERT_EQ(readClassicNumber(huge.c_str(), number), 5000u);
    EXPECT_EQ(number, kInf);
    const std::string tiny = "0." + std::string(5000, '0') + "1";
    ASSERT_EQ(readClassicNumber(tiny.c_str(), number), tiny.size());
    EXPECT_EQ(number, 0.0);
}

#if defined(__GLIBC__)
// glibc's strtod in the "C" locale is the standard the reader follows: compared over random
// texts made of every character a number can hold.
TEST(DisplayText, NumberReaderAgreesWithStrtod)
{
    // strtod follows the process locale as well, so the point must be confirmed before it can
    // serve as the reference.
    ASSERT_STREQ(std::localeconv()->decimal_point, ".");
    // Extra zeros and ones make digits more frequent, so more of the random texts begin as
    // numbers. The letters can form exponents, hex prefixes, "inf" and "nan".
    const char alphabet[] = "0123456789000111.+-eEpPxXaAbfFiInNtTyY() \t,";
    std::mt19937 random(2024);
    std::vector<std::string> texts;
    for (int i = 0; i < 200000; ++i) {
        // Lengths run from 0 to 13, so empty texts are compared too.
        std::string text(random() % 14, ' ');
        // Subtracting 1 leaves out the literal's terminator; drawing it would cut a text short at
        // c_str().
        for (char& c : text)
            c = alphabet[random() % (sizeof(alphabet) - 1)];
        texts.push_back(text);
    }
    for (int i = 0; i < 20000; ++i) {
        // Well-formed numbers near and beyond the ends of the double range.
        char text[64];
        // Exponents run from -700 to 699, well past the decimal limits of a double near 1e-324 and
        // 1e308, so overflow and underflow both occur.
        const int exponent = static_cast<int>(random() % 1400) - 700;
        // The longest text, such as "-99.4294967295e-700", has 19 characters and fits the buffer
        // easily.
        std::snprintf(text, sizeof(text), "%s%u.%ue%d", random() % 2 ? "-" : "", static_cast<unsigned>(random() % 100),
                      static_cast<unsigned>(random()), exponent);
        texts.push_back(text);
        // A hex exponent counts powers of two, so it is multiplied by 4 to reach past the binary
        // limits near -1074 and 1024.
        std::snprintf(text, sizeof(text), "0x%x.%xp%d", static_cast<unsigned>(random() % 4096),
                      static_cast<unsigned>(random()), exponent * 4);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        char* end = nullptr;
        const double expected = std::strtod(text.c_str(), &end);
        double number = -123.0;
        const size_t length = readClassicNumber(text.c_str(), number);
        // strtod sets end to the start of the text when it finds no number, so one comparison
        // covers both the length and the refusals.
        ASSERT_EQ(length, static_cast<size_t>(end - text.c_str())) << '"' << text << '"';
        // After a refusal strtod returns 0 while number still holds -123.0, so comparing the
        // values would fail.
        if (length == 0)
            continue;
        // NaN is unequal even to itself and needs its own branch. The sign bit is compared in both
        // branches because == can't see it on a zero.
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(number)) << text;
            ASSERT_EQ(std::signbit(number), std::signbit(expected)) << text;
        } else {
            ASSERT_EQ(number, expected) << text;
            ASSERT_EQ(std::signbit(number), std::signbit(expected)) << text;
        }
    }
}
#endif

// Every text of every exposed row on a grid of normalized values, and what those texts
// and a few typed ones read back as.
struct TextSnapshot {
    std::vector<std::string> shown;
    // A refused text is stored as -1.0, which can't be mistaken for a result in 0 to 1. Each row
    // adds 201 shown texts but 210 readings, so equal indexes in the two lists don't belong
    // together.
    std::vector<double> read;
};

// Runs formatter and reader under whichever locale is current, with the same rows and texts in the
// same order, so that two snapshots can be compared index by index.
TextSnapshot snapshotTexts()
{
    const char* typed[] = {"1.5 kHz", "250 ms", "-50%", "Q 2", "4.0:1", "0.5", "1e2", "-6.5 dB", "0x10"};
    TextSnapshot snapshot;
    for (int32_t id : exposedParamIds()) {
        const FxParamSpec& param = paramSpecFor(id);
        for (int k = 0; k <= 200; ++k) {
            const std::string text = textOf(param, param.normalizedToPlain(k / 200.0));
            double n = -1.0;
            // Reading back the text just written exercises both directions: a comma written under
            // a local locale would show in the text and also cut the number short when read.
            const bool understood = parseValueText(param, text.c_str(), n);
            snapshot.shown.push_back(text);
            snapshot.read.push_back(understood ? n : -1.0);
        }
        for (const char* text : typed) {
            double n = -1.0;
            // These typed texts go to list rows as well, where the -1.0 of a refusal is the
            // expected entry.
            snapshot.read.push_back(parseValueText(param, text, n) ? n : -1.0);
        }
    }
    return snapshot;
}

TEST(DisplayText, SameTextsUnderACommaLocale)
{
    // Taken before the locale is switched, so it holds the point-decimal reference.
    const TextSnapshot classic = snapshotTexts();
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE",  "fr_FR.UTF-8",
                                "fr_FR.utf8",  "fr_FR",      "German", "French"};
    for (const char* name : candidates) {
        // Constructed anew for each candidate and destroyed at the end of each pass, so the
        // original locale is back before the next name is tried.
        ScopedLocale locale(name);
        // Only a locale in which the C library really writes and reads a decimal comma.
        char probe[16];
        std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
        // A name that loads isn't enough, as its locale might still use a point. "1,5" read by
        // strtod gives 1.5 under a comma locale but 1 under a point locale, where reading stops at
        // the comma.
        if (!locale.isActive() || std::strcmp(probe, "1,5") != 0 || std::strtod("1,5", nullptr) != 1.5)
            continue;
        SCOPED_TRACE(name);

        const TextSnapshot local = snapshotTexts();
        // Sizes are asserted first so that the loop can't index past the end of the local list.
        ASSERT_EQ(local.shown.size(), classic.shown.size());
        for (size_t i = 0; i < classic.shown.size(); ++i)
            ASSERT_EQ(local.shown[i], classic.shown[i]) << i;
        ASSERT_EQ(local.read.size(), classic.read.size());
        for (size_t i = 0; i < classic.read.size(); ++i)
            ASSERT_EQ(local.read[i], classic.read[i]) << i;
        // One real comma locale is enough. Returning here also keeps a completed comparison from
        // reaching the skip below.
        return;
    }
    // Reached when no candidate passed the probe, so an untested machine reports a skip and not a
    // pass.
    GTEST_SKIP() << "no German or French locale is installed (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
}

} // namespace
} // namespace Tolvane
