#pragma once

#include <cstdint>
#include <vector>

#include "params/fx_type.h"
#include "params/param_spec.h"
#include "params/param_values.h"

namespace Tolvane {

// Its parameters' ids: what hosts automate and saved states key values by; they never change.
namespace ParamId {
inline constexpr int32_t kFlangerOn = 147;
inline constexpr int32_t kFlangerRate = 148;
inline constexpr int32_t kFlangerDepth = 149;
inline constexpr int32_t kFlangerFeedback = 150;
inline constexpr int32_t kFlangerDelay = 151;
inline constexpr int32_t kFlangerMix = 152;
} // namespace ParamId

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
    // Its descriptor (the Effect concept, effect.h, says what each entry is).
    static constexpr FxType kType = FxType::kFlanger;
    static constexpr const char* kChainName = "Flanger";
    static constexpr const char* kTitlePrefix = "Flanger";
    static constexpr int32_t kSwitchId = ParamId::kFlangerOn;
    static constexpr FxParamSpec kParams[] = {
        paramRow(ParamId::kFlangerOn, "Flanger On", "Flg On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
        paramRow(ParamId::kFlangerRate, "Flanger Rate", "Flg Rate", "Hz", ParamKind::kLogarithmic, 0.02, 10, 0.2,
                 nullptr),
        paramRow(ParamId::kFlangerDepth, "Flanger Depth", "Flg Dpth", "%", ParamKind::kPercent, 0, 1, 0.6, nullptr),
        paramRow(ParamId::kFlangerFeedback, "Flanger Feedback", "Flg FB", "%", ParamKind::kBipolarPercent, -0.95, 0.95,
                 0.5, nullptr),
        paramRow(ParamId::kFlangerDelay, "Flanger Delay", "Flg Dly", "s", ParamKind::kLogarithmic, 0.0005, 0.012, 0.003,
                 nullptr),
        paramRow(ParamId::kFlangerMix, "Flanger Mix", "Flg Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    };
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
    // Moves what a reset keeps (the LFO phase) as `frames` frames of processing at `params`
    // would, touching no audio history; nothing while the effect is switched off.
    void advance(int64_t frames, const Params& params) noexcept;
};

} // namespace Tolvane
