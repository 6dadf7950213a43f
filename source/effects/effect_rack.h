#pragma once

#include <cstdint>

#include "effects/bitcrusher.h"
#include "effects/compressor.h"
#include "effects/dimension.h"
#include "effects/distortion.h"
#include "effects/eq.h"
#include "effects/filter.h"
#include "effects/flanger.h"
#include "effects/ott.h"
#include "effects/phaser.h"
#include "engine/fx_type.h"
#include "engine/param_values.h"

namespace Tolvane {

// State of Distortion, Bitcrusher, EQ, Filter, Comp, OTT, Phaser, Flanger and Dimension.
// Each effect keeps its fields in its own record (declared beside its unit) and its
// prepare, reset and process in its own unit; the rack composes and dispatches them.
struct EffectRack : DistortionState,
                    BitcrusherState,
                    EqState,
                    FilterState,
                    CompressorState,
                    OttState,
                    PhaserState,
                    FlangerState,
                    DimensionState {
    // The rack's own copy of the sample rate, shared by its effects.
    double sampleRate = 44100.0;

    // Runs the effect `type` over both buffers in place; other types and counts of 0 or
    // less do nothing.
    void process(FxType type, float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept;
    // Adopts the rate, sizes every delay line (the only allocation), derives the fixed
    // designs, then resets.
    void prepare(double newSampleRate);
    // Clears the audio history of every rack effect.
    void reset() noexcept;

  private:
    void processDistortion(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept;
    void processBitcrusher(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept;
    void processEq(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept;
    void processFilter(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept;
    void processCompressor(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept;
    void processOtt(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept;
    void processPhaser(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept;
    void processFlanger(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept;
    void processDimension(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept;

    void prepareDistortion();
    void prepareBitcrusher();
    void prepareEq();
    void prepareFilter();
    void prepareCompressor();
    void prepareOtt();
    void preparePhaser();
    void prepareFlanger();
    void prepareDimension();

    void resetDistortion() noexcept;
    void resetBitcrusher() noexcept;
    void resetEq() noexcept;
    void resetFilter() noexcept;
    void resetCompressor() noexcept;
    void resetOtt() noexcept;
    void resetPhaser() noexcept;
    void resetFlanger() noexcept;
    void resetDimension() noexcept;
};

} // namespace Tolvane
