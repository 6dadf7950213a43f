#include <algorithm>
#include <limits>

#include "effects/space_section.h"
#include "engine/delay_line.h"

namespace Tolvane {

namespace {

constexpr int32_t kDelayTimeId = 47;
constexpr int32_t kDelayFeedbackId = 48;
constexpr int32_t kDelayMixId = 49;

// At or below this mix the Delay is bypassed and its state, glide included, frozen.
constexpr float kBypassMix = 0.001f;
constexpr double kMaxDelaySeconds = 1.5;
// 1.6 s of line plus 4 samples: the longest delay and its interpolation always fit.
constexpr double kLineSeconds = 1.6;
constexpr int32_t kLineGuardSamples = 4;
// One-pole glide of the delay time: a time constant of 2000 samples.
constexpr double kTimeGlide = 0.0005;

} // namespace

void SpaceSection::prepareDelay()
{
    const auto length = static_cast<size_t>(static_cast<int32_t>(sampleRate * kLineSeconds) + kLineGuardSamples);
    for (std::vector<float>& line : delayLines)
        line.assign(length, 0.0f);
}

void SpaceSection::resetDelay() noexcept
{
    for (std::vector<float>& line : delayLines)
        std::fill(line.begin(), line.end(), 0.0f);
    delayWrite = 0;
}

void SpaceSection::processDelay(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept
{
    const auto mix = static_cast<float>(static_cast<double>(values[kDelayMixId]));
    const auto feedback = static_cast<float>(static_cast<double>(values[kDelayFeedbackId]));
    if (numSamples <= 0 || !(mix > kBypassMix))
        return;
    // Before the first prepare there are no lines: the audio passes unchanged.
    if (delayLines[0].empty())
        return;

    const double time = values[kDelayTimeId];
    // Limited to 1.5 s. A time that is not a number, or minus infinity, would leave the
    // smoothed time NaN for good (it survives reset), so it is taken as the limit too.
    const double target =
        time < kMaxDelaySeconds && time >= std::numeric_limits<double>::lowest() ? time : kMaxDelaySeconds;
    const double rate = sampleRate;
    float* const lineL = delayLines[0].data();
    float* const lineR = delayLines[1].data();
    const auto length = static_cast<int32_t>(delayLines[0].size());
    int32_t write = delayWrite;
    double smoothed = delayTimeSmoothed;

    for (int32_t i = 0; i < numSamples; ++i) {
        const float xL = left[i];
        const float xR = right[i];
        smoothed += (target - smoothed) * kTimeGlide;
        const double delay = smoothed * rate;
        // Read before writing: a line's output feeds the other line, so echoes alternate sides.
        const float outL = readFractional(lineL, length, write, delay);
        const float outR = readFractional(lineR, length, write, delay);
        lineL[write] = outR * feedback + xL;
        lineR[write] = outL * feedback + xR;
        write = write + 1 == length ? 0 : write + 1;
        left[i] = outL * mix + xL;
        right[i] = outR * mix + xR;
    }

    delayWrite = write;
    delayTimeSmoothed = smoothed;
}

} // namespace Tolvane
