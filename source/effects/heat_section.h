#pragma once

#include "effects/heat.h"

namespace Tolvane {

// The engine's first state block: Heat, which runs in a mixed float and double precision of
// its own.
struct HeatSection {
    Heat heat;
};

} // namespace Tolvane
