#pragma once

// A VST 3 interface the plug-in offers beyond the SDK's: our own host asks for it through
// queryInterface, any other host never sees it.

#include "pluginterfaces/base/funknown.h"

namespace Tolvane {

// An offline host's shortcut for settling. Before its first block a render lets the plug-in run
// at the settings for a while (so that glides have come to rest and LFOs stand where a DAW's
// long playback would leave them), then deactivates and activates it to clear the audio
// history. Instead of running seconds of silence through the chain, it sends the settings (a
// block of no frames carries them) and asks the processor to move there directly. Called on the
// processing thread, between process calls, while active; deactivation and activation follow.
class IOfflineSettle : public Steinberg::FUnknown {
  public:
    // Moves everything deactivation keeps (the glides, the LFO phases) exactly as `frames`
    // frames of silence at the current settings would, without touching the audio history;
    // kInvalidArgument for a negative count.
    virtual Steinberg::tresult PLUGIN_API advanceWithoutAudio(Steinberg::int64 frames) = 0;

    static const Steinberg::FUID iid;
};

DECLARE_CLASS_IID(IOfflineSettle, 0x4C2E5812, 0x603F4BB0, 0x90E3398D, 0xEE6B4928)

} // namespace Tolvane
