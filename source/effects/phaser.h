#pragma once

namespace Tolvane {

// Phaser's share of the EffectRack state.
struct PhaserState {};

} // namespace Tolvane
