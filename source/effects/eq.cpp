#include "effects/effect_rack.h"

namespace Tolvane {

void EffectRack::prepareEq()
{
}

void EffectRack::resetEq() noexcept
{
}

void EffectRack::processEq(float* /*left*/, float* /*right*/, int32_t /*numSamples*/,
                           const FxParamValues& /*values*/) noexcept
{
    // Not built yet: the audio passes unchanged.
}

} // namespace Tolvane
