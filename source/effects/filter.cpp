#include <cmath>

#include "effects/effect_rack.h"

namespace Tolvane {

namespace {

constexpr int32_t kFilterOnId = 123;
constexpr int32_t kFilterTypeId = 124;
constexpr int32_t kFilterCutoffId = 125;
constexpr int32_t kFilterResonanceId = 126;
constexpr int32_t kFilterMixId = 127;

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

void EffectRack::prepareFilter()
{
    fxFilterLastType = -1.0;
    fxFilterLastCutoff = -1.0;
    fxFilterLastQ = -1.0;
}

void EffectRack::resetFilter() noexcept
{
    fxFilter.clear();
}

void EffectRack::processFilter(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept
{
    if (!(values[kFilterOnId] >= 0.5))
        return;
    const int32_t type = filterType(values[kFilterTypeId]);
    const double cutoff = values[kFilterCutoffId];
    const double r = values[kFilterResonanceId];
    const double q = r * r * 11.5 + 0.55; // 0.55 to 12.05
    const double mix = values[kFilterMixId];

    if (type != static_cast<int32_t>(fxFilterLastType) || std::abs(cutoff - fxFilterLastCutoff) > kCutoffRedesignHz ||
        std::abs(q - fxFilterLastQ) > kQRedesign) {
        designBiquad(fxFilter, kFilterTypes[type].mode, cutoff, q, 0.0, sampleRate);
        fxFilterLastType = type;
        fxFilterLastCutoff = cutoff;
        fxFilterLastQ = q;
    }
    const float g = kFilterTypes[type].outputGain;
    const double dry = 1.0 - mix;

    float* const buffers[2] = {left, right};
    // The channels never interact: both run in one pass.
    for (int32_t i = 0; i < numSamples; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float x = buffers[c][i];
            const float w = static_cast<float>(fxFilter.process(x, c)) * g;
            buffers[c][i] = static_cast<float>(w * mix + x * dry);
        }
    }
}

} // namespace Tolvane
