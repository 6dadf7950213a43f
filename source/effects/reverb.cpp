#include <algorithm>
#include <limits>

#include "dsp/simd.h"
#include "effects/reverb.h"

namespace Tolvane {

namespace {

using Simd::Float4;

// At or below this mix the Reverb is bypassed and its tail frozen.
constexpr float kBypassMix = 0.001f;
// The tunings are lengths at this rate.
constexpr double kTuningRateReciprocal = 1.0 / 44100.0;
static_assert(kTuningRateReciprocal == 2.2675736961451248e-05);

// Comb feedback spans 0.7 (size 0) to 0.98 (size 1).
constexpr double kFeedbackPerSize = 0.28;
constexpr double kFeedbackFloor = 0.7;
constexpr float kInputGain = 0.015f;
// Fixed damping: the loop low-pass keeps 0.75 of the new sample and 0.25 of its state.
constexpr float kDampingKeep = 0.75f;
constexpr float kDamping = 0.25f;
constexpr float kAllpassFeedback = 0.5f;
constexpr float kWetGain = 3.0f;

// The filters' state in locals for a call: the buffers hold floats too, so stores into them
// would otherwise force the indices and stores back to memory every step.
struct ReverbRun {
    float* combBuffer[2][kNumCombs];
    int32_t combLength[2][kNumCombs];
    int32_t combIndex[2][kNumCombs];
    float combStore[2][kNumCombs];
    float* allpassBuffer[2][kNumAllpasses];
    int32_t allpassLength[2][kNumAllpasses];
    int32_t allpassIndex[2][kNumAllpasses];
    // Each filter's slot where the current run of frame groups started.
    float* combAt[2][kNumCombs];
    float* allpassAt[2][kNumAllpasses];
    float feedback;
    float mix;
};

// One frame through both banks, filter after filter.
inline void processFrame(ReverbRun& r, float& frameL, float& frameR) noexcept
{
    const float xL = frameL;
    const float xR = frameR;
    // Both banks hear the mono sum: a pure side signal leaves no reverb.
    const float input = (xL + xR) * kInputGain;

    float sum[2] = {0.0f, 0.0f};
    for (size_t k = 0; k < kNumCombs; ++k) {
        for (size_t c = 0; c < 2; ++c) {
            float* const buffer = r.combBuffer[c][k];
            int32_t& index = r.combIndex[c][k];
            // The oldest sample is read before the new one is written over it.
            const float out = buffer[index];
            r.combStore[c][k] = out * kDampingKeep + r.combStore[c][k] * kDamping;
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
            buffer[index] = delayed * kAllpassFeedback + sum[c];
            sum[c] = delayed - sum[c];
            if (++index == r.allpassLength[c][k])
                index = 0;
        }
    }

    frameL = sum[0] * r.mix * kWetGain + xL;
    frameR = sum[1] * r.mix * kWetGain + xR;
}

// Four frames at a time. A filter reads each slot one full length after writing it, so with
// every length at least 4 the four frames touch four distinct slots of each buffer: all four
// reads can come first. The all-passes then run on the four frames as one vector; the combs'
// damping filters are recurrences in time, so four combs side by side run through the four
// frames, their slots transposed from time to comb and back. Every operation is the one-frame
// step's, in its order, so the results are the same.
constexpr int32_t kFrameGroup = 4;
static_assert(Float4::size == kFrameGroup);

// The four slots from `index` on, wrapping at the buffer's end.
inline Float4 loadFrames(const float* buffer, int32_t index, int32_t length) noexcept
{
    if (index + kFrameGroup <= length)
        return Float4::load_unaligned(buffer + index);
    alignas(16) float slots[kFrameGroup];
    for (int32_t f = 0; f < kFrameGroup; ++f)
        slots[f] = buffer[index + f < length ? index + f : index + f - length];
    return Float4::load_aligned(slots);
}

inline void storeFrames(float* buffer, int32_t index, int32_t length, const Float4& values) noexcept
{
    if (index + kFrameGroup <= length) {
        values.store_unaligned(buffer + index);
        return;
    }
    alignas(16) float slots[kFrameGroup];
    values.store_aligned(slots);
    for (int32_t f = 0; f < kFrameGroup; ++f)
        buffer[index + f < length ? index + f : index + f - length] = slots[f];
}

inline int32_t advance(int32_t index, int32_t length) noexcept
{
    index += kFrameGroup;
    return index >= length ? index - length : index;
}

// A filter's four slots in a group: Wrapping, they may pass the buffer's end and the index
// advances here; otherwise they lie `offset` beyond where the run started and the caller
// advances the index after the run.
template <bool Wrapping>
inline Float4 loadSlots(float* buffer, int32_t index, int32_t length, const float* at, int32_t offset) noexcept
{
    if constexpr (Wrapping)
        return loadFrames(buffer, index, length);
    else
        return Float4::load_unaligned(at + offset);
}

template <bool Wrapping>
inline void storeSlots(float* buffer, int32_t& index, int32_t length, float* at, int32_t offset,
                       const Float4& values) noexcept
{
    if constexpr (Wrapping) {
        storeFrames(buffer, index, length, values);
        index = advance(index, length);
    } else {
        values.store_unaligned(at + offset);
    }
}

// The all-pass chain of channel c over a group, on the combs' sum.
template <bool Wrapping> inline Float4 allpassGroup(ReverbRun& r, size_t c, Float4 sum, int32_t offset) noexcept
{
    const Float4 allpassGain(kAllpassFeedback);
    for (size_t k = 0; k < kNumAllpasses; ++k) {
        float* const buffer = r.allpassBuffer[c][k];
        const Float4 delayed =
            loadSlots<Wrapping>(buffer, r.allpassIndex[c][k], r.allpassLength[c][k], r.allpassAt[c][k], offset);
        storeSlots<Wrapping>(buffer, r.allpassIndex[c][k], r.allpassLength[c][k], r.allpassAt[c][k], offset,
                             delayed * allpassGain + sum);
        sum = delayed - sum;
    }
    return sum;
}

// One group: per channel, the combs four at a time side by side, then the all-passes.
template <bool Wrapping> void runGroup(ReverbRun& r, float* left, float* right, int32_t offset) noexcept
{
    const Float4 keep(kDampingKeep);
    const Float4 damping(kDamping);
    const Float4 loopGain(r.feedback);
    const Float4 xL = Float4::load_unaligned(left);
    const Float4 xR = Float4::load_unaligned(right);
    const Float4 input = (xL + xR) * Float4(kInputGain);
    const Float4 inputByFrame[kFrameGroup] = {Simd::broadcastLane<0>(input), Simd::broadcastLane<1>(input),
                                              Simd::broadcastLane<2>(input), Simd::broadcastLane<3>(input)};
    Float4 sum[2];
    for (size_t c = 0; c < 2; ++c) {
        sum[c] = Float4(0.0f);
        for (size_t first = 0; first < kNumCombs; first += kFrameGroup) {
            // out[k] holds comb first + k's four oldest samples, in time order.
            Float4 out[kFrameGroup];
            for (size_t k = 0; k < kFrameGroup; ++k)
                out[k] = loadSlots<Wrapping>(r.combBuffer[c][first + k], r.combIndex[c][first + k],
                                             r.combLength[c][first + k], r.combAt[c][first + k], offset);
            for (size_t k = 0; k < kFrameGroup; ++k)
                sum[c] = sum[c] + out[k];
            // Rows by frame: lane k is comb first + k.
            Simd::transpose(out);
            Float4 damped = Float4::load_unaligned(&r.combStore[c][first]);
            for (int32_t f = 0; f < kFrameGroup; ++f) {
                damped = out[f] * keep + damped * damping;
                out[f] = damped * loopGain + inputByFrame[f];
            }
            damped.store_unaligned(&r.combStore[c][first]);
            Simd::transpose(out);
            for (size_t k = 0; k < kFrameGroup; ++k)
                storeSlots<Wrapping>(r.combBuffer[c][first + k], r.combIndex[c][first + k], r.combLength[c][first + k],
                                     r.combAt[c][first + k], offset, out[k]);
        }
        sum[c] = allpassGroup<Wrapping>(r, c, sum[c], offset);
    }
    const Float4 mixGain(r.mix);
    const Float4 wetGain(kWetGain);
    (sum[0] * mixGain * wetGain + xL).store_unaligned(left);
    (sum[1] * mixGain * wetGain + xR).store_unaligned(right);
}

// Runs whole groups from frame 0 while they fit; returns the frames done. Between the ends of
// buffers, groups run in spans addressed from where the span started; a group in which a
// buffer ends wraps slot by slot.
int32_t runGroups(ReverbRun& r, float* left, float* right, int32_t numSamples) noexcept
{
    int32_t i = 0;
    while (i + kFrameGroup <= numSamples) {
        // The longest span of whole groups in which no filter reaches the end of its buffer.
        int32_t room = numSamples - i;
        for (size_t c = 0; c < 2; ++c) {
            for (size_t k = 0; k < kNumCombs; ++k)
                room = std::min(room, r.combLength[c][k] - r.combIndex[c][k]);
            for (size_t k = 0; k < kNumAllpasses; ++k)
                room = std::min(room, r.allpassLength[c][k] - r.allpassIndex[c][k]);
        }
        const int32_t span = room / kFrameGroup * kFrameGroup;
        if (span == 0) {
            runGroup<true>(r, left + i, right + i, 0);
            i += kFrameGroup;
            continue;
        }
        for (size_t c = 0; c < 2; ++c) {
            for (size_t k = 0; k < kNumCombs; ++k)
                r.combAt[c][k] = r.combBuffer[c][k] + r.combIndex[c][k];
            for (size_t k = 0; k < kNumAllpasses; ++k)
                r.allpassAt[c][k] = r.allpassBuffer[c][k] + r.allpassIndex[c][k];
        }
        for (int32_t offset = 0; offset < span; offset += kFrameGroup)
            runGroup<false>(r, left + i + offset, right + i + offset, offset);
        i += span;
        // The span stops at a buffer's end at the latest.
        auto skip = [span](int32_t& index, int32_t length) noexcept {
            index += span;
            if (index == length)
                index = 0;
        };
        for (size_t c = 0; c < 2; ++c) {
            for (size_t k = 0; k < kNumCombs; ++k)
                skip(r.combIndex[c][k], r.combLength[c][k]);
            for (size_t k = 0; k < kNumAllpasses; ++k)
                skip(r.allpassIndex[c][k], r.allpassLength[c][k]);
        }
    }
    return i;
}

// One sample longer than the scaled tuning.
size_t scaledLength(int32_t tuning, double scale)
{
    return static_cast<size_t>(static_cast<int32_t>(tuning * scale) + 1);
}

} // namespace

void Reverb::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    const double scale = sampleRate * kTuningRateReciprocal;
    for (size_t k = 0; k < kNumCombs; ++k) {
        combs[0][k].buffer.assign(scaledLength(kCombTunings[k], scale), 0.0f);
        combs[1][k].buffer.assign(scaledLength(kCombTunings[k] + kStereoSpread, scale), 0.0f);
    }
    for (size_t k = 0; k < kNumAllpasses; ++k) {
        allpasses[0][k].buffer.assign(scaledLength(kAllpassTunings[k], scale), 0.0f);
        allpasses[1][k].buffer.assign(scaledLength(kAllpassTunings[k] + kStereoSpread, scale), 0.0f);
    }
    reset();
}

