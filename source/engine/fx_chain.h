#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "effects/bitcrusher.h"
#include "effects/chorus.h"
#include "effects/compressor.h"
#include "effects/delay.h"
#include "effects/dimension.h"
#include "effects/distortion.h"
#include "effects/effect.h"
#include "effects/eq.h"
#include "effects/filter.h"
#include "effects/flanger.h"
#include "effects/heat.h"
#include "effects/ott.h"
#include "effects/phaser.h"
#include "effects/reverb.h"
#include "engine/fx_type.h"
#include "params/catalogue.h"

namespace Tolvane {

// One entry of the chain's list: the "FX Chain" value that selects an effect, and the effect
// with its own state.
template <FxType Type, Effect E> struct ChainEntry {
    static constexpr FxType kType = Type;
    using EffectType = E;
    E effect;
};

// Every effect the chain can select, in the order of the "FX Chain" list; the engine holds one
// of each. An effect added to the chain is one line here (beside its own files and its FxType).
using FxEffectList = std::tuple<ChainEntry<FxType::kHeat, Heat>,             //
                                ChainEntry<FxType::kDistortion, Distortion>, //
                                ChainEntry<FxType::kBitcrusher, Bitcrusher>, //
                                ChainEntry<FxType::kEq, Eq>,                 //
                                ChainEntry<FxType::kFilter, Filter>,         //
                                ChainEntry<FxType::kComp, Compressor>,       //
                                ChainEntry<FxType::kOtt, Ott>,               //
                                ChainEntry<FxType::kPhaser, Phaser>,         //
                                ChainEntry<FxType::kFlanger, Flanger>,       //
                                ChainEntry<FxType::kChorus, Chorus>,         //
                                ChainEntry<FxType::kDimension, Dimension>,   //
                                ChainEntry<FxType::kDelay, Delay>,           //
                                ChainEntry<FxType::kReverb, Reverb>>;

namespace detail {

// Entry k of the list is the one list value k + 1 selects: every entry but "Empty", once.
template <size_t... K> constexpr bool listsEveryTypeInOrder(std::index_sequence<K...>)
{
    return ((std::tuple_element_t<K, FxEffectList>::kType == static_cast<FxType>(K + 1)) && ...);
}

} // namespace detail

static_assert(std::tuple_size_v<FxEffectList> == kNumFxTypes - 1, "one list entry per effect type");
static_assert(kLastFxChainEntry == kNumFxTypes - 1, "one FX Chain name per effect type");
static_assert(detail::listsEveryTypeInOrder(std::make_index_sequence<std::tuple_size_v<FxEffectList>>{}),
              "the list's entries follow the FX Chain list values");

namespace detail {

template <typename E, size_t... K> constexpr size_t entryIndexOf(std::index_sequence<K...>)
{
    size_t index = sizeof...(K);
    ((std::is_same_v<typename std::tuple_element_t<K, FxEffectList>::EffectType, E> ? (index = K, true) : false) ||
     ...);
    return index;
}

} // namespace detail

// Where the list holds the effect E (a type outside the list fails to compile where it is used).
template <typename E>
inline constexpr size_t
    kEntryIndex = detail::entryIndexOf<E>(std::make_index_sequence<std::tuple_size_v<FxEffectList>>{});

} // namespace Tolvane
