#pragma once

#include <concepts>
#include <cstdint>

#include "params/param_values.h"

namespace Tolvane {

// What every effect offers the chain: the parameter view it reads once per block, prepare
// (the only place it may allocate), reset (clears the audio history) and an in-place process
// over both channels that never allocates, locks or throws.
// (Kept out of clang-format, whose version here splits requires-expressions apart.)
// clang-format off
template <typename E>
concept Effect = requires(E effect, const FxParamValues& values, typename E::Params params, float* samples,
                          int32_t numSamples, double sampleRate) {
    { E::Params::read(values) } noexcept -> std::same_as<typename E::Params>;
    { effect.prepare(sampleRate, numSamples) } -> std::same_as<void>;
    { effect.reset() } noexcept -> std::same_as<void>;
    { effect.process(samples, samples, numSamples, params) } noexcept -> std::same_as<void>;
};
// clang-format on

} // namespace Tolvane
