#pragma once

#include <cstdint>

#include "dsp/biquad.h"
#include "params/fx_type.h"
#include "params/param_ids.h"
#include "params/param_values.h"

namespace Tolvane {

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
    // Its descriptor: the "FX Chain" entry that selects it, its parameters' title prefix and
    // the parameter that switches it off (its On switch, or its Mix where it has none).
    static constexpr FxType kType = FxType::kDistortion;
    static constexpr const char* kChainName = "Distortion";
    static constexpr const char* kTitlePrefix = "Distortion";
    static constexpr int32_t kSwitchId = ParamId::kDistortionOn;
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
