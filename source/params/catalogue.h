/*
 * Holds the parameter catalogue and the lookup tables derived from it at compile time.
 * buildParamSpecs spreads the hand-written kExposedRows into kParamSpecs, addressed by id, and
 * buildExposedIndex records each row's position, so paramSpecFor and exposedParamIndex are plain
 * array reads. The Output id lies outside the range of the other ids, so both tables and both
 * lookups redirect it to the last slot. Order matters twice: the rows fix the registration and
 * state positions, and the names in a list fix its plain values.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "params/param_ids.h"

namespace Tolvane {

// How a row maps between normalized and plain values, how many steps the host sees and how
// the value is shown.
enum class ParamKind : int32_t {
    // Plain = min + (max - min) * x. Output runs from -24 to 12 dB, so x = 0.5 is -6 dB and its
    // default of 0 dB sits at 24 / 36 = 0.667.
    kLinear = 0,
    // Plain = min * (max / min)^x, so equal steps of x multiply the value equally: from 20 to
    // 20000 Hz, x = 1/3 is 200 Hz. The minimum must be above 0, since both directions divide by
    // it.
    kLogarithmic = 1,
    // Mapped linearly, then rounded: Bitcrusher Bits, 2 to 16, has 14 steps, and x = 0.5 gives 9.
    kInteger = 2,
    // The plain value is an index into valueNames, rounded as for kInteger. FxParameter also flags
    // the row as a list for the host.
    kList = 3,
    // Maps as kLinear does. The plain value is a fraction, not a number of percent, and may pass
    // 1: the Heat levels reach 1.5.
    kPercent = 4,
    // Also linear, over a range symmetric about 0, so x = 0.5 is exactly no feedback. The Phaser
    // default of 0.4 within -0.9 to 0.9 sits at 1.3 / 1.8 = 0.722.
    kBipolarPercent = 5,
};

// Too large to index kParamSpecs directly (exposedParamIds lists it as 2000), so every table
// access must swap it for kOutputSpecIndex first.
inline constexpr int32_t kOutputParamId = ParamId::kOutput;
// Index of the Output row in kParamSpecs, directly after the slot of id 291.
inline constexpr int32_t kOutputSpecIndex = 292;
// Ids 0 to 291 plus the Output row. An id of 292 would land on the Output slot, so new ids above
// 291 need both this and kOutputSpecIndex moved.
inline constexpr int32_t kNumParamSpecs = 293;
// Must equal the number of rows in kExposedRows and the ids listed by exposedParamIds. Too many
// rows do not compile; too few leave a row with id -1, whose write to index -1 the compile-time
// build refuses. It also sizes NormalizedValueTable.
inline constexpr int32_t kNumExposedParams = 82;

// One row of the parameter catalogue.
struct FxParamSpec {
    // Stays -1 in the slots of reserved ids, which tells an empty row from a real one.
    int32_t id = -1;
    // ASCII only, as the other texts are: FxParameter widens each byte to one host character and
    // cuts at 127.
    const char* title = "";
    const char* shortTitle = "";
    const char* units = "";
    ParamKind kind = ParamKind::kLinear;
    // In plain units, as maxValue and defaultValue are.
    double minValue = 0.0;
    double maxValue = 1.0;
    // FxParameter normalizes it for the host, so it must lie within the range or it is clamped
    // there.
    double defaultValue = 0.0;
    // Not owned: it points to one of the shared static lists below, so copying a row copies only
    // the pointer. Null for rows without names.
    const char* const* valueNames = nullptr;
    // For list rows this is maxValue + 1, because their ranges start at 0.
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
// The position is the plain value, so the order is part of the stored format. Adding a name and
// widening the range also shifts normalized values: 1.0 is entry 3 of these four but would be
// entry 4 of five.
inline constexpr const char* kHeatCurveNames[] = {"Tape", "Tube", "Hard clip", "Wavefold"};
// The row using this list states its range, 0 to 5, by hand; a change in length must be made there
// too.
inline constexpr const char* kDistortionTypeNames[] = {"Soft clip", "Hard clip", "Foldback",
                                                       "Tube",      "Rectify",   "Crunch"};
// A normalized 0.5 maps to 1.5 and rounds away from zero to 2, Band pass.
inline constexpr const char* kFilterTypeNames[] = {"Low pass", "High pass", "Band pass", "Notch"};
// The plain value is the index, not the stage count: the default of 1 means 6 stages.
inline constexpr const char* kPhaserStageNames[] = {"4 stages", "6 stages", "8 stages", "12 stages"};
// Must keep the order of FxType, whose numbers are these positions. By default chain slot k holds
// entry k, so all 13 effects stand in list order and no slot is Empty.
inline constexpr const char* kFxChainNames[] = {"Empty",  "Heat",      "Distortion", "Bitcrusher", "EQ",
                                                "Filter", "Comp",      "OTT",        "Phaser",     "Flanger",
                                                "Chorus", "Dimension", "Delay",      "Reverb"};
// The last "FX Chain" list value: every chain row's range is 0 (Empty) to this.
inline constexpr int32_t kLastFxChainEntry = static_cast<int32_t>(std::size(kFxChainNames)) - 1;

namespace detail {

// A row of the catalogue as written in the table below; the array size gives valueCount.
template <size_t N>
constexpr FxParamSpec row(int32_t id, const char* title, const char* shortTitle, const char* units, ParamKind kind,
                          double minValue, double maxValue, double defaultValue, const char* const (&names)[N])
{
    // N is deduced from the list passed, so valueCount cannot drift from the names.
    return {id, title, shortTitle, units, kind, minValue, maxValue, defaultValue, names, static_cast<int32_t>(N)};
}

// A null pointer cannot bind to an array reference, so rows without names need this overload.
constexpr FxParamSpec row(int32_t id, const char* title, const char* shortTitle, const char* units, ParamKind kind,
                          double minValue, double maxValue, double defaultValue, std::nullptr_t)
{
    return {id, title, shortTitle, units, kind, minValue, maxValue, defaultValue, nullptr, 0};
}

// The exposed rows, in the order the controller registers them and the state stores them.
inline constexpr FxParamSpec kExposedRows[kNumExposedParams] = {
    row(ParamId::kOutput, "Output", "Output", "dB", ParamKind::kLinear, -24, 12, 0, nullptr),
    row(ParamId::kHeatMix, "Heat Mix", "Heat", "%", ParamKind::kPercent, 0, 1, 0, nullptr),
    row(ParamId::kHeatSplitLowMid, "Heat Split Low/Mid", "Split 1", "Hz", ParamKind::kLogarithmic, 80, 800, 220,
        nullptr),
    row(ParamId::kHeatSplitMidHigh, "Heat Split Mid/High", "Split 2", "Hz", ParamKind::kLogarithmic, 1000, 9000, 3200,
        nullptr),
    row(ParamId::kHeatLowCurve, "Heat Low Curve", "Low Crv", "", ParamKind::kList, 0, 3, 0, kHeatCurveNames),
    row(ParamId::kHeatLowDrive, "Heat Low Drive", "Low Drv", "x", ParamKind::kLogarithmic, 1, 24, 4, nullptr),
    row(ParamId::kHeatLowLevel, "Heat Low Level", "Low Lvl", "%", ParamKind::kPercent, 0, 1.5, 1, nullptr),
    row(ParamId::kHeatMidCurve, "Heat Mid Curve", "Mid Crv", "", ParamKind::kList, 0, 3, 1, kHeatCurveNames),
    row(ParamId::kHeatMidDrive, "Heat Mid Drive", "Mid Drv", "x", ParamKind::kLogarithmic, 1, 24, 6, nullptr),
    row(ParamId::kHeatMidLevel, "Heat Mid Level", "Mid Lvl", "%", ParamKind::kPercent, 0, 1.5, 1, nullptr),
    row(ParamId::kHeatHighCurve, "Heat High Curve", "Hi Crv", "", ParamKind::kList, 0, 3, 0, kHeatCurveNames),
    row(ParamId::kHeatHighDrive, "Heat High Drive", "Hi Drv", "x", ParamKind::kLogarithmic, 1, 24, 3, nullptr),
    row(ParamId::kHeatHighLevel, "Heat High Level", "Hi Lvl", "%", ParamKind::kPercent, 0, 1.5, 0.9, nullptr),
    row(ParamId::kDistortionOn, "Distortion On", "Dist On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(ParamId::kDistortionType, "Distortion Type", "Dist Type", "", ParamKind::kList, 0, 5, 0, kDistortionTypeNames),
    row(ParamId::kDistortionDrive, "Distortion Drive", "Dist Drv", "x", ParamKind::kLogarithmic, 1, 40, 4, nullptr),
    row(ParamId::kDistortionTone, "Distortion Tone", "Dist Tone", "Hz", ParamKind::kLogarithmic, 400, 20000, 9000,
        nullptr),
    row(ParamId::kDistortionMix, "Distortion Mix", "Dist Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(ParamId::kBitcrusherOn, "Bitcrusher On", "Crush On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(ParamId::kBitcrusherBits, "Bitcrusher Bits", "Bits", "", ParamKind::kInteger, 2, 16, 8, nullptr),
    row(ParamId::kBitcrusherDownsample, "Bitcrusher Downsample", "Dnsmp", "x", ParamKind::kLogarithmic, 1, 40, 4,
        nullptr),
    row(ParamId::kBitcrusherMix, "Bitcrusher Mix", "Crush Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(ParamId::kEqOn, "EQ On", "EQ On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(ParamId::kEqLowGain, "EQ Low Gain", "Low Gain", "dB", ParamKind::kLinear, -15, 15, 0, nullptr),
    row(ParamId::kEqLowFreq, "EQ Low Freq", "Low Freq", "Hz", ParamKind::kLogarithmic, 30, 600, 120, nullptr),
    row(ParamId::kEqMidGain, "EQ Mid Gain", "Mid Gain", "dB", ParamKind::kLinear, -15, 15, 0, nullptr),
    row(ParamId::kEqMidFreq, "EQ Mid Freq", "Mid Freq", "Hz", ParamKind::kLogarithmic, 150, 8000, 1000, nullptr),
    row(ParamId::kEqMidWidth, "EQ Mid Width (Q)", "Mid Q", "Q", ParamKind::kLogarithmic, 0.3, 8, 1, nullptr),
    row(ParamId::kEqHighGain, "EQ High Gain", "Hi Gain", "dB", ParamKind::kLinear, -15, 15, 0, nullptr),
    row(ParamId::kEqHighFreq, "EQ High Freq", "Hi Freq", "Hz", ParamKind::kLogarithmic, 1500, 16000, 6000, nullptr),
    row(ParamId::kFxFilterOn, "FX Filter On", "FFlt On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(ParamId::kFxFilterType, "FX Filter Type", "FFlt Type", "", ParamKind::kList, 0, 3, 0, kFilterTypeNames),
    row(ParamId::kFxFilterCutoff, "FX Filter Cutoff", "FFlt Cut", "Hz", ParamKind::kLogarithmic, 20, 20000, 8000,
        nullptr),
    row(ParamId::kFxFilterResonance, "FX Filter Resonance", "FFlt Res", "%", ParamKind::kPercent, 0, 1, 0.2, nullptr),
    row(ParamId::kFxFilterMix, "FX Filter Mix", "FFlt Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(ParamId::kCompressorOn, "Compressor On", "Comp On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(ParamId::kCompressorThreshold, "Compressor Threshold", "Thresh", "dB", ParamKind::kLinear, -48, 0, -18,
        nullptr),
    row(ParamId::kCompressorRatio, "Compressor Ratio", "Ratio", ":1", ParamKind::kLogarithmic, 1, 20, 4, nullptr),
    row(ParamId::kCompressorAttack, "Compressor Attack", "Attack", "s", ParamKind::kLogarithmic, 0.0001, 0.1, 0.005,
        nullptr),
    row(ParamId::kCompressorRelease, "Compressor Release", "Release", "s", ParamKind::kLogarithmic, 0.01, 1, 0.12,
        nullptr),
    row(ParamId::kCompressorMakeup, "Compressor Make-up", "Makeup", "dB", ParamKind::kLinear, 0, 24, 4, nullptr),
    row(ParamId::kCompressorMix, "Compressor Mix", "Comp Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(ParamId::kOttOn, "OTT On", "OTT On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(ParamId::kOttDepth, "OTT Depth", "OTT Dpth", "%", ParamKind::kPercent, 0, 1, 0.5, nullptr),
    row(ParamId::kOttTime, "OTT Time", "OTT Time", "%", ParamKind::kPercent, 0, 1, 0.5, nullptr),
    row(ParamId::kOttUpward, "OTT Upward", "OTT Up", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(ParamId::kOttDownward, "OTT Downward", "OTT Down", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(ParamId::kOttOutput, "OTT Output", "OTT Out", "dB", ParamKind::kLinear, -18, 12, 0, nullptr),
    row(ParamId::kPhaserOn, "Phaser On", "Phs On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(ParamId::kPhaserRate, "Phaser Rate", "Phs Rate", "Hz", ParamKind::kLogarithmic, 0.02, 10, 0.3, nullptr),
    row(ParamId::kPhaserDepth, "Phaser Depth", "Phs Dpth", "%", ParamKind::kPercent, 0, 1, 0.7, nullptr),
    row(ParamId::kPhaserFeedback, "Phaser Feedback", "Phs FB", "%", ParamKind::kBipolarPercent, -0.9, 0.9, 0.4,
        nullptr),
    row(ParamId::kPhaserStages, "Phaser Stages", "Phs Stg", "", ParamKind::kList, 0, 3, 1, kPhaserStageNames),
    row(ParamId::kPhaserMix, "Phaser Mix", "Phs Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(ParamId::kFlangerOn, "Flanger On", "Flg On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(ParamId::kFlangerRate, "Flanger Rate", "Flg Rate", "Hz", ParamKind::kLogarithmic, 0.02, 10, 0.2, nullptr),
    row(ParamId::kFlangerDepth, "Flanger Depth", "Flg Dpth", "%", ParamKind::kPercent, 0, 1, 0.6, nullptr),
    row(ParamId::kFlangerFeedback, "Flanger Feedback", "Flg FB", "%", ParamKind::kBipolarPercent, -0.95, 0.95, 0.5,
        nullptr),
    row(ParamId::kFlangerDelay, "Flanger Delay", "Flg Dly", "s", ParamKind::kLogarithmic, 0.0005, 0.012, 0.003,
        nullptr),
    row(ParamId::kFlangerMix, "Flanger Mix", "Flg Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    row(ParamId::kChorusMix, "Chorus Mix", "Chorus", "%", ParamKind::kPercent, 0, 1, 0, nullptr),
    row(ParamId::kDimensionOn, "Dimension On", "Dim On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
    row(ParamId::kDimensionSize, "Dimension Size", "Dim Size", "%", ParamKind::kPercent, 0, 1, 0.5, nullptr),
    row(ParamId::kDimensionMix, "Dimension Mix", "Dim Mix", "%", ParamKind::kPercent, 0, 1, 0.6, nullptr),
    row(ParamId::kDelayTime, "Delay Time", "Dly Time", "s", ParamKind::kLogarithmic, 0.02, 1.5, 0.375, nullptr),
    row(ParamId::kDelayFeedback, "Delay Feedback", "Dly FB", "%", ParamKind::kPercent, 0, 0.95, 0.35, nullptr),
    row(ParamId::kDelayMix, "Delay Mix", "Delay", "%", ParamKind::kPercent, 0, 1, 0, nullptr),
    row(ParamId::kReverbSize, "Reverb Size", "Rev Size", "%", ParamKind::kPercent, 0, 1, 0.6, nullptr),
    row(ParamId::kReverbMix, "Reverb Mix", "Reverb", "%", ParamKind::kPercent, 0, 1, 0, nullptr),
    row(ParamId::kFxChain1, "FX Chain 1", "Chain 1", "", ParamKind::kList, 0, kLastFxChainEntry, 1, kFxChainNames),
    row(ParamId::kFxChain2, "FX Chain 2", "Chain 2", "", ParamKind::kList, 0, kLastFxChainEntry, 2, kFxChainNames),
    row(ParamId::kFxChain3, "FX Chain 3", "Chain 3", "", ParamKind::kList, 0, kLastFxChainEntry, 3, kFxChainNames),
    row(ParamId::kFxChain4, "FX Chain 4", "Chain 4", "", ParamKind::kList, 0, kLastFxChainEntry, 4, kFxChainNames),
    row(ParamId::kFxChain5, "FX Chain 5", "Chain 5", "", ParamKind::kList, 0, kLastFxChainEntry, 5, kFxChainNames),
    row(ParamId::kFxChain6, "FX Chain 6", "Chain 6", "", ParamKind::kList, 0, kLastFxChainEntry, 6, kFxChainNames),
    row(ParamId::kFxChain7, "FX Chain 7", "Chain 7", "", ParamKind::kList, 0, kLastFxChainEntry, 7, kFxChainNames),
    row(ParamId::kFxChain8, "FX Chain 8", "Chain 8", "", ParamKind::kList, 0, kLastFxChainEntry, 8, kFxChainNames),
    row(ParamId::kFxChain9, "FX Chain 9", "Chain 9", "", ParamKind::kList, 0, kLastFxChainEntry, 9, kFxChainNames),
    row(ParamId::kFxChain10, "FX Chain 10", "Chain 10", "", ParamKind::kList, 0, kLastFxChainEntry, 10, kFxChainNames),
    row(ParamId::kFxChain11, "FX Chain 11", "Chain 11", "", ParamKind::kList, 0, kLastFxChainEntry, 11, kFxChainNames),
    row(ParamId::kFxChain12, "FX Chain 12", "Chain 12", "", ParamKind::kList, 0, kLastFxChainEntry, 12, kFxChainNames),
    row(ParamId::kFxChain13, "FX Chain 13", "Chain 13", "", ParamKind::kList, 0, kLastFxChainEntry, 13, kFxChainNames),
};

// A function cannot return a bare array, so the rows travel inside a local struct. Its {} gives
// every slot the member defaults first, which leaves reserved ids with id -1.
constexpr auto buildParamSpecs()
{
    struct Table {
        FxParamSpec rows[kNumParamSpecs];
    } table{};
    for (const FxParamSpec& param : kExposedRows)
        table.rows[param.id == kOutputParamId ? kOutputSpecIndex : param.id] = param;
    return table;
}

// Being a compile-time constant, it is ready before any static constructor runs.
inline constexpr auto kParamSpecTable = buildParamSpecs();

} // namespace detail

// The catalogue addressed by id: the row of an id from 0 to 291 stands at that index (the
// reserved ids hold empty rows), the Output row at index 292.
inline constexpr const FxParamSpec (&kParamSpecs)[kNumParamSpecs] = detail::kParamSpecTable.rows;

// The row of an exposed id; asked only for exposed ids, so it checks no bounds.
constexpr const FxParamSpec& paramSpecFor(int32_t id) noexcept
{
    // A reserved id yields an empty row with the range 0 to 1; any other unknown id reads outside
    // the array. Check uncertain ids with exposedParamIndex first.
    return kParamSpecs[id == kOutputParamId ? kOutputSpecIndex : id];
}

namespace detail {

// The inverse of kExposedRows: from an id's slot to its row number. Positions run from 0 to 81, so
// 16 bits are ample.
constexpr auto buildExposedIndex()
{
    struct Table {
        int16_t index[kNumParamSpecs];
    } table{};
    // Zero is a real position, that of Output, so unused slots must be marked before the exposed
    // ones are filled in.
    for (int16_t& entry : table.index)
        entry = -1;
    for (int16_t i = 0; i < kNumExposedParams; ++i) {
        const int32_t id = kExposedRows[i].id;
        // FX Chain 1, id 156, follows 69 other rows, so slot 156 receives 69. NormalizedValueTable
        // takes the same position as its index.
        table.index[id == kOutputParamId ? kOutputSpecIndex : id] = i;
    }
    return table;
}

inline constexpr auto kExposedIndexTable = buildExposedIndex();

} // namespace detail

// Position of an id in exposedParamIds(), or -1 for an id that is not exposed. Safe for any id.
constexpr int32_t exposedParamIndex(int32_t id) noexcept
{
    // Must come before the range check, which would turn the Output id away.
    if (id == kOutputParamId)
        return detail::kExposedIndexTable.index[kOutputSpecIndex];
    // The bound is kOutputSpecIndex rather than kNumParamSpecs: 292 is a slot and not an id, and
    // letting it through would answer with Output's position.
    if (id < 0 || id >= kOutputSpecIndex)
        return -1;
    // Reserved ids within the range still hold -1 here, so callers need only test for a negative
    // result.
    return detail::kExposedIndexTable.index[id];
}

// The 82 exposed ids in registration and state order, built once on first use (safe against
// concurrent first use) and never changed.
const std::vector<int32_t>& exposedParamIds();

} // namespace Tolvane
