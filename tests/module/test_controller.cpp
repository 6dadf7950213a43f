// The edit controller as a host sees it through the loaded module: the published parameters,
// their texts, the processor's state, lifecycle; and the processor and controller together.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "engine/catalogue.h"
#include "module_fixture.h"
#include "params/fx_type.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/common/memorystream.h"

namespace Tolvane::Test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::u16string wide(const char* text)
{
    std::u16string result;
    for (; *text; ++text)
        result += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return result;
}

std::u16string fieldText(const String128 field)
{
    return std::u16string(reinterpret_cast<const char16_t*>(field));
}

std::string ascii(const std::u16string& text)
{
    std::string result;
    for (char16_t c : text)
        result += static_cast<char>(c);
    return result;
}

// The text the controller shows for a normalized value; the field is checked to be terminated.
std::string shown(IEditController& controller, ParamID id, double normalized)
{
    String128 text;
    std::fill(std::begin(text), std::end(text), char16_t(0xFFFF));
    EXPECT_EQ(controller.getParamStringByValue(id, normalized, text), kResultTrue) << id;
    EXPECT_EQ(text[127], 0);
    return ascii(fieldText(text));
}

// What the controller reads a typed text as; `normalized` is left alone when refused.
bool typed(IEditController& controller, ParamID id, const std::u16string& text, double& normalized)
{
    std::basic_string<TChar> hostText(text.begin(), text.end()); // TChar is wchar_t on Windows
    return controller.getParamValueByString(id, hostText.data(), normalized) == kResultTrue;
}

// A state stream: version, count, then (id, value) pairs, little-endian.
struct Stream {
    std::vector<uint8_t> bytes;

    Stream& int32(int32_t v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    Stream& pair(int32_t id, double value)
    {
        int32(id);
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + 8);
        return *this;
    }
    Stream& cut(size_t n)
    {
        bytes.resize(bytes.size() - n);
        return *this;
    }
};

tresult giveComponentState(IEditController& controller, std::vector<uint8_t> bytes)
{
    MemoryStream stream(bytes.data(), static_cast<TSize>(bytes.size()));
    return controller.setComponentState(&stream);
}

double defaultOf(int32_t id)
{
    const FxParamSpec& param = paramSpecFor(id);
    return param.plainToNormalized(param.defaultValue);
}

// Half a unit of the last digit a row's text shows, in plain units: how far a value may move
// on its way through its own text.
double textResolution(const FxParamSpec& param, double plain)
{
    const std::string units = param.units;
    switch (param.kind) {
    case ParamKind::kInteger:
    case ParamKind::kList: return 0.0;
    case ParamKind::kPercent:
    case ParamKind::kBipolarPercent: return 0.005;
    default: break;
    }
    if (units == "Hz")
        return plain >= 1000.0 ? 5.0 : plain >= 10.0 ? 0.5 : 0.005;
    if (units == "s")
        return plain >= 1.0 ? 0.005 : 0.0005;
    if (units == "Q")
        return 0.005;
    return 0.05; // "dB", ":1", "x"
}

struct InfoCase {
    int32 index;
    ParamID id;
    const char16_t* title;
    const char16_t* shortTitle;
    const char16_t* units;
    int32 stepCount;
    double defaultNormalized;
    int32 flags;
};

