#pragma once

namespace Tolvane {

// Reverb's share of the SpaceSection state.
struct ReverbState {};

} // namespace Tolvane
