#pragma once

// A bank of eight damped feedback combs in parallel followed by four all-passes in series, per
// channel, both channels hearing the same input (the Reverb's structure), run four frames at a
// time with the widest instruction set the processor has (the SIMD layer's choice, see
// simd_math.h). The filters' state is held in a Run for the call: the buffers hold floats
// too, so stores into them would otherwise force the indices and stores back to memory every
// step.

#include <cstddef>
#include <cstdint>

namespace Tolvane::CombBank {

inline constexpr size_t kNumCombs = 8;
inline constexpr size_t kNumAllpasses = 4;
// Frames per group: every buffer must be at least this long.
inline constexpr int32_t kFrameGroup = 4;

struct Run {
    float* combBuffer[2][kNumCombs];
    int32_t combLength[2][kNumCombs];
    int32_t combIndex[2][kNumCombs];
    float combStore[2][kNumCombs]; // each comb's damping low-pass state
    float* allpassBuffer[2][kNumAllpasses];
    int32_t allpassLength[2][kNumAllpasses];
    int32_t allpassIndex[2][kNumAllpasses];
    // Each filter's slot where the current run of frame groups started.
    float* combAt[2][kNumCombs];
    float* allpassAt[2][kNumAllpasses];
    float inputGain;   // of the two channels' sum, into every comb
    float keep;        // the damping low-pass's share of the new sample
    float damping;     // and of its state
    float feedback;    // comb loop gain
    float allpassGain; // all-pass feedback
    float mix;
    float wetGain;
};

// One frame: out = in + (bank output) * mix * wetGain, each channel; every operation in the
// order the group kernels take them, so frames and groups give the same numbers.
inline void processFrame(Run& r, float& frameL, float& frameR) noexcept
{
    const float xL = frameL;
    const float xR = frameR;
    // Both banks hear the mono sum: a pure side signal leaves no reverb.
    const float input = (xL + xR) * r.inputGain;

    float sum[2] = {0.0f, 0.0f};
    for (size_t k = 0; k < kNumCombs; ++k) {
        for (size_t c = 0; c < 2; ++c) {
            float* const buffer = r.combBuffer[c][k];
            int32_t& index = r.combIndex[c][k];
            // The oldest sample is read before the new one is written over it.
            const float out = buffer[index];
            r.combStore[c][k] = out * r.keep + r.combStore[c][k] * r.damping;
            buffer[index] = r.combStore[c][k] * r.feedback + input;
            if (++index == r.combLength[c][k])
                index = 0;
            sum[c] += out;
        }
    }

    for (size_t k = 0; k < kNumAllpasses; ++k) {
        for (size_t c = 0; c < 2; ++c) {
            float* const buffer = r.allpassBuffer[c][k];
            int32_t& index = r.allpassIndex[c][k];
            const float delayed = buffer[index];
            buffer[index] = delayed * r.allpassGain + sum[c];
            sum[c] = delayed - sum[c];
            if (++index == r.allpassLength[c][k])
                index = 0;
        }
    }

    frameL = sum[0] * r.mix * r.wetGain + xL;
    frameR = sum[1] * r.mix * r.wetGain + xR;
}

// Runs whole groups of four frames from frame 0 while they fit (every buffer must be at least
// kFrameGroup long); returns the frames done, which give what processFrame would have given.
int32_t runGroups(Run& r, float* left, float* right, int32_t numSamples) noexcept;

} // namespace Tolvane::CombBank