TEST(Controller, PublishesTheParametersInRegistrationOrder)
{
    auto plugin = createPlugin();
    IEditController& controller = *plugin->getController();
    ASSERT_EQ(controller.getParameterCount(), kNumExposedParams);

    const InfoCase cases[] = {
        {0, ParamId::kOutput, u"Output", u"Output", u"dB", 0, 2.0 / 3.0, 1},
        {1, ParamId::kHeatMix, u"Heat Mix", u"Heat", u"%", 0, 0.0, 1},
        {2, ParamId::kHeatSplitLowMid, u"Heat Split Low/Mid", u"Split 1", u"Hz", 0, std::log(2.75) / std::log(10.0), 1},
        {4, ParamId::kHeatLowCurve, u"Heat Low Curve", u"Low Crv", u"", 3, 0.0, 9},
        {14, ParamId::kDistortionType, u"Distortion Type", u"Dist Type", u"", 5, 0.0, 9},
        {19, ParamId::kBitcrusherBits, u"Bitcrusher Bits", u"Bits", u"", 14, 3.0 / 7.0, 1},
        {27, ParamId::kEqMidWidth, u"EQ Mid Width (Q)", u"Mid Q", u"Q", 0, std::log(1.0 / 0.3) / std::log(8.0 / 0.3),
         1},
        {37, ParamId::kCompressorRatio, u"Compressor Ratio", u"Ratio", u":1", 0, std::log(4.0) / std::log(20.0), 1},
        {38, ParamId::kCompressorAttack, u"Compressor Attack", u"Attack", u"s", 0, std::log(50.0) / std::log(1000.0),
         1},
        {51, ParamId::kPhaserFeedback, u"Phaser Feedback", u"Phs FB", u"%", 0, 13.0 / 18.0, 1},
        {60, ParamId::kChorusMix, u"Chorus Mix", u"Chorus", u"%", 0, 0.0, 1},
        {64, ParamId::kDelayTime, u"Delay Time", u"Dly Time", u"s", 0, std::log(18.75) / std::log(75.0), 1},
        {65, ParamId::kDelayFeedback, u"Delay Feedback", u"Dly FB", u"%", 0, 0.35 / 0.95, 1},
        {69, ParamId::kFxChain1, u"FX Chain 1", u"Chain 1", u"", kNumFxTypes - 1, 1.0 / (kNumFxTypes - 1), 9},
        {81, ParamId::kFxChain13, u"FX Chain 13", u"Chain 13", u"", kNumFxTypes - 1, 1.0, 9},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.index);
        ParameterInfo info{};
        ASSERT_EQ(controller.getParameterInfo(c.index, info), kResultTrue);
        EXPECT_EQ(info.id, c.id);
        EXPECT_EQ(fieldText(info.title), c.title);
        EXPECT_EQ(fieldText(info.shortTitle), c.shortTitle);
        EXPECT_EQ(fieldText(info.units), c.units);
        EXPECT_EQ(info.stepCount, c.stepCount);
        EXPECT_NEAR(info.defaultNormalizedValue, c.defaultNormalized, 1e-15);
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_EQ(info.flags, c.flags);
    }

    // Every row as the catalogue gives it, each at its default, no id twice.
    const auto& ids = exposedParamIds();
    std::vector<ParamID> seen;
    for (int32 index = 0; index < kNumExposedParams; ++index) {
        const FxParamSpec& param = paramSpecFor(ids[static_cast<size_t>(index)]);
        SCOPED_TRACE(param.title);
        ParameterInfo info{};
        std::memset(&info, 0xAB, sizeof(info));
        ASSERT_EQ(controller.getParameterInfo(index, info), kResultTrue);
        EXPECT_EQ(info.id, static_cast<ParamID>(param.id));
        EXPECT_EQ(fieldText(info.title), wide(param.title));
        EXPECT_EQ(fieldText(info.shortTitle), wide(param.shortTitle));
        EXPECT_EQ(fieldText(info.units), wide(param.units));
        EXPECT_EQ(info.title[127], 0);
        EXPECT_EQ(info.stepCount, param.stepCount());
        EXPECT_EQ(info.defaultNormalizedValue, defaultOf(param.id));
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_EQ(info.flags, param.kind == ParamKind::kList ? ParameterInfo::kCanAutomate | ParameterInfo::kIsList
                                                             : ParameterInfo::kCanAutomate);
        EXPECT_EQ(controller.getParamNormalized(info.id), info.defaultNormalizedValue);
        seen.push_back(info.id);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());

    // Past either end: a plain refusal, nothing thrown through the module boundary.
    for (int32 index : {kNumExposedParams, kNumExposedParams + 1, -1, std::numeric_limits<int32>::max(),
                        std::numeric_limits<int32>::min()}) {
        ParameterInfo info{};
        EXPECT_EQ(controller.getParameterInfo(index, info), kResultFalse) << index;
    }
}

struct TextCase {
    ParamID id;
    const char* at0;
    const char* atHalf;
    const char* at1;
};

