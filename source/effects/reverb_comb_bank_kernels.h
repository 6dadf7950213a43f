#pragma once

// The comb bank's four-frame groups (reverb_comb_bank.h), templated on the instruction set:
// reverb_comb_bank.cpp instantiates them with four combs side by side, reverb_comb_bank_avx2.cpp
// (compiled with AVX2) with all eight. A filter reads each slot one full length after writing
// it, so with every length at least 4 the four frames of a group touch four distinct slots of
// each buffer: all four reads can come first. The all-passes then run on the four frames as
// one vector; the combs' damping filters are recurrences in time, so combs side by side run
// through the four frames, their slots transposed from time to comb and back. Every operation
// is the one-frame step's, in its order, so the results are the same.
//
// Written on the processor's own 128-bit and 256-bit operations rather than xsimd's batches:
// the AVX2 file compiles this too, and an xsimd function not templated on the AVX2
// instruction set would be compiled there with AVX2 instructions and could be the copy the
// linker keeps for the SSE2 callers. Everything here is templated on the instruction set.

#include <cstdint>
#include <type_traits>

#include <immintrin.h>
#include <xsimd/xsimd.hpp>

#include "effects/reverb_comb_bank.h"

namespace Tolvane::CombBank::Kernels {

// The four slots from `index` on, wrapping at the buffer's end.
template <typename A>
[[gnu::always_inline]] inline __m128 loadFrames(const float* buffer, int32_t index, int32_t length) noexcept
{
    if (index + kFrameGroup <= length)
        return _mm_loadu_ps(buffer + index);
    alignas(16) float slots[kFrameGroup];
    for (int32_t f = 0; f < kFrameGroup; ++f)
        slots[f] = buffer[index + f < length ? index + f : index + f - length];
    return _mm_load_ps(slots);
}

template <typename A>
[[gnu::always_inline]] inline void storeFrames(float* buffer, int32_t index, int32_t length, __m128 values) noexcept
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

// A filter's four slots in a group: Wrapping, they may pass the buffer's end and the index
// advances here; otherwise they lie `offset` beyond where the run started and the caller
// advances the index after the run.
template <typename A, bool Wrapping>
[[gnu::always_inline]] inline __m128 loadSlots(float* buffer, int32_t index, int32_t length, const float* at,
                                               int32_t offset) noexcept
{
    if constexpr (Wrapping)
        return loadFrames<A>(buffer, index, length);
    else
        return _mm_loadu_ps(at + offset);
}

template <typename A, bool Wrapping>
[[gnu::always_inline]] inline void storeSlots(float* buffer, int32_t& index, int32_t length, float* at, int32_t offset,
                                              __m128 values) noexcept
{
    if constexpr (Wrapping) {
        storeFrames<A>(buffer, index, length, values);
        index += kFrameGroup;
        if (index >= length)
            index -= length;
    } else {
        _mm_storeu_ps(at + offset, values);
    }
}

// The all-pass chain of channel c over a group, on the combs' sum.
template <typename A, bool Wrapping>
[[gnu::always_inline]] inline __m128 allpassGroup(Run& r, size_t c, __m128 sum, int32_t offset) noexcept
{
    const __m128 allpassGain = _mm_set1_ps(r.allpassGain);
    for (size_t k = 0; k < kNumAllpasses; ++k) {
        float* const buffer = r.allpassBuffer[c][k];
        const __m128 delayed =
            loadSlots<A, Wrapping>(buffer, r.allpassIndex[c][k], r.allpassLength[c][k], r.allpassAt[c][k], offset);
        storeSlots<A, Wrapping>(buffer, r.allpassIndex[c][k], r.allpassLength[c][k], r.allpassAt[c][k], offset,
                                _mm_add_ps(_mm_mul_ps(delayed, allpassGain), sum));
        sum = _mm_sub_ps(delayed, sum);
    }
    return sum;
}

// The four combs from `first` of channel c through a group, side by side; adds their outputs
// to `sum`.
template <typename A, bool Wrapping>
[[gnu::always_inline]] inline void fourCombs(Run& r, size_t c, size_t first, const __m128 (&inputByFrame)[4],
                                             __m128& sum, int32_t offset) noexcept
{
    const __m128 keep = _mm_set1_ps(r.keep);
    const __m128 damping = _mm_set1_ps(r.damping);
    const __m128 loopGain = _mm_set1_ps(r.feedback);
    // out[k] holds comb first + k's four oldest samples, in time order.
    __m128 out[kFrameGroup];
    for (size_t k = 0; k < kFrameGroup; ++k)
        out[k] = loadSlots<A, Wrapping>(r.combBuffer[c][first + k], r.combIndex[c][first + k],
                                        r.combLength[c][first + k], r.combAt[c][first + k], offset);
    for (size_t k = 0; k < kFrameGroup; ++k)
        sum = _mm_add_ps(sum, out[k]);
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
        storeSlots<A, Wrapping>(r.combBuffer[c][first + k], r.combIndex[c][first + k], r.combLength[c][first + k],
                                r.combAt[c][first + k], offset, out[k]);
}

// All eight combs of channel c through a group side by side, in 256-bit registers: lane k of
// each half is comb k, lane k of the upper half comb k + 4.
template <typename A, bool Wrapping>
[[gnu::always_inline]] inline void eightCombs(Run& r, size_t c, const __m128 (&inputByFrame)[4], __m128& sum,
                                              int32_t offset) noexcept
{
    static_assert(std::is_same_v<A, xsimd::avx2>);
    constexpr size_t kHalf = kNumCombs / 2;
    const __m256 keep = _mm256_set1_ps(r.keep);
    const __m256 damping = _mm256_set1_ps(r.damping);
    const __m256 loopGain = _mm256_set1_ps(r.feedback);
    __m128 out[kNumCombs];
    for (size_t k = 0; k < kNumCombs; ++k)
        out[k] =
            loadSlots<A, Wrapping>(r.combBuffer[c][k], r.combIndex[c][k], r.combLength[c][k], r.combAt[c][k], offset);
    for (size_t k = 0; k < kNumCombs; ++k)
        sum = _mm_add_ps(sum, out[k]);
    __m256 rows[kFrameGroup];
    for (size_t k = 0; k < kHalf; ++k)
        rows[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(out[k]), out[k + kHalf], 1);
    // Four rows of eight transposed within each 128-bit half.
    const auto transposeHalves = [](__m256(&row)[4]) {
        const __m256 t0 = _mm256_unpacklo_ps(row[0], row[1]);
        const __m256 t1 = _mm256_unpackhi_ps(row[0], row[1]);
        const __m256 t2 = _mm256_unpacklo_ps(row[2], row[3]);
        const __m256 t3 = _mm256_unpackhi_ps(row[2], row[3]);
        row[0] = _mm256_shuffle_ps(t0, t2, 0x44);
        row[1] = _mm256_shuffle_ps(t0, t2, 0xee);
        row[2] = _mm256_shuffle_ps(t1, t3, 0x44);
        row[3] = _mm256_shuffle_ps(t1, t3, 0xee);
    };
    transposeHalves(rows);
    __m256 damped = _mm256_loadu_ps(&r.combStore[c][0]);
    for (int32_t f = 0; f < kFrameGroup; ++f) {
        const __m256 input = _mm256_insertf128_ps(_mm256_castps128_ps256(inputByFrame[f]), inputByFrame[f], 1);
        damped = _mm256_add_ps(_mm256_mul_ps(rows[f], keep), _mm256_mul_ps(damped, damping));
        rows[f] = _mm256_add_ps(_mm256_mul_ps(damped, loopGain), input);
    }
    _mm256_storeu_ps(&r.combStore[c][0], damped);
    transposeHalves(rows);
    for (size_t k = 0; k < kHalf; ++k) {
        storeSlots<A, Wrapping>(r.combBuffer[c][k], r.combIndex[c][k], r.combLength[c][k], r.combAt[c][k], offset,
                                _mm256_castps256_ps128(rows[k]));
        storeSlots<A, Wrapping>(r.combBuffer[c][k + kHalf], r.combIndex[c][k + kHalf], r.combLength[c][k + kHalf],
                                r.combAt[c][k + kHalf], offset, _mm256_extractf128_ps(rows[k], 1));
    }
}

// One group of four frames through both channels.
template <typename A, bool Wrapping> inline void group(Run& r, float* left, float* right, int32_t offset) noexcept
{
    const __m128 xL = _mm_loadu_ps(left);
    const __m128 xR = _mm_loadu_ps(right);
    const __m128 input = _mm_mul_ps(_mm_add_ps(xL, xR), _mm_set1_ps(r.inputGain));
    const __m128 inputByFrame[kFrameGroup] = {_mm_shuffle_ps(input, input, 0x00), _mm_shuffle_ps(input, input, 0x55),
                                              _mm_shuffle_ps(input, input, 0xaa), _mm_shuffle_ps(input, input, 0xff)};
    __m128 sum[2];
    for (size_t c = 0; c < 2; ++c) {
        sum[c] = _mm_setzero_ps();
        if constexpr (std::is_same_v<A, xsimd::avx2>) {
            eightCombs<A, Wrapping>(r, c, inputByFrame, sum[c], offset);
        } else {
            for (size_t first = 0; first < kNumCombs; first += kFrameGroup)
                fourCombs<A, Wrapping>(r, c, first, inputByFrame, sum[c], offset);
        }
        sum[c] = allpassGroup<A, Wrapping>(r, c, sum[c], offset);
    }
    const __m128 mixGain = _mm_set1_ps(r.mix);
    const __m128 wetGain = _mm_set1_ps(r.wetGain);
    _mm_storeu_ps(left, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(sum[0], mixGain), wetGain), xL));
    _mm_storeu_ps(right, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(sum[1], mixGain), wetGain), xR));
}

