#pragma once

// What each effect reads of the engine's value array, as plain values taken once at the start of
// a block: the ids of the catalogue appear here and nowhere in the effects. The value array
// stays the store (the host's thread writes it); a view is a copy, so an effect sees one
// consistent set of values for the whole block. Each view keeps the raw plain values; how an
// effect rounds, clamps or thresholds them is the effect's own business.

#include <cstdint>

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
        HeatParams p{v[57], v[58], v[59], {}};
        for (int32_t b = 0; b < kNumBands; ++b)
            p.bands[b] = {v[60 + 3 * b], v[61 + 3 * b], v[62 + 3 * b]};
        return p;
    }
};

struct DistortionParams {
    double on;
    double type; // list index: Soft clip, Hard clip, Foldback, Tube, Rectify, Crunch
    double drive;
    double tone; // Hz
    double mix;

    static DistortionParams read(const FxParamValues& v) noexcept { return {v[106], v[107], v[108], v[109], v[110]}; }
};

struct BitcrusherParams {
    double on;
    double bits;
    double downsample;
    double mix;

    static BitcrusherParams read(const FxParamValues& v) noexcept { return {v[111], v[112], v[113], v[114]}; }
};

struct EqParams {
    // The band settings in the order the EQ compares them with its last design.
    static constexpr int32_t kNumSettings = 7;
    enum Setting : int32_t { kLowGain, kLowFreq, kMidGain, kMidFreq, kMidWidth, kHighGain, kHighFreq };

    double on;
    double settings[kNumSettings];

    static EqParams read(const FxParamValues& v) noexcept
    {
        return {v[115], {v[116], v[117], v[118], v[119], v[120], v[121], v[122]}};
    }
};

struct FilterParams {
    double on;
    double type; // list index: Low pass, High pass, Band pass, Notch
    double cutoff;
    double resonance;
    double mix;

    static FilterParams read(const FxParamValues& v) noexcept { return {v[123], v[124], v[125], v[126], v[127]}; }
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
        return {v[128], v[129], v[130], v[131], v[132], v[133], v[134]};
    }
};

struct OttParams {
    double on;
    double depth;
    double time;
    double upward;
    double downward;
    double output; // dB

    static OttParams read(const FxParamValues& v) noexcept { return {v[135], v[136], v[137], v[138], v[139], v[140]}; }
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
        return {v[141], v[142], v[143], v[144], v[145], v[146]};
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
        return {v[147], v[148], v[149], v[150], v[151], v[152]};
    }
};

struct ChorusParams {
    double mix;

    static ChorusParams read(const FxParamValues& v) noexcept { return {v[46]}; }
};

struct DimensionParams {
    double on;
    double size;
    double mix;

    static DimensionParams read(const FxParamValues& v) noexcept { return {v[153], v[154], v[155]}; }
};

struct DelayParams {
    double time; // seconds
    double feedback;
    double mix;

    static DelayParams read(const FxParamValues& v) noexcept { return {v[47], v[48], v[49]}; }
};

struct ReverbParams {
    double size;
    double mix;

    static ReverbParams read(const FxParamValues& v) noexcept { return {v[50], v[51]}; }
};

} // namespace Tolvane
