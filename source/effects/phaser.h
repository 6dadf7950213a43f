#pragma once

#include <cstdint>

#include "params/fx_type.h"
#include "params/param_spec.h"
#include "params/param_values.h"

namespace Tolvane {

// Its parameters' ids: what hosts automate and saved states key values by; they never change.
namespace ParamId {
inline constexpr int32_t kPhaserOn = 141;
inline constexpr int32_t kPhaserRate = 142;
inline constexpr int32_t kPhaserDepth = 143;
inline constexpr int32_t kPhaserFeedback = 144;
inline constexpr int32_t kPhaserStages = 145;
inline constexpr int32_t kPhaserMix = 146;
} // namespace ParamId

inline constexpr const char* kPhaserStageNames[] = {"4 stages", "6 stages", "8 stages", "12 stages"};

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
    // Its descriptor (the Effect concept, effect.h, says what each entry is).
    static constexpr FxType kType = FxType::kPhaser;
    static constexpr const char* kChainName = "Phaser";
    static constexpr const char* kTitlePrefix = "Phaser";
    static constexpr int32_t kSwitchId = ParamId::kPhaserOn;
    static constexpr FxParamSpec kParams[] = {
        paramRow(ParamId::kPhaserOn, "Phaser On", "Phs On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
        paramRow(ParamId::kPhaserRate, "Phaser Rate", "Phs Rate", "Hz", ParamKind::kLogarithmic, 0.02, 10, 0.3,
                 nullptr),
        paramRow(ParamId::kPhaserDepth, "Phaser Depth", "Phs Dpth", "%", ParamKind::kPercent, 0, 1, 0.7, nullptr),
        paramRow(ParamId::kPhaserFeedback, "Phaser Feedback", "Phs FB", "%", ParamKind::kBipolarPercent, -0.9, 0.9, 0.4,
                 nullptr),
        paramRow(ParamId::kPhaserStages, "Phaser Stages", "Phs Stg", "", ParamKind::kList, 0, 3, 1, kPhaserStageNames),
        paramRow(ParamId::kPhaserMix, "Phaser Mix", "Phs Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    };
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
    // Moves what a reset keeps (the LFO phase) as `frames` frames of processing at `params`
    // would, touching no audio history; nothing while the effect is switched off.
    void advance(int64_t frames, const Params& params) noexcept;
};

} // namespace Tolvane
