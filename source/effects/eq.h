#pragma once

namespace Tolvane {

// Eq's share of the EffectRack state.
struct EqState {};

} // namespace Tolvane
