#pragma once

#include "effects/bitcrusher.h"
#include "effects/compressor.h"
#include "effects/dimension.h"
#include "effects/distortion.h"
#include "effects/eq.h"
#include "effects/filter.h"
#include "effects/flanger.h"
#include "effects/ott.h"
#include "effects/phaser.h"

namespace Tolvane {

// The engine's second state block: the effects with an On switch, Distortion to Dimension.
struct EffectRack {
    Distortion distortion;
    Bitcrusher bitcrusher;
    Eq eq;
    Filter filter;
    Compressor comp;
    Ott ott;
    Phaser phaser;
    Flanger flanger;
    Dimension dimension;
};

} // namespace Tolvane