TEST(Controller, ShowsAndReadsValueTexts)
{
    auto plugin = createPlugin();
    IEditController& controller = *plugin->getController();
    const TextCase cases[] = {
        {ParamId::kOutput, "-24.0 dB", "-6.0 dB", "12.0 dB"},
        {ParamId::kHeatMix, "0%", "50%", "100%"},
        {ParamId::kHeatSplitLowMid, "80 Hz", "253 Hz", "800 Hz"},
        {ParamId::kHeatLowLevel, "0%", "75%", "150%"},
        {ParamId::kHeatLowCurve, "Tape", "Hard clip", "Wavefold"},
        {ParamId::kBitcrusherBits, "2", "9", "16"},
        {ParamId::kEqHighFreq, "1.50 kHz", "4.90 kHz", "16.00 kHz"},
        {ParamId::kCompressorRatio, "1.0:1", "4.5:1", "20.0:1"},
        {ParamId::kCompressorAttack, "0 ms", "3 ms", "100 ms"},
        {ParamId::kPhaserFeedback, "-90%", "+0%", "+90%"},
        {ParamId::kDelayTime, "20 ms", "173 ms", "1.50 s"},
        {ParamId::kEqMidWidth, "Q 0.30", "Q 1.55", "Q 8.00"},
        {ParamId::kBitcrusherDownsample, "1.0x", "6.3x", "40.0x"},
        {ParamId::kEqOn, "Off", "On", "On"},
        {ParamId::kFxChain1, "Empty", "OTT", "Reverb"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(paramSpecFor(static_cast<int32_t>(c.id)).title);
        EXPECT_EQ(shown(controller, c.id, 0.0), c.at0);
        EXPECT_EQ(shown(controller, c.id, 0.5), c.atHalf);
        EXPECT_EQ(shown(controller, c.id, 1.0), c.at1);
        // Out-of-range values show the ends.
        EXPECT_EQ(shown(controller, c.id, -3.0), c.at0);
        EXPECT_EQ(shown(controller, c.id, kNaN), c.at0);
        EXPECT_EQ(shown(controller, c.id, 9.0), c.at1);
    }

    // Every parameter's texts at 0, 0.5 and 1 read back as the value they show.
    for (int32_t id : exposedParamIds()) {
        const FxParamSpec& param = paramSpecFor(id);
        SCOPED_TRACE(param.title);
        for (double n : {0.0, 0.5, 1.0}) {
            const std::string text = shown(controller, static_cast<ParamID>(id), n);
            double back = -1.0;
            ASSERT_TRUE(typed(controller, static_cast<ParamID>(id), wide(text.c_str()), back)) << text;
            const double plain = param.normalizedToPlain(n);
            EXPECT_NEAR(param.normalizedToPlain(back), plain, textResolution(param, plain) + 1e-12) << text;
        }
    }

    // Ids that are not registered, including catalogue ids that are not exposed.
    String128 text{};
    double value = 0.5;
    for (ParamID id : {12u, 0u, 291u, 2001u, 5000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(controller.getParamStringByValue(id, 0.5, text), kResultFalse) << id;
        EXPECT_FALSE(typed(controller, id, u"50", value)) << id;
        EXPECT_EQ(controller.getParamNormalized(id), 0.0);
        EXPECT_EQ(controller.setParamNormalized(id, 0.5), kResultFalse);
    }
    EXPECT_EQ(value, 0.5);
}

struct TypedCase {
    const char* name;
    ParamID id;
    std::u16string text;
    bool understood;
    double plain;
};

TEST(Controller, AnyTypedTextIsReadOrRefusedCleanly)
{
    auto plugin = createPlugin();
    IEditController& controller = *plugin->getController();
    const TypedCase cases[] = {
        {"empty", ParamId::kOutput, u"", false, 0.0},
        {"letters only", ParamId::kOutput, u"loud", false, 0.0},
        {"nan", ParamId::kOutput, u"nan", false, 0.0},
        {"inf", ParamId::kOutput, u"inf", false, 0.0},
        {"signed infinity", ParamId::kOutput, u"-inf", true, -24.0},
        {"huge exponent", ParamId::kOutput, u"1e99999", true, 12.0},
        {"tiny exponent", ParamId::kOutput, u"-1e-99999", true, 0.0},
        {"signed nan reads as the maximum", ParamId::kOutput, u"-nan", true, 12.0},
        {"garbage after the number", ParamId::kOutput, u"-3.5 dB!!xyz", true, -3.5},
        {"decimal comma stops the number", ParamId::kOutput, u"-3,5", true, -3.0},
        {"63 nines count, the rest is cut", ParamId::kOutput, std::u16string(300, u'9'), true, 12.0},
        {"digit beyond the 63rd unit is ignored", ParamId::kOutput, u"0." + std::u16string(70, u'0') + u"7", true, 0.0},
        {"an \"s\" in the 64th unit is ignored", ParamId::kDelayTime, u"250" + std::u16string(59, u' ') + u"ms", true,
         1.5},
        {"\"ms\" ending at the 63rd unit counts", ParamId::kDelayTime, u"250" + std::u16string(58, u' ') + u"ms", true,
         0.25},
        {"non-ASCII before the number", ParamId::kFlangerDelay, u"\u00B5\u00E9 5 ms", true, 0.005},
        {"a unit whose low byte is zero ends the text", ParamId::kHeatMix, u"5\u01000", true, 0.05},
        {"a minus sign that is not ASCII is skipped", ParamId::kPhaserFeedback, u"\u221250%", true, 0.5},
        {"an emoji's low surrogate ends the text", ParamId::kOutput, u"\U0001F600 3", false, 0.0},
        {"value name", ParamId::kDistortionType, u"Hard clip", true, 1.0},
        {"value name in another case", ParamId::kDistortionType, u"hard clip", false, 0.0},
        {"number for a list", ParamId::kDistortionType, u"1", false, 0.0},
        {"value name with non-ASCII", ParamId::kEqOn, u"On\u00A0", false, 0.0},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FxParamSpec& param = paramSpecFor(static_cast<int32_t>(c.id));
        double normalized = 0.123;
        ASSERT_EQ(typed(controller, c.id, c.text, normalized), c.understood);
        if (c.understood)
            EXPECT_DOUBLE_EQ(normalized, param.plainToNormalized(c.plain));
        else
            EXPECT_EQ(normalized, 0.123);
    }
    double normalized = 0.123;
    EXPECT_EQ(controller.getParamValueByString(ParamId::kOutput, nullptr, normalized), kResultFalse);
    EXPECT_EQ(normalized, 0.123);

    // Random UTF-16 texts into every parameter: always refused or in range.
    std::mt19937 random(99);
    for (int round = 0; round < 40; ++round) {
        std::u16string text(random() % 80, u' ');
        for (auto& unit : text)
            unit = static_cast<char16_t>(round % 2 ? random() % 0x80 + 1 : random() % 0xFFFF + 1);
        for (int32_t id : exposedParamIds()) {
            double n = 0.123;
            if (typed(controller, static_cast<ParamID>(id), text, n)) {
                ASSERT_TRUE(n >= 0.0 && n <= 1.0) << id;
            } else {
                ASSERT_EQ(n, 0.123);
            }
        }
    }
}

struct ComponentStateCase {
    const char* name;
    Stream stream;
    tresult result;
    std::vector<std::pair<ParamID, double>> expected;
};

TEST(Controller, FollowsTheProcessorsStateStream)
{
    const double outputDefault = 2.0 / 3.0;
    const double marker = 0.3125; // set on Chorus Mix before every stream: kept unless mentioned
    const ComponentStateCase cases[] = {
        {"empty", Stream{}, kResultFalse, {{ParamId::kOutput, outputDefault}, {ParamId::kChorusMix, marker}}},
        {"version only", Stream{}.int32(1), kResultFalse, {{ParamId::kChorusMix, marker}}},
        {"count cut short", Stream{}.int32(1).int32(2).cut(1), kResultFalse, {{ParamId::kChorusMix, marker}}},
        {"unknown id skipped, output applied",
         Stream{}.int32(1).int32(2).pair(52, 0.3).pair(ParamId::kOutput, 0.5),
         kResultOk,
         {{ParamId::kOutput, 0.5}, {ParamId::kChorusMix, marker}}},
        {"ends inside the second pair",
         Stream{}.int32(1).int32(2).pair(ParamId::kOutput, 0.25).pair(ParamId::kChorusMix, 0.75).cut(3),
         kResultFalse,
         {{ParamId::kOutput, 0.25}, {ParamId::kChorusMix, marker}}},
        {"ends after an id",
         Stream{}.int32(1).int32(2).pair(ParamId::kOutput, 0.25).int32(ParamId::kChorusMix),
         kResultFalse,
         {{ParamId::kOutput, 0.25}}},
        {"count larger than the pairs",
         Stream{}.int32(1).int32(0x7FFFFFFF).pair(ParamId::kOutput, 0.25),
         kResultFalse,
         {{ParamId::kOutput, 0.25}}},
        {"zero count",
         Stream{}.int32(1).int32(0).pair(ParamId::kOutput, 0.25),
         kResultOk,
         {{ParamId::kOutput, outputDefault}}},
        {"negative count",
         Stream{}.int32(1).int32(-3).pair(ParamId::kOutput, 0.25),
         kResultOk,
         {{ParamId::kOutput, outputDefault}}},
        {"any version",
         Stream{}.int32(-9).int32(1).pair(ParamId::kOutput, 0.25),
         kResultOk,
         {{ParamId::kOutput, 0.25}}},
        {"values clamped",
         Stream{}
             .int32(1)
             .int32(5)
             .pair(ParamId::kOutput, 1.7)
             .pair(ParamId::kHeatMix, -0.5)
             .pair(ParamId::kHeatSplitLowMid, kNaN)
             .pair(ParamId::kHeatSplitMidHigh, kInf)
             .pair(ParamId::kHeatLowDrive, -kInf),
         kResultOk,
         {{ParamId::kOutput, 1.0},
          {ParamId::kHeatMix, 0.0},
          {ParamId::kHeatSplitLowMid, 0.0},
          {ParamId::kHeatSplitMidHigh, 1.0},
          {ParamId::kHeatLowDrive, 0.0}}},
        {"later value wins",
         Stream{}.int32(1).int32(2).pair(ParamId::kChorusMix, 0.1).pair(ParamId::kChorusMix, 0.6),
         kResultOk,
         {{ParamId::kChorusMix, 0.6}}},
        {"ids nobody exposes",
         Stream{}
             .int32(1)
             .int32(6)
             .pair(-1, 0.9)
             .pair(12, 0.9)
             .pair(292, 0.9)
             .pair(2001, 0.9)
             .pair(0x7FFFFFFF, 0.9)
             .pair(ParamId::kFxChain1, 0.5),
         kResultOk,
         {{ParamId::kFxChain1, 0.5}, {ParamId::kChorusMix, marker}}},
        {"data after the last pair is left alone",
         Stream{}.int32(1).int32(1).pair(ParamId::kOutput, 0.4).pair(ParamId::kChorusMix, 0.9),
         kResultOk,
         {{ParamId::kOutput, 0.4}, {ParamId::kChorusMix, marker}}},
    };
    for (const ComponentStateCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = createPlugin();
        IEditController& controller = *plugin->getController();
        ASSERT_EQ(controller.setParamNormalized(ParamId::kChorusMix, marker), kResultTrue);
        EXPECT_EQ(giveComponentState(controller, c.stream.bytes), c.result);
        for (const auto& [id, value] : c.expected)
            EXPECT_EQ(controller.getParamNormalized(id), value) << "id " << id;
        // Parameters the stream does not mention keep their defaults.
        EXPECT_EQ(controller.getParamNormalized(ParamId::kFxChain13), 1.0);
        EXPECT_EQ(controller.getParamNormalized(ParamId::kBitcrusherBits), 3.0 / 7.0);
    }
    auto plugin = createPlugin();
    EXPECT_EQ(plugin->getController()->setComponentState(nullptr), kResultFalse);

    // Random bytes: never a crash, never a value outside [0, 1].
    std::mt19937 random(4321);
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> bytes(random() % 120);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random());
        if (bytes.size() >= 8 && round % 2) {
            const int32_t count = static_cast<int32_t>(random() % 12);
            std::memcpy(&bytes[4], &count, 4);
            for (size_t offset = 8; offset + 4 <= bytes.size(); offset += 12) {
                const int32_t id = exposedParamIds()[random() % kNumExposedParams];
                std::memcpy(&bytes[offset], &id, 4);
            }
        }
        giveComponentState(*plugin->getController(), bytes);
        for (int32_t id : exposedParamIds()) {
            const double n = plugin->getController()->getParamNormalized(static_cast<ParamID>(id));
            ASSERT_TRUE(n >= 0.0 && n <= 1.0) << id << " in round " << round;
        }
    }
}

