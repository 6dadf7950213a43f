/*
 * Runs one effect, picked by type, in place on a stereo block, and passes prepare and reset on to
 * all nine effects. A process call runs a single effect, so the order of a chain is the order in
 * which the caller makes its calls. prepare ends with a reset, so a new rate also starts from
 * cleared state.
 */
#include "effects/effect_rack.h"

namespace Tolvane {

void EffectRack::process(FxType type, float* left, float* right, int32_t numSamples,
                         const FxParamValues& values) noexcept
{
    if (numSamples <= 0)
        return;
    switch (type) {
    case FxType::kDistortion: processDistortion(left, right, numSamples, values); break;
    case FxType::kBitcrusher: processBitcrusher(left, right, numSamples, values); break;
    case FxType::kEq: processEq(left, right, numSamples, values); break;
    case FxType::kFilter: processFilter(left, right, numSamples, values); break;
    case FxType::kComp: processCompressor(left, right, numSamples, values); break;
    case FxType::kOtt: processOtt(left, right, numSamples, values); break;
    case FxType::kPhaser: processPhaser(left, right, numSamples, values); break;
    case FxType::kFlanger: processFlanger(left, right, numSamples, values); break;
    case FxType::kDimension: processDimension(left, right, numSamples, values); break;
    // A type without a case leaves both buffers as they were.
    default: break;
    }
}

void EffectRack::prepare(double newSampleRate)
{
    // Stored first because the calls below take no rate argument.
    sampleRate = newSampleRate;
    prepareDistortion();
    prepareBitcrusher();
    prepareEq();
    prepareFilter();
    prepareCompressor();
    prepareOtt();
    preparePhaser();
    prepareFlanger();
    prepareDimension();
    reset();
}

void EffectRack::reset() noexcept
{
    resetDistortion();
    resetBitcrusher();
    resetEq();
    resetFilter();
    resetCompressor();
    resetOtt();
    resetPhaser();
    resetFlanger();
    resetDimension();
}

} // namespace Tolvane
