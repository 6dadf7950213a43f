#include <algorithm>
#include <cmath>

#include "dsp/simd.h"
#include "dsp/simd_math.h"
#include "effects/effect.h"
#include "effects/heat.h"

namespace Tolvane {

namespace {

constexpr float kSvfDamping = 1.4142135f; // sqrt(2): Butterworth stages
// Pi to 15 significant digits, as Heat's filter corners have always been computed: part of the sound.
constexpr double kPi = 3.14159265358979;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kMaxDrive = 24.0;
// Steps smaller than this fall back to the curve at the midpoint: the divided difference
// of the antiderivative would only amplify rounding there.
constexpr double kMinStep = 1e-5;
// The curves' anti-aliasing averages each band over the step from the previous sample, which
// delays the processed bands by half a sample. The dry bands are delayed alike, by a first-order
// all-pass whose phase delay is half a sample at low frequencies (a = (1 - 0.5) / (1 + 0.5)),
// so the blend stays in phase up to the top octave.
constexpr float kHalfSampleAllPass = 1.0f / 3.0f;
// Frames per chunk: a chunk's band samples and curve values are held on the stack, so the
// curves are evaluated in batches between the filter pass and the output pass.
constexpr int32_t kChunk = 64;

enum HeatCurveType : int32_t { kTape = 0, kTube = 1, kHardClip = 2, kWavefold = 3 };

// One band's saturation curve f and its antiderivative F at this call's drive, evaluated
// over arrays (in and out may be the same array).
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

    double tubeDrive(double u) const noexcept { return u > 0.0 ? drive : tubeNegativeDrive; }

    void values(const double* u, double* f, int32_t n) const noexcept
    {
        double arg[2 * kChunk];
        switch (type) {
        case kTube:
            for (int32_t i = 0; i < n; ++i)
                arg[i] = tubeDrive(u[i]) * u[i];
            SimdMath::tanh(arg, arg, n);
            // The Tube curve levels off at 0.92, 0.7 dB under the other curves' ceiling.
            for (int32_t i = 0; i < n; ++i)
                f[i] = 0.92 * arg[i];
            break;
        case kHardClip:
            for (int32_t i = 0; i < n; ++i)
                f[i] = std::clamp(clipSlope * u[i], -1.0, 1.0);
            break;
        case kWavefold:
            for (int32_t i = 0; i < n; ++i)
                arg[i] = foldRate * u[i];
            SimdMath::sin(arg, f, n);
            break;
        case kTape:
        default:
            for (int32_t i = 0; i < n; ++i)
                arg[i] = drive * u[i];
            SimdMath::tanh(arg, f, n);
            break;
        }
    }

    void antiderivatives(const double* u, double* F, int32_t n) const noexcept
    {
        switch (type) {
        case kTube:
            logCosh(u, F, n, true);
            for (int32_t i = 0; i < n; ++i)
                F[i] = 0.92 * F[i] / tubeDrive(u[i]);
            break;
        case kHardClip:
            for (int32_t i = 0; i < n; ++i)
                F[i] = std::abs(clipSlope * u[i]) <= 1.0 ? 0.5 * clipSlope * (u[i] * u[i])
                                                         : std::abs(u[i]) - 0.5 / clipSlope;
            break;
        case kWavefold:
            // F itself holds the arguments, then their cosines.
            for (int32_t i = 0; i < n; ++i)
                F[i] = foldRate * u[i];
            SimdMath::cos(F, F, n);
            for (int32_t i = 0; i < n; ++i)
                F[i] = -F[i] / foldRate;
            break;
        case kTape:
        default:
            logCosh(u, F, n, false);
            for (int32_t i = 0; i < n; ++i)
                F[i] = F[i] / drive;
            break;
        }
    }

