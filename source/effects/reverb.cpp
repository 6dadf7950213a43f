#include <algorithm>
#include <type_traits>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "effects/space_section.h"

namespace Tolvane {

namespace {

constexpr int32_t kReverbSizeId = 50;
constexpr int32_t kReverbMixId = 51;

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

#if defined(__SSE__)
// Frames processed together where every buffer is at least this long.
constexpr int32_t kFrameGroup = 4;

// The four slots from `index` on, wrapping at the buffer's end.
inline __m128 loadFrames(const float* buffer, int32_t index, int32_t length) noexcept
{
    if (index + kFrameGroup <= length)
        return _mm_loadu_ps(buffer + index);
    alignas(16) float slots[kFrameGroup];
    for (int32_t f = 0; f < kFrameGroup; ++f)
        slots[f] = buffer[index + f < length ? index + f : index + f - length];
    return _mm_load_ps(slots);
}

inline void storeFrames(float* buffer, int32_t index, int32_t length, __m128 values) noexcept
{
    if (index + kFrameGroup <= length) {
        _mm_storeu_ps(buffer + index, values);
        return;
    }
    alignas(16) float slots[kFrameGroup];
    _mm_store_ps(slots, values);
    for (int32_t f = 0; f < kFrameGroup; ++f)
        buffer[index + f < length ? index + f : index + f - length] = slots[f];
}

inline int32_t advance(int32_t index, int32_t length) noexcept
{
    index += kFrameGroup;
    return index >= length ? index - length : index;
}
#endif

// One sample longer than the scaled tuning.
size_t scaledLength(int32_t tuning, double scale)
{
    return static_cast<size_t>(static_cast<int32_t>(tuning * scale) + 1);
}

} // namespace

void SpaceSection::prepareReverb()
{
    const double scale = sampleRate * kTuningRateReciprocal;
    for (size_t k = 0; k < kNumCombs; ++k) {
        combs[0][k].buffer.assign(scaledLength(kCombTunings[k], scale), 0.0f);
        combs[1][k].buffer.assign(scaledLength(kCombTunings[k] + kStereoSpread, scale), 0.0f);
    }
    for (size_t k = 0; k < kNumAllpasses; ++k) {
        allpasses[0][k].buffer.assign(scaledLength(kAllpassTunings[k], scale), 0.0f);
        allpasses[1][k].buffer.assign(scaledLength(kAllpassTunings[k] + kStereoSpread, scale), 0.0f);
    }
}

void SpaceSection::resetReverb() noexcept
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

void SpaceSection::processReverb(float* left, float* right, int32_t numSamples, const FxParamValues& values) noexcept
{
    const auto mix = static_cast<float>(static_cast<double>(values[kReverbMixId]));
    if (numSamples <= 0 || !(mix > kBypassMix))
        return;
    // Before the first prepare there are no buffers: the audio passes unchanged.
    if (combs[0][0].buffer.empty())
        return;

    const auto feedback = static_cast<float>(values[kReverbSizeId] * kFeedbackPerSize + kFeedbackFloor);

    // The filters' state in locals for the block: the buffers hold floats too, so stores
    // into them would otherwise force the indices and stores back to memory every step.
    float* combBuffer[2][kNumCombs];
    int32_t combLength[2][kNumCombs];
    int32_t combIndex[2][kNumCombs];
    float combStore[2][kNumCombs];
    for (size_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < kNumCombs; ++k) {
            combBuffer[c][k] = combs[c][k].buffer.data();
            combLength[c][k] = static_cast<int32_t>(combs[c][k].buffer.size());
            combIndex[c][k] = combs[c][k].index;
            combStore[c][k] = combs[c][k].filterStore;
        }
    }
    float* allpassBuffer[2][kNumAllpasses];
    int32_t allpassLength[2][kNumAllpasses];
    int32_t allpassIndex[2][kNumAllpasses];
    for (size_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < kNumAllpasses; ++k) {
            allpassBuffer[c][k] = allpasses[c][k].buffer.data();
            allpassLength[c][k] = static_cast<int32_t>(allpasses[c][k].buffer.size());
            allpassIndex[c][k] = allpasses[c][k].index;
        }
    }

    // One frame through both banks, filter after filter.
    auto processFrame = [&](float& frameL, float& frameR) noexcept {
        const float xL = frameL;
        const float xR = frameR;
        // Both banks hear the mono sum: a pure side signal leaves no reverb.
        const float input = (xL + xR) * kInputGain;

        float sum[2] = {0.0f, 0.0f};
        for (size_t k = 0; k < kNumCombs; ++k) {
            for (size_t c = 0; c < 2; ++c) {
                float* const buffer = combBuffer[c][k];
                int32_t& index = combIndex[c][k];
                // The oldest sample is read before the new one is written over it.
                const float out = buffer[index];
                combStore[c][k] = out * kDampingKeep + combStore[c][k] * kDamping;
                buffer[index] = combStore[c][k] * feedback + input;
                if (++index == combLength[c][k])
                    index = 0;
                sum[c] += out;
            }
        }

        for (size_t k = 0; k < kNumAllpasses; ++k) {
            for (size_t c = 0; c < 2; ++c) {
                float* const buffer = allpassBuffer[c][k];
                int32_t& index = allpassIndex[c][k];
                const float delayed = buffer[index];
                buffer[index] = delayed * kAllpassFeedback + sum[c];
                sum[c] = delayed - sum[c];
                if (++index == allpassLength[c][k])
                    index = 0;
            }
        }

        frameL = sum[0] * mix * kWetGain + xL;
        frameR = sum[1] * mix * kWetGain + xR;
    };

    int32_t i = 0;
