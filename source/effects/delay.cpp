#include "effects/space_section.h"

namespace Tolvane {

void SpaceSection::prepareDelay()
{
}

void SpaceSection::resetDelay() noexcept
{
}

void SpaceSection::processDelay(float* /*left*/, float* /*right*/, int32_t /*numSamples*/,
                                const FxParamValues& /*values*/) noexcept
{
    // Not built yet: the audio passes unchanged.
}

} // namespace Tolvane
