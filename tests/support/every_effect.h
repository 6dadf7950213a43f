#pragma once

// The test tables that hold a row for each effect a chain slot selects check with this that no
// effect is missing or doubled, so a new effect fails them until it has its row.

#include <cstdint>
#include <string_view>

#include "engine/catalogue.h"
#include "params/fx_type.h"

namespace Tolvane::Test {

// True when the rows name every FxType but kEmpty (1 to kNumFxTypes - 1) exactly once, and
// nothing else; typeOf gives a row's FxType.
template <class Rows, class TypeOf> constexpr bool holdsEveryEffectOnce(const Rows& rows, TypeOf typeOf)
{
    int32_t count[kNumFxTypes] = {};
    for (const auto& row : rows) {
        const auto type = static_cast<int32_t>(typeOf(row));
        if (type < 1 || type >= kNumFxTypes)
            return false;
        ++count[type];
    }
    for (int32_t type = 1; type < kNumFxTypes; ++type) {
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
