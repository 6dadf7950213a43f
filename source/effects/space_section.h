#pragma once

#include <cstdint>

#include "effects/chorus.h"
#include "effects/delay.h"
#include "effects/reverb.h"
#include "engine/param_values.h"

namespace Tolvane {

// State of Chorus, Delay and Reverb, which compute in single precision. Each effect keeps
// its fields in its own record (declared beside its unit); the section composes them.
struct SpaceSection : ChorusState, DelayState, ReverbState {
    // The section's own copy of the sample rate, shared by its effects.
    double sampleRate = 44100.0;

    void processChorus(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept;
    void processDelay(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept;
    void processReverb(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept;

    // Adopts the rate and sizes the chorus, delay and reverb buffers in that order (the
    // only allocation), then resets.
    void prepare(double newSampleRate);
    // Clears every buffer and position; LFO phase and the Delay's smoothed time survive.
    void reset() noexcept;

  private:
    void prepareChorus();
    void prepareDelay();
    void prepareReverb();

    void resetChorus() noexcept;
    void resetDelay() noexcept;
    void resetReverb() noexcept;
};

} // namespace Tolvane
