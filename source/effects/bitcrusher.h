#pragma once

#include <cstdint>

#include "params/fx_type.h"
#include "params/param_ids.h"
#include "params/param_values.h"

namespace Tolvane {

// What the Bitcrusher reads of the engine's values, once per block.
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

// Bitcrusher: sample-and-hold downsampling with a fractional interval, quantised to the bit
// depth, mixed with the dry signal.
struct Bitcrusher {
    // Its descriptor: the "FX Chain" entry that selects it, its parameters' title prefix and
    // the parameter that switches it off (its On switch, or its Mix where it has none).
    static constexpr FxType kType = FxType::kBitcrusher;
    static constexpr const char* kChainName = "Bitcrusher";
    static constexpr const char* kTitlePrefix = "Bitcrusher";
    static constexpr int32_t kSwitchId = ParamId::kBitcrusherOn;
    using Params = BitcrusherParams;

    double counter = 0.0;         // frames since the last capture, with the fractional remainder
    float hold[2] = {0.0f, 0.0f}; // held, quantised sample per channel
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
