#include "effects/effect_rack.h"

namespace Tolvane {

void EffectRack::prepareDimension()
{
}

void EffectRack::resetDimension() noexcept
{
}

void EffectRack::processDimension(float* /*left*/, float* /*right*/, int32_t /*numSamples*/,
                                  const FxParamValues& /*values*/) noexcept
{
    // Not built yet: the audio passes unchanged.
}

} // namespace Tolvane
