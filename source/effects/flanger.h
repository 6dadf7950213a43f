#pragma once

#include <cstdint>
#include <vector>

#include "params/fx_type.h"
#include "params/param_ids.h"
#include "params/param_values.h"

namespace Tolvane {

// What the Flanger reads of the engine's values, once per block.
struct FlangerParams {
    double on;
    double rate; // Hz
    double depth;
    double feedback;
    double delay; // seconds
    double mix;

    static FlangerParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kFlangerOn],       v[ParamId::kFlangerRate],  v[ParamId::kFlangerDepth],
                v[ParamId::kFlangerFeedback], v[ParamId::kFlangerDelay], v[ParamId::kFlangerMix]};
    }
};

// Flanger: a short delay per channel swept by a sine LFO (the right channel 0.12 cycle ahead),
// with limited feedback, mixed half and half with the dry signal.
struct Flanger {
    // Its descriptor: the "FX Chain" entry that selects it, its parameters' title prefix and
    // the parameter that switches it off (its On switch, or its Mix where it has none).
    static constexpr FxType kType = FxType::kFlanger;
    static constexpr const char* kChainName = "Flanger";
    static constexpr const char* kTitlePrefix = "Flanger";
    static constexpr int32_t kSwitchId = ParamId::kFlangerOn;
    using Params = FlangerParams;

    // Left and right delay lines, 30 ms plus 8 samples each, sized in prepare.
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
};

} // namespace Tolvane
