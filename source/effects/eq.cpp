#include <cmath>

#include "effects/effect_rack.h"

namespace Tolvane {

namespace {

constexpr int32_t kEqOnId = 115;
constexpr int32_t kEqFirstValueId = 116; // Low Gain; the cache follows ids 116 to 122

constexpr double kEqRedesignThreshold = 0.0001;
constexpr double kShelfQ = 0.7071;

} // namespace

void EffectRack::prepareEq()
{
    for (double& cached : eqCache)
        cached = kEqCacheUnset;
}

void EffectRack::resetEq() noexcept
{
    eqLow.clear();
    eqMid.clear();
    eqHigh.clear();
}

void EffectRack::processEq(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept
{
    if (!(values[kEqOnId] >= 0.5))
        return;

    double current[kEqCacheSize];
    bool changed = false;
    for (int i = 0; i < kEqCacheSize; ++i) {
        current[i] = values[kEqFirstValueId + i];
        // An entry that moved less keeps its old value, so slow movements add up until they
        // pass the threshold.
        if (std::abs(current[i] - eqCache[i]) > kEqRedesignThreshold) {
            eqCache[i] = current[i];
            changed = true;
        }
    }
    if (changed) {
        const double lowGain = current[0], lowFreq = current[1];
        const double midGain = current[2], midFreq = current[3], midQ = current[4];
        const double highGain = current[5], highFreq = current[6];
        designBiquad(eqLow, kLowShelf, lowFreq, kShelfQ, lowGain, sampleRate);
        designBiquad(eqMid, kPeak, midFreq, midQ, midGain, sampleRate);
        designBiquad(eqHigh, kHighShelf, highFreq, kShelfQ, highGain, sampleRate);
    }

    float* const buffers[2] = {left, right};
    // The channels never interact: both run in one pass.
    for (int32_t i = 0; i < numSamples; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float y1 = static_cast<float>(eqLow.process(buffers[c][i], c));
            const float y2 = static_cast<float>(eqMid.process(y1, c));
            buffers[c][i] = static_cast<float>(eqHigh.process(y2, c));
        }
    }
}

} // namespace Tolvane