TEST(Controller, ValuesStayNormalized)
{
    auto plugin = createPlugin();
    IEditController& controller = *plugin->getController();
    const std::pair<double, double> cases[] = {{0.3, 0.3},   {1.7, 1.0}, {-0.2, 0.0}, {kNaN, 0.0}, {kInf, 1.0},
                                               {-kInf, 0.0}, {1.0, 1.0}, {0.0, 0.0},  {-0.0, 0.0}, {1e-300, 1e-300}};
    for (const auto& [given, stored] : cases) {
        ASSERT_EQ(controller.setParamNormalized(ParamId::kOutput, given), kResultTrue);
        EXPECT_EQ(controller.getParamNormalized(ParamId::kOutput), stored) << given;
    }
    // The host's plain value is the normalized value, whatever the id.
    for (int32_t id : exposedParamIds()) {
        for (double v : {0.0, 0.25, 1.0, 1.5, -2.0}) {
            EXPECT_EQ(controller.normalizedParamToPlain(static_cast<ParamID>(id), v), v);
            EXPECT_EQ(controller.plainParamToNormalized(static_cast<ParamID>(id), v), v);
        }
    }
    EXPECT_EQ(controller.normalizedParamToPlain(ParamId::kOutput, 0.25), 0.25);
    EXPECT_EQ(controller.normalizedParamToPlain(12, 0.25), 0.25);
}

