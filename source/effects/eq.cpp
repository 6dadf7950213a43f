/*
 * Runs a stereo block in place through three biquads in series, redesigning them only when a
 * setting has moved far enough from its cached value. Until prepare stores a positive rate,
 * process returns with the audio untouched. prepare also invalidates the cache, so the next active
 * block designs for the new rate; reset leaves the cache alone and so triggers no redesign.
 */
#include <cmath>

#include "effects/eq.h"

namespace Tolvane {

namespace {

// Absolute, for dB, Hz and Q alike: with Q cached at 1, 1.00006 is ignored but 1.00012 redesigns.
constexpr double kEqRedesignThreshold = 0.0001;

} // namespace

void Eq::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    for (double& cached : cache)
        cached = kCacheUnset;
    reset();
}

void Eq::reset() noexcept
{
    low.clear();
    mid.clear();
    high.clear();
}

void Eq::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    // The negated comparisons make a NaN rate or switch count as off.
    if (numSamples <= 0 || !(sampleRate > 0.0) || !(params.on >= 0.5))
        return;

    const double* const current = params.settings;
    bool changed = false;
    for (int i = 0; i < kCacheSize; ++i) {
        // An entry that moved less keeps its old value, so slow movements add up until they
        // pass the threshold.
        if (std::abs(current[i] - cache[i]) > kEqRedesignThreshold) {
            cache[i] = current[i];
            changed = true;
        }
    }
    if (changed) {
        const double lowGain = current[Params::kLowGain], lowFreq = current[Params::kLowFreq];
        const double midGain = current[Params::kMidGain], midFreq = current[Params::kMidFreq];
        const double midQ = current[Params::kMidWidth];
        const double highGain = current[Params::kHighGain], highFreq = current[Params::kHighFreq];
        // Designed from the current values, so changes too small to update the cache are included
        // too.
        designBiquad(low, kLowShelf, lowFreq, kButterworthQ, lowGain, sampleRate);
        designBiquad(mid, kPeak, midFreq, midQ, midGain, sampleRate);
        designBiquad(high, kHighShelf, highFreq, kButterworthQ, highGain, sampleRate);
    }

    float* const buffers[2] = {left, right};
    // The channels never interact: both run in one pass.
    for (int32_t i = 0; i < numSamples; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float y1 = static_cast<float>(low.process(buffers[c][i], c));
            const float y2 = static_cast<float>(mid.process(y1, c));
            buffers[c][i] = static_cast<float>(high.process(y2, c));
        }
    }
}

} // namespace Tolvane
