#include "effects/effect_rack.h"

namespace Tolvane {

void EffectRack::prepareFlanger()
{
}

void EffectRack::resetFlanger() noexcept
{
}

void EffectRack::processFlanger(float* /*left*/, float* /*right*/, int32_t /*numSamples*/,
                                const FxParamValues& /*values*/) noexcept
{
    // Not built yet: the audio passes unchanged.
}

} // namespace Tolvane
