#pragma once

namespace Tolvane {

// Bitcrusher's share of the EffectRack state.
struct BitcrusherState {
    double crushCounter = 0.0;         // frames since the last capture, with the fractional remainder
    float crushHold[2] = {0.0f, 0.0f}; // held, quantised sample per channel
};

} // namespace Tolvane
