#pragma once

namespace Tolvane {

// Delay's share of the SpaceSection state.
struct DelayState {};

} // namespace Tolvane
