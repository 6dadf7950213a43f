#pragma once

namespace Tolvane {

// Distortion's share of the EffectRack state.
struct DistortionState {};

} // namespace Tolvane
