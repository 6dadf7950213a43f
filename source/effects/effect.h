#pragma once

#include <concepts>
#include <cstdint>

#include "params/fx_type.h"
#include "params/param_spec.h"
#include "params/param_values.h"

namespace Tolvane {

// What every effect offers the chain: its descriptor (kType, the "FX Chain" entry that selects it;
// kChainName, that entry's name; kTitlePrefix, its parameters' title prefix; kSwitchId, the
// parameter that switches it off: its On switch, or its Mix where it has none; kParams, its
// parameters' catalogue rows in the order hosts list them), the view of the engine's values it
// reads once per block, prepare (the only place it may allocate), reset (clears the audio
// history) and an in-place process over both channels that never allocates, locks or throws.
// The view is a copy of plain values, taken at the start of a block (the host's thread writes
// the store), so an effect sees one consistent set for the whole block; how it rounds, clamps or
// thresholds them is the effect's own business. An effect's parameter ids are named in its own
// header, beside its rows and its view. (Kept out of clang-format, whose version here splits
// requires-expressions apart.)
// The effects without an On switch (Heat, Chorus, Delay, Reverb) are bypassed while their Mix is
// at or below this (Heat: below it), compared in single precision: a Mix the host leaves a hair
// above 0 costs nothing.
inline constexpr float kBypassMix = 0.001f;

// clang-format off
template <typename E>
concept Effect = requires(E effect, const FxParamValues& values, typename E::Params params, float* samples,
                          int32_t numSamples, double sampleRate) {
    { E::kType } -> std::convertible_to<FxType>;
    { E::kChainName } -> std::convertible_to<const char*>;
    { E::kTitlePrefix } -> std::convertible_to<const char*>;
    { E::kSwitchId } -> std::convertible_to<int32_t>;
    { E::kParams[0] } -> std::convertible_to<FxParamSpec>;
    { E::Params::read(values) } noexcept -> std::same_as<typename E::Params>;
    { effect.prepare(sampleRate, numSamples) } -> std::same_as<void>;
    { effect.reset() } noexcept -> std::same_as<void>;
    { effect.process(samples, samples, numSamples, params) } noexcept -> std::same_as<void>;
};

// An effect whose state runs on whatever the audio (an LFO's phase, a glide) and survives
// reset also offers advance(frames, params): it moves that state exactly as `frames` frames of
// processing at `params` would, touches no audio history, allocates nothing, and does nothing
// where process would do nothing (switched off, not prepared). The engine calls it for each
// chain slot that selects the effect, so that a render can settle without running audio.
template <typename E>
concept AdvancesWithoutAudio = requires(E effect, typename E::Params params, int64_t frames) {
    { effect.advance(frames, params) } noexcept -> std::same_as<void>;
};
// clang-format on

} // namespace Tolvane
