#pragma once

#include <cstdint>

#include "dsp/biquad.h"
#include "params/fx_type.h"
#include "params/param_spec.h"
#include "params/param_values.h"

namespace Tolvane {

// Its parameters' ids: what hosts automate and saved states key values by; they never change.
namespace ParamId {
inline constexpr int32_t kFxFilterOn = 123;
inline constexpr int32_t kFxFilterType = 124;
inline constexpr int32_t kFxFilterCutoff = 125;
inline constexpr int32_t kFxFilterResonance = 126;
inline constexpr int32_t kFxFilterMix = 127;
} // namespace ParamId

inline constexpr const char* kFilterTypeNames[] = {"Low pass", "High pass", "Band pass", "Notch"};

// What the Filter reads of the engine's values, once per block.
struct FilterParams {
    double on;
    double type; // list index: Low pass, High pass, Band pass, Notch
    double cutoff;
    double resonance;
    double mix;

    static FilterParams read(const FxParamValues& v) noexcept
    {
        return {v[ParamId::kFxFilterOn], v[ParamId::kFxFilterType], v[ParamId::kFxFilterCutoff],
                v[ParamId::kFxFilterResonance], v[ParamId::kFxFilterMix]};
    }
};

// Filter: one resonant biquad (low, high or band pass, or notch), mixed with the dry signal.
struct Filter {
    // Its descriptor (the Effect concept, effect.h, says what each entry is).
    static constexpr FxType kType = FxType::kFilter;
    static constexpr const char* kChainName = "Filter";
    static constexpr const char* kTitlePrefix = "FX Filter";
    static constexpr int32_t kSwitchId = ParamId::kFxFilterOn;
    static constexpr FxParamSpec kParams[] = {
        paramRow(ParamId::kFxFilterOn, "FX Filter On", "FFlt On", "", ParamKind::kList, 0, 1, 0, kOffOnNames),
        paramRow(ParamId::kFxFilterType, "FX Filter Type", "FFlt Type", "", ParamKind::kList, 0, 3, 0,
                 kFilterTypeNames),
        paramRow(ParamId::kFxFilterCutoff, "FX Filter Cutoff", "FFlt Cut", "Hz", ParamKind::kLogarithmic, 20, 20000,
                 8000, nullptr),
        paramRow(ParamId::kFxFilterResonance, "FX Filter Resonance", "FFlt Res", "%", ParamKind::kPercent, 0, 1, 0.2,
                 nullptr),
        paramRow(ParamId::kFxFilterMix, "FX Filter Mix", "FFlt Mix", "%", ParamKind::kPercent, 0, 1, 1, nullptr),
    };
    using Params = FilterParams;

    Biquad filter; // both channels
    // Type (compared as an integer), cutoff and Q of the last design; -1 forces a design.
    double lastType = -1.0;
    double lastCutoff = -1.0;
    double lastQ = -1.0;
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
