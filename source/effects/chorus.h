#pragma once

#include <cstdint>
#include <vector>

#include "params/fx_type.h"
#include "params/param_spec.h"
#include "params/param_values.h"

namespace Tolvane {

// Its parameters' ids: what hosts automate and saved states key values by; they never change.
namespace ParamId {
inline constexpr int32_t kChorusMix = 46;
} // namespace ParamId

// What the Chorus reads of the engine's values, once per block.
struct ChorusParams {
    double mix;

    static ChorusParams read(const FxParamValues& v) noexcept { return {v[ParamId::kChorusMix]}; }
};

// Chorus: one modulated voice per channel (the right a quarter LFO cycle ahead), in single
// precision.
struct Chorus {
    // Its descriptor (the Effect concept, effect.h, says what each entry is).
    static constexpr FxType kType = FxType::kChorus;
    static constexpr const char* kChainName = "Chorus";
    static constexpr const char* kTitlePrefix = "Chorus";
    static constexpr int32_t kSwitchId = ParamId::kChorusMix;
    static constexpr FxParamSpec kParams[] = {
        paramRow(ParamId::kChorusMix, "Chorus Mix", "Chorus", "%", ParamKind::kPercent, 0, 1, 0, nullptr),
    };
    using Params = ChorusParams;

    // Left then right, each 50 ms of samples plus 4 (sized in prepare).
    std::vector<float> lines[2];
    // Write position shared by both lines.
    int32_t write = 0;
    // LFO phase in cycles, [0, 1); reset leaves it running where it was.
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
