#include <algorithm>
#include <cmath>

#include "effects/heat_section.h"

namespace Tolvane {

namespace {

constexpr int32_t kHeatMixId = 57;
constexpr int32_t kHeatSplitLowMidId = 58;
constexpr int32_t kHeatSplitMidHighId = 59;
// Curve, Drive and Level of the low band; the mid and high bands follow in steps of 3.
constexpr int32_t kHeatFirstBandId = 60;

constexpr float kBypassBelow = 0.001f;
constexpr float kSvfDamping = 1.4142135f; // sqrt(2): Butterworth stages
constexpr double kPi = 3.14159265358979;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kMaxDrive = 24.0;
// Steps smaller than this fall back to the curve at the midpoint: the divided difference
// of the antiderivative would only amplify rounding there.
constexpr double kMinStep = 1e-5;

enum HeatCurveType : int32_t { kTape = 0, kTube = 1, kHardClip = 2, kWavefold = 3 };

// log(cosh v), in a form that neither overflows nor loses the small end.
inline double logCosh(double v) noexcept
{
    const double a = std::abs(v);
    return a + std::log1p(std::exp(-2.0 * a)) - kLn2;
}

// One band's saturation curve f and its antiderivative F at this call's drive.
struct HeatCurve {
    int32_t type = kTape;
    double drive = 1.0;
    double tubeNegativeDrive = 0.65; // the Tube curve is softer below zero
    double clipSlope = 0.55;
    double foldRate = 0.9;

    void set(int32_t curveType, double d) noexcept
    {
        type = curveType;
        drive = d;
        tubeNegativeDrive = 0.65 * d;
        clipSlope = 0.55 * d;
        foldRate = 0.9 * d;
    }

    double value(double u) const noexcept
    {
        switch (type) {
        case kTube: {
            const double e = u > 0.0 ? drive : tubeNegativeDrive;
            return 0.92 * std::tanh(e * u);
        }
        case kHardClip: return std::clamp(clipSlope * u, -1.0, 1.0);
        case kWavefold: return std::sin(foldRate * u);
        case kTape:
        default: return std::tanh(drive * u);
        }
    }

    double antiderivative(double u) const noexcept
    {
        switch (type) {
        case kTube: {
            const double e = u > 0.0 ? drive : tubeNegativeDrive;
            return 0.92 * logCosh(e * u) / e;
        }
        case kHardClip:
            if (std::abs(clipSlope * u) <= 1.0)
                return 0.5 * clipSlope * (u * u);
            return std::abs(u) - 0.5 / clipSlope;
        case kWavefold: return -std::cos(foldRate * u) / foldRate;
        case kTape:
        default: return logCosh(drive * u) / drive;
        }
    }
};

// Integer part of a list value, clamped to the four curves; NaN reads as "Tape".
inline int32_t curveIndex(double value) noexcept
{
    if (!(value >= 1.0))
        return kTape;
    if (value >= 3.0)
        return kWavefold;
    return static_cast<int32_t>(value);
}

inline double clampCrossover(double frequency, double sampleRate) noexcept
{
    if (frequency > 0.45 * sampleRate)
        return 0.45 * sampleRate;
    if (frequency < 20.0)
        return 20.0;
    return frequency;
}

struct SvfCoefs {
    float a1;
    float a2;
    float a3;
};

inline SvfCoefs svfCoefs(double frequency, double sampleRate) noexcept
{
    const float g = static_cast<float>(std::tan(kPi * frequency / sampleRate));
    const float a1 = 1.0f / ((g + kSvfDamping) * g + 1.0f);
    const float a2 = g * a1;
    const float a3 = g * a2;
    return {a1, a2, a3};
}

// One trapezoidal state-variable step; returns the low-pass output and leaves the band-pass
// one in `bp`.
inline float svfStep(HeatFilterStage& stage, const SvfCoefs& k, float in, float& bp) noexcept
{
    const float s = in - stage.ic2;
    bp = k.a1 * stage.ic1 + k.a2 * s;
    const float lp = stage.ic2 + k.a2 * stage.ic1 + k.a3 * s;
    stage.ic1 = 2.0f * bp - stage.ic1;
    stage.ic2 = 2.0f * lp - stage.ic2;
    return lp;
}

inline float svfLowPass(HeatFilterStage& stage, const SvfCoefs& k, float in) noexcept
{
    float bp;
    return svfStep(stage, k, in, bp);
}

inline float svfHighPass(HeatFilterStage& stage, const SvfCoefs& k, float in) noexcept
{
    float bp;
    const float lp = svfStep(stage, k, in, bp);
    return in - kSvfDamping * bp - lp;
}

} // namespace

void HeatSection::process(float* left, float* right, int32_t numSamples, const FxParamValues& values,
                          double sampleRate) noexcept
{
    const float mix = static_cast<float>(static_cast<double>(values[kHeatMixId]));
    if (!(mix >= kBypassBelow)) {
        active = false;
        return;
    }
    // Coming back from bypass starts from silence, so nothing from before the bypass is heard.
    if (!active) {
        reset();
        active = true;
    }

    const double split1 = values[kHeatSplitLowMidId];
    const double split2 = values[kHeatSplitMidHighId];
    const SvfCoefs xo1 = svfCoefs(clampCrossover(split1, sampleRate), sampleRate);
    const SvfCoefs xo2 = svfCoefs(clampCrossover(std::max(1.5 * split1, split2), sampleRate), sampleRate);

    HeatCurve curves[kNumBands];
    float levelGains[kNumBands];
    for (int32_t b = 0; b < kNumBands; ++b) {
        const int32_t id = kHeatFirstBandId + 3 * b;
        const double drive = std::clamp(static_cast<double>(values[id + 1]), 1.0, kMaxDrive);
        curves[b].set(curveIndex(values[id]), drive);
        // More drive, less level: keeps the bands roughly level-matched across the drive range.
        levelGains[b] = static_cast<float>(values[id + 2] / (std::log10(drive + 1.0) + 0.6));
    }

    // The divided difference needs both antiderivatives from one curve: after a reset (F(0) is
    // not 0 for every curve) or a Drive/Curve change, a stored value would click.
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t b = 0; b < kNumBands; ++b)
            prevF[c][b] = curves[b].antiderivative(prevX[c][b]);

