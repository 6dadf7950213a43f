#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <tuple>
#include <vector>

#include "engine/fx_chain.h"
#include "params/param_ids.h"
#include "params/param_spec.h"

namespace Tolvane {

// The parameter catalogue: Output, then every effect's rows in the order of the chain's list
// (each effect writes its own beside its unit, effects/), then the chain's slots. That order is
// the order the controller registers them and the state stores them.

namespace detail {

template <typename List> struct CatalogueOf;
template <typename... E> struct CatalogueOf<std::tuple<E...>> {
    // The "FX Chain" list: "Empty", then each effect's chain name.
    static constexpr const char* chainNames[] = {"Empty", E::kChainName...};
    static constexpr int32_t numEffectRows = (0 + ... + static_cast<int32_t>(std::size(E::kParams)));
};

using FxCatalogue = CatalogueOf<FxEffectList>;

} // namespace detail

// The "FX Chain" list's value names, which hosts show and saved chains keep.
inline constexpr const auto& kFxChainNames = detail::FxCatalogue::chainNames;
// The last "FX Chain" list value: every chain row's range is 0 (Empty) to this.
inline constexpr int32_t kLastFxChainEntry = static_cast<int32_t>(std::size(kFxChainNames)) - 1;
static_assert(kLastFxChainEntry == kNumFxTypes - 1, "one FX Chain name per effect type");

inline constexpr int32_t kNumExposedParams = 1 + detail::FxCatalogue::numEffectRows + kNumChainSlots;

namespace detail {

inline constexpr FxParamSpec kOutputRow =
    paramRow(ParamId::kOutput, "Output", "Output", "dB", ParamKind::kLinear, -24, 12, 0, nullptr);

// Slot k holds effect k of the list by default.
inline constexpr FxParamSpec kChainRows[] = {
    paramRow(ParamId::kFxChain1, "FX Chain 1", "Chain 1", "", ParamKind::kList, 0, kLastFxChainEntry, 1, kFxChainNames),
    paramRow(ParamId::kFxChain2, "FX Chain 2", "Chain 2", "", ParamKind::kList, 0, kLastFxChainEntry, 2, kFxChainNames),
    paramRow(ParamId::kFxChain3, "FX Chain 3", "Chain 3", "", ParamKind::kList, 0, kLastFxChainEntry, 3, kFxChainNames),
    paramRow(ParamId::kFxChain4, "FX Chain 4", "Chain 4", "", ParamKind::kList, 0, kLastFxChainEntry, 4, kFxChainNames),
    paramRow(ParamId::kFxChain5, "FX Chain 5", "Chain 5", "", ParamKind::kList, 0, kLastFxChainEntry, 5, kFxChainNames),
    paramRow(ParamId::kFxChain6, "FX Chain 6", "Chain 6", "", ParamKind::kList, 0, kLastFxChainEntry, 6, kFxChainNames),
    paramRow(ParamId::kFxChain7, "FX Chain 7", "Chain 7", "", ParamKind::kList, 0, kLastFxChainEntry, 7, kFxChainNames),
    paramRow(ParamId::kFxChain8, "FX Chain 8", "Chain 8", "", ParamKind::kList, 0, kLastFxChainEntry, 8, kFxChainNames),
    paramRow(ParamId::kFxChain9, "FX Chain 9", "Chain 9", "", ParamKind::kList, 0, kLastFxChainEntry, 9, kFxChainNames),
    paramRow(ParamId::kFxChain10, "FX Chain 10", "Chain 10", "", ParamKind::kList, 0, kLastFxChainEntry, 10,
             kFxChainNames),
    paramRow(ParamId::kFxChain11, "FX Chain 11", "Chain 11", "", ParamKind::kList, 0, kLastFxChainEntry, 11,
             kFxChainNames),
    paramRow(ParamId::kFxChain12, "FX Chain 12", "Chain 12", "", ParamKind::kList, 0, kLastFxChainEntry, 12,
             kFxChainNames),
    paramRow(ParamId::kFxChain13, "FX Chain 13", "Chain 13", "", ParamKind::kList, 0, kLastFxChainEntry, 13,
             kFxChainNames),
};
static_assert(std::size(kChainRows) == kNumChainSlots, "one row per chain slot");

constexpr auto concatenateRows()
{
    std::array<FxParamSpec, kNumExposedParams> rows{};
    size_t n = 0;
    rows[n++] = kOutputRow;
    forEachEffectType([&]<typename E>() {
        for (const FxParamSpec& param : E::kParams)
            rows[n++] = param;
    });
    for (const FxParamSpec& param : kChainRows)
        rows[n++] = param;
    return rows;
}

// The exposed rows, in the order the controller registers them and the state stores them.
inline constexpr auto kExposedRows = concatenateRows();

// Every id is Output's or lies below it, and no two rows share one.
constexpr bool idsAreDistinct()
{
    bool seen[kNumParamSpecs] = {};
    for (const FxParamSpec& param : kExposedRows) {
        const int32_t index = param.id == kOutputParamId ? kOutputSpecIndex : param.id;
        if (index < 0 || index >= kNumParamSpecs || (param.id != kOutputParamId && index == kOutputSpecIndex) ||
            seen[index])
            return false;
        seen[index] = true;
    }
    return true;
}
static_assert(idsAreDistinct(), "every parameter takes a free id below 292");

// Each effect's switch is one of its own rows.
constexpr bool switchesAreOwnRows()
{
    bool all = true;
    forEachEffectType([&]<typename E>() {
        bool owned = false;
        for (const FxParamSpec& param : E::kParams)
            owned = owned || param.id == E::kSwitchId;
        all = all && owned;
    });
    return all;
}
static_assert(switchesAreOwnRows(), "each effect's switch is its own parameter");

constexpr auto buildParamSpecs()
{
    struct Table {
        FxParamSpec rows[kNumParamSpecs];
    } table{};
    for (const FxParamSpec& param : kExposedRows)
        table.rows[param.id == kOutputParamId ? kOutputSpecIndex : param.id] = param;
    return table;
}

inline constexpr auto kParamSpecTable = buildParamSpecs();

} // namespace detail

// The catalogue addressed by id: the row of an id from 0 to 291 stands at that index (the
// reserved ids hold empty rows), the Output row at index 292.
inline constexpr const FxParamSpec (&kParamSpecs)[kNumParamSpecs] = detail::kParamSpecTable.rows;

// The row of an exposed id; asked only for exposed ids, so it checks no bounds.
constexpr const FxParamSpec& paramSpecFor(int32_t id) noexcept
{
    return kParamSpecs[id == kOutputParamId ? kOutputSpecIndex : id];
}

namespace detail {

constexpr auto buildExposedIndex()
{
    struct Table {
        int16_t index[kNumParamSpecs];
    } table{};
    for (int16_t& entry : table.index)
        entry = -1;
    for (int16_t i = 0; i < kNumExposedParams; ++i) {
        const int32_t id = kExposedRows[i].id;
        table.index[id == kOutputParamId ? kOutputSpecIndex : id] = i;
    }
    return table;
}

inline constexpr auto kExposedIndexTable = buildExposedIndex();

} // namespace detail

// Position of an id in exposedParamIds(), or -1 for an id that is not exposed. Safe for any id.
constexpr int32_t exposedParamIndex(int32_t id) noexcept
{
    if (id == kOutputParamId)
        return detail::kExposedIndexTable.index[kOutputSpecIndex];
    if (id < 0 || id >= kOutputSpecIndex)
        return -1;
    return detail::kExposedIndexTable.index[id];
}

// The exposed ids in registration and state order, built once on first use (safe against
// concurrent first use) and never changed.
const std::vector<int32_t>& exposedParamIds();

} // namespace Tolvane
