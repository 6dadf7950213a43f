#include <algorithm>
#include <cmath>

#include "effects/effect_rack.h"

namespace Tolvane {

namespace {

constexpr int32_t kBitcrusherOnId = 111;
constexpr int32_t kBitcrusherBitsId = 112;
constexpr int32_t kBitcrusherDownsampleId = 113;
constexpr int32_t kBitcrusherMixId = 114;

constexpr double kMinBits = 2.0;
constexpr double kMaxBits = 16.0;

} // namespace

void EffectRack::prepareBitcrusher()
{
}

void EffectRack::resetBitcrusher() noexcept
{
    crushCounter = 0.0;
    crushHold[0] = 0.0f;
    crushHold[1] = 0.0f;
}

void EffectRack::processBitcrusher(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept
{
    if (!(values[kBitcrusherOnId] >= 0.5))
        return;
    const double bits = std::clamp(static_cast<double>(values[kBitcrusherBitsId]), kMinBits, kMaxBits);
    const double q = std::pow(2.0, bits) * 0.5; // steps per unit of amplitude
    const double stepSize = 1.0 / q;
    const double ds = std::max(static_cast<double>(values[kBitcrusherDownsampleId]), 1.0);
    const double mix = values[kBitcrusherMixId];
    const double dry = 1.0 - mix;

    double counter = crushCounter;
    float holdL = crushHold[0];
    float holdR = crushHold[1];
    for (int32_t i = 0; i < numSamples; ++i) {
        const float l = left[i];
        const float r = right[i];
        counter += 1.0;
        // The remainder carries over, so a fractional downsample alternates capture intervals.
        if (counter >= ds) {
            counter -= ds;
            holdL = static_cast<float>(std::round(l * q) * stepSize);
            holdR = static_cast<float>(std::round(r * q) * stepSize);
        }
        left[i] = static_cast<float>(holdL * mix + l * dry);
        right[i] = static_cast<float>(holdR * mix + r * dry);
    }
    crushCounter = counter;
    crushHold[0] = holdL;
    crushHold[1] = holdR;
}

} // namespace Tolvane
