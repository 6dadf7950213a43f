#pragma once

#include "effects/effect.h"
#include "effects/effect_rack.h"
#include "effects/heat_section.h"
#include "effects/space_section.h"
#include "engine/fx_type.h"

namespace Tolvane {

// Every effect the chain can select, with the "FX Chain" entry that selects it and where the
// engine keeps it, in the order prepare sizes their buffers. An effect added to the chain is
// one line here (beside its own two files and its FxType).
template <typename Visit>
inline void forEachEffect(HeatSection& heat, EffectRack& rack, SpaceSection& space, Visit&& visit)
{
    visit(FxType::kChorus, space.chorus);
    visit(FxType::kDelay, space.delay);
    visit(FxType::kReverb, space.reverb);
    visit(FxType::kDistortion, rack.distortion);
    visit(FxType::kBitcrusher, rack.bitcrusher);
    visit(FxType::kEq, rack.eq);
    visit(FxType::kFilter, rack.filter);
    visit(FxType::kComp, rack.comp);
    visit(FxType::kOtt, rack.ott);
    visit(FxType::kPhaser, rack.phaser);
    visit(FxType::kFlanger, rack.flanger);
    visit(FxType::kDimension, rack.dimension);
    visit(FxType::kHeat, heat.heat);
}

} // namespace Tolvane
