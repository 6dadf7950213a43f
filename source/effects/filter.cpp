#include "effects/effect_rack.h"

namespace Tolvane {

void EffectRack::prepareFilter()
{
}

void EffectRack::resetFilter() noexcept
{
}

void EffectRack::processFilter(float* /*left*/, float* /*right*/, int32_t /*numSamples*/,
                               const FxParamValues& /*values*/) noexcept
{
    // Not built yet: the audio passes unchanged.
}

} // namespace Tolvane
