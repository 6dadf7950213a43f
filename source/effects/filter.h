#pragma once

namespace Tolvane {

// Filter's share of the EffectRack state.
struct FilterState {};

} // namespace Tolvane
