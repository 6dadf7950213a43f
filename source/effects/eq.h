#pragma once

#include "engine/biquad.h"

namespace Tolvane {

// EQ's share of the EffectRack state.
struct EqState {
    static constexpr int kEqCacheSize = 7;
    // A value no parameter can hold: the first processed block after construction or
    // prepare designs all three bands.
    static constexpr double kEqCacheUnset = -99.0;

    Biquad eqLow;  // low shelf
    Biquad eqMid;  // peaking band
    Biquad eqHigh; // high shelf
    // Parameter values last seen, ids 116 to 122 in order.
    double eqCache[kEqCacheSize] = {kEqCacheUnset, kEqCacheUnset, kEqCacheUnset, kEqCacheUnset,
                                    kEqCacheUnset, kEqCacheUnset, kEqCacheUnset};
};

} // namespace Tolvane
