#pragma once

// The test tables that hold a row for each effect a chain slot selects check with this that no
// effect is missing or doubled, so a new effect fails them until it has its row.

#include <cstdint>
#include <string_view>

#include "params/fx_type.h"
#include "params/catalogue.h"

namespace Tolvane::Test {

static_assert(static_cast<int32_t>(FxType::kReverb) == kNumFxTypes - 1, "the effects run from kHeat to kReverb");

// True when the rows name every FxType from kHeat to kReverb exactly once, and nothing else;
// typeOf gives a row's FxType.
template <class Rows, class TypeOf> constexpr bool holdsEveryEffectOnce(const Rows& rows, TypeOf typeOf)
{
    int32_t count[kNumFxTypes] = {};
    for (const auto& row : rows) {
        const auto type = static_cast<int32_t>(typeOf(row));
        if (type < static_cast<int32_t>(FxType::kHeat) || type > static_cast<int32_t>(FxType::kReverb))
            return false;
        ++count[type];
    }
    for (int32_t type = static_cast<int32_t>(FxType::kHeat); type <= static_cast<int32_t>(FxType::kReverb); ++type) {
        if (count[type] != 1)
            return false;
    }
    return true;
}

// The FxType an "FX Chain" value name stands for; kEmpty for a name that is none.
inline FxType fxTypeNamed(std::string_view name)
{
    for (int32_t type = 0; type < kNumFxTypes; ++type) {
        if (name == kFxChainNames[type])
            return static_cast<FxType>(type);
    }
    return FxType::kEmpty;
}

} // namespace Tolvane::Test
