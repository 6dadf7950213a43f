#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

inline constexpr int32_t kOutputParamId = 2000;
// Index of the Output row in kParamSpecs, directly after the slot of id 291.
inline constexpr int32_t kOutputSpecIndex = 292;
inline constexpr int32_t kNumParamSpecs = 293;
inline constexpr int32_t kNumExposedParams = 82;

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

// The value-name lists, each stored once and shared by the rows that name it.
inline constexpr const char* kOffOnNames[] = {"Off", "On"};
inline constexpr const char* kHeatCurveNames[] = {"Tape", "Tube", "Hard clip", "Wavefold"};
inline constexpr const char* kDistortionTypeNames[] = {"Soft clip", "Hard clip", "Foldback",
                                                       "Tube",      "Rectify",   "Crunch"};
inline constexpr const char* kFilterTypeNames[] = {"Low pass", "High pass", "Band pass", "Notch"};
inline constexpr const char* kPhaserStageNames[] = {"4 stages", "6 stages", "8 stages", "12 stages"};
inline constexpr const char* kFxChainNames[] = {"Empty",  "Heat",      "Distortion", "Bitcrusher", "EQ",
                                                "Filter", "Comp",      "OTT",        "Phaser",     "Flanger",
                                                "Chorus", "Dimension", "Delay",      "Reverb"};

