#pragma once

namespace Tolvane {

// Flanger's share of the EffectRack state.
struct FlangerState {};

} // namespace Tolvane