void Reverb::reset() noexcept
{
    for (auto& bank : combs) {
        for (CombFilter& comb : bank) {
            std::fill(comb.buffer.begin(), comb.buffer.end(), 0.0f);
            comb.index = 0;
            comb.filterStore = 0.0f;
        }
    }
    for (auto& chain : allpasses) {
        for (AllpassFilter& allpass : chain) {
            std::fill(allpass.buffer.begin(), allpass.buffer.end(), 0.0f);
            allpass.index = 0;
        }
    }
}

void Reverb::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    const auto mix = static_cast<float>(params.mix);
    if (numSamples <= 0 || !(mix > kBypassMix))
        return;
    // Before the first prepare there are no buffers: the audio passes unchanged.
    if (combs[0][0].buffer.empty())
        return;

    const auto feedback = static_cast<float>(params.size * kFeedbackPerSize + kFeedbackFloor);

    ReverbRun r;
    r.feedback = feedback;
    r.mix = mix;
    int32_t shortest = std::numeric_limits<int32_t>::max();
    for (size_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < kNumCombs; ++k) {
            r.combBuffer[c][k] = combs[c][k].buffer.data();
            r.combLength[c][k] = static_cast<int32_t>(combs[c][k].buffer.size());
            r.combIndex[c][k] = combs[c][k].index;
            r.combStore[c][k] = combs[c][k].filterStore;
            shortest = std::min(shortest, r.combLength[c][k]);
        }
        for (size_t k = 0; k < kNumAllpasses; ++k) {
            r.allpassBuffer[c][k] = allpasses[c][k].buffer.data();
            r.allpassLength[c][k] = static_cast<int32_t>(allpasses[c][k].buffer.size());
            r.allpassIndex[c][k] = allpasses[c][k].index;
            shortest = std::min(shortest, r.allpassLength[c][k]);
        }
    }

    int32_t i = 0;
    // Groups of frames need every buffer at least a group long.
    if (shortest >= kFrameGroup)
        i = runGroups(r, left, right, numSamples);
    for (; i < numSamples; ++i)
        processFrame(r, left[i], right[i]);

    for (size_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < kNumCombs; ++k) {
            combs[c][k].index = r.combIndex[c][k];
            combs[c][k].filterStore = r.combStore[c][k];
        }
        for (size_t k = 0; k < kNumAllpasses; ++k)
            allpasses[c][k].index = r.allpassIndex[c][k];
    }
}

} // namespace Tolvane
