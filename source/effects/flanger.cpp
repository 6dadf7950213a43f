#include <algorithm>
#include <cmath>

#include "effects/effect_rack.h"
#include "engine/delay_line.h"
#include "engine/vector_math.h"

namespace Tolvane {

namespace {

constexpr int32_t kFlangerOnId = 147;
constexpr int32_t kFlangerRateId = 148;
constexpr int32_t kFlangerDepthId = 149;
constexpr int32_t kFlangerFeedbackId = 150;
constexpr int32_t kFlangerDelayId = 151;
constexpr int32_t kFlangerMixId = 152;

// 30 ms of line plus room for the interpolation and the clamp margin.
constexpr double kLineSeconds = 0.03;
constexpr int32_t kLineSpare = 8;
constexpr double kLfoRadiansPerCycle = 6.283185307179586;
// The right channel's LFO runs 0.24 pi (0.12 cycle) ahead of the left.
constexpr double kRightLfoOffset = 0.7539822368615503;
// Depth 1 swings the delay from 0.15 to 1.85 times the Delay setting.
constexpr double kSwingPerDepth = 1.7;
constexpr double kMinDelayFactor = 0.15;
// Never read the slot being written: the delay stays at least one sample.
constexpr double kMinDelaySamples = 1.0;
constexpr double kFeedbackLimit = 2.0;
// Frames whose delays are computed ahead, in one batch.
constexpr int32_t kChunk = 64;

} // namespace

void EffectRack::prepareFlanger()
{
    const auto length = static_cast<size_t>(static_cast<int32_t>(sampleRate * kLineSeconds) + kLineSpare);
    for (auto& line : flangerLines)
        line.assign(length, 0.0f);
}

// The LFO phase is left where it was.
void EffectRack::resetFlanger() noexcept
{
    for (auto& line : flangerLines)
        std::fill(line.begin(), line.end(), 0.0f);
    flangerWrite = 0;
}

void EffectRack::processFlanger(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept
{
    if (!(values[kFlangerOnId] >= 0.5))
        return;
    const auto length = static_cast<int32_t>(flangerLines[0].size());
    if (length == 0)
        return; // not prepared yet: there is no line to run on

    double increment = values[kFlangerRateId] / sampleRate;
    // A rate that is not a number would otherwise stick in the phase for good (reset keeps it).
    if (!std::isfinite(increment))
        increment = 0.0;
    const double base = sampleRate * values[kFlangerDelayId];
    const double swing = values[kFlangerDepthId] * kSwingPerDepth;
    const double feedbackGain = values[kFlangerFeedbackId];
    const double mix = values[kFlangerMixId];
    const double dryGain = 1.0 - 0.5 * mix;
    const double maxDelay = length - 3;

    float* lines[2] = {flangerLines[0].data(), flangerLines[1].data()};
    float* io[2] = {left, right};
    double phase = flangerPhase;
    int32_t write = flangerWrite;
    for (int32_t start = 0; start < numSamples; start += kChunk) {
        const int32_t n = std::min(kChunk, numSamples - start);
        // The LFO does not depend on the audio: the chunk's delays come first, their sines in
        // one batch.
        double delays[2][kChunk];
        for (int32_t i = 0; i < n; ++i) {
            phase += increment;
            if (phase >= 1.0)
                phase -= 1.0;
            const double angle = kLfoRadiansPerCycle * phase;
            delays[0][i] = angle;
            delays[1][i] = angle + kRightLfoOffset;
        }
        for (int c = 0; c < 2; ++c) {
            VectorMath::sin(delays[c], delays[c], n);
            for (int32_t i = 0; i < n; ++i) {
                double delay = ((delays[c][i] + 1.0) * 0.5 * swing + kMinDelayFactor) * base;
                if (delay > maxDelay)
                    delay = maxDelay;
                else if (delay < kMinDelaySamples)
                    delay = kMinDelaySamples;
                delays[c][i] = delay;
            }
        }

        for (int32_t i = 0; i < n; ++i) {
            for (int c = 0; c < 2; ++c) {
                float& sample = io[c][start + i];
                const float dry = sample;
                // Read, then write: with at least one sample of delay the slot being written is
                // never heard.
                const float wet = readFractional(lines[c], length, write, delays[c][i]);
                lines[c][write] =
                    static_cast<float>(std::clamp(feedbackGain * wet, -kFeedbackLimit, kFeedbackLimit)) + dry;
                sample = static_cast<float>(dry * dryGain + mix * wet * 0.5);
            }
            if (++write == length)
                write = 0;
        }
    }
    flangerPhase = phase;
    flangerWrite = write;
}

} // namespace Tolvane
