#pragma once

#include <cstdint>

#include "dsp/biquad.h"
#include "params/fx_type.h"
#include "params/param_spec.h"
#include "params/param_values.h"

namespace Tolvane {

// Its parameters' ids: what hosts automate and saved states key values by; they never change.
namespace ParamId {
inline constexpr int32_t kDistortionOn = 106;
inline constexpr int32_t kDistortionType = 107;
inline constexpr int32_t kDistortionDrive = 108;
inline constexpr int32_t kDistortionTone = 109;
inline constexpr int32_t kDistortionMix = 110;
} // namespace ParamId

inline constexpr const char* kDistortionTypeNames[] = {"Soft clip", "Hard clip", "Foldback",
                                                       "Tube",      "Rectify",   "Crunch"};

// What the Distortion reads of the engine's values, once per block.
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

// Distortion: one of six curves at each sample and at the midpoint from the previous one,
// averaged, level-compensated for the drive, then a low-pass tone filter and the dry mix.
struct Distortion {
    // Its descriptor (the Effect concept, effect.h, says what each entry is).
    static constexpr FxType kType = FxType::kDistortion;
    static constexpr const char* kChainName = "Distortion";
    static constexpr const char* kTitlePrefix = "Distortion";
    static constexpr int32_t kSwitchId = ParamId::kDistortionOn;
    static constexpr FxParamSpec kParams[] = {
        paramRow(ParamId::kDistortionOn, "Distortion On", "Dist On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
        paramRow(ParamId::kDistortionType, "Distortion Type", "Dist Type", "", ParamKind::kList, 0, 5, 0,
                 kDistortionTypeNames),
        paramRow(ParamId::kDistortionDrive, "Distortion Drive", "Dist Drv", "x", ParamKind::kLogarithmic, 1, 40, 4,
                 nullptr),
        paramRow(ParamId::kDistortionTone, "Distortion Tone", "Dist Tone", "Hz", ParamKind::kLogarithmic, 400, 20000,
                 9000, nullptr),
        paramRow(ParamId::kDistortionMix, "Distortion Mix", "Dist Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    };
    using Params = DistortionParams;

    Biquad tone;                    // tone low-pass, both channels
    double lastTone = -1.0;         // tone of the last design; -1 forces a design
    float prevIn[2] = {0.0f, 0.0f}; // previous dry input per channel
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
