#pragma once

#include <cstdint>
#include <vector>

#include "params/fx_type.h"
#include "params/param_spec.h"
#include "params/param_values.h"

namespace Tolvane {

// Its parameters' ids: what hosts automate and saved states key values by; they never change.
namespace ParamId {
inline constexpr int32_t kDelayTime = 47;
inline constexpr int32_t kDelayFeedback = 48;
inline constexpr int32_t kDelayMix = 49;
} // namespace ParamId

// What the Delay reads of the engine's values, once per block.
struct DelayParams {
    double time; // seconds
    double feedback;
    double mix;

    static DelayParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kDelayTime], v[ParamId::kDelayFeedback], v[ParamId::kDelayMix]};
    }
};

// Delay: two cross-fed lines (echoes alternate sides) and a delay time that glides toward
// the setting, in single precision.
struct Delay {
    // Its descriptor (the Effect concept, effect.h, says what each entry is).
    static constexpr FxType kType = FxType::kDelay;
    static constexpr const char* kChainName = "Delay";
    static constexpr const char* kTitlePrefix = "Delay";
    static constexpr int32_t kSwitchId = ParamId::kDelayMix;
    static constexpr FxParamSpec kParams[] = {
        paramRow(ParamId::kDelayTime, "Delay Time", "Dly Time", "s", ParamKind::kLogarithmic, 0.02, 1.5, 0.375,
                 nullptr),
        paramRow(ParamId::kDelayFeedback, "Delay Feedback", "Dly FB", "%", ParamKind::kPercent, 0, 0.95, 0.35, nullptr),
        paramRow(ParamId::kDelayMix, "Delay Mix", "Delay", "%", ParamKind::kPercent, 0, 1, 0, nullptr),
    };
    using Params = DelayParams;

    // Left then right, each 1.6 s of samples plus 4 (sized in prepare).
    std::vector<float> lines[2];
    // Write position shared by both lines.
    int32_t write = 0;
    // Delay time in seconds actually used, gliding toward the setting; neither prepare nor
    // reset touches it, so after a restart the time still glides from where it was.
    double timeSmoothed = 0.375;
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    // Sizes the lines (the only allocation), then resets.
    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
    // Takes the time's glide toward the setting step by step, without audio, until a step no
    // longer moves it: where the glide of a long run at this setting comes to rest.
    void settle(const Params& params) noexcept;
    // Moves the time's glide as `frames` frames of processing at `params` would, touching no
    // audio history; nothing while the Delay is switched off (it glides only while it runs).
    void advance(int64_t frames, const Params& params) noexcept;

  private:
    // At most `steps` of the time's glide toward `target`.
    void glide(double target, int64_t steps) noexcept;
};

} // namespace Tolvane
