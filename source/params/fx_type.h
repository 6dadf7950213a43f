#pragma once

#include <cstdint>

#include "params/param_ids.h"

namespace Tolvane {

// The entries a chain slot selects; the numbers are the "FX Chain" list values, which saved
// chains keep. The chain's list (engine/fx_chain.h) holds the effect of each.
enum class FxType : int32_t {
    kEmpty = 0,
    kHeat = 1,
    kDistortion = 2,
    kBitcrusher = 3,
    kEq = 4,
    kFilter = 5,
    kComp = 6,
    kOtt = 7,
    kPhaser = 8,
    kFlanger = 9,
    kChorus = 10,
    kDimension = 11,
    kDelay = 12,
    kReverb = 13,
};

inline constexpr int32_t kNumChainSlots = ParamId::kNumFxChainSlots;
// "FX Chain 1" is ParamId::kFxChain1: slot k (1-based) is id kFirstChainSlotId + k - 1.
inline constexpr int32_t kFirstChainSlotId = ParamId::kFxChain1;

} // namespace Tolvane
