#include <algorithm>
#include <limits>

#include "dsp/vector_math.h"
#include "effects/reverb.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace Tolvane {

namespace {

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

#if defined(__SSE__)
// Four frames at a time. A filter reads each slot one full length after writing it, so with
// every length at least 4 the four frames touch four distinct slots of each buffer: all four
// reads can come first. The all-passes then run on the four frames as one vector; the combs'
// damping filters are recurrences in time, so combs side by side run through the four frames,
// their slots transposed from time to comb and back. Every operation is the one-frame step's,
// in its order, so the results are the same.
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

// A filter's four slots in a group: Wrapping, they may pass the buffer's end and the index
// advances here; otherwise they lie `offset` beyond where the run started and the caller
// advances the index after the run.
template <bool Wrapping>
inline __m128 loadSlots(float* buffer, int32_t index, int32_t length, const float* at, int32_t offset) noexcept
{
    if constexpr (Wrapping)
        return loadFrames(buffer, index, length);
    else
        return _mm_loadu_ps(at + offset);
}

template <bool Wrapping>
inline void storeSlots(float* buffer, int32_t& index, int32_t length, float* at, int32_t offset, __m128 values) noexcept
{
    if constexpr (Wrapping) {
        storeFrames(buffer, index, length, values);
        index = advance(index, length);
    } else {
        _mm_storeu_ps(at + offset, values);
    }
}

// The all-pass chain of channel c over a group, on the combs' sum.
template <bool Wrapping> inline __m128 allpassGroup(ReverbRun& r, size_t c, __m128 sum, int32_t offset) noexcept
{
    const __m128 allpassGain = _mm_set1_ps(kAllpassFeedback);
    for (size_t k = 0; k < kNumAllpasses; ++k) {
        float* const buffer = r.allpassBuffer[c][k];
        const __m128 delayed =
            loadSlots<Wrapping>(buffer, r.allpassIndex[c][k], r.allpassLength[c][k], r.allpassAt[c][k], offset);
        storeSlots<Wrapping>(buffer, r.allpassIndex[c][k], r.allpassLength[c][k], r.allpassAt[c][k], offset,
                             _mm_add_ps(_mm_mul_ps(delayed, allpassGain), sum));
        sum = _mm_sub_ps(delayed, sum);
    }
    return sum;
}

inline void writeGroup(const ReverbRun& r, float* left, float* right, __m128 xL, __m128 xR,
                       const __m128 (&sum)[2]) noexcept
{
    const __m128 mixGain = _mm_set1_ps(r.mix);
    const __m128 wetGain = _mm_set1_ps(kWetGain);
    _mm_storeu_ps(left, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(sum[0], mixGain), wetGain), xL));
    _mm_storeu_ps(right, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(sum[1], mixGain), wetGain), xR));
}

// One group with four combs side by side.
template <bool Wrapping> void groupSse(ReverbRun& r, float* left, float* right, int32_t offset) noexcept
{
    const __m128 keep = _mm_set1_ps(kDampingKeep);
    const __m128 damping = _mm_set1_ps(kDamping);
    const __m128 loopGain = _mm_set1_ps(r.feedback);
    const __m128 xL = _mm_loadu_ps(left);
    const __m128 xR = _mm_loadu_ps(right);
    const __m128 input = _mm_mul_ps(_mm_add_ps(xL, xR), _mm_set1_ps(kInputGain));
    const __m128 inputByFrame[kFrameGroup] = {_mm_shuffle_ps(input, input, 0x00), _mm_shuffle_ps(input, input, 0x55),
                                              _mm_shuffle_ps(input, input, 0xaa), _mm_shuffle_ps(input, input, 0xff)};
    __m128 sum[2];
    for (size_t c = 0; c < 2; ++c) {
        sum[c] = _mm_setzero_ps();
        for (size_t first = 0; first < kNumCombs; first += kFrameGroup) {
            // out[k] holds comb first + k's four oldest samples, in time order.
            __m128 out[kFrameGroup];
            for (size_t k = 0; k < kFrameGroup; ++k)
                out[k] = loadSlots<Wrapping>(r.combBuffer[c][first + k], r.combIndex[c][first + k],
                                             r.combLength[c][first + k], r.combAt[c][first + k], offset);
            for (size_t k = 0; k < kFrameGroup; ++k)
                sum[c] = _mm_add_ps(sum[c], out[k]);
            // Rows by frame: lane k is comb first + k.
            _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
            __m128 damped = _mm_loadu_ps(&r.combStore[c][first]);
            for (int32_t f = 0; f < kFrameGroup; ++f) {
                damped = _mm_add_ps(_mm_mul_ps(out[f], keep), _mm_mul_ps(damped, damping));
                out[f] = _mm_add_ps(_mm_mul_ps(damped, loopGain), inputByFrame[f]);
            }
            _mm_storeu_ps(&r.combStore[c][first], damped);
            _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
            for (size_t k = 0; k < kFrameGroup; ++k)
                storeSlots<Wrapping>(r.combBuffer[c][first + k], r.combIndex[c][first + k], r.combLength[c][first + k],
                                     r.combAt[c][first + k], offset, out[k]);
        }
        sum[c] = allpassGroup<Wrapping>(r, c, sum[c], offset);
    }
    writeGroup(r, left, right, xL, xR, sum);
}

