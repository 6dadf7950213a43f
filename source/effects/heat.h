#pragma once

#include <cstdint>

#include "params/fx_type.h"
#include "params/param_spec.h"
#include "params/param_values.h"

namespace Tolvane {

// Its parameters' ids: what hosts automate and saved states key values by; they never change.
namespace ParamId {
inline constexpr int32_t kHeatMix = 57;
inline constexpr int32_t kHeatSplitLowMid = 58;
inline constexpr int32_t kHeatSplitMidHigh = 59;
inline constexpr int32_t kHeatLowCurve = 60;
inline constexpr int32_t kHeatLowDrive = 61;
inline constexpr int32_t kHeatLowLevel = 62;
inline constexpr int32_t kHeatMidCurve = 63;
inline constexpr int32_t kHeatMidDrive = 64;
inline constexpr int32_t kHeatMidLevel = 65;
inline constexpr int32_t kHeatHighCurve = 66;
inline constexpr int32_t kHeatHighDrive = 67;
inline constexpr int32_t kHeatHighLevel = 68;
} // namespace ParamId

inline constexpr const char* kHeatCurveNames[] = {"Tape", "Tube", "Hard clip", "Wavefold"};

// What the Heat reads of the engine's values, once per block.
struct HeatParams {
    struct Band {
        double curve; // list index: Tape, Tube, Hard clip, Wavefold
        double drive;
        double level;
    };
    static constexpr int32_t kNumBands = 3; // low, mid, high

    double mix;
    double splitLowMid;  // Hz
    double splitMidHigh; // Hz
    Band bands[kNumBands];

    static HeatParams read(const FxParamValues& v) noexcept
    {
        using namespace ParamId;
        return {v[kHeatMix],
                v[kHeatSplitLowMid],
                v[kHeatSplitMidHigh],
                {{v[kHeatLowCurve], v[kHeatLowDrive], v[kHeatLowLevel]},
                 {v[kHeatMidCurve], v[kHeatMidDrive], v[kHeatMidLevel]},
                 {v[kHeatHighCurve], v[kHeatHighDrive], v[kHeatHighLevel]}}};
    }
};

// Integrator states of one trapezoidal state-variable filter stage.
struct HeatFilterStage {
    float ic1 = 0.0f;
    float ic2 = 0.0f;
};

// Heat: three-band saturation with anti-aliased curves.
struct Heat {
    // Its descriptor (the Effect concept, effect.h, says what each entry is).
    static constexpr FxType kType = FxType::kHeat;
    static constexpr const char* kChainName = "Heat";
    static constexpr const char* kTitlePrefix = "Heat";
    static constexpr int32_t kSwitchId = ParamId::kHeatMix;
    static constexpr FxParamSpec kParams[] = {
        paramRow(ParamId::kHeatMix, "Heat Mix", "Heat", "%", ParamKind::kPercent, 0, 1, 0, nullptr),
        paramRow(ParamId::kHeatSplitLowMid, "Heat Split Low/Mid", "Split 1", "Hz", ParamKind::kLogarithmic, 80, 800,
                 220, nullptr),
        paramRow(ParamId::kHeatSplitMidHigh, "Heat Split Mid/High", "Split 2", "Hz", ParamKind::kLogarithmic, 1000,
                 9000, 3200, nullptr),
        paramRow(ParamId::kHeatLowCurve, "Heat Low Curve", "Low Crv", "", ParamKind::kList, 0, 3, 0, kHeatCurveNames),
        paramRow(ParamId::kHeatLowDrive, "Heat Low Drive", "Low Drv", "x", ParamKind::kLogarithmic, 1, 24, 4, nullptr),
        paramRow(ParamId::kHeatLowLevel, "Heat Low Level", "Low Lvl", "%", ParamKind::kPercent, 0, 1.5, 1, nullptr),
        paramRow(ParamId::kHeatMidCurve, "Heat Mid Curve", "Mid Crv", "", ParamKind::kList, 0, 3, 1, kHeatCurveNames),
        paramRow(ParamId::kHeatMidDrive, "Heat Mid Drive", "Mid Drv", "x", ParamKind::kLogarithmic, 1, 24, 6, nullptr),
        paramRow(ParamId::kHeatMidLevel, "Heat Mid Level", "Mid Lvl", "%", ParamKind::kPercent, 0, 1.5, 1, nullptr),
        paramRow(ParamId::kHeatHighCurve, "Heat High Curve", "Hi Crv", "", ParamKind::kList, 0, 3, 0, kHeatCurveNames),
        paramRow(ParamId::kHeatHighDrive, "Heat High Drive", "Hi Drv", "x", ParamKind::kLogarithmic, 1, 24, 3, nullptr),
        paramRow(ParamId::kHeatHighLevel, "Heat High Level", "Hi Lvl", "%", ParamKind::kPercent, 0, 1.5, 0.9, nullptr),
    };
    using Params = HeatParams;
    // Stages per channel: crossover 1 low-pass A and B, high-pass A and B, then the same for
    // crossover 2; A feeds B, so each pair is a fourth-order Linkwitz-Riley split.
    static constexpr int32_t kNumStages = 8;
    static constexpr int32_t kNumBands = Params::kNumBands; // low, mid, high

    HeatFilterStage stages[2][kNumStages] = {};
    // Previous band sample per channel and band, and the curve's antiderivative there.
    double prevX[2][kNumBands] = {};
    double prevF[2][kNumBands] = {};
    // The dry bands' half-sample delay per channel (see heat.cpp).
    float dryDelay[2] = {};
    bool active = false; // true while Heat ran in its previous call
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    // Zeroes filters and curve history; `active` is left as it is.
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
