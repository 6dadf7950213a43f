#include "effects/space_section.h"

namespace Tolvane {

void SpaceSection::prepareChorus()
{
}

void SpaceSection::resetChorus() noexcept
{
}

void SpaceSection::processChorus(float* /*left*/, float* /*right*/, int32_t /*numSamples*/,
                                 const FxParamValues& /*values*/) noexcept
{
    // Not built yet: the audio passes unchanged.
}

} // namespace Tolvane