#if TOLVANE_VECTOR_MATH_LIBMVEC
// Transposes four rows of eight within each 128-bit half.
[[gnu::target("avx2")]] inline void transposeHalves(__m256 (&row)[4]) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps(row[0], row[1]);
    const __m256 t1 = _mm256_unpackhi_ps(row[0], row[1]);
    const __m256 t2 = _mm256_unpacklo_ps(row[2], row[3]);
    const __m256 t3 = _mm256_unpackhi_ps(row[2], row[3]);
    row[0] = _mm256_shuffle_ps(t0, t2, 0x44);
    row[1] = _mm256_shuffle_ps(t0, t2, 0xee);
    row[2] = _mm256_shuffle_ps(t1, t3, 0x44);
    row[3] = _mm256_shuffle_ps(t1, t3, 0xee);
}

// One group with all eight combs of a channel side by side.
template <bool Wrapping>
[[gnu::target("avx2")]] void groupAvx2(ReverbRun& r, float* left, float* right, int32_t offset) noexcept
{
    const __m256 keep = _mm256_set1_ps(kDampingKeep);
    const __m256 damping = _mm256_set1_ps(kDamping);
    const __m256 loopGain = _mm256_set1_ps(r.feedback);
    const __m128 xL = _mm_loadu_ps(left);
    const __m128 xR = _mm_loadu_ps(right);
    const __m128 input = _mm_mul_ps(_mm_add_ps(xL, xR), _mm_set1_ps(kInputGain));
    const __m256 inputByFrame[kFrameGroup] = {_mm256_set1_ps(_mm_cvtss_f32(input)),
                                              _mm256_set1_ps(_mm_cvtss_f32(_mm_shuffle_ps(input, input, 0x55))),
                                              _mm256_set1_ps(_mm_cvtss_f32(_mm_shuffle_ps(input, input, 0xaa))),
                                              _mm256_set1_ps(_mm_cvtss_f32(_mm_shuffle_ps(input, input, 0xff)))};
    constexpr size_t kHalf = kNumCombs / 2;
    __m128 sum[2];
    for (size_t c = 0; c < 2; ++c) {
        // out[k] holds comb k's four oldest samples, in time order.
        __m128 out[kNumCombs];
        for (size_t k = 0; k < kNumCombs; ++k)
            out[k] =
                loadSlots<Wrapping>(r.combBuffer[c][k], r.combIndex[c][k], r.combLength[c][k], r.combAt[c][k], offset);
        sum[c] = _mm_setzero_ps();
        for (size_t k = 0; k < kNumCombs; ++k)
            sum[c] = _mm_add_ps(sum[c], out[k]);
        // Rows by frame: lane k of each half is comb k, lane k of the upper half comb k + 4.
        __m256 rows[kFrameGroup];
        for (size_t k = 0; k < kHalf; ++k)
            rows[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(out[k]), out[k + kHalf], 1);
        transposeHalves(rows);
        __m256 damped = _mm256_loadu_ps(&r.combStore[c][0]);
        for (int32_t f = 0; f < kFrameGroup; ++f) {
            damped = _mm256_add_ps(_mm256_mul_ps(rows[f], keep), _mm256_mul_ps(damped, damping));
            rows[f] = _mm256_add_ps(_mm256_mul_ps(damped, loopGain), inputByFrame[f]);
        }
        _mm256_storeu_ps(&r.combStore[c][0], damped);
        transposeHalves(rows);
        for (size_t k = 0; k < kHalf; ++k) {
            storeSlots<Wrapping>(r.combBuffer[c][k], r.combIndex[c][k], r.combLength[c][k], r.combAt[c][k], offset,
                                 _mm256_castps256_ps128(rows[k]));
            storeSlots<Wrapping>(r.combBuffer[c][k + kHalf], r.combIndex[c][k + kHalf], r.combLength[c][k + kHalf],
                                 r.combAt[c][k + kHalf], offset, _mm256_extractf128_ps(rows[k], 1));
        }
        sum[c] = allpassGroup<Wrapping>(r, c, sum[c], offset);
    }
    writeGroup(r, left, right, xL, xR, sum);
}
#endif

// Runs whole groups from frame 0 while they fit; returns the frames done. Between the ends of
// buffers, groups run in spans addressed from where the span started; a group in which a
// buffer ends wraps slot by slot.
template <typename Groups> int32_t runGroups(ReverbRun& r, float* left, float* right, int32_t numSamples) noexcept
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
            Groups::template run<true>(r, left + i, right + i, 0);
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
            Groups::template run<false>(r, left + i + offset, right + i + offset, offset);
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

struct SseGroups {
    template <bool Wrapping> static void run(ReverbRun& r, float* left, float* right, int32_t offset) noexcept
    {
        groupSse<Wrapping>(r, left, right, offset);
    }
};

#if TOLVANE_VECTOR_MATH_LIBMVEC
struct Avx2Groups {
    template <bool Wrapping> static void run(ReverbRun& r, float* left, float* right, int32_t offset) noexcept
    {
        groupAvx2<Wrapping>(r, left, right, offset);
    }
};
#endif
#endif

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
    [[maybe_unused]] int32_t shortest = std::numeric_limits<int32_t>::max();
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
#if defined(__SSE__)
    // Groups of frames need every buffer at least a group long. The maths backend also picks
    // the width of the comb steps, so that tests run each.
    if (shortest >= kFrameGroup) {
#if TOLVANE_VECTOR_MATH_LIBMVEC
        if (VectorMath::activeBackend() == VectorMath::Backend::kAvx2)
            i = runGroups<Avx2Groups>(r, left, right, numSamples);
        else
#endif
            i = runGroups<SseGroups>(r, left, right, numSamples);
    }
#endif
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
