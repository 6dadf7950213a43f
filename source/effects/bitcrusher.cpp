#include "effects/effect_rack.h"

namespace Tolvane {

void EffectRack::prepareBitcrusher()
{
}

void EffectRack::resetBitcrusher() noexcept
{
}

void EffectRack::processBitcrusher(float* /*left*/, float* /*right*/, int32_t /*numSamples*/,
                                   const FxParamValues& /*values*/) noexcept
{
    // Not built yet: the audio passes unchanged.
}

} // namespace Tolvane