    // Work on local copies: the audio buffers are floats too, so the compiler would otherwise
    // reload the filter states after every store.
    HeatFilterStage st[2][kNumStages];
    double px[2][kNumBands];
    double pf[2][kNumBands];
    std::copy(&stages[0][0], &stages[0][0] + 2 * kNumStages, &st[0][0]);
    std::copy(&prevX[0][0], &prevX[0][0] + 2 * kNumBands, &px[0][0]);
    std::copy(&prevF[0][0], &prevF[0][0] + 2 * kNumBands, &pf[0][0]);

    const float dryGain = 1.0f - mix;

    auto processFrame = [&](int32_t c, float x) noexcept {
        HeatFilterStage* s = st[c];
        const float low = svfLowPass(s[1], xo1, svfLowPass(s[0], xo1, x));
        const float h = svfHighPass(s[3], xo1, svfHighPass(s[2], xo1, x));
        const float mid = svfLowPass(s[5], xo2, svfLowPass(s[4], xo2, h));
        const float high = svfHighPass(s[7], xo2, svfHighPass(s[6], xo2, h));
        const float bands[kNumBands] = {low, mid, high};

        float sum = 0.0f;
        for (int32_t b = 0; b < kNumBands; ++b) {
            // The mean of the curve over the step from the previous sample: first-order
            // antiderivative anti-aliasing.
            const double u = bands[b];
            const double fu = curves[b].antiderivative(u);
            const double step = u - px[c][b];
            const double y = std::abs(step) > kMinStep ? (fu - pf[c][b]) / step : curves[b].value((px[c][b] + u) * 0.5);
            px[c][b] = u;
            pf[c][b] = fu;
            sum += static_cast<float>(y) * levelGains[b];
        }
        return sum * 0.9f * mix + dryGain * x;
    };

    // The channels never interact: both run in one pass.
    for (int32_t i = 0; i < numSamples; ++i) {
        left[i] = processFrame(0, left[i]);
        right[i] = processFrame(1, right[i]);
    }

    std::copy(&st[0][0], &st[0][0] + 2 * kNumStages, &stages[0][0]);
    std::copy(&px[0][0], &px[0][0] + 2 * kNumBands, &prevX[0][0]);
    std::copy(&pf[0][0], &pf[0][0] + 2 * kNumBands, &prevF[0][0]);
}

void HeatSection::reset() noexcept
{
    for (auto& channel : stages)
        for (auto& stage : channel)
            stage = HeatFilterStage{};
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t b = 0; b < kNumBands; ++b) {
            prevX[c][b] = 0.0;
            prevF[c][b] = 0.0;
        }
    }
}

} // namespace Tolvane
