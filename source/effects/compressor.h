#pragma once

namespace Tolvane {

// Compressor's share of the EffectRack state.
struct CompressorState {
    // Peak envelope linked across both channels, linear amplitude.
    double compEnv = 0.0;
    // Smoothed gain change in dB (0 or negative).
    double compGain = 0.0;
};

} // namespace Tolvane
