#include <algorithm>
#include <cmath>

#include "effects/bitcrusher.h"

namespace Tolvane {

namespace {

constexpr double kMinBits = 2.0;
constexpr double kMaxBits = 16.0;

// Left and right side by side.
using Double2 = double __attribute__((vector_size(16)));

} // namespace

// Capture intervals are counted in frames: the rate only marks the effect prepared.
void Bitcrusher::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    reset();
}

void Bitcrusher::reset() noexcept
{
    counter = 0.0;
    hold[0] = 0.0f;
    hold[1] = 0.0f;
}

void Bitcrusher::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    if (numSamples <= 0 || !(sampleRate > 0.0) || !(params.on >= 0.5))
        return;
    const double bits = std::clamp(params.bits, kMinBits, kMaxBits);
    const double q = std::pow(2.0, bits) * 0.5; // steps per unit of amplitude
    const double stepSize = 1.0 / q;
    const double ds = std::max(params.downsample, 1.0);
    const double mix = params.mix;
    const double dry = 1.0 - mix;

    double count = counter;
    // Left and right as the two lanes of one blend; the held samples stay single-precision values.
    Double2 held = {hold[0], hold[1]};
    for (int32_t i = 0; i < numSamples; ++i) {
        const Double2 x = {left[i], right[i]};
        count += 1.0;
        // The remainder carries over, so a fractional downsample alternates capture intervals.
        if (count >= ds) {
            count -= ds;
            held = Double2{static_cast<float>(std::round(x[0] * q) * stepSize),
                           static_cast<float>(std::round(x[1] * q) * stepSize)};
        }
        const Double2 out = held * mix + x * dry;
        left[i] = static_cast<float>(out[0]);
        right[i] = static_cast<float>(out[1]);
    }
    counter = count;
    hold[0] = static_cast<float>(held[0]);
    hold[1] = static_cast<float>(held[1]);
}

} // namespace Tolvane
