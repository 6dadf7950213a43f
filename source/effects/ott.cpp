#include "effects/effect_rack.h"

namespace Tolvane {

void EffectRack::prepareOtt()
{
}

void EffectRack::resetOtt() noexcept
{
}

void EffectRack::processOtt(float* /*left*/, float* /*right*/, int32_t /*numSamples*/,
                            const FxParamValues& /*values*/) noexcept
{
    // Not built yet: the audio passes unchanged.
}

} // namespace Tolvane
