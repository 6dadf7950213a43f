#pragma once

#include <cstdint>

#include "params/fx_type.h"
#include "params/param_ids.h"
#include "params/param_values.h"

namespace Tolvane {

// What the Heat reads of the engine's values, once per block.
struct HeatParams {
    struct Band {
        double curve; // list index: Tape, Tube, Hard clip, Wavefold
        double drive;
        double level;
    };
    static constexpr int32_t kNumBands = 3; // low, mid, high

    double mix;
    double splitLowMid;  // Hz
    double splitMidHigh; // Hz
    Band bands[kNumBands];

    static HeatParams read(const FxParamValues& v) noexcept
    {
        using namespace ParamId;
        return {v[kHeatMix],
                v[kHeatSplitLowMid],
                v[kHeatSplitMidHigh],
                {{v[kHeatLowCurve], v[kHeatLowDrive], v[kHeatLowLevel]},
                 {v[kHeatMidCurve], v[kHeatMidDrive], v[kHeatMidLevel]},
                 {v[kHeatHighCurve], v[kHeatHighDrive], v[kHeatHighLevel]}}};
    }
};

// Integrator states of one trapezoidal state-variable filter stage.
struct HeatFilterStage {
    float ic1 = 0.0f;
    float ic2 = 0.0f;
};

// Heat: three-band saturation with anti-aliased curves.
struct Heat {
    // Its descriptor: the "FX Chain" entry that selects it, its parameters' title prefix and
    // the parameter that switches it off (its On switch, or its Mix where it has none).
    static constexpr FxType kType = FxType::kHeat;
    static constexpr const char* kChainName = "Heat";
    static constexpr const char* kTitlePrefix = "Heat";
    static constexpr int32_t kSwitchId = ParamId::kHeatMix;
    using Params = HeatParams;
    // Stages per channel: crossover 1 low-pass A and B, high-pass A and B, then the same for
    // crossover 2; A feeds B, so each pair is a fourth-order Linkwitz-Riley split.
    static constexpr int32_t kNumStages = 8;
    static constexpr int32_t kNumBands = Params::kNumBands; // low, mid, high

    HeatFilterStage stages[2][kNumStages] = {};
    // Previous band sample per channel and band, and the curve's antiderivative there.
    double prevX[2][kNumBands] = {};
    double prevF[2][kNumBands] = {};
    // The dry bands' half-sample delay per channel (see heat.cpp).
    float dryDelay[2] = {};
    bool active = false; // true while Heat ran in its previous call
    // The rate of the last prepare; 0 before the first, when the effect leaves the audio alone.
    double sampleRate = 0.0;

    void prepare(double newSampleRate, int32_t maxBlock);
    // Zeroes filters and curve history; `active` is left as it is.
    void reset() noexcept;
    void process(float* left, float* right, int32_t numSamples, const Params& params) noexcept;
};

} // namespace Tolvane
