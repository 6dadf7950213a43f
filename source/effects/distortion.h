#pragma once

#include "engine/biquad.h"

namespace Tolvane {

// Distortion's share of the EffectRack state.
struct DistortionState {
    Biquad distortionTone;                    // tone low-pass, both channels
    double distortionLastTone = -1.0;         // tone of the last design; -1 forces a design
    float distortionPrevIn[2] = {0.0f, 0.0f}; // previous dry input per channel
};

} // namespace Tolvane
