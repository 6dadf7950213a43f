#pragma once

namespace Tolvane {

// Phaser's share of the EffectRack state.
struct PhaserState {
    // LFO phase in cycles, shared by both channels; survives reset.
    double phaserPhase = 0.0;
    // State of each all-pass stage, row 0 left, row 1 right; room for the largest count.
    double phaserStages[2][12] = {};
    // Last cascade output per channel, limited to +-4, fed back into the cascade input.
    float phaserFeedback[2] = {0.0f, 0.0f};
};

} // namespace Tolvane
