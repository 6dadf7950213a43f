/*
 * Prepares chorus, delay and reverb in turn, then resets all three.
 */
#include "effects/space_section.h"

namespace Tolvane {

void SpaceSection::prepare(double newSampleRate)
{
    // Stored first, since the steps below are passed no rate.
    sampleRate = newSampleRate;
    prepareChorus();
    prepareDelay();
    prepareReverb();
    reset();
}

void SpaceSection::reset() noexcept
{
    resetChorus();
    resetDelay();
    resetReverb();
}

} // namespace Tolvane
