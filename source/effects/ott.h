#pragma once

#include <cstdint>

#include "dsp/biquad.h"
#include "params/fx_type.h"
#include "params/param_spec.h"
#include "params/param_values.h"

namespace Tolvane {

// Its parameters' ids: what hosts automate and saved states key values by; they never change.
namespace ParamId {
inline constexpr int32_t kOttOn = 135;
inline constexpr int32_t kOttDepth = 136;
inline constexpr int32_t kOttTime = 137;
inline constexpr int32_t kOttUpward = 138;
inline constexpr int32_t kOttDownward = 139;
inline constexpr int32_t kOttOutput = 140;
} // namespace ParamId

// What the OTT reads of the engine's values, once per block.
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

// OTT: three bands, each compressed downward above one threshold and upward below another,
// mixed with the dry signal by Depth.
struct Ott {
    // Its descriptor (the Effect concept, effect.h, says what each entry is).
    static constexpr FxType kType = FxType::kOtt;
    static constexpr const char* kChainName = "OTT";
    static constexpr const char* kTitlePrefix = "OTT";
    static constexpr int32_t kSwitchId = ParamId::kOttOn;
    static constexpr FxParamSpec kParams[] = {
        paramRow(ParamId::kOttOn, "OTT On", "OTT On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
        paramRow(ParamId::kOttDepth, "OTT Depth", "OTT Dpth", "%", ParamKind::kPercent, 0, 1, 0.5, nullptr),
        paramRow(ParamId::kOttTime, "OTT Time", "OTT Time", "%", ParamKind::kPercent, 0, 1, 0.5, nullptr),
        paramRow(ParamId::kOttUpward, "OTT Upward", "OTT Up", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
        paramRow(ParamId::kOttDownward, "OTT Downward", "OTT Down", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
        paramRow(ParamId::kOttOutput, "OTT Output", "OTT Out", "dB", ParamKind::kLinear, -18, 12, 0, nullptr),
    };
    using Params = OttParams;

    // Fourth-order Linkwitz-Riley crossovers, two identical sections each: [0], [1] low-pass
    // and [2], [3] high-pass at the low crossover; [4], [5] low-pass and [6], [7] high-pass
    // at the high crossover. Designed only in prepare.
    Biquad crossover[8];
    // Peak envelope of the low, mid and high band, linked across channels, linear.
    double env[3] = {0.0, 0.0, 0.0};
    // Smoothed gain change of each band in dB.
    double gain[3] = {0.0, 0.0, 0.0};
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
