#pragma once

#include <cstdint>

#include "params/fx_type.h"
#include "params/param_spec.h"
#include "params/param_values.h"

namespace Tolvane {

// Its parameters' ids: what hosts automate and saved states key values by; they never change.
namespace ParamId {
inline constexpr int32_t kBitcrusherOn = 111;
inline constexpr int32_t kBitcrusherBits = 112;
inline constexpr int32_t kBitcrusherDownsample = 113;
inline constexpr int32_t kBitcrusherMix = 114;
} // namespace ParamId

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
    // Its descriptor (the Effect concept, effect.h, says what each entry is).
    static constexpr FxType kType = FxType::kBitcrusher;
    static constexpr const char* kChainName = "Bitcrusher";
    static constexpr const char* kTitlePrefix = "Bitcrusher";
    static constexpr int32_t kSwitchId = ParamId::kBitcrusherOn;
    static constexpr FxParamSpec kParams[] = {
        paramRow(ParamId::kBitcrusherOn, "Bitcrusher On", "Crush On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
        paramRow(ParamId::kBitcrusherBits, "Bitcrusher Bits", "Bits", "", ParamKind::kInteger, 2, 16, 8, nullptr),
        paramRow(ParamId::kBitcrusherDownsample, "Bitcrusher Downsample", "Dnsmp", "x", ParamKind::kLogarithmic, 1, 40,
                 4, nullptr),
        paramRow(ParamId::kBitcrusherMix, "Bitcrusher Mix", "Crush Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    };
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