    // log(cosh(e u)) in a form that neither overflows nor loses the small end:
    // abs(v) + log1p(exp(-2 abs(v))) - log 2, with v = e u.
    void logCosh(const double* u, double* lc, int32_t n, bool tube) const noexcept
    {
        // lc holds exp(-2 |v|), then log1p of it, before the sum.
        double a[2 * kChunk];
        for (int32_t i = 0; i < n; ++i) {
            a[i] = std::abs((tube ? tubeDrive(u[i]) : drive) * u[i]);
            lc[i] = -2.0 * a[i];
        }
        SimdMath::exp(lc, lc, n);
        SimdMath::log1p(lc, lc, n);
        for (int32_t i = 0; i < n; ++i)
            lc[i] = a[i] + lc[i] - kLn2;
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

// Four filter stages side by side: a low-pass and a high-pass stage of the left channel, then
// the same of the right. The two stages of a channel share their input and crossover.
using Simd::Float4;

struct SvfCoefs {
    Float4 a1;
    Float4 a2;
    Float4 a3;
};

inline SvfCoefs svfCoefs(double frequency, double sampleRate) noexcept
{
    const float g = static_cast<float>(std::tan(kPi * frequency / sampleRate));
    const float a1 = 1.0f / ((g + kSvfDamping) * g + 1.0f);
    const float a2 = g * a1;
    const float a3 = g * a2;
    return {Float4(a1), Float4(a2), Float4(a3)};
}

struct SvfLanes {
    Float4 ic1;
    Float4 ic2;
};

// Lanes 1 and 3 take the high-pass output, lanes 0 and 2 the low-pass one.
inline Simd::Float4Mask highPassLanes() noexcept
{
    return Simd::Float4Mask{false, true, false, true};
}

// One trapezoidal state-variable step of all four lanes.
inline Float4 svfStep(SvfLanes& s, const SvfCoefs& k, Float4 in) noexcept
{
    const Float4 sv = in - s.ic2;
    const Float4 bp = k.a1 * s.ic1 + k.a2 * sv;
    const Float4 lp = s.ic2 + k.a2 * s.ic1 + k.a3 * sv;
    s.ic1 = 2.0f * bp - s.ic1;
    s.ic2 = 2.0f * lp - s.ic2;
    const Float4 hp = in - kSvfDamping * bp - lp;
    return Simd::select(highPassLanes(), hp, lp);
}

// (v1, v1, v3, v3): each channel's high-pass output of the first split, fed to both stages of
// the second.
constexpr xsimd::batch_constant<xsimd::batch<uint32_t, Simd::Baseline>, 1, 1, 3, 3> kOddLanesTwice;

// Stage pairs run together, as (low-pass, high-pass) per channel: 1A, 1B, 2A, 2B.
constexpr int32_t kLaneStages[4][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}};

// The steps of one Heat block, in the order process runs them.

constexpr int32_t kNumBands = Heat::kNumBands;
using HeatStages = HeatFilterStage[2][Heat::kNumStages];
using BandSamples = double[kNumBands][2 * kChunk]; // per band: the left channel's n, then the right's

// What a block plays with: both crossovers, and each band's curve and level.
struct HeatBlockSettings {
    SvfCoefs xo1;
    SvfCoefs xo2;
    HeatCurve curves[kNumBands];
    float levelGains[kNumBands];
};

HeatBlockSettings blockSettings(const HeatParams& params, double sampleRate) noexcept
{
    HeatBlockSettings block;
    const double split1 = params.splitLowMid;
    const double split2 = params.splitMidHigh;
    block.xo1 = svfCoefs(clampCrossover(split1, sampleRate), sampleRate);
    block.xo2 = svfCoefs(clampCrossover(std::max(1.5 * split1, split2), sampleRate), sampleRate);
    for (int32_t b = 0; b < kNumBands; ++b) {
        const HeatParams::Band& band = params.bands[b];
        const double drive = std::clamp(band.drive, 1.0, kMaxDrive);
        block.curves[b].set(curveIndex(band.curve), drive);
        // More drive, less level: keeps the bands roughly level-matched across the drive range.
        // The 0.6 puts drive 1x at 1 / 0.901, which the output's 0.9 brings back to unity (0.999).
        block.levelGains[b] = static_cast<float>(band.level / (std::log10(drive + 1.0) + 0.6));
    }
    return block;
}

// The divided difference needs both antiderivatives from one curve: after a reset (F(0) is
// not 0 for every curve) or a Drive/Curve change, a stored value would click. The same batch
// functions as the chunks use, so an unchanged curve reproduces what the last call stored.
void restartAntiderivatives(const HeatCurve (&curves)[kNumBands], const double (&prevX)[2][kNumBands],
                            double (&prevF)[2][kNumBands]) noexcept
{
    for (int32_t b = 0; b < kNumBands; ++b) {
        const double x[2] = {prevX[0][b], prevX[1][b]};
        double f[2];
        curves[b].antiderivatives(x, f, 2);
        prevF[0][b] = f[0];
        prevF[1][b] = f[1];
    }
}

// The stages' integrator states as four lanes (see kLaneStages), and back.
void loadLanes(const HeatStages& stages, SvfLanes (&lanes)[4]) noexcept
{
    for (int32_t level = 0; level < 4; ++level) {
        alignas(16) float ic1[4];
        alignas(16) float ic2[4];
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t k = 0; k < 2; ++k) {
                const HeatFilterStage& s = stages[c][kLaneStages[level][k]];
                ic1[2 * c + k] = s.ic1;
                ic2[2 * c + k] = s.ic2;
            }
        }
        lanes[level] = {Float4::load_aligned(ic1), Float4::load_aligned(ic2)};
    }
}

