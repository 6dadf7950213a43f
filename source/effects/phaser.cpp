#include "effects/effect_rack.h"

namespace Tolvane {

void EffectRack::preparePhaser()
{
}

void EffectRack::resetPhaser() noexcept
{
}

void EffectRack::processPhaser(float* /*left*/, float* /*right*/, int32_t /*numSamples*/,
                               const FxParamValues& /*values*/) noexcept
{
    // Not built yet: the audio passes unchanged.
}

} // namespace Tolvane
