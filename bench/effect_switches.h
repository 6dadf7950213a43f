#pragma once

// What the benchmarks set to turn each chain entry on, shared by the engine's benchmarks and the
// peer comparison.

#include <cstdint>
#include <vector>

#include "engine/catalogue.h"

namespace Tolvane::Bench {

struct Setting {
    int32_t id;
    double plain;
};

namespace Detail {

// An effect's switch turned on: its "On" row to On, or a Mix (for the effects that a zero Mix
// bypasses, their default) to half.
constexpr Setting onSetting(int32_t switchId)
{
    return {switchId, paramSpecFor(switchId).kind == ParamKind::kList ? 1.0 : 0.5};
}

} // namespace Detail

// The setting that turns `type` on, from its effect's descriptor; {-1, 0.0} for Empty, which
// has nothing to turn on.
constexpr Setting switchOn(FxType type)
{
    Setting setting{-1, 0.0};
    forEachEffectType([&]<typename E>() {
        if (E::kType == type)
            setting = Detail::onSetting(E::kSwitchId);
    });
    return setting;
}

// The EQ's three bands away from 0 dB (Low, Mid and High Gain), so that it stands for an EQ in use.
inline const std::vector<Setting> kEqBandsInUse = {
    {ParamId::kEqLowGain, 4.0}, {ParamId::kEqMidGain, -3.0}, {ParamId::kEqHighGain, 5.0}};

} // namespace Tolvane::Bench