namespace detail {

// A row of the catalogue as written in the table below; the array size gives valueCount.
template <size_t N>
constexpr FxParamSpec row(int32_t id, const char* title, const char* shortTitle, const char* units, ParamKind kind,
                          double minValue, double maxValue, double defaultValue, const char* const (&names)[N])
{
    return {id, title, shortTitle, units, kind, minValue, maxValue, defaultValue, names, static_cast<int32_t>(N)};
}

constexpr FxParamSpec row(int32_t id, const char* title, const char* shortTitle, const char* units, ParamKind kind,
                          double minValue, double maxValue, double defaultValue, std::nullptr_t)
{
    return {id, title, shortTitle, units, kind, minValue, maxValue, defaultValue, nullptr, 0};
}

// The exposed rows, in the order the controller registers them and the state stores them.
inline constexpr FxParamSpec kExposedRows[kNumExposedParams] = {
    row(2000, "Output", "Output", "dB", ParamKind::kLinear, -24, 12, 0, nullptr),
    row(57, "Heat Mix", "Heat", "%", ParamKind::kPercent, 0, 1, 0, nullptr),
    row(58, "Heat Split Low/Mid", "Split 1", "Hz", ParamKind::kLogarithmic, 80, 800, 220, nullptr),
    row(59, "Heat Split Mid/High", "Split 2", "Hz", ParamKind::kLogarithmic, 1000, 9000, 3200, nullptr),
    row(60, "Heat Low Curve", "Low Crv", "", ParamKind::kList, 0, 3, 0, kHeatCurveNames),
    row(61, "Heat Low Drive", "Low Drv", "x", ParamKind::kLogarithmic, 1, 24, 4, nullptr),
    row(62, "Heat Low Level", "Low Lvl", "%", ParamKind::kPercent, 0, 1.5, 1, nullptr),
    row(63, "Heat Mid Curve", "Mid Crv", "", ParamKind::kList, 0, 3, 1, kHeatCurveNames),
    row(64, "Heat Mid Drive", "Mid Drv", "x", ParamKind::kLogarithmic, 1, 24, 6, nullptr),
    row(65, "Heat Mid Level", "Mid Lvl", "%", ParamKind::kPercent, 0, 1.5, 1, nullptr),
    row(66, "Heat High Curve", "Hi Crv", "", ParamKind::kList, 0, 3, 0, kHeatCurveNames),
    row(67, "Heat High Drive", "Hi Drv", "x", ParamKind::kLogarithmic, 1, 24, 3, nullptr),
    row(68, "Heat High Level", "Hi Lvl", "%", ParamKind::kPercent, 0, 1.5, 0.9, nullptr),
    row(106, "Distortion On", "Dist On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(107, "Distortion Type", "Dist Type", "", ParamKind::kList, 0, 5, 0, kDistortionTypeNames),
    row(108, "Distortion Drive", "Dist Drv", "x", ParamKind::kLogarithmic, 1, 40, 4, nullptr),
    row(109, "Distortion Tone", "Dist Tone", "Hz", ParamKind::kLogarithmic, 400, 20000, 9000, nullptr),
    row(110, "Distortion Mix", "Dist Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(111, "Bitcrusher On", "Crush On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(112, "Bitcrusher Bits", "Bits", "", ParamKind::kInteger, 2, 16, 8, nullptr),
    row(113, "Bitcrusher Downsample", "Dnsmp", "x", ParamKind::kLogarithmic, 1, 40, 4, nullptr),
    row(114, "Bitcrusher Mix", "Crush Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(115, "EQ On", "EQ On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(116, "EQ Low Gain", "Low Gain", "dB", ParamKind::kLinear, -15, 15, 0, nullptr),
    row(117, "EQ Low Freq", "Low Freq", "Hz", ParamKind::kLogarithmic, 30, 600, 120, nullptr),
    row(118, "EQ Mid Gain", "Mid Gain", "dB", ParamKind::kLinear, -15, 15, 0, nullptr),
    row(119, "EQ Mid Freq", "Mid Freq", "Hz", ParamKind::kLogarithmic, 150, 8000, 1000, nullptr),
    row(120, "EQ Mid Width (Q)", "Mid Q", "Q", ParamKind::kLogarithmic, 0.3, 8, 1, nullptr),
    row(121, "EQ High Gain", "Hi Gain", "dB", ParamKind::kLinear, -15, 15, 0, nullptr),
    row(122, "EQ High Freq", "Hi Freq", "Hz", ParamKind::kLogarithmic, 1500, 16000, 6000, nullptr),
    row(123, "FX Filter On", "FFlt On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(124, "FX Filter Type", "FFlt Type", "", ParamKind::kList, 0, 3, 0, kFilterTypeNames),
    row(125, "FX Filter Cutoff", "FFlt Cut", "Hz", ParamKind::kLogarithmic, 20, 20000, 8000, nullptr),
    row(126, "FX Filter Resonance", "FFlt Res", "%", ParamKind::kPercent, 0, 1, 0.2, nullptr),
    row(127, "FX Filter Mix", "FFlt Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(128, "Compressor On", "Comp On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(129, "Compressor Threshold", "Thresh", "dB", ParamKind::kLinear, -48, 0, -18, nullptr),
    row(130, "Compressor Ratio", "Ratio", ":1", ParamKind::kLogarithmic, 1, 20, 4, nullptr),
    row(131, "Compressor Attack", "Attack", "s", ParamKind::kLogarithmic, 0.0001, 0.1, 0.005, nullptr),
    row(132, "Compressor Release", "Release", "s", ParamKind::kLogarithmic, 0.01, 1, 0.12, nullptr),
    row(133, "Compressor Make-up", "Makeup", "dB", ParamKind::kLinear, 0, 24, 4, nullptr),
    row(134, "Compressor Mix", "Comp Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(135, "OTT On", "OTT On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(136, "OTT Depth", "OTT Dpth", "%", ParamKind::kPercent, 0, 1, 0.5, nullptr),
    row(137, "OTT Time", "OTT Time", "%", ParamKind::kPercent, 0, 1, 0.5, nullptr),
    row(138, "OTT Upward", "OTT Up", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(139, "OTT Downward", "OTT Down", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(140, "OTT Output", "OTT Out", "dB", ParamKind::kLinear, -18, 12, 0, nullptr),
    row(141, "Phaser On", "Phs On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(142, "Phaser Rate", "Phs Rate", "Hz", ParamKind::kLogarithmic, 0.02, 10, 0.3, nullptr),
    row(143, "Phaser Depth", "Phs Dpth", "%", ParamKind::kPercent, 0, 1, 0.7, nullptr),
    row(144, "Phaser Feedback", "Phs FB", "%", ParamKind::kBipolarPercent, -0.9, 0.9, 0.4, nullptr),
    row(145, "Phaser Stages", "Phs Stg", "", ParamKind::kList, 0, 3, 1, kPhaserStageNames),
    row(146, "Phaser Mix", "Phs Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(147, "Flanger On", "Flg On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(148, "Flanger Rate", "Flg Rate", "Hz", ParamKind::kLogarithmic, 0.02, 10, 0.2, nullptr),
    row(149, "Flanger Depth", "Flg Dpth", "%", ParamKind::kPercent, 0, 1, 0.6, nullptr),
    row(150, "Flanger Feedback", "Flg FB", "%", ParamKind::kBipolarPercent, -0.95, 0.95, 0.5, nullptr),
    row(151, "Flanger Delay", "Flg Dly", "s", ParamKind::kLogarithmic, 0.0005, 0.012, 0.003, nullptr),
    row(152, "Flanger Mix", "Flg Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(46, "Chorus Mix", "Chorus", "%", ParamKind::kPercent, 0, 1, 0, nullptr),
    row(153, "Dimension On", "Dim On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(154, "Dimension Size", "Dim Size", "%", ParamKind::kPercent, 0, 1, 0.5, nullptr),
    row(155, "Dimension Mix", "Dim Mix", "%", ParamKind::kPercent, 0, 1, 0.6, nullptr),
    row(47, "Delay Time", "Dly Time", "s", ParamKind::kLogarithmic, 0.02, 1.5, 0.375, nullptr),
    row(48, "Delay Feedback", "Dly FB", "%", ParamKind::kPercent, 0, 0.95, 0.35, nullptr),
    row(49, "Delay Mix", "Delay", "%", ParamKind::kPercent, 0, 1, 0, nullptr),
    row(50, "Reverb Size", "Rev Size", "%", ParamKind::kPercent, 0, 1, 0.6, nullptr),
    row(51, "Reverb Mix", "Reverb", "%", ParamKind::kPercent, 0, 1, 0, nullptr),
    row(156, "FX Chain 1", "Chain 1", "", ParamKind::kList, 0, 13, 1, kFxChainNames),
    row(157, "FX Chain 2", "Chain 2", "", ParamKind::kList, 0, 13, 2, kFxChainNames),
    row(158, "FX Chain 3", "Chain 3", "", ParamKind::kList, 0, 13, 3, kFxChainNames),
    row(159, "FX Chain 4", "Chain 4", "", ParamKind::kList, 0, 13, 4, kFxChainNames),
    row(160, "FX Chain 5", "Chain 5", "", ParamKind::kList, 0, 13, 5, kFxChainNames),
    row(161, "FX Chain 6", "Chain 6", "", ParamKind::kList, 0, 13, 6, kFxChainNames),
    row(162, "FX Chain 7", "Chain 7", "", ParamKind::kList, 0, 13, 7, kFxChainNames),
    row(163, "FX Chain 8", "Chain 8", "", ParamKind::kList, 0, 13, 8, kFxChainNames),
    row(164, "FX Chain 9", "Chain 9", "", ParamKind::kList, 0, 13, 9, kFxChainNames),
    row(165, "FX Chain 10", "Chain 10", "", ParamKind::kList, 0, 13, 10, kFxChainNames),
    row(166, "FX Chain 11", "Chain 11", "", ParamKind::kList, 0, 13, 11, kFxChainNames),
    row(167, "FX Chain 12", "Chain 12", "", ParamKind::kList, 0, 13, 12, kFxChainNames),
    row(168, "FX Chain 13", "Chain 13", "", ParamKind::kList, 0, 13, 13, kFxChainNames),
};

constexpr auto buildParamSpecs()
{
    struct Table {
        FxParamSpec rows[kNumParamSpecs];
    } table{};
    for (const FxParamSpec& param : kExposedRows)
        table.rows[param.id == kOutputParamId ? kOutputSpecIndex : param.id] = param;
    return table;
}

inline constexpr auto kParamSpecTable = buildParamSpecs();

} // namespace detail

// The catalogue addressed by id: the row of an id from 0 to 291 stands at that index (the
// reserved ids hold empty rows), the Output row at index 292.
inline constexpr const FxParamSpec (&kParamSpecs)[kNumParamSpecs] = detail::kParamSpecTable.rows;

// The row of an exposed id; asked only for exposed ids, so it checks no bounds.
constexpr const FxParamSpec& paramSpecFor(int32_t id) noexcept
{
    return kParamSpecs[id == kOutputParamId ? kOutputSpecIndex : id];
}

namespace detail {

constexpr auto buildExposedIndex()
{
    struct Table {
        int16_t index[kNumParamSpecs];
    } table{};
    for (int16_t& entry : table.index)
        entry = -1;
    for (int16_t i = 0; i < kNumExposedParams; ++i) {
        const int32_t id = kExposedRows[i].id;
        table.index[id == kOutputParamId ? kOutputSpecIndex : id] = i;
    }
    return table;
}

inline constexpr auto kExposedIndexTable = buildExposedIndex();

} // namespace detail

// Position of an id in exposedParamIds(), or -1 for an id that is not exposed. Safe for any id.
constexpr int32_t exposedParamIndex(int32_t id) noexcept
{
    if (id == kOutputParamId)
        return detail::kExposedIndexTable.index[kOutputSpecIndex];
    if (id < 0 || id >= kOutputSpecIndex)
        return -1;
    return detail::kExposedIndexTable.index[id];
}

// The 82 exposed ids in registration and state order, built once on first use (safe against
// concurrent first use) and never changed.
const std::vector<int32_t>& exposedParamIds();

} // namespace Tolvane
