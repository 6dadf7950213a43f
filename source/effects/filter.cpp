#include <cmath>

#include "effects/filter.h"

namespace Tolvane {

namespace {

constexpr double kCutoffRedesignHz = 0.05;
constexpr double kQRedesign = 0.001;

struct FilterTypeRow {
    BiquadMode mode;
    float outputGain;
};

// By "FX Filter Type": low pass, high pass, band pass, notch. The band pass peaks at 0 dB,
// so it gets a lift to sit level with the other types.
constexpr FilterTypeRow kFilterTypes[] = {
    {kLowPass, 1.0f},
    {kHighPass, 1.0f},
    {kBandPass, 1.6f},
    {kNotch, 1.0f},
};

// Integer part of the type value, clamped to the four types; NaN reads as "Low pass".
inline int32_t filterType(double value) noexcept
{
    if (!(value >= 1.0))
        return 0;
    if (value >= 3.0)
        return 3;
    return static_cast<int32_t>(value);
}

} // namespace

void Filter::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    lastType = -1.0;
    lastCutoff = -1.0;
    lastQ = -1.0;
    reset();
}

void Filter::reset() noexcept
{
    filter.clear();
}

void Filter::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    if (numSamples <= 0 || !(sampleRate > 0.0) || !(params.on >= 0.5))
        return;
    const int32_t type = filterType(params.type);
    const double cutoff = params.cutoff;
    const double r = params.resonance;
    const double q = r * r * 11.5 + 0.55; // 0.55 to 12.05
    const double mix = params.mix;

    // Written so that a design made from a value that was not a number is replaced as soon as
    // the value is one again (a NaN never compares as near).
    if (type != static_cast<int32_t>(lastType) || !(std::abs(cutoff - lastCutoff) <= kCutoffRedesignHz) ||
        !(std::abs(q - lastQ) <= kQRedesign)) {
        designBiquad(filter, kFilterTypes[type].mode, cutoff, q, 0.0, sampleRate);
        lastType = type;
        lastCutoff = cutoff;
        lastQ = q;
    }
    const float g = kFilterTypes[type].outputGain;
    const double dry = 1.0 - mix;

    float* const buffers[2] = {left, right};
    // The channels never interact: both run in one pass.
    for (int32_t i = 0; i < numSamples; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float x = buffers[c][i];
            const float w = static_cast<float>(filter.process(x, c)) * g;
            buffers[c][i] = static_cast<float>(w * mix + x * dry);
        }
    }
}

} // namespace Tolvane
