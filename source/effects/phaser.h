#pragma once

#include <cstdint>

#include "params/fx_type.h"
#include "params/param_ids.h"
#include "params/param_values.h"

namespace Tolvane {

// What the Phaser reads of the engine's values, once per block.
struct PhaserParams {
    double on;
    double rate; // Hz
    double depth;
    double feedback;
    double stages; // list index: 4, 6, 8, 12 stages
    double mix;

    static PhaserParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kPhaserOn],       v[ParamId::kPhaserRate],   v[ParamId::kPhaserDepth],
                v[ParamId::kPhaserFeedback], v[ParamId::kPhaserStages], v[ParamId::kPhaserMix]};
    }
};

// Phaser: a cascade of first-order all-passes swept by a sine LFO (the right channel a
// quarter cycle ahead), with limited feedback, mixed half and half with the dry signal.
struct Phaser {
    // Its descriptor: the "FX Chain" entry that selects it, its parameters' title prefix and
    // the parameter that switches it off (its On switch, or its Mix where it has none).
    static constexpr FxType kType = FxType::kPhaser;
    static constexpr const char* kChainName = "Phaser";
    static constexpr const char* kTitlePrefix = "Phaser";
    static constexpr int32_t kSwitchId = ParamId::kPhaserOn;
    using Params = PhaserParams;

    // LFO phase in cycles, shared by both channels; survives reset.
    double phase = 0.0;
    // State of each all-pass stage, row 0 left, row 1 right; room for the largest count.
    double stages[2][12] = {};
    // Last cascade output per channel, limited to +-4, fed back into the cascade input.
    float feedback[2] = {0.0f, 0.0f};
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
