#pragma once

// The ids of the parameters that belong to no effect: Output and the chain's slots. Each effect
// names its own ids beside its unit (effects/), and the catalogue (engine/catalogue.h) checks
// that no two parameters share one. An id is what a host automates and a saved state keys its
// value by: it never changes once released, and a new parameter takes a free id.

#include <cstdint>

namespace Tolvane::ParamId {

inline constexpr int32_t kOutput = 2000;

inline constexpr int32_t kFxChain1 = 156;
inline constexpr int32_t kFxChain2 = 157;
inline constexpr int32_t kFxChain3 = 158;
inline constexpr int32_t kFxChain4 = 159;
inline constexpr int32_t kFxChain5 = 160;
inline constexpr int32_t kFxChain6 = 161;
inline constexpr int32_t kFxChain7 = 162;
inline constexpr int32_t kFxChain8 = 163;
inline constexpr int32_t kFxChain9 = 164;
inline constexpr int32_t kFxChain10 = 165;
inline constexpr int32_t kFxChain11 = 166;
inline constexpr int32_t kFxChain12 = 167;
inline constexpr int32_t kFxChain13 = 168;

// The chain's slots, "FX Chain 1" to "FX Chain 13", have consecutive ids.
inline constexpr int32_t kNumFxChainSlots = kFxChain13 - kFxChain1 + 1;
constexpr int32_t fxChainSlot(int32_t slot) noexcept // slot from 0
{
    return kFxChain1 + slot;
}

} // namespace Tolvane::ParamId
