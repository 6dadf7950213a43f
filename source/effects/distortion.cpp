#include "effects/effect_rack.h"

namespace Tolvane {

void EffectRack::prepareDistortion()
{
}

void EffectRack::resetDistortion() noexcept
{
}

void EffectRack::processDistortion(float* /*left*/, float* /*right*/, int32_t /*numSamples*/,
                                   const FxParamValues& /*values*/) noexcept
{
    // Not built yet: the audio passes unchanged.
}

} // namespace Tolvane
