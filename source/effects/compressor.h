#pragma once

#include <cstdint>

#include "params/fx_type.h"
#include "params/param_spec.h"
#include "params/param_values.h"

namespace Tolvane {

// Its parameters' ids: what hosts automate and saved states key values by; they never change.
namespace ParamId {
inline constexpr int32_t kCompressorOn = 128;
inline constexpr int32_t kCompressorThreshold = 129;
inline constexpr int32_t kCompressorRatio = 130;
inline constexpr int32_t kCompressorAttack = 131;
inline constexpr int32_t kCompressorRelease = 132;
inline constexpr int32_t kCompressorMakeup = 133;
inline constexpr int32_t kCompressorMix = 134;
} // namespace ParamId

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
    // Its descriptor (the Effect concept, effect.h, says what each entry is).
    static constexpr FxType kType = FxType::kComp;
    static constexpr const char* kChainName = "Comp";
    static constexpr const char* kTitlePrefix = "Compressor";
    static constexpr int32_t kSwitchId = ParamId::kCompressorOn;
    static constexpr FxParamSpec kParams[] = {
        paramRow(ParamId::kCompressorOn, "Compressor On", "Comp On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
        paramRow(ParamId::kCompressorThreshold, "Compressor Threshold", "Thresh", "dB", ParamKind::kLinear, -48, 0, -18,
                 nullptr),
        paramRow(ParamId::kCompressorRatio, "Compressor Ratio", "Ratio", ":1", ParamKind::kLogarithmic, 1, 20, 4,
                 nullptr),
        paramRow(ParamId::kCompressorAttack, "Compressor Attack", "Attack", "s", ParamKind::kLogarithmic, 0.0001, 0.1,
                 0.005, nullptr),
        paramRow(ParamId::kCompressorRelease, "Compressor Release", "Release", "s", ParamKind::kLogarithmic, 0.01, 1,
                 0.12, nullptr),
        paramRow(ParamId::kCompressorMakeup, "Compressor Make-up", "Makeup", "dB", ParamKind::kLinear, 0, 24, 4,
                 nullptr),
        paramRow(ParamId::kCompressorMix, "Compressor Mix", "Comp Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    };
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
