#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "params/fx_type.h"
#include "params/param_spec.h"
#include "params/param_values.h"

namespace Tolvane {

// Its parameters' ids: what hosts automate and saved states key values by; they never change.
namespace ParamId {
inline constexpr int32_t kReverbSize = 50;
inline constexpr int32_t kReverbMix = 51;
} // namespace ParamId

// What the Reverb reads of the engine's values, once per block.
struct ReverbParams {
    double size;
    double mix;

    static ReverbParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kReverbSize], v[ParamId::kReverbMix]};
    }
};

// Filter lengths in samples at 44100 Hz, scaled to the sample rate in prepare.
inline constexpr std::array<int32_t, 8> kCombTunings = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
inline constexpr std::array<int32_t, 4> kAllpassTunings = {556, 441, 341, 225};
// Added to every tuning for the right channel, so a mono input still comes out wide.
inline constexpr int32_t kStereoSpread = 23;

inline constexpr std::size_t kNumCombs = kCombTunings.size();
inline constexpr std::size_t kNumAllpasses = kAllpassTunings.size();

// Feedback comb with a one-pole low-pass in its loop.
struct CombFilter {
    std::vector<float> buffer;
    int32_t index = 0;
    float filterStore = 0.0f;
};

struct AllpassFilter {
    std::vector<float> buffer;
    int32_t index = 0;
};

// Reverb: per channel (left, right) eight parallel combs followed by four all-passes in
// series, in single precision.
struct Reverb {
    // Its descriptor (the Effect concept, effect.h, says what each entry is).
    static constexpr FxType kType = FxType::kReverb;
    static constexpr const char* kChainName = "Reverb";
    static constexpr const char* kTitlePrefix = "Reverb";
    static constexpr int32_t kSwitchId = ParamId::kReverbMix;
    static constexpr FxParamSpec kParams[] = {
        paramRow(ParamId::kReverbSize, "Reverb Size", "Rev Size", "%", ParamKind::kPercent, 0, 1, 0.6, nullptr),
        paramRow(ParamId::kReverbMix, "Reverb Mix", "Reverb", "%", ParamKind::kPercent, 0, 1, 0, nullptr),
    };
    using Params = ReverbParams;

    std::array<std::array<CombFilter, kNumCombs>, 2> combs;
    std::array<std::array<AllpassFilter, kNumAllpasses>, 2> allpasses;
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    // Sizes every buffer to the rate (the only allocation), then resets.
    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
