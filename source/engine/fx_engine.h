#pragma once

#include <atomic>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "engine/fx_chain.h"
#include "params/fx_type.h"
#include "params/param_values.h"

namespace Tolvane {

// The signal-processing heart: every parameter's plain value, the sample rate, the Output
// gain and the state of every effect. It runs the 13-slot chain and the smoothed Output
// stage over a stereo block in place.
struct FxEngine {
    // The largest block prepare assumes when the caller names none.
    static constexpr int32_t kDefaultMaxBlock = 4096;

    FxEngine();

    // Plain value of the parameter whose id equals the index (ids 0 to 291).
    FxParamValues values;
    double sampleRate = 44100.0;
    // Linear gain the Output stage glides toward: 10^(Output dB * 0.05).
    std::atomic<double> outputGainTarget{1.0};
    // The smoothed gain actually applied.
    double outputGain = 1.0;

    // Every effect the chain can select, one of each, with its own state (fx_chain.h).
    FxEffectList effects;

    // The engine's one E (Heat, Reverb, ...).
    template <typename E> E& effect() noexcept { return std::get<E>(effects); }
    template <typename E> const E& effect() const noexcept { return std::get<E>(effects); }

    // Adopts a sample rate and rebuilds every buffer; parameter values and gains survive.
    void prepare(double newSampleRate, int32_t maxBlock = kDefaultMaxBlock);
    // Clears the audio history of every effect.
    void reset() noexcept;
    // Runs the chain and the Output stage over numSamples frames of both arrays, in place.
    void process(float* left, float* right, int32_t numSamples) noexcept;
    // Runs the effect `type` alone over both arrays, in place, with the parameters as they
    // are now; kEmpty and values outside the list do nothing.
    void processEffect(FxType type, float* left, float* right, int32_t numSamples) noexcept;
    // Brings the two glides to rest at the settings now, without audio: the Output gain at its
    // target and the Delay's time at its setting, exactly where processing long enough at these
    // settings leaves them. The other effects have no glide.
    void settleGlides() noexcept;
    // Moves everything a reset keeps as `frames` frames of processing at the settings now
    // would (the Output gain's and the Delay's glides, the LFOs of the effects the chain runs),
    // without audio and without touching the audio history: followed by reset, the engine is
    // where processing that long and then resetting leaves it, bit for bit.
    void advance(int64_t frames) noexcept;

  private:
    // The effect chain slot `slot` selects; false for none (Empty, or a value outside the list).
    bool slotType(int32_t slot, FxType& type) const noexcept;
    // At most `steps` of the Output gain's glide toward its target.
    void glideOutputGain(int64_t steps) noexcept;
};

// Calls visit(type, effect) for every effect of `engine`, in the order of the "FX Chain" list.
template <typename Engine, typename Visit> inline void forEachEffect(Engine& engine, Visit&& visit)
{
    std::apply([&](auto&... effect) { (visit(std::remove_cvref_t<decltype(effect)>::kType, effect), ...); },
               engine.effects);
}

} // namespace Tolvane
