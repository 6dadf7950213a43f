#pragma once

#include "engine/biquad.h"

namespace Tolvane {

// Filter's share of the EffectRack state.
struct FilterState {
    Biquad fxFilter; // both channels
    // Type (compared as an integer), cutoff and Q of the last design; -1 forces a design.
    double fxFilterLastType = -1.0;
    double fxFilterLastCutoff = -1.0;
    double fxFilterLastQ = -1.0;
};

} // namespace Tolvane
