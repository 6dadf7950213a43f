#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/space_section.h"
#include "engine/delay_line.h"
#include "engine/vector_math.h"

namespace Tolvane {

namespace {

constexpr int32_t kChorusMixId = 46;

// At or below this mix the Chorus is bypassed and its state frozen.
constexpr float kBypassMix = 0.001f;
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

void SpaceSection::prepareChorus()
{
    const auto length = static_cast<size_t>(static_cast<int32_t>(sampleRate * kLineSeconds) + kLineGuardSamples);
    for (std::vector<float>& line : chorusLines)
        line.assign(length, 0.0f);
}

void SpaceSection::resetChorus() noexcept
{
    for (std::vector<float>& line : chorusLines)
        std::fill(line.begin(), line.end(), 0.0f);
    chorusWrite = 0;
}

void SpaceSection::processChorus(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept
{
    const auto mix = static_cast<float>(static_cast<double>(values[kChorusMixId]));
    if (numSamples <= 0 || !(mix > kBypassMix))
        return;
    // Before the first prepare there are no lines: the audio passes unchanged.
    if (chorusLines[0].empty())
        return;

    const float dryGain = 1.0f - mix * kDryReduction;
    const double phaseStep = kLfoHz / sampleRate;
    const double rate = sampleRate;
    float* const lineL = chorusLines[0].data();
    float* const lineR = chorusLines[1].data();
    const auto length = static_cast<int32_t>(chorusLines[0].size());
    int32_t write = chorusWrite;
    double phase = chorusPhase;

    for (int32_t start = 0; start < numSamples; start += kChunk) {
        const int32_t n = std::min(kChunk, numSamples - start);
        // The LFO does not depend on the audio: the chunk's delays come first, their sines in
        // one batch.
        double delayL[kChunk];
        double delayR[kChunk];
        for (int32_t i = 0; i < n; ++i) {
            phase += phaseStep;
            if (phase >= 1.0)
                phase -= 1.0;
            const double theta = 2.0 * std::numbers::pi * phase;
            delayL[i] = theta;
            delayR[i] = theta + kRightPhaseOffset;
        }
        VectorMath::sin(delayL, delayL, n);
        VectorMath::sin(delayR, delayR, n);
        for (int32_t i = 0; i < n; ++i) {
            delayL[i] = (delayL[i] * kSweepSeconds + kCentreDelaySeconds) * rate;
            delayR[i] = (delayR[i] * kSweepSeconds + kCentreDelaySeconds) * rate;
        }

        float* const outL = left + start;
        float* const outR = right + start;
        for (int32_t i = 0; i < n; ++i) {
            const float xL = outL[i];
            const float xR = outR[i];
            // Written before reading: the voices may read the newest sample.
            lineL[write] = xL;
            lineR[write] = xR;
            const float wetL = readFractional(lineL, length, write, delayL[i]);
            const float wetR = readFractional(lineR, length, write, delayR[i]);

            write = write + 1 == length ? 0 : write + 1;
            outL[i] = wetL * mix * kWetGain + dryGain * xL;
            outR[i] = wetR * mix * kWetGain + dryGain * xR;
        }
    }

    chorusWrite = write;
    chorusPhase = phase;
}

} // namespace Tolvane
