#include <algorithm>
#include <cmath>

#include "effects/effect_rack.h"

namespace Tolvane {

namespace {

constexpr int32_t kDistortionOnId = 106;
constexpr int32_t kDistortionTypeId = 107;
constexpr int32_t kDistortionDriveId = 108;
constexpr int32_t kDistortionToneId = 109;
constexpr int32_t kDistortionMixId = 110;

constexpr double kToneRedesignHz = 0.5;
constexpr double kToneQ = 0.7071;

enum DistortionType : int32_t { kSoftClip = 0, kHardClip = 1, kFoldback = 2, kTube = 3, kRectify = 4, kCrunch = 5 };

template <int32_t Type> inline double shape(double v) noexcept
{
    if constexpr (Type == kHardClip) {
        return std::clamp(v, -1.0, 1.0);
    } else if constexpr (Type == kFoldback) {
        return std::sin(1.5707963 * v); // a little below pi/2, as voiced
    } else if constexpr (Type == kTube) {
        return v > 0.0 ? std::tanh(v) : 0.9 * std::tanh(0.55 * v);
    } else if constexpr (Type == kRectify) {
        return 1.6 * std::abs(std::tanh(v)) - 0.6;
    } else if constexpr (Type == kCrunch) {
        // 70 % of tanh quantised to steps of 1/6 plus 30 % of plain tanh.
        const double t = std::tanh(v);
        return std::round(6.0 * t) * 0.11666666666666665 + 0.3 * t;
    } else {
        return std::tanh(v);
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
    float prev[2] = {prevIn[0], prevIn[1]};
    // The channels never interact: both run in one pass.
    for (int32_t i = 0; i < numSamples; ++i) {
        for (int32_t c = 0; c < 2; ++c) {
            const float x = buffers[c][i];
            const float m = x + prev[c];
            prev[c] = x;
            // The curve at the sample and at the midpoint from the previous one, averaged: a
            // cheap smoothing of the shaped signal's edges.
            const double y1 = shape<Type>(static_cast<double>(x) * drive);
            const double y2 = shape<Type>(static_cast<double>(m) * 0.5 * drive);
            const float s = static_cast<float>((y2 + y1) * 0.5 * comp);
            const float t = static_cast<float>(tone.process(s, c));
            buffers[c][i] = static_cast<float>(t * mix + (1.0 - mix) * x);
        }
    }
    prevIn[0] = prev[0];
    prevIn[1] = prev[1];
}

} // namespace

void EffectRack::prepareDistortion()
{
    distortionLastTone = -1.0;
}

void EffectRack::resetDistortion() noexcept
{
    distortionTone.clear();
    distortionPrevIn[0] = 0.0f;
    distortionPrevIn[1] = 0.0f;
}

void EffectRack::processDistortion(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept
{
    if (!(values[kDistortionOnId] >= 0.5))
        return;
    const int32_t type = distortionType(values[kDistortionTypeId]);
    const double drive = values[kDistortionDriveId];
    const double tone = values[kDistortionToneId];
    const double mix = values[kDistortionMixId];

    if (std::abs(tone - distortionLastTone) > kToneRedesignHz) {
        designBiquad(distortionTone, kLowPass, tone, kToneQ, 0.0, sampleRate);
        distortionLastTone = tone;
    }
    // More drive, more attenuation, so the loudness stays roughly even across the drive range.
    const double comp = 1.0 / (std::log2(drive) * 0.28 + 1.0);

    auto& tf = distortionTone;
    auto& prev = distortionPrevIn;
    switch (type) {
    case kHardClip: runDistortion<kHardClip>(left, right, numSamples, drive, comp, mix, tf, prev); break;
    case kFoldback: runDistortion<kFoldback>(left, right, numSamples, drive, comp, mix, tf, prev); break;
    case kTube: runDistortion<kTube>(left, right, numSamples, drive, comp, mix, tf, prev); break;
    case kRectify: runDistortion<kRectify>(left, right, numSamples, drive, comp, mix, tf, prev); break;
    case kCrunch: runDistortion<kCrunch>(left, right, numSamples, drive, comp, mix, tf, prev); break;
    default: runDistortion<kSoftClip>(left, right, numSamples, drive, comp, mix, tf, prev); break;
    }
}

} // namespace Tolvane