void storeLanes(const SvfLanes (&lanes)[4], HeatStages& stages) noexcept
{
    for (int32_t level = 0; level < 4; ++level) {
        alignas(16) float ic1[4];
        alignas(16) float ic2[4];
        lanes[level].ic1.store_aligned(ic1);
        lanes[level].ic2.store_aligned(ic2);
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t k = 0; k < 2; ++k) {
                HeatFilterStage& s = stages[c][kLaneStages[level][k]];
                s.ic1 = ic1[2 * c + k];
                s.ic2 = ic2[2 * c + k];
            }
        }
    }
}

// The band split of a chunk's n frames, a recurrence per stage, into the band samples u; and the
// dry side of the blend: the same bands, unprocessed, summed and delayed as the curves delay
// them. The crossovers shift the sum's phase (180 degrees at each split), so blending the
// processed bands with the raw input would cancel around the splits.
void splitBands(const float* left, const float* right, int32_t n, const HeatBlockSettings& block, SvfLanes (&lanes)[4],
                BandSamples& u, float (&dry)[2][kChunk], float (&dryDelay)[2]) noexcept
{
    for (int32_t i = 0; i < n; ++i) {
        const float xL = left[i];
        const float xR = right[i];
        const Float4 split1Out = svfStep(lanes[1], block.xo1, svfStep(lanes[0], block.xo1, Float4{xL, xL, xR, xR}));
        // split1Out = (low L, above L, low R, above R)
        const Float4 above = xsimd::swizzle(split1Out, kOddLanesTwice);
        const Float4 split2Out = svfStep(lanes[3], block.xo2, svfStep(lanes[2], block.xo2, above));
        alignas(16) float out1[4];
        alignas(16) float out2[4];
        split1Out.store_aligned(out1);
        split2Out.store_aligned(out2);
        u[0][i] = out1[0];
        u[0][kChunk + i] = out1[2];
        u[1][i] = out2[0];
        u[1][kChunk + i] = out2[2];
        u[2][i] = out2[1];
        u[2][kChunk + i] = out2[3];
        const float bandSum[2] = {out1[0] + out2[0] + out2[1], out1[2] + out2[2] + out2[3]};
        for (int32_t c = 0; c < 2; ++c) {
            dry[c][i] = kHalfSampleAllPass * bandSum[c] + dryDelay[c];
            dryDelay[c] = bandSum[c] - kHalfSampleAllPass * dry[c][i];
        }
    }
}

