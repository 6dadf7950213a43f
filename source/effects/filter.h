#pragma once

#include <cstdint>

#include "dsp/biquad.h"
#include "params/fx_type.h"
#include "params/param_ids.h"
#include "params/param_values.h"

namespace Tolvane {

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
    // Its descriptor: the "FX Chain" entry that selects it, its parameters' title prefix and
    // the parameter that switches it off (its On switch, or its Mix where it has none).
    static constexpr FxType kType = FxType::kFilter;
    static constexpr const char* kChainName = "Filter";
    static constexpr const char* kTitlePrefix = "FX Filter";
    static constexpr int32_t kSwitchId = ParamId::kFxFilterOn;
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
