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

// The "FX Chain" list's entries: "Empty" and one per effect.
inline constexpr int32_t kNumFxTypes = static_cast<int32_t>(std::tuple_size_v<FxEffectList>) + 1;

// Calls visit.template operator()<E>() for each effect type of the list, in list order: the
// descriptors walked without an engine (usable in constant expressions).
template <typename Visit> constexpr void forEachEffectType(Visit&& visit)
{
    [&]<typename... E>(std::tuple<E...>*) {
        (visit.template operator()<E>(), ...);
    }(static_cast<FxEffectList*>(nullptr));
}

namespace detail {

// Entry k of the list is the one list value k + 1 selects: every entry but "Empty", once.
template <size_t... K> constexpr bool listsEveryTypeInOrder(std::index_sequence<K...>)
{
    return ((std::tuple_element_t<K, FxEffectList>::kType == static_cast<FxType>(K + 1)) && ...);
}

} // namespace detail

static_assert(detail::listsEveryTypeInOrder(std::make_index_sequence<std::tuple_size_v<FxEffectList>>{}),
              "the list's entries follow the FX Chain list values");

} // namespace Tolvane
