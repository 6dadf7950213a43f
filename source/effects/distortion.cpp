#include <algorithm>
#include <cmath>

#include "dsp/simd.h"
#include "dsp/simd_math.h"
#include "effects/distortion.h"

namespace Tolvane {

namespace {

constexpr double kToneRedesignHz = 0.5;

enum DistortionType : int32_t { kSoftClip = 0, kHardClip = 1, kFoldback = 2, kTube = 3, kRectify = 4, kCrunch = 5 };

// Frames per chunk: the curve arguments of a chunk are evaluated in one batch before the
// tone filter runs over them.
constexpr int32_t kChunk = 64;

using Simd::StereoDouble;

// shape(v) over an array (a multiple of four long), in place: the curve's library function in
// one batch, then its per-type arithmetic.
template <int32_t Type> [[gnu::always_inline]] inline void shapeBatch(double* v, int32_t n) noexcept
{
    if constexpr (Type == kHardClip) {
        for (int32_t i = 0; i < n; ++i)
            v[i] = std::clamp(v[i], -1.0, 1.0);
    } else if constexpr (Type == kFoldback) {
        for (int32_t i = 0; i < n; ++i)
            v[i] = 1.5707963 * v[i]; // a little below pi/2, as voiced
        SimdMath::sin(v, v, n);
    } else if constexpr (Type == kTube) {
        bool positive[4 * kChunk];
        for (int32_t i = 0; i < n; ++i) {
            positive[i] = v[i] > 0.0;
            v[i] = positive[i] ? v[i] : 0.55 * v[i];
        }
        SimdMath::tanh(v, v, n);
        for (int32_t i = 0; i < n; ++i)
            v[i] = positive[i] ? v[i] : 0.9 * v[i];
    } else if constexpr (Type == kRectify) {
        SimdMath::tanh(v, v, n);
        for (int32_t i = 0; i < n; ++i)
            v[i] = 1.6 * std::abs(v[i]) - 0.6;
    } else if constexpr (Type == kCrunch) {
        // 70 % of tanh quantised to steps of 1/6 plus 30 % of plain tanh.
        SimdMath::tanh(v, v, n);
        for (int32_t i = 0; i < n; ++i)
            v[i] = std::round(6.0 * v[i]) * 0.11666666666666665 + 0.3 * v[i];
    } else {
        SimdMath::tanh(v, v, n);
    }
}

// Integer part of the type value, clamped to the six curves; NaN reads as "Soft clip".
inline int32_t distortionType(double value) noexcept
{
    if (!(value >= 1.0))
        return kSoftClip;
    if (value >= 5.0)
        return kCrunch;
    return static_cast<int32_t>(value);
}

template <int32_t Type>
void runDistortion(float* left, float* right, int32_t numSamples, double drive, double comp, double mix, Biquad& tone,
                   float (&prevIn)[2]) noexcept
{
    float* const buffers[2] = {left, right};
    for (int32_t start = 0; start < numSamples; start += kChunk) {
        const int32_t n = std::min(kChunk, numSamples - start);
        // Per channel, n arguments at the samples, then n at the midpoints from the previous
        // samples: the curve at both, averaged, is a cheap smoothing of the shaped signal's edges.
        double v[4 * kChunk];
        for (int32_t c = 0; c < 2; ++c) {
            const float* const x = buffers[c] + start;
            double* const atSample = v + 2 * c * n;
            double* const atMidpoint = atSample + n;
            float prev = prevIn[c];
            for (int32_t i = 0; i < n; ++i) {
                const float m = x[i] + prev;
                prev = x[i];
                atSample[i] = static_cast<double>(x[i]) * drive;
                atMidpoint[i] = static_cast<double>(m) * 0.5 * drive;
            }
            prevIn[c] = prev;
        }
        shapeBatch<Type>(v, 4 * n);

        float smoothed[2][kChunk];
        for (int32_t c = 0; c < 2; ++c) {
            const double* const y1 = v + 2 * c * n;
            const double* const y2 = y1 + n;
            for (int32_t i = 0; i < n; ++i)
                smoothed[c][i] = static_cast<float>((y2[i] + y1[i]) * 0.5 * comp);
        }

        // The tone filter is the one recurrence: both channels as the two lanes of one step.
        StereoDouble z1 = StereoDouble::load_unaligned(tone.z1);
        StereoDouble z2 = StereoDouble::load_unaligned(tone.z2);
        float toned[2][kChunk];
        for (int32_t i = 0; i < n; ++i) {
            const StereoDouble x = Simd::stereo(smoothed[0][i], smoothed[1][i]);
            const StereoDouble y = tone.b0 * x + z1;
            z1 = tone.b1 * x - tone.a1 * y + z2;
            z2 = tone.b2 * x - tone.a2 * y;
            toned[0][i] = static_cast<float>(Simd::left(y));
            toned[1][i] = static_cast<float>(Simd::right(y));
        }
        z1.store_unaligned(tone.z1);
        z2.store_unaligned(tone.z2);

        for (int32_t c = 0; c < 2; ++c) {
            float* const x = buffers[c] + start;
            for (int32_t i = 0; i < n; ++i)
                x[i] = static_cast<float>(toned[c][i] * mix + (1.0 - mix) * x[i]);
        }
    }
}

} // namespace

void Distortion::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    lastTone = -1.0;
    reset();
}

void Distortion::reset() noexcept
{
    tone.clear();
    prevIn[0] = 0.0f;
    prevIn[1] = 0.0f;
}

void Distortion::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    if (numSamples <= 0 || !(sampleRate > 0.0) || !(params.on >= 0.5))
        return;
    const int32_t type = distortionType(params.type);
    const double drive = params.drive;
    const double toneHz = params.tone;
    const double mix = params.mix;

    if (std::abs(toneHz - lastTone) > kToneRedesignHz) {
        designBiquad(tone, kLowPass, toneHz, kButterworthQ, 0.0, sampleRate);
        lastTone = toneHz;
    }
    // More drive, more attenuation, so the loudness stays roughly even across the drive range.
    const double comp = 1.0 / (std::log2(drive) * 0.28 + 1.0);

    switch (type) {
    case kHardClip: runDistortion<kHardClip>(left, right, numSamples, drive, comp, mix, tone, prevIn); break;
    case kFoldback: runDistortion<kFoldback>(left, right, numSamples, drive, comp, mix, tone, prevIn); break;
    case kTube: runDistortion<kTube>(left, right, numSamples, drive, comp, mix, tone, prevIn); break;
    case kRectify: runDistortion<kRectify>(left, right, numSamples, drive, comp, mix, tone, prevIn); break;
    case kCrunch: runDistortion<kCrunch>(left, right, numSamples, drive, comp, mix, tone, prevIn); break;
    default: runDistortion<kSoftClip>(left, right, numSamples, drive, comp, mix, tone, prevIn); break;
    }
}

} // namespace Tolvane
