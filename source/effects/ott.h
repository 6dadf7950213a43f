#pragma once

#include "engine/biquad.h"

namespace Tolvane {

// OTT's share of the EffectRack state.
struct OttState {
    // Fourth-order Linkwitz-Riley crossovers, two identical sections each: [0], [1] low-pass
    // and [2], [3] high-pass at the low crossover; [4], [5] low-pass and [6], [7] high-pass
    // at the high crossover. Designed only when the rack is prepared.
    Biquad ottCrossover[8];
    // Peak envelope of the low, mid and high band, linked across channels, linear.
    double ottEnv[3] = {0.0, 0.0, 0.0};
    // Smoothed gain change of each band in dB.
    double ottGain[3] = {0.0, 0.0, 0.0};
};

} // namespace Tolvane
