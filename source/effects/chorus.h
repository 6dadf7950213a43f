#pragma once

namespace Tolvane {

// Chorus's share of the SpaceSection state.
struct ChorusState {};

} // namespace Tolvane
