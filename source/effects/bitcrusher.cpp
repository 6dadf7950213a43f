#include <algorithm>
#include <cmath>

#include "dsp/simd.h"
#include "effects/bitcrusher.h"

namespace Tolvane {

namespace {

constexpr double kMinBits = 2.0;
constexpr double kMaxBits = 16.0;

using Simd::StereoDouble;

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
    StereoDouble held = Simd::stereo(hold[0], hold[1]);
    for (int32_t i = 0; i < numSamples; ++i) {
        const StereoDouble x = Simd::stereo(left[i], right[i]);
        count += 1.0;
        // The remainder carries over, so a fractional downsample alternates capture intervals.
        if (count >= ds) {
            count -= ds;
            held = Simd::stereo(static_cast<float>(std::round(Simd::left(x) * q) * stepSize),
                                static_cast<float>(std::round(Simd::right(x) * q) * stepSize));
        }
        const StereoDouble out = held * mix + x * dry;
        left[i] = static_cast<float>(Simd::left(out));
        right[i] = static_cast<float>(Simd::right(out));
    }
    counter = count;
    hold[0] = static_cast<float>(Simd::left(held));
    hold[1] = static_cast<float>(Simd::right(held));
}

} // namespace Tolvane
