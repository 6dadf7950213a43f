#include <algorithm>

#include "dsp/delay_line.h"
#include "dsp/lfo_phase.h"
#include "dsp/simd_math.h"
#include "effects/dimension.h"

namespace Tolvane {

namespace {

// 50 ms of line plus room for the interpolation and the clamp margin.
constexpr double kLineSeconds = 0.05;
constexpr int32_t kLineSpare = 8;
// A fixed, slow LFO.
constexpr double kLfoHz = 0.11;
// Each tap's LFO is a quarter cycle further on than the previous one.
constexpr double kTapLfoOffset = 1.5707963267948966;
constexpr double kWetGain = 0.9;

// Four taps: even ones read the left line, odd ones the right. Each output adds a tap of
// its own side and subtracts one of the other side (left: 0 - 3, right: 1 - 2).
constexpr int kNumTaps = 4;
constexpr double kDimensionBaseDelays[kNumTaps] = {0.0071, 0.0113, 0.0137, 0.0173};

// Frames whose tap delays are computed ahead, in one batch.
constexpr int32_t kChunk = 64;

} // namespace

void Dimension::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    sizeLines(lines, sampleRate, kLineSeconds, kLineSpare);
    reset();
}

// The LFO phase is left where it was.
void Dimension::reset() noexcept
{
    silenceLines(lines);
    write = 0;
}

void Dimension::advance(int64_t frames, const Params& params) noexcept
{
    if (frames <= 0 || !(params.on >= 0.5) || lines[0].empty())
        return;
    phase = lfoPhaseAfter(phase, kLfoHz / sampleRate, frames);
}

void Dimension::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    if (numSamples <= 0 || !(params.on >= 0.5))
        return;
    const auto length = static_cast<int32_t>(lines[0].size());
    if (length == 0)
        return; // not prepared yet: there is no line to run on

    const double size = params.size;
    const double mix = params.mix;
    // Size scales both the tap delays (0.4 to 2 times their base) and their swing.
    const double swingFactor = size * 0.048 + 0.012;
    const double scaleFactor = size * 1.6 + 0.4;
    const double maxDelay = length - 3;
    const double increment = kLfoHz / sampleRate;
    double scaledBase[kNumTaps];
    for (int t = 0; t < kNumTaps; ++t)
        scaledBase[t] = kDimensionBaseDelays[t] * scaleFactor;

    float* lineL = lines[0].data();
    float* lineR = lines[1].data();
    const float* tapLine[kNumTaps] = {lineL, lineR, lineL, lineR};
    double lfoPhase = phase;
    int32_t at = write;
    for (int32_t start = 0; start < numSamples; start += kChunk) {
        const int32_t n = std::min(kChunk, numSamples - start);
        // The LFO does not depend on the audio: the chunk's tap delays come first, their sines
        // in one batch.
        double delays[kNumTaps][kChunk];
        for (int32_t i = 0; i < n; ++i) {
            stepLfoPhase(lfoPhase, increment);
            const double angle = kLfoRadiansPerCycle * lfoPhase;
            for (int t = 0; t < kNumTaps; ++t)
                delays[t][i] = t * kTapLfoOffset + angle;
        }
        for (int t = 0; t < kNumTaps; ++t) {
            SimdMath::sin(delays[t], delays[t], n);
            for (int32_t i = 0; i < n; ++i)
                delays[t][i] = std::min(
                    (delays[t][i] * kDimensionBaseDelays[t] * swingFactor + scaledBase[t]) * sampleRate, maxDelay);
        }

        float* const outL = left + start;
        float* const outR = right + start;
        for (int32_t i = 0; i < n; ++i) {
            const float dryL = outL[i];
            const float dryR = outR[i];
            // Written before the taps are read.
            lineL[at] = dryL;
            lineR[at] = dryR;
            float tap[kNumTaps];
            for (int t = 0; t < kNumTaps; ++t)
                tap[t] = readFractional(tapLine[t], length, at, delays[t][i]);
            const float diffL = (tap[0] - tap[3]) * 0.5f;
            const float diffR = (tap[1] - tap[2]) * 0.5f;
            outL[i] = static_cast<float>(dryL + diffL * mix * kWetGain);
            outR[i] = static_cast<float>(dryR + diffR * mix * kWetGain);
            if (++at == length)
                at = 0;
        }
    }
    phase = lfoPhase;
    write = at;
}

} // namespace Tolvane