#if defined(__SSE__)
    // Four frames at a time. A filter reads each slot one full length after writing it, so
    // with every length at least 4 the four frames touch four distinct slots of each buffer:
    // all four reads can come first. The all-passes then run on the four frames as one vector;
    // the combs' damping filters are recurrences in time, so four combs side by side run
    // through the four frames, their slots transposed from time to comb and back.
    int32_t shortest = kFrameGroup;
    for (size_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < kNumCombs; ++k)
            shortest = std::min(shortest, combLength[c][k]);
        for (size_t k = 0; k < kNumAllpasses; ++k)
            shortest = std::min(shortest, allpassLength[c][k]);
    }
    if (shortest >= kFrameGroup) {
        const __m128 keep = _mm_set1_ps(kDampingKeep);
        const __m128 damping = _mm_set1_ps(kDamping);
        const __m128 loopGain = _mm_set1_ps(feedback);
        const __m128 allpassGain = _mm_set1_ps(kAllpassFeedback);
        const __m128 wetGain = _mm_set1_ps(kWetGain);
        const __m128 mixGain = _mm_set1_ps(mix);
        // One group of four frames at frame i, each filter's slots `offset` beyond its index.
        // Wrapping: the slots may pass a buffer's end and the indices advance here; otherwise
        // no slot passes an end and the caller advances the indices.
        // In a run, each filter's slots are addressed from where the run started.
        float* combAt[2][kNumCombs];
        float* allpassAt[2][kNumAllpasses];
        auto group = [&](auto wrapping, int32_t i, int32_t offset) noexcept {
            constexpr bool kWrapping = decltype(wrapping)::value;
            auto load = [&](float* buffer, int32_t index, int32_t length, float* at) noexcept {
                if constexpr (kWrapping)
                    return loadFrames(buffer, index, length);
                else
                    return _mm_loadu_ps(at + offset);
            };
            auto store = [&](float* buffer, int32_t& index, int32_t length, float* at, __m128 values) noexcept {
                if constexpr (kWrapping) {
                    storeFrames(buffer, index, length, values);
                    index = advance(index, length);
                } else {
                    _mm_storeu_ps(at + offset, values);
                }
            };

            const __m128 xL = _mm_loadu_ps(left + i);
            const __m128 xR = _mm_loadu_ps(right + i);
            const __m128 input = _mm_mul_ps(_mm_add_ps(xL, xR), _mm_set1_ps(kInputGain));
            const __m128 inputByFrame[kFrameGroup] = {
                _mm_shuffle_ps(input, input, 0x00), _mm_shuffle_ps(input, input, 0x55),
                _mm_shuffle_ps(input, input, 0xaa), _mm_shuffle_ps(input, input, 0xff)};

            __m128 sum[2];
            for (size_t c = 0; c < 2; ++c) {
                sum[c] = _mm_setzero_ps();
                for (size_t first = 0; first < kNumCombs; first += kFrameGroup) {
                    // out[k] holds comb first + k's four oldest samples, in time order.
                    __m128 out[kFrameGroup];
                    for (size_t k = 0; k < kFrameGroup; ++k)
                        out[k] = load(combBuffer[c][first + k], combIndex[c][first + k], combLength[c][first + k],
                                      combAt[c][first + k]);
                    for (size_t k = 0; k < kFrameGroup; ++k)
                        sum[c] = _mm_add_ps(sum[c], out[k]);
                    // Rows by frame: lane k is comb first + k.
                    _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
                    __m128 damped = _mm_loadu_ps(&combStore[c][first]);
                    for (int32_t f = 0; f < kFrameGroup; ++f) {
                        damped = _mm_add_ps(_mm_mul_ps(out[f], keep), _mm_mul_ps(damped, damping));
                        out[f] = _mm_add_ps(_mm_mul_ps(damped, loopGain), inputByFrame[f]);
                    }
                    _mm_storeu_ps(&combStore[c][first], damped);
                    _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
                    for (size_t k = 0; k < kFrameGroup; ++k)
                        store(combBuffer[c][first + k], combIndex[c][first + k], combLength[c][first + k],
                              combAt[c][first + k], out[k]);
                }
                for (size_t k = 0; k < kNumAllpasses; ++k) {
                    float* const buffer = allpassBuffer[c][k];
                    const __m128 delayed = load(buffer, allpassIndex[c][k], allpassLength[c][k], allpassAt[c][k]);
                    store(buffer, allpassIndex[c][k], allpassLength[c][k], allpassAt[c][k],
                          _mm_add_ps(_mm_mul_ps(delayed, allpassGain), sum[c]));
                    sum[c] = _mm_sub_ps(delayed, sum[c]);
                }
            }
            _mm_storeu_ps(left + i, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(sum[0], mixGain), wetGain), xL));
            _mm_storeu_ps(right + i, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(sum[1], mixGain), wetGain), xR));
        };

        while (i + kFrameGroup <= numSamples) {
            // The longest run of whole groups in which no filter reaches the end of its buffer.
            int32_t room = numSamples - i;
            for (size_t c = 0; c < 2; ++c) {
                for (size_t k = 0; k < kNumCombs; ++k)
                    room = std::min(room, combLength[c][k] - combIndex[c][k]);
                for (size_t k = 0; k < kNumAllpasses; ++k)
                    room = std::min(room, allpassLength[c][k] - allpassIndex[c][k]);
            }
            const int32_t span = room / kFrameGroup * kFrameGroup;
            if (span == 0) {
                group(std::true_type{}, i, 0);
                i += kFrameGroup;
                continue;
            }
            for (size_t c = 0; c < 2; ++c) {
                for (size_t k = 0; k < kNumCombs; ++k)
                    combAt[c][k] = combBuffer[c][k] + combIndex[c][k];
                for (size_t k = 0; k < kNumAllpasses; ++k)
                    allpassAt[c][k] = allpassBuffer[c][k] + allpassIndex[c][k];
            }
            for (int32_t offset = 0; offset < span; offset += kFrameGroup)
                group(std::false_type{}, i + offset, offset);
            i += span;
            // The run stops at a buffer's end at the latest.
            auto skip = [span](int32_t& index, int32_t length) noexcept {
                index += span;
                if (index == length)
                    index = 0;
            };
            for (size_t c = 0; c < 2; ++c) {
                for (size_t k = 0; k < kNumCombs; ++k)
                    skip(combIndex[c][k], combLength[c][k]);
                for (size_t k = 0; k < kNumAllpasses; ++k)
                    skip(allpassIndex[c][k], allpassLength[c][k]);
            }
        }
    }
#endif
    for (; i < numSamples; ++i)
        processFrame(left[i], right[i]);

    for (size_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < kNumCombs; ++k) {
            combs[c][k].index = combIndex[c][k];
            combs[c][k].filterStore = combStore[c][k];
        }
        for (size_t k = 0; k < kNumAllpasses; ++k)
            allpasses[c][k].index = allpassIndex[c][k];
    }
}

} // namespace Tolvane
