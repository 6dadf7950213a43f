#include <algorithm>
#include <cmath>

#include "dsp/dynamics.h"
#include "dsp/simd.h"
#include "effects/ott.h"

namespace Tolvane {

namespace {

using Simd::StereoDouble;

constexpr double kLowCrossoverHz = 120.0;
constexpr double kHighCrossoverHz = 2500.0;

// Above this level a band is compressed downward, below the other upward; between them
// it is left alone.
constexpr double kDownwardThresholdDb = -20.0;
constexpr double kUpwardThresholdDb = -34.0;
// The upward gain fades out linearly from -70 dB (full) to -80 dB (none), so the noise
// floor is not pulled up.
constexpr double kUpwardFadeStartDb = -70.0;
constexpr double kUpwardFloorDb = -80.0;
static_assert(kUpwardFadeStartDb == -70.0 && kUpwardFloorDb == -80.0,
              "the upward fade's 0.1 * l + 8.0 is written for these");
constexpr double kMinBandGainDb = -48.0;
constexpr double kMaxBandGainDb = 18.0;

enum OttBand { kLowBand = 0, kMidBand = 1, kHighBand = 2 };

// Frames whose level and gain conversions run in one batch, for all three bands.
constexpr int32_t kChunk = 64;

// The band split of n frames into bands[band][channel][frame]. Each fourth-order leg is two
// identical sections, and every section's output is rounded to single precision before it
// goes on.
// Both channels side by side, lane 0 left and lane 1 right, in explicit two-lane steps: the
// compiler's own vectorisation of the plain code has been seen to drop the float rounding
// between the sections (GCC 12).
struct SectionLanes {
    StereoDouble b0, b1, b2, a1, a2, z1, z2;

    explicit SectionLanes(const Biquad& s) noexcept
        : b0(s.b0), b1(s.b1), b2(s.b2), a1(s.a1), a2(s.a2), z1(StereoDouble::load_unaligned(s.z1)),
          z2(StereoDouble::load_unaligned(s.z2))
    {
    }

    void storeState(Biquad& s) const noexcept
    {
        z1.store_unaligned(s.z1);
        z2.store_unaligned(s.z2);
    }

    // One section over a pair of single-precision values, its output rounded to single precision.
    StereoDouble step(const StereoDouble& in) noexcept
    {
        const StereoDouble y = b0 * in + z1;
        z1 = b1 * in - a1 * y + z2;
        z2 = b2 * in - a2 * y;
        return Simd::roundToFloat(y);
    }
};

inline void splitBands(Biquad (&crossover)[8], const float* const (&io)[2], int32_t n,
                       float (&bands)[3][2][kChunk]) noexcept
{
    SectionLanes s[8] = {SectionLanes(crossover[0]), SectionLanes(crossover[1]), SectionLanes(crossover[2]),
                         SectionLanes(crossover[3]), SectionLanes(crossover[4]), SectionLanes(crossover[5]),
                         SectionLanes(crossover[6]), SectionLanes(crossover[7])};
    for (int32_t i = 0; i < n; ++i) {
        const StereoDouble dry = Simd::stereo(io[0][i], io[1][i]);
        const StereoDouble aboveLow = s[3].step(s[2].step(dry));
        const StereoDouble split[3] = {s[1].step(s[0].step(dry)), s[5].step(s[4].step(aboveLow)),
                                       s[7].step(s[6].step(aboveLow))};
        for (int band = 0; band < 3; ++band) {
            bands[band][0][i] = static_cast<float>(Simd::left(split[band]));
            bands[band][1][i] = static_cast<float>(Simd::right(split[band]));
        }
    }
    for (int k = 0; k < 8; ++k)
        s[k].storeState(crossover[k]);
}

} // namespace

void Ott::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    const double lowHz = std::min(0.45 * sampleRate, kLowCrossoverHz);
    const double highHz = std::min(0.45 * sampleRate, kHighCrossoverHz);
    designBiquad(crossover[0], kLowPass, lowHz, kButterworthQ, 0.0, sampleRate);
    designBiquad(crossover[1], kLowPass, lowHz, kButterworthQ, 0.0, sampleRate);
    designBiquad(crossover[2], kHighPass, lowHz, kButterworthQ, 0.0, sampleRate);
    designBiquad(crossover[3], kHighPass, lowHz, kButterworthQ, 0.0, sampleRate);
    designBiquad(crossover[4], kLowPass, highHz, kButterworthQ, 0.0, sampleRate);
    designBiquad(crossover[5], kLowPass, highHz, kButterworthQ, 0.0, sampleRate);
    designBiquad(crossover[6], kHighPass, highHz, kButterworthQ, 0.0, sampleRate);
    designBiquad(crossover[7], kHighPass, highHz, kButterworthQ, 0.0, sampleRate);
    reset();
}

