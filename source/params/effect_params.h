#pragma once

// What each effect reads of the engine's value array, as plain values taken once at the start of
// a block: the parameters are named here (params/param_ids.h) and nowhere in the effects. The value array
// stays the store (the host's thread writes it); a view is a copy, so an effect sees one
// consistent set of values for the whole block. Each view keeps the raw plain values; how an
// effect rounds, clamps or thresholds them is the effect's own business.

#include <cstdint>

#include "params/param_ids.h"
#include "params/param_values.h"

namespace Tolvane {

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

struct DistortionParams {
    double on;
    double type; // list index: Soft clip, Hard clip, Foldback, Tube, Rectify, Crunch
    double drive;
    double tone; // Hz
    double mix;

    static DistortionParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kDistortionOn], v[ParamId::kDistortionType], v[ParamId::kDistortionDrive],
                v[ParamId::kDistortionTone], v[ParamId::kDistortionMix]};
    }
};

struct BitcrusherParams {
    double on;
    double bits;
    double downsample;
    double mix;

    static BitcrusherParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kBitcrusherOn], v[ParamId::kBitcrusherBits], v[ParamId::kBitcrusherDownsample],
                v[ParamId::kBitcrusherMix]};
    }
};

struct EqParams {
    // The band settings in the order the EQ compares them with its last design.
    static constexpr int32_t kNumSettings = 7;
    enum Setting : int32_t { kLowGain, kLowFreq, kMidGain, kMidFreq, kMidWidth, kHighGain, kHighFreq };

    double on;
    double settings[kNumSettings];

    static EqParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kEqOn],
                {v[ParamId::kEqLowGain], v[ParamId::kEqLowFreq], v[ParamId::kEqMidGain], v[ParamId::kEqMidFreq],
                 v[ParamId::kEqMidWidth], v[ParamId::kEqHighGain], v[ParamId::kEqHighFreq]}};
    }
};

struct FilterParams {
    double on;
    double type; // list index: Low pass, High pass, Band pass, Notch
    double cutoff;
    double resonance;
    double mix;

    static FilterParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kFxFilterOn], v[ParamId::kFxFilterType], v[ParamId::kFxFilterCutoff],
                v[ParamId::kFxFilterResonance], v[ParamId::kFxFilterMix]};
    }
};

struct CompressorParams {
    double on;
    double threshold; // dB
    double ratio;
    double attack;  // seconds
    double release; // seconds
    double makeup;  // dB
    double mix;

    static CompressorParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kCompressorOn],     v[ParamId::kCompressorThreshold], v[ParamId::kCompressorRatio],
                v[ParamId::kCompressorAttack], v[ParamId::kCompressorRelease],   v[ParamId::kCompressorMakeup],
                v[ParamId::kCompressorMix]};
    }
};

struct OttParams {
    double on;
    double depth;
    double time;
    double upward;
    double downward;
    double output; // dB

    static OttParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kOttOn],     v[ParamId::kOttDepth],    v[ParamId::kOttTime],
                v[ParamId::kOttUpward], v[ParamId::kOttDownward], v[ParamId::kOttOutput]};
    }
};

struct PhaserParams {
    double on;
    double rate; // Hz
    double depth;
    double feedback;
    double stages; // list index: 4, 6, 8, 12 stages
    double mix;

    static PhaserParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kPhaserOn],       v[ParamId::kPhaserRate],   v[ParamId::kPhaserDepth],
                v[ParamId::kPhaserFeedback], v[ParamId::kPhaserStages], v[ParamId::kPhaserMix]};
    }
};

struct FlangerParams {
    double on;
    double rate; // Hz
    double depth;
    double feedback;
    double delay; // seconds
    double mix;

    static FlangerParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kFlangerOn],       v[ParamId::kFlangerRate],  v[ParamId::kFlangerDepth],
                v[ParamId::kFlangerFeedback], v[ParamId::kFlangerDelay], v[ParamId::kFlangerMix]};
    }
};

struct ChorusParams {
    double mix;

    static ChorusParams read(const FxParamValues& v) noexcept { return {v[ParamId::kChorusMix]}; }
};

struct DimensionParams {
    double on;
    double size;
    double mix;

    static DimensionParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kDimensionOn], v[ParamId::kDimensionSize], v[ParamId::kDimensionMix]};
    }
};

struct DelayParams {
    double time; // seconds
    double feedback;
    double mix;

    static DelayParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kDelayTime], v[ParamId::kDelayFeedback], v[ParamId::kDelayMix]};
    }
};

struct ReverbParams {
    double size;
    double mix;

    static ReverbParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kReverbSize], v[ParamId::kReverbMix]};
    }
};

} // namespace Tolvane
