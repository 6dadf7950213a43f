#pragma once

#include <cstdint>

#include "dsp/biquad.h"
#include "params/fx_type.h"
#include "params/param_spec.h"
#include "params/param_values.h"

namespace Tolvane {

// Its parameters' ids: what hosts automate and saved states key values by; they never change.
namespace ParamId {
inline constexpr int32_t kEqOn = 115;
inline constexpr int32_t kEqLowGain = 116;
inline constexpr int32_t kEqLowFreq = 117;
inline constexpr int32_t kEqMidGain = 118;
inline constexpr int32_t kEqMidFreq = 119;
inline constexpr int32_t kEqMidWidth = 120;
inline constexpr int32_t kEqHighGain = 121;
inline constexpr int32_t kEqHighFreq = 122;
} // namespace ParamId

// What the EQ reads of the engine's values, once per block.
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

// EQ: low shelf, peaking band and high shelf in series, redesigned only when a setting moves.
struct Eq {
    // Its descriptor (the Effect concept, effect.h, says what each entry is).
    static constexpr FxType kType = FxType::kEq;
    static constexpr const char* kChainName = "EQ";
    static constexpr const char* kTitlePrefix = "EQ";
    static constexpr int32_t kSwitchId = ParamId::kEqOn;
    static constexpr FxParamSpec kParams[] = {
        paramRow(ParamId::kEqOn, "EQ On", "EQ On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
        paramRow(ParamId::kEqLowGain, "EQ Low Gain", "Low Gain", "dB", ParamKind::kLinear, -15, 15, 0, nullptr),
        paramRow(ParamId::kEqLowFreq, "EQ Low Freq", "Low Freq", "Hz", ParamKind::kLogarithmic, 30, 600, 120, nullptr),
        paramRow(ParamId::kEqMidGain, "EQ Mid Gain", "Mid Gain", "dB", ParamKind::kLinear, -15, 15, 0, nullptr),
        paramRow(ParamId::kEqMidFreq, "EQ Mid Freq", "Mid Freq", "Hz", ParamKind::kLogarithmic, 150, 8000, 1000,
                 nullptr),
        paramRow(ParamId::kEqMidWidth, "EQ Mid Width (Q)", "Mid Q", "Q", ParamKind::kLogarithmic, 0.3, 8, 1, nullptr),
        paramRow(ParamId::kEqHighGain, "EQ High Gain", "Hi Gain", "dB", ParamKind::kLinear, -15, 15, 0, nullptr),
        paramRow(ParamId::kEqHighFreq, "EQ High Freq", "Hi Freq", "Hz", ParamKind::kLogarithmic, 1500, 16000, 6000,
                 nullptr),
    };
    using Params = EqParams;
    static constexpr int kCacheSize = Params::kNumSettings;
    // A value no parameter can hold: the first processed block after construction or
    // prepare designs all three bands.
    static constexpr double kCacheUnset = -99.0;

    Biquad low;  // low shelf
    Biquad mid;  // peaking band
    Biquad high; // high shelf
    // Settings last designed for, in the order of Params::settings.
    double cache[kCacheSize] = {kCacheUnset, kCacheUnset, kCacheUnset, kCacheUnset,
                                kCacheUnset, kCacheUnset, kCacheUnset};
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