void Ott::reset() noexcept
{
    for (Biquad& section : crossover)
        section.clear();
    for (int band = 0; band < 3; ++band) {
        env[band] = 0.0;
        gain[band] = 0.0;
    }
}

void Ott::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    if (numSamples <= 0 || !(sampleRate > 0.0) || !(params.on >= 0.5))
        return;

    // Time 0 to 1: attack 0.6 to 8 ms, release 13.5 to 180 ms.
    const double time = params.time;
    const double attack = smoothingCoef(time * 0.0074 + 0.0006, sampleRate);
    const double release = smoothingCoef(time * 0.1665 + 0.0135, sampleRate);
    const float outGain = static_cast<float>(dbToGain(params.output));
    const double depth = params.depth;
    const double dryGain = 1.0 - depth;
    const double upwardRatio = 1.0 + 3.2 * params.upward;
    const double downwardRatio = 1.0 + 65.0 * params.downward;

    for (int32_t start = 0; start < numSamples; start += kChunk) {
        const int32_t n = std::min(kChunk, numSamples - start);
        float* const io[2] = {left + start, right + start};
        const float* const input[2] = {io[0], io[1]};
        // The band split and the envelopes are recurrences and run first; the levels in
        // decibels follow in one batch, then the gain recurrences, then the gains' powers in
        // one batch, then the output.
        float bands[3][2][kChunk];
        splitBands(crossover, input, n, bands);
        double level[3 * kChunk];
        for (int32_t i = 0; i < n; ++i) {
            for (int band = 0; band < 3; ++band) {
                const double peak = std::max(std::fabs(bands[band][0][i]), std::fabs(bands[band][1][i]));
                followEnvelope(env[band], peak, attack, release);
                level[band * n + i] = env[band];
            }
        }
        gainToDb(level, level, 3 * n);

        double gains[3 * kChunk];
        for (int band = 0; band < 3; ++band) {
            double smoothed = gain[band];
            for (int32_t i = 0; i < n; ++i) {
                const double l = level[band * n + i];
                double g = 0.0;
                if (l > kDownwardThresholdDb) {
                    g = ((l - kDownwardThresholdDb) / downwardRatio + kDownwardThresholdDb - l) * depth;
                } else if (l < kUpwardThresholdDb && l > kUpwardFloorDb) {
                    g = (kUpwardThresholdDb - (kUpwardThresholdDb - l) / upwardRatio - l) * depth;
                    // Faded out from kUpwardFadeStartDb (1) to kUpwardFloorDb (0): 0.1 * l + 8.0 is
                    // (l - kUpwardFloorDb) / (kUpwardFadeStartDb - kUpwardFloorDb), kept in this
                    // form because its rounding is part of the output.
                    if (l < kUpwardFadeStartDb)
                        g *= 0.1 * l + 8.0;
                }
                g = std::clamp(g, kMinBandGainDb, kMaxBandGainDb);
                smoothGain(smoothed, g, attack, release);
                gains[band * n + i] = smoothed;
            }
            gain[band] = smoothed;
        }
        // One power per band and frame serves both channels.
        dbToGain(gains, gains, 3 * n);

        for (int c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < n; ++i) {
                const auto gLow = static_cast<float>(gains[kLowBand * n + i]);
                const auto gMid = static_cast<float>(gains[kMidBand * n + i]);
                const auto gHigh = static_cast<float>(gains[kHighBand * n + i]);
                const float wet =
                    gMid * bands[kMidBand][c][i] + gLow * bands[kLowBand][c][i] + gHigh * bands[kHighBand][c][i];
                // The dry side is the same bands unprocessed: blending the processed bands with
                // the raw input would cancel around the crossovers, whose sum is phase-shifted.
                const float dry = bands[kMidBand][c][i] + bands[kLowBand][c][i] + bands[kHighBand][c][i];
                const float y = static_cast<float>(wet * depth + dry * dryGain) * outGain;
                io[c][i] = std::isfinite(y) ? y : 0.0f;
            }
        }
    }
}

} // namespace Tolvane
