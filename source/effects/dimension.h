#pragma once

namespace Tolvane {

// Dimension's share of the EffectRack state.
struct DimensionState {};

} // namespace Tolvane