TEST(Controller, FixedAnswersAndInterfaces)
{
    auto plugin = createPlugin();
    IEditController& controller = *plugin->getController();
    EXPECT_EQ(controller.createView(ViewType::kEditor), nullptr);
    EXPECT_EQ(controller.createView("anything"), nullptr);
    EXPECT_EQ(controller.createView(nullptr), nullptr);

    MemoryStream stream;
    EXPECT_EQ(controller.getState(&stream), kNotImplemented);
    EXPECT_EQ(stream.getSize(), 0);
    EXPECT_EQ(controller.setState(&stream), kNotImplemented);
    EXPECT_EQ(controller.setState(nullptr), kNotImplemented);

    FUnknownPtr<IEditController2> controller2(&controller);
    ASSERT_TRUE(controller2);
    EXPECT_EQ(controller2->openHelp(true), kResultFalse);
    EXPECT_EQ(controller2->openHelp(false), kResultFalse);
    EXPECT_EQ(controller2->openAboutBox(true), kResultFalse);
    EXPECT_EQ(controller2->openAboutBox(false), kResultFalse);
    EXPECT_EQ(controller2->setKnobMode(kLinearMode), kResultTrue);

    void* units = &controller;
    EXPECT_EQ(controller.queryInterface(IUnitInfo::iid, &units), kNoInterface);
    EXPECT_EQ(units, nullptr);
    for (const auto& iid : {IPluginBase::iid, IConnectionPoint::iid, IEditController::iid, FUnknown::iid}) {
        void* object = nullptr;
        EXPECT_EQ(controller.queryInterface(iid, &object), kResultOk);
        ASSERT_NE(object, nullptr);
        static_cast<FUnknown*>(object)->release();
    }

    // Messages change nothing.
    FUnknownPtr<IConnectionPoint> point(&controller);
    ASSERT_TRUE(point);
    HostMessage message;
    message.setMessageID("TextMessage");
    message.getAttributes()->setString("Text", STR16("hello"));
    point->notify(&message);
    message.setMessageID("SetParameter");
    point->notify(&message);
    EXPECT_EQ(point->notify(nullptr), kInvalidArgument);
    EXPECT_EQ(controller.getParamNormalized(ParamId::kOutput), 2.0 / 3.0);
}

