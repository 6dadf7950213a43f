#pragma once

#include <cstdint>

#include "engine/param_values.h"

namespace Tolvane {

// Integrator states of one trapezoidal state-variable filter stage.
struct HeatFilterStage {
    float ic1 = 0.0f;
    float ic2 = 0.0f;
};

// Heat: three-band saturation with anti-aliased curves.
struct HeatSection {
    // Stages per channel: crossover 1 low-pass A and B, high-pass A and B, then the same for
    // crossover 2; A feeds B, so each pair is a fourth-order Linkwitz-Riley split.
    static constexpr int32_t kNumStages = 8;
    static constexpr int32_t kNumBands = 3; // low, mid, high

    HeatFilterStage stages[2][kNumStages] = {};
    // Previous band sample per channel and band, and the curve's antiderivative there.
    double prevX[2][kNumBands] = {};
    double prevF[2][kNumBands] = {};
    bool active = false; // true while the section ran in its previous call

    void process(float* left, float* right, int32_t numSamples, const FxParamValues& values,
                 double sampleRate) noexcept;
    // Zeroes filters and curve history; `active` is left as it is.
    void reset() noexcept;
};

} // namespace Tolvane
