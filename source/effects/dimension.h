#pragma once

#include <cstdint>
#include <vector>

#include "params/fx_type.h"
#include "params/param_spec.h"
#include "params/param_values.h"

namespace Tolvane {

// Its parameters' ids: what hosts automate and saved states key values by; they never change.
namespace ParamId {
inline constexpr int32_t kDimensionOn = 153;
inline constexpr int32_t kDimensionSize = 154;
inline constexpr int32_t kDimensionMix = 155;
} // namespace ParamId

// What the Dimension reads of the engine's values, once per block.
struct DimensionParams {
    double on;
    double size;
    double mix;

    static DimensionParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kDimensionOn], v[ParamId::kDimensionSize], v[ParamId::kDimensionMix]};
    }
};

// Dimension: four slowly modulated taps, two per line, each output adding one of its own side
// and subtracting one of the other's.
struct Dimension {
    // Its descriptor (the Effect concept, effect.h, says what each entry is).
    static constexpr FxType kType = FxType::kDimension;
    static constexpr const char* kChainName = "Dimension";
    static constexpr const char* kTitlePrefix = "Dimension";
    static constexpr int32_t kSwitchId = ParamId::kDimensionOn;
    static constexpr FxParamSpec kParams[] = {
        paramRow(ParamId::kDimensionOn, "Dimension On", "Dim On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
        paramRow(ParamId::kDimensionSize, "Dimension Size", "Dim Size", "%", ParamKind::kPercent, 0, 1, 0.5, nullptr),
        paramRow(ParamId::kDimensionMix, "Dimension Mix", "Dim Mix", "%", ParamKind::kPercent, 0, 1, 0.6, nullptr),
    };
    using Params = DimensionParams;

    // Lines fed by the left and the right input, 50 ms plus 8 samples each, sized in prepare.
    std::vector<float> lines[2];
    // Write position shared by both lines.
    int32_t write = 0;
    // LFO phase in cycles; survives reset.
    double phase = 0.0;
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    // Sizes the lines (the only allocation), then resets.
    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
    // Moves what a reset keeps (the LFO phase) as `frames` frames of processing at `params`
    // would, touching no audio history; nothing while the effect is switched off.
    void advance(int64_t frames, const Params& params) noexcept;
};

} // namespace Tolvane
