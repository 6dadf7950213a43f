#pragma once

namespace Tolvane {

// Compressor's share of the EffectRack state.
struct CompressorState {};

} // namespace Tolvane
