#pragma once

namespace Tolvane {

// Ott's share of the EffectRack state.
struct OttState {};

} // namespace Tolvane
