#pragma once

#include <cstdint>

#include "engine/param_values.h"

namespace Tolvane {

// Heat: three-band saturation with anti-aliased curves.
struct HeatSection {
    bool active = false; // true while the section ran in its previous call

    void process(float* left, float* right, int32_t numSamples, const FxParamValues& values,
                 double sampleRate) noexcept;
    // Zeroes filters and curve history; `active` is left as it is.
    void reset() noexcept;
};

} // namespace Tolvane
