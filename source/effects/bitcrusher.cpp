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

// Left and right side by side.
using Double2 = double __attribute__((vector_size(16)));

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
    // Left and right as the two lanes of one blend; the held samples stay single-precision values.
    Double2 hold = {crushHold[0], crushHold[1]};
    for (int32_t i = 0; i < numSamples; ++i) {
        const Double2 x = {left[i], right[i]};
        counter += 1.0;
        // The remainder carries over, so a fractional downsample alternates capture intervals.
        if (counter >= ds) {
            counter -= ds;
            hold = Double2{static_cast<float>(std::round(x[0] * q) * stepSize),
                           static_cast<float>(std::round(x[1] * q) * stepSize)};
        }
        const Double2 out = hold * mix + x * dry;
        left[i] = static_cast<float>(out[0]);
        right[i] = static_cast<float>(out[1]);
    }
    crushCounter = counter;
    crushHold[0] = static_cast<float>(hold[0]);
    crushHold[1] = static_cast<float>(hold[1]);
}

} // namespace Tolvane
