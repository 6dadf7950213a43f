#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/space_section.h"
#include "engine/delay_line.h"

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

    for (int32_t i = 0; i < numSamples; ++i) {
        const float xL = left[i];
        const float xR = right[i];
        // Written before reading: the voices may read the newest sample.
        lineL[write] = xL;
        lineR[write] = xR;

        phase += phaseStep;
        if (phase >= 1.0)
            phase -= 1.0;
        const double theta = 2.0 * std::numbers::pi * phase;
        const double delayL = (std::sin(theta) * kSweepSeconds + kCentreDelaySeconds) * rate;
        const double delayR = (std::sin(theta + kRightPhaseOffset) * kSweepSeconds + kCentreDelaySeconds) * rate;
        const float wetL = readFractional(lineL, length, write, delayL);
        const float wetR = readFractional(lineR, length, write, delayR);

        write = write + 1 == length ? 0 : write + 1;
        left[i] = wetL * mix * kWetGain + dryGain * xL;
        right[i] = wetR * mix * kWetGain + dryGain * xR;
    }

    chorusWrite = write;
    chorusPhase = phase;
}

} // namespace Tolvane
