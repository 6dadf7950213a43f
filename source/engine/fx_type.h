#pragma once

#include <cstdint>

namespace Tolvane {

// The 14 entries a chain slot selects; the numbers are the "FX Chain" list values.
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

inline constexpr int32_t kNumFxTypes = 14;
inline constexpr int32_t kNumChainSlots = 13;
// "FX Chain 1" is id 156: slot k (1-based) is id kFirstChainSlotId + k - 1.
inline constexpr int32_t kFirstChainSlotId = 156;

} // namespace Tolvane
