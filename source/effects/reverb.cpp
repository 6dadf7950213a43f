#include "effects/space_section.h"

namespace Tolvane {

void SpaceSection::prepareReverb()
{
}

void SpaceSection::resetReverb() noexcept
{
}

void SpaceSection::processReverb(float* /*left*/, float* /*right*/, int32_t /*numSamples*/,
                                 const FxParamValues& /*values*/) noexcept
{
    // Not built yet: the audio passes unchanged.
}

} // namespace Tolvane