// Between the ends of buffers, groups run in spans addressed from where the span started; a
// group in which a buffer ends wraps slot by slot.
template <typename A> int32_t runGroups(Run& r, float* left, float* right, int32_t numSamples) noexcept
{
    int32_t i = 0;
    while (i + kFrameGroup <= numSamples) {
        // The longest span of whole groups in which no filter reaches the end of its buffer.
        int32_t room = numSamples - i;
        for (size_t c = 0; c < 2; ++c) {
            for (size_t k = 0; k < kNumCombs; ++k)
                room = r.combLength[c][k] - r.combIndex[c][k] < room ? r.combLength[c][k] - r.combIndex[c][k] : room;
            for (size_t k = 0; k < kNumAllpasses; ++k)
                room = r.allpassLength[c][k] - r.allpassIndex[c][k] < room
                           ? r.allpassLength[c][k] - r.allpassIndex[c][k]
                           : room;
        }
        const int32_t span = room / kFrameGroup * kFrameGroup;
        if (span == 0) {
            group<A, true>(r, left + i, right + i, 0);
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
            group<A, false>(r, left + i + offset, right + i + offset, offset);
        i += span;
        // The span stops at a buffer's end at the latest.
        for (size_t c = 0; c < 2; ++c) {
            for (size_t k = 0; k < kNumCombs; ++k) {
                r.combIndex[c][k] += span;
                if (r.combIndex[c][k] == r.combLength[c][k])
                    r.combIndex[c][k] = 0;
            }
            for (size_t k = 0; k < kNumAllpasses; ++k) {
                r.allpassIndex[c][k] += span;
                if (r.allpassIndex[c][k] == r.allpassLength[c][k])
                    r.allpassIndex[c][k] = 0;
            }
        }
    }
    return i;
}

} // namespace Tolvane::CombBank::Kernels

namespace Tolvane::CombBank::Detail {

// The AVX2 instantiation, defined in reverb_comb_bank_avx2.cpp; only its address leaves there.
using RunGroupsFunction = int32_t (*)(Run&, float*, float*, int32_t) noexcept;
extern const RunGroupsFunction kAvx2RunGroups;

} // namespace Tolvane::CombBank::Detail
