#pragma once

#include <cstdint>

#include "params/fx_type.h"
#include "params/param_ids.h"
#include "params/param_values.h"

namespace Tolvane {

// What the Compressor reads of the engine's values, once per block.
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

// Comp: a stereo-linked peak compressor with a soft knee, make-up gain and dry mix.
struct Compressor {
    // Its descriptor: the "FX Chain" entry that selects it, its parameters' title prefix and
    // the parameter that switches it off (its On switch, or its Mix where it has none).
    static constexpr FxType kType = FxType::kComp;
    static constexpr const char* kChainName = "Comp";
    static constexpr const char* kTitlePrefix = "Compressor";
    static constexpr int32_t kSwitchId = ParamId::kCompressorOn;
    using Params = CompressorParams;

    // Peak envelope linked across both channels, linear amplitude.
    double env = 0.0;
    // Smoothed gain change in dB (0 or negative).
    double gain = 0.0;
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