TEST(Controller, TerminateAndInitializeAgain)
{
    HostApplication context; // outlives the plug-in, which keeps it until terminate
    auto plugin = createPlugin();
    IEditController& controller = *plugin->getController();
    for (int32_t id : exposedParamIds())
        controller.setParamNormalized(static_cast<ParamID>(id), 0.1);

    // A second initialize is refused and registers nothing.
    EXPECT_EQ(controller.initialize(static_cast<IHostApplication*>(&context)), kResultFalse);
    EXPECT_EQ(controller.getParameterCount(), kNumExposedParams);

    ASSERT_EQ(controller.terminate(), kResultOk);
    EXPECT_EQ(controller.getParameterCount(), 0);
    ParameterInfo info{};
    EXPECT_EQ(controller.getParameterInfo(0, info), kResultFalse);
    EXPECT_EQ(controller.getParamNormalized(ParamId::kOutput), 0.0);
    EXPECT_EQ(controller.setParamNormalized(ParamId::kOutput, 0.5), kResultFalse);
    String128 text{};
    EXPECT_EQ(controller.getParamStringByValue(ParamId::kOutput, 0.5, text), kResultFalse);
    EXPECT_EQ(giveComponentState(controller, stateOf(*plugin)), kResultOk);

    ASSERT_EQ(controller.initialize(static_cast<IHostApplication*>(&context)), kResultOk);
    ASSERT_EQ(controller.getParameterCount(), kNumExposedParams);
    for (int32_t id : exposedParamIds())
        EXPECT_EQ(controller.getParamNormalized(static_cast<ParamID>(id)), defaultOf(id)) << id;

    // A host without a context: the second initialize is refused all the same.
    ASSERT_EQ(controller.terminate(), kResultOk);
    ASSERT_EQ(controller.initialize(nullptr), kResultOk);
    EXPECT_NE(controller.initialize(nullptr), kResultOk);
    EXPECT_EQ(controller.getParameterCount(), kNumExposedParams);
    ASSERT_EQ(controller.terminate(), kResultOk);
    ASSERT_EQ(controller.initialize(static_cast<IHostApplication*>(&context)), kResultOk);
}

TEST(Controller, BeforeInitializeItPublishesNothing)
{
    Host::ClassDescription controllerClass;
    ASSERT_TRUE(tolvaneModule().findClass(kVstComponentControllerClass, controllerClass));
    IEditController* controller = nullptr;
    ASSERT_EQ(tolvaneModule().getFactory()->createInstance(controllerClass.cid, IEditController::iid,
                                                           reinterpret_cast<void**>(&controller)),
              kResultOk);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->getParameterCount(), 0);
    ParameterInfo info{};
    EXPECT_EQ(controller->getParameterInfo(0, info), kResultFalse);
    EXPECT_EQ(controller->getParamNormalized(ParamId::kOutput), 0.0);
    EXPECT_EQ(giveComponentState(*controller, Stream{}.int32(1).int32(1).pair(ParamId::kOutput, 0.5).bytes), kResultOk);

    HostApplication context;
    ASSERT_EQ(controller->initialize(static_cast<IHostApplication*>(&context)), kResultOk);
    EXPECT_EQ(controller->getParameterCount(), kNumExposedParams);
    EXPECT_EQ(controller->getParamNormalized(ParamId::kOutput), 2.0 / 3.0);
    EXPECT_EQ(controller->terminate(), kResultOk);
    controller->release();
}