// One band's curve over a chunk: the mean of the curve over the step from the previous sample
// (first-order antiderivative anti-aliasing); small steps collect their midpoints for one batch.
// bandU holds the left channel's n samples at 0 and the right's at kChunk; bandY gets both at 0
// and n, one batch for the two.
void shapeBand(const HeatCurve& curve, double* bandU, double* bandY, int32_t n, double (&prevX)[2][kNumBands],
               double (&prevF)[2][kNumBands], int32_t b) noexcept
{
    if (n < kChunk)
        std::copy(bandU + kChunk, bandU + kChunk + n, bandU + n);
    double fu[2 * kChunk];
    curve.antiderivatives(bandU, fu, 2 * n);

    double mid[2 * kChunk];
    int32_t at[2 * kChunk];
    int32_t numMid = 0;
    for (int32_t c = 0; c < 2; ++c) {
        double px = prevX[c][b];
        double pf = prevF[c][b];
        for (int32_t i = c * n; i < (c + 1) * n; ++i) {
            const double step = bandU[i] - px;
            if (std::abs(step) > kMinStep) {
                bandY[i] = (fu[i] - pf) / step;
            } else {
                mid[numMid] = (px + bandU[i]) * 0.5;
                at[numMid++] = i;
            }
            px = bandU[i];
            pf = fu[i];
        }
        prevX[c][b] = px;
        prevF[c][b] = pf;
    }
    if (numMid > 0) {
        curve.values(mid, mid, numMid);
        for (int32_t k = 0; k < numMid; ++k)
            bandY[at[k]] = mid[k];
    }
}

// The shaped bands at their levels, blended with the dry bands into a chunk of one channel.
void blend(float* buffer, int32_t c, int32_t n, const BandSamples& y, const float (&levelGains)[kNumBands], float mix,
           const float* dry) noexcept
{
    const float dryGain = 1.0f - mix;
    for (int32_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int32_t b = 0; b < kNumBands; ++b)
            sum += static_cast<float>(y[b][c * n + i]) * levelGains[b];
        // 0.9: the bands' sum is trimmed by 0.9 dB, which the drive compensation above makes up
        // at 1x, so that three driven bands rarely reach full scale.
        buffer[i] = sum * 0.9f * mix + dryGain * dry[i];
    }
}

} // namespace

void Heat::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    reset();
}

void Heat::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    if (!(sampleRate > 0.0))
        return;
    const float mix = static_cast<float>(params.mix);
    if (!(mix >= kBypassMix)) {
        active = false;
        return;
    }
    // Coming back from bypass starts from silence, so nothing from before the bypass is heard.
    if (!active) {
        reset();
        active = true;
    }

    const HeatBlockSettings block = blockSettings(params, sampleRate);
    restartAntiderivatives(block.curves, prevX, prevF);
    SvfLanes lanes[4];
    loadLanes(stages, lanes);

    float* const io[2] = {left, right};
    for (int32_t start = 0; start < numSamples; start += kChunk) {
        const int32_t n = std::min(kChunk, numSamples - start);
        BandSamples u;
        BandSamples y;
        float dry[2][kChunk];
        splitBands(left + start, right + start, n, block, lanes, u, dry, dryDelay);
        for (int32_t b = 0; b < kNumBands; ++b)
            shapeBand(block.curves[b], u[b], y[b], n, prevX, prevF, b);
        for (int32_t c = 0; c < 2; ++c)
            blend(io[c] + start, c, n, y, block.levelGains, mix, dry[c]);
    }

    storeLanes(lanes, stages);
}

void Heat::reset() noexcept
{
    for (auto& channel : stages)
        for (auto& stage : channel)
            stage = HeatFilterStage{};
    dryDelay[0] = dryDelay[1] = 0.0f;
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t b = 0; b < kNumBands; ++b) {
            prevX[c][b] = 0.0;
            prevF[c][b] = 0.0;
        }
    }
}

} // namespace Tolvane
