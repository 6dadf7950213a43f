#include <algorithm>
#include <numbers>

#include "dsp/delay_line.h"
#include "dsp/lfo_phase.h"
#include "dsp/simd_math.h"
#include "effects/chorus.h"
#include "effects/effect.h"

namespace Tolvane {

namespace {

constexpr double kLineSeconds = 0.05;
// Slack beyond the longest sweep, so an interpolated read never meets the write position.
constexpr int32_t kLineGuardSamples = 4;

constexpr double kLfoHz = 0.33;
// The voice sweeps 11 ms +- 3.5 ms, between 7.5 and 14.5 ms.
constexpr double kCentreDelaySeconds = 0.011;
constexpr double kSweepSeconds = 0.0035;
// The right voice runs a quarter LFO cycle ahead of the left.
constexpr double kRightPhaseOffset = std::numbers::pi / 2.0;

constexpr float kWetGain = 0.8f;
constexpr float kDryReduction = 0.4f;

// Frames whose delays are computed ahead, in one batch.
constexpr int32_t kChunk = 64;

} // namespace

void Chorus::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    sizeLines(lines, sampleRate, kLineSeconds, kLineGuardSamples);
    reset();
}

void Chorus::reset() noexcept
{
    silenceLines(lines);
    write = 0;
}

void Chorus::advance(int64_t frames, const Params& params) noexcept
{
    if (frames <= 0 || !(static_cast<float>(params.mix) > kBypassMix) || lines[0].empty())
        return;
    phase = lfoPhaseAfter(phase, kLfoHz / sampleRate, frames);
}

void Chorus::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    const auto mix = static_cast<float>(params.mix);
    if (numSamples <= 0 || !(mix > kBypassMix))
        return;
    // Before the first prepare there are no lines: the audio passes unchanged.
    if (lines[0].empty())
        return;

    const float dryGain = 1.0f - mix * kDryReduction;
    const double phaseStep = kLfoHz / sampleRate;
    const double rate = sampleRate;
    float* const lineL = lines[0].data();
    float* const lineR = lines[1].data();
    const auto length = static_cast<int32_t>(lines[0].size());
    int32_t at = write;
    double lfoPhase = phase;

    for (int32_t start = 0; start < numSamples; start += kChunk) {
        const int32_t n = std::min(kChunk, numSamples - start);
        // The LFO does not depend on the audio: the chunk's delays come first, their sines in
        // one batch.
        double delays[2 * kChunk];
        double* const delayL = delays;
        double* const delayR = delays + n;
        for (int32_t i = 0; i < n; ++i) {
            stepLfoPhase(lfoPhase, phaseStep);
            const double theta = kLfoRadiansPerCycle * lfoPhase;
            delayL[i] = theta;
            delayR[i] = theta + kRightPhaseOffset;
        }
        SimdMath::sin(delays, delays, 2 * n);
        for (int32_t i = 0; i < 2 * n; ++i)
            delays[i] = (delays[i] * kSweepSeconds + kCentreDelaySeconds) * rate;

        float* const outL = left + start;
        float* const outR = right + start;
        for (int32_t i = 0; i < n; ++i) {
            const float xL = outL[i];
            const float xR = outR[i];
            // Written before reading: the voices may read the newest sample.
            lineL[at] = xL;
            lineR[at] = xR;
            const float wetL = readFractional(lineL, length, at, delayL[i]);
            const float wetR = readFractional(lineR, length, at, delayR[i]);

            at = at + 1 == length ? 0 : at + 1;
            outL[i] = wetL * mix * kWetGain + dryGain * xL;
            outR[i] = wetR * mix * kWetGain + dryGain * xR;
        }
    }

    write = at;
    phase = lfoPhase;
}

} // namespace Tolvane
