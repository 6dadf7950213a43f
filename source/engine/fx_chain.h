#pragma once

#include <cstddef>
#include <tuple>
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
#include "params/catalogue.h"
#include "params/fx_type.h"

namespace Tolvane {

// The engine's effects, one of each, each with its own state.
template <Effect... E> using EffectList = std::tuple<E...>;

// Every effect the chain can select, in the order of the "FX Chain" list; the engine holds one
// of each. An effect added to the chain is one line here (beside its own files).
using FxEffectList = EffectList<Heat,       //
                                Distortion, //
                                Bitcrusher, //
                                Eq,         //
                                Filter,     //
                                Compressor, //
                                Ott,        //
                                Phaser,     //
                                Flanger,    //
                                Chorus,     //
                                Dimension,  //
                                Delay,      //
                                Reverb>;

namespace detail {

// Entry k of the list is the one list value k + 1 selects: every entry but "Empty", once.
template <size_t... K> constexpr bool listsEveryTypeInOrder(std::index_sequence<K...>)
{
    return ((std::tuple_element_t<K, FxEffectList>::kType == static_cast<FxType>(K + 1)) && ...);
}

constexpr bool sameText(const char* a, const char* b)
{
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// Entry k's chain name is the catalogue's list name k + 1, which hosts show and states keep.
template <size_t... K> constexpr bool namesMatchTheCatalogue(std::index_sequence<K...>)
{
    return (sameText(std::tuple_element_t<K, FxEffectList>::kChainName, kFxChainNames[K + 1]) && ...);
}

} // namespace detail

static_assert(std::tuple_size_v<FxEffectList> == kNumFxTypes - 1, "one list entry per effect type");
static_assert(kLastFxChainEntry == kNumFxTypes - 1, "one FX Chain name per effect type");
static_assert(detail::listsEveryTypeInOrder(std::make_index_sequence<std::tuple_size_v<FxEffectList>>{}),
              "the list's entries follow the FX Chain list values");
static_assert(detail::namesMatchTheCatalogue(std::make_index_sequence<std::tuple_size_v<FxEffectList>>{}),
              "each effect's chain name is its FX Chain list name");

} // namespace Tolvane