// Every exposed parameter at a random normalized value, some outside [0, 1] as a host may send.
std::vector<std::pair<ParamID, double>> randomSettings(uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-0.2, 1.2);
    std::vector<std::pair<ParamID, double>> settings;
    for (int32_t id : exposedParamIds())
        settings.emplace_back(static_cast<ParamID>(id), value(random));
    return settings;
}

void fillNoise(Host::ProcessBlock& block, int32_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-0.7f, 0.7f);
    for (int32_t c = 0; c < block.getChannels(); ++c)
        for (int32_t i = 0; i < n; ++i)
            block.input(c)[i] = sample(random);
}

TEST(HostSession, StateTravelsThroughProcessorAndControllerUnchanged)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const auto settings = randomSettings(seed);
        // The source receives every value as automation in an empty block.
        RunningPlugin source(2, 48000.0, 256);
        for (const auto& [id, value] : settings)
            source.block.addChange(id, value);
        ASSERT_EQ(source.block.process(*source.plugin->getProcessor(), 0), kResultOk);
        const std::vector<uint8_t> saved = stateOf(*source.plugin);
        ASSERT_EQ(saved.size(), kStateSize);

        // The copy loads it (its controller too): it saves the same bytes, and its controller
        // holds every value clamped to [0, 1].
        RunningPlugin copy(2, 48000.0, 256);
        ASSERT_TRUE(copy.plugin->setState(saved));
        EXPECT_EQ(stateOf(*copy.plugin), saved);
        IEditController& controller = *copy.plugin->getController();
        for (const auto& [id, value] : settings)
            EXPECT_EQ(controller.getParamNormalized(id), std::clamp(value, 0.0, 1.0)) << id;

        // Both sound the same from here on.
        for (int block = 0; block < 8; ++block) {
            fillNoise(source.block, 256, seed * 100 + block);
            fillNoise(copy.block, 256, seed * 100 + block);
            ASSERT_EQ(source.block.process(*source.plugin->getProcessor(), 256), kResultOk);
            ASSERT_EQ(copy.block.process(*copy.plugin->getProcessor(), 256), kResultOk);
            for (int32_t c = 0; c < 2; ++c)
                ASSERT_EQ(std::memcmp(source.block.output(c), copy.block.output(c), 256 * sizeof(float)), 0)
                    << "block " << block;
        }
    }
}

TEST(HostSession, EveryValueRoundTripsThroughItsText)
{
    auto plugin = createPlugin();
    IEditController& controller = *plugin->getController();
    for (int32_t id : exposedParamIds()) {
        const FxParamSpec& param = paramSpecFor(id);
        const ParamID tag = static_cast<ParamID>(id);
        SCOPED_TRACE(param.title);
        ParameterInfo info{};
        ASSERT_EQ(controller.getParameterInfo(exposedParamIndex(id), info), kResultTrue);
        if (info.stepCount > 0) {
            // Every step shows a distinct text that reads back to exactly that step.
            std::vector<std::string> texts;
            for (int32 k = 0; k <= info.stepCount; ++k) {
                const double n = static_cast<double>(k) / info.stepCount;
                texts.push_back(shown(controller, tag, n));
                double back = -1.0;
                ASSERT_TRUE(typed(controller, tag, wide(texts.back().c_str()), back)) << texts.back();
                EXPECT_EQ(back, n) << texts.back();
            }
            std::sort(texts.begin(), texts.end());
            EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());
            continue;
        }
        for (int k = 0; k <= 256; ++k) {
            const double n = k / 256.0;
            const std::string text = shown(controller, tag, n);
            double back = -1.0;
            ASSERT_TRUE(typed(controller, tag, wide(text.c_str()), back)) << text;
            const double plain = param.normalizedToPlain(n);
            ASSERT_NEAR(param.normalizedToPlain(back), plain, textResolution(param, plain) + 1e-12 * std::abs(plain))
                << text;
        }
    }
}

