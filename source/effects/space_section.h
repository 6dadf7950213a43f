#pragma once

#include "effects/chorus.h"
#include "effects/delay.h"
#include "effects/reverb.h"

namespace Tolvane {

// The engine's third state block: Chorus, Delay and Reverb, which compute in single
// precision and switch off by their Mix alone.
struct SpaceSection {
    Chorus chorus;
    Delay delay;
    Reverb reverb;
};

} // namespace Tolvane
