#pragma once

namespace Tolvane {

// Bitcrusher's share of the EffectRack state.
struct BitcrusherState {};

} // namespace Tolvane