TEST(HostSession, ManyInstancesAtOnce)
{
    constexpr int kInstances = 24;
    constexpr int32_t kBlock = 256;
    constexpr int kBlocks = 6;
    // Every instance with every effect on and its own settings, all alive and interleaved.
    const auto configure = [](Host::ProcessBlock& block, int instance) {
        for (const auto& [id, value] : randomSettings(1000 + instance))
            block.addChange(id, value);
        for (int32_t id : onSwitchIds())
            block.addChange(id, 1.0);
    };
    std::vector<std::unique_ptr<RunningPlugin>> instances;
    for (int i = 0; i < kInstances; ++i) {
        instances.push_back(std::make_unique<RunningPlugin>(2, 48000.0, kBlock));
        configure(instances.back()->block, i);
    }
    std::vector<std::vector<float>> together(kInstances);
    for (int b = 0; b < kBlocks; ++b) {
        for (int i = 0; i < kInstances; ++i) {
            auto& block = instances[static_cast<size_t>(i)]->block;
            fillNoise(block, kBlock, 7 + b);
            ASSERT_EQ(block.process(*instances[static_cast<size_t>(i)]->plugin->getProcessor(), kBlock), kResultOk);
            auto& out = together[static_cast<size_t>(i)];
            out.insert(out.end(), block.output(0), block.output(0) + kBlock);
            out.insert(out.end(), block.output(1), block.output(1) + kBlock);
        }
    }
    // Each controller follows its own processor only.
    for (int i = 0; i < kInstances; ++i) {
        auto& plugin = *instances[static_cast<size_t>(i)]->plugin;
        ASSERT_EQ(giveComponentState(*plugin.getController(), stateOf(plugin)), kResultOk);
        const double output = randomSettings(1000 + i).front().second;
        EXPECT_EQ(plugin.getController()->getParamNormalized(ParamId::kOutput), std::clamp(output, 0.0, 1.0));
    }
    instances.clear();

    // Alone, an instance with the same settings produces the same audio: nothing is shared.
    for (int i = 0; i < kInstances; i += 5) {
        RunningPlugin alone(2, 48000.0, kBlock);
        configure(alone.block, i);
        std::vector<float> out;
        for (int b = 0; b < kBlocks; ++b) {
            fillNoise(alone.block, kBlock, 7 + b);
            ASSERT_EQ(alone.block.process(*alone.plugin->getProcessor(), kBlock), kResultOk);
            out.insert(out.end(), alone.block.output(0), alone.block.output(0) + kBlock);
            out.insert(out.end(), alone.block.output(1), alone.block.output(1) + kBlock);
        }
        EXPECT_EQ(out, together[static_cast<size_t>(i)]) << "instance " << i;
    }
}

TEST(Concurrency, ProcessorAndControllerServedFromOtherThreads)
{
    constexpr int32_t kBlock = 128;
    constexpr int kBlocks = 200;
    const auto settings = randomSettings(55);
    // Reference: set up and processed on this thread.
    std::vector<float> expected;
    {
        RunningPlugin reference(2, 44100.0, kBlock);
        for (const auto& [id, value] : settings)
            reference.block.addChange(id, value);
        for (int b = 0; b < kBlocks; ++b) {
            fillNoise(reference.block, kBlock, b);
            reference.block.process(*reference.plugin->getProcessor(), kBlock);
            expected.insert(expected.end(), reference.block.output(0), reference.block.output(0) + kBlock);
        }
    }
    std::vector<std::string> expectedTexts;
    auto plugin = createPlugin();
    IEditController& controller = *plugin->getController();
    for (int32_t id : exposedParamIds())
        for (double n : {0.0, 0.3, 0.5, 1.0})
            expectedTexts.push_back(shown(controller, static_cast<ParamID>(id), n));
    const std::vector<uint8_t> defaults = stateOf(*plugin);

    // Set up on this thread, processed on another, controller served from a third.
    ASSERT_TRUE(plugin->setup(44100.0, kBlock));
    ASSERT_TRUE(plugin->start());
    Host::ProcessBlock block(2, kBlock, 44100.0);
    for (const auto& [id, value] : settings)
        block.addChange(id, value);
    std::vector<float> rendered;
    rendered.reserve(expected.size());
    std::thread audio([&] {
        for (int b = 0; b < kBlocks; ++b) {
            fillNoise(block, kBlock, b);
            block.process(*plugin->getProcessor(), kBlock);
            rendered.insert(rendered.end(), block.output(0), block.output(0) + kBlock);
        }
    });
    std::vector<std::string> texts;
    bool stateAccepted = true;
    std::thread ui([&] {
        for (int round = 0; round < 5; ++round) {
            texts.clear();
            for (int32_t id : exposedParamIds()) {
                const ParamID tag = static_cast<ParamID>(id);
                ParameterInfo info{};
                controller.getParameterInfo(exposedParamIndex(id), info);
                for (double n : {0.0, 0.3, 0.5, 1.0}) {
                    String128 text{};
                    controller.getParamStringByValue(tag, n, text);
                    texts.push_back(ascii(fieldText(text)));
                    double back = 0.0;
                    controller.getParamValueByString(tag, text, back);
                    controller.setParamNormalized(tag, back);
                }
            }
            stateAccepted = stateAccepted && giveComponentState(controller, defaults) == kResultOk;
        }
    });
    audio.join();
    ui.join();
    EXPECT_TRUE(stateAccepted);
    EXPECT_EQ(texts, expectedTexts);
    EXPECT_EQ(rendered, expected);
}

} // namespace
} // namespace Tolvane::Test
