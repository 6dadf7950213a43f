#include "effects/heat_section.h"

namespace Tolvane {

void HeatSection::process(float* /*left*/, float* /*right*/, int32_t /*numSamples*/, const FxParamValues& /*values*/,
                          double /*sampleRate*/) noexcept
{
    // Not built yet: the audio passes unchanged.
}

void HeatSection::reset() noexcept
{
}

} // namespace Tolvane
