#include "effects/effect_rack.h"

namespace Tolvane {

void EffectRack::prepareCompressor()
{
}

void EffectRack::resetCompressor() noexcept
{
}

void EffectRack::processCompressor(float* /*left*/, float* /*right*/, int32_t /*numSamples*/,
                                   const FxParamValues& /*values*/) noexcept
{
    // Not built yet: the audio passes unchanged.
}

} // namespace Tolvane
