#include <algorithm>
#include <limits>

#include "dsp/delay_line.h"
#include "effects/delay.h"
#include "effects/effect.h"

namespace Tolvane {

namespace {

constexpr double kMaxDelaySeconds = 1.5;
// 1.6 s of line plus 4 samples: the longest delay and its interpolation always fit.
constexpr double kLineSeconds = 1.6;
constexpr int32_t kLineGuardSamples = 4;
// One-pole glide of the delay time: a time constant of 2000 samples.
constexpr double kTimeGlide = 0.0005;
// More steps than the glide takes to come to rest from anywhere in the time's range (about
// 100 000): a bound that is never reached.
constexpr int32_t kMaxSettleSteps = 1 << 18;

// The time the glide heads for: limited to 1.5 s. A time that is not a number, or minus
// infinity, would leave the smoothed time NaN for good (it survives reset), so it is taken as
// the limit too.
double glideTarget(double time) noexcept
{
    return time < kMaxDelaySeconds && time >= std::numeric_limits<double>::lowest() ? time : kMaxDelaySeconds;
}

} // namespace

void Delay::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    sizeLines(lines, sampleRate, kLineSeconds, kLineGuardSamples);
    reset();
}

void Delay::reset() noexcept
{
    silenceLines(lines);
    write = 0;
}

void Delay::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    const auto mix = static_cast<float>(params.mix);
    const auto feedback = static_cast<float>(params.feedback);
    if (numSamples <= 0 || !(mix > kBypassMix))
        return;
    // Before the first prepare there are no lines: the audio passes unchanged.
    if (lines[0].empty())
        return;

    const double target = glideTarget(params.time);
    const double rate = sampleRate;
    float* const lineL = lines[0].data();
    float* const lineR = lines[1].data();
    const auto length = static_cast<int32_t>(lines[0].size());
    int32_t at = write;
    double smoothed = timeSmoothed;

    for (int32_t i = 0; i < numSamples; ++i) {
        const float xL = left[i];
        const float xR = right[i];
        smoothed += (target - smoothed) * kTimeGlide;
        const double delay = smoothed * rate;
        // Read before writing: a line's output feeds the other line, so echoes alternate sides.
        const float outL = readFractional(lineL, length, at, delay);
        const float outR = readFractional(lineR, length, at, delay);
        lineL[at] = outR * feedback + xL;
        lineR[at] = outL * feedback + xR;
        at = at + 1 == length ? 0 : at + 1;
        left[i] = outL * mix + xL;
        right[i] = outR * mix + xR;
    }

    write = at;
    timeSmoothed = smoothed;
}

void Delay::settle(const Params& params) noexcept
{
    glide(glideTarget(params.time), kMaxSettleSteps);
}

void Delay::advance(int64_t frames, const Params& params) noexcept
{
    if (frames <= 0 || !(static_cast<float>(params.mix) > kBypassMix) || lines[0].empty())
        return;
    glide(glideTarget(params.time), frames);
}

void Delay::glide(double target, int64_t steps) noexcept
{
    // The very step process takes, so the time ends exactly where as long a run would leave it;
    // once a step no longer moves it, no later one does.
    for (int64_t step = 0; step < steps; ++step) {
        const double next = timeSmoothed + (target - timeSmoothed) * kTimeGlide;
        if (next == timeSmoothed)
            break;
        timeSmoothed = next;
    }
}

} // namespace Tolvane
