#pragma once

#include <cstdint>

#include "effects/effect_rack.h"
#include "effects/heat_section.h"
#include "effects/space_section.h"
#include "engine/param_values.h"

namespace Tolvane {

// The signal-processing heart: every parameter's plain value, the sample rate, the Output
// gain and the state of every effect. It runs the 13-slot chain and the smoothed Output
// stage over a stereo block in place.
struct FxEngine {
    FxEngine();

    // Plain value of the parameter whose id equals the index (ids 0 to 291).
    FxParamValues values;
    double sampleRate = 44100.0;
    // Linear gain the Output stage glides toward: 10^(Output dB * 0.05).
    std::atomic<double> outputGainTarget{1.0};
    // The smoothed gain actually applied.
    double outputGain = 1.0;

    SpaceSection space;
    HeatSection heat;
    EffectRack rack;

    // Adopts a sample rate and rebuilds every buffer; parameter values and gains survive.
    void prepare(double newSampleRate);
    // Clears the audio history of every effect.
    void reset() noexcept;
    // Runs the chain and the Output stage over numSamples frames of both arrays, in place.
    void process(float* left, float* right, int32_t numSamples) noexcept;
};

} // namespace Tolvane
