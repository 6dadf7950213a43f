#pragma once

// What the tests know of every effect a chain slot selects: a check that a table written by hand
// holds a row for each effect, once (a new effect fails it until it has its row), and the
// switches that turn every effect on, taken from the effects' descriptors.

#include <array>
#include <cstddef>
#include <cstdint>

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

// Parameter ids, one at most per effect, held without allocating (the real-time tests use them
// while they count allocations).
struct EffectIds {
    std::array<int32_t, kNumFxTypes> ids{};
    size_t size = 0;

    constexpr const int32_t* begin() const { return ids.data(); }
    constexpr const int32_t* end() const { return ids.data() + size; }
};

namespace Detail {

constexpr EffectIds switchIds(bool onRows)
{
    EffectIds list;
    forEachEffectType([&]<typename E>() {
        if ((paramSpecFor(E::kSwitchId).kind == ParamKind::kList) == onRows)
            list.ids[list.size++] = E::kSwitchId;
    });
    return list;
}

} // namespace Detail

// Each effect's switch from its descriptor, in the chain's list order: the "On" rows, and the
// Mix rows of the effects that a zero Mix (their default) bypasses. Setting the first to 1 and
// raising the second runs every effect of the chain.
constexpr EffectIds onSwitchIds()
{
    return Detail::switchIds(true);
}

constexpr EffectIds mixSwitchIds()
{
    return Detail::switchIds(false);
}

} // namespace Tolvane::Test
