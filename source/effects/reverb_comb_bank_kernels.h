#pragma once

// The comb bank's four-frame groups (reverb_comb_bank.h), templated on the instruction set:
// reverb_comb_bank.cpp instantiates them for the baseline (SSE2 or NEON) with four combs side by
// side, reverb_comb_bank_avx2.cpp (compiled with AVX2, on x86-64) with all eight. A filter reads
// each slot one full length after writing it, so with every length at least 4 the four frames
// of a group touch four distinct slots of each buffer: all four reads can come first. The
// all-passes then run on the four frames as one vector; the combs' damping filters are
// recurrences in time, so combs side by side run through the four frames, their slots
// transposed from time to comb and back. Every operation is the one-frame step's, in its order,
// so the results are the same.
//
// Written on the SIMD layer's Quad and Eight (simd_isa.h) rather than xsimd's batches: the AVX2
// file works on four-float vectors too, and an xsimd function on SSE2's batches compiled there
// with AVX2 instructions could be the copy the linker keeps for the SSE2 callers; the layer's
// types carry the instruction set in their own. Everything here is templated on it.

#include <cstdint>
#include <type_traits>

#include <xsimd/xsimd.hpp>

#include "dsp/simd_isa.h"
#include "effects/reverb_comb_bank.h"

namespace Tolvane::CombBank::Kernels {

template <typename A> using Quad = typename Simd::Isa<A>::Quad;

// The four slots from `index` on, wrapping at the buffer's end.
template <typename A>
[[gnu::always_inline]] inline Quad<A> loadFrames(const float* buffer, int32_t index, int32_t length) noexcept
{
    if (index + kFrameGroup <= length)
        return Quad<A>::load(buffer + index);
    alignas(16) float slots[kFrameGroup];
    for (int32_t f = 0; f < kFrameGroup; ++f)
        slots[f] = buffer[index + f < length ? index + f : index + f - length];
    return Quad<A>::load(slots);
}

template <typename A>
[[gnu::always_inline]] inline void storeFrames(float* buffer, int32_t index, int32_t length, Quad<A> values) noexcept
{
    if (index + kFrameGroup <= length) {
        values.store(buffer + index);
        return;
    }
    alignas(16) float slots[kFrameGroup];
    values.store(slots);
    for (int32_t f = 0; f < kFrameGroup; ++f)
        buffer[index + f < length ? index + f : index + f - length] = slots[f];
}

// A filter's four slots in a group: Wrapping, they may pass the buffer's end and the index
// advances here; otherwise they lie `offset` beyond where the run started and the caller
// advances the index after the run.
template <typename A, bool Wrapping>
[[gnu::always_inline]] inline Quad<A> loadSlots(float* buffer, int32_t index, int32_t length, const float* at,
                                                int32_t offset) noexcept
{
    if constexpr (Wrapping)
        return loadFrames<A>(buffer, index, length);
    else
        return Quad<A>::load(at + offset);
}

template <typename A, bool Wrapping>
[[gnu::always_inline]] inline void storeSlots(float* buffer, int32_t& index, int32_t length, float* at, int32_t offset,
                                              Quad<A> values) noexcept
{
    if constexpr (Wrapping) {
        storeFrames<A>(buffer, index, length, values);
        index += kFrameGroup;
        if (index >= length)
            index -= length;
    } else {
        values.store(at + offset);
    }
}

// The all-pass chain of channel c over a group, on the combs' sum.
template <typename A, bool Wrapping>
[[gnu::always_inline]] inline Quad<A> allpassGroup(Run& r, size_t c, Quad<A> sum, int32_t offset) noexcept
{
    const Quad<A> allpassGain = Quad<A>::splat(r.allpassGain);
    for (size_t k = 0; k < kNumAllpasses; ++k) {
        float* const buffer = r.allpassBuffer[c][k];
        const Quad<A> delayed =
            loadSlots<A, Wrapping>(buffer, r.allpassIndex[c][k], r.allpassLength[c][k], r.allpassAt[c][k], offset);
        storeSlots<A, Wrapping>(buffer, r.allpassIndex[c][k], r.allpassLength[c][k], r.allpassAt[c][k], offset,
                                delayed * allpassGain + sum);
        sum = delayed - sum;
    }
    return sum;
}

// The four combs from `first` of channel c through a group, side by side; adds their outputs
// to `sum`.
template <typename A, bool Wrapping>
[[gnu::always_inline]] inline void fourCombs(Run& r, size_t c, size_t first, const Quad<A> (&inputByFrame)[4],
                                             Quad<A>& sum, int32_t offset) noexcept
{
    const Quad<A> keep = Quad<A>::splat(r.keep);
    const Quad<A> damping = Quad<A>::splat(r.damping);
    const Quad<A> loopGain = Quad<A>::splat(r.feedback);
    // out[k] holds comb first + k's four oldest samples, in time order.
    Quad<A> out[kFrameGroup];
    for (size_t k = 0; k < kFrameGroup; ++k)
        out[k] = loadSlots<A, Wrapping>(r.combBuffer[c][first + k], r.combIndex[c][first + k],
                                        r.combLength[c][first + k], r.combAt[c][first + k], offset);
    for (size_t k = 0; k < kFrameGroup; ++k)
        sum = sum + out[k];
    // Rows by frame: lane k is comb first + k.
    Quad<A>::transpose(out);
    Quad<A> damped = Quad<A>::load(&r.combStore[c][first]);
    for (int32_t f = 0; f < kFrameGroup; ++f) {
        damped = out[f] * keep + damped * damping;
        out[f] = damped * loopGain + inputByFrame[f];
    }
    damped.store(&r.combStore[c][first]);
    Quad<A>::transpose(out);
    for (size_t k = 0; k < kFrameGroup; ++k)
        storeSlots<A, Wrapping>(r.combBuffer[c][first + k], r.combIndex[c][first + k], r.combLength[c][first + k],
                                r.combAt[c][first + k], offset, out[k]);
}

// All eight combs of channel c through a group side by side, in eight-lane vectors: lane k of
// each half is comb k, lane k of the upper half comb k + 4.
template <typename A, bool Wrapping>
[[gnu::always_inline]] inline void eightCombs(Run& r, size_t c, const Quad<A> (&inputByFrame)[4], Quad<A>& sum,
                                              int32_t offset) noexcept
{
    using Eight = typename Simd::Isa<A>::Eight;
    constexpr size_t kHalf = kNumCombs / 2;
    const Eight keep = Eight::splat(r.keep);
    const Eight damping = Eight::splat(r.damping);
    const Eight loopGain = Eight::splat(r.feedback);
    Quad<A> out[kNumCombs];
    for (size_t k = 0; k < kNumCombs; ++k)
        out[k] =
            loadSlots<A, Wrapping>(r.combBuffer[c][k], r.combIndex[c][k], r.combLength[c][k], r.combAt[c][k], offset);
    for (size_t k = 0; k < kNumCombs; ++k)
        sum = sum + out[k];
    Eight rows[kFrameGroup];
    for (size_t k = 0; k < kHalf; ++k)
        rows[k] = Eight::join(out[k], out[k + kHalf]);
    Eight::transposeHalves(rows);
    Eight damped = Eight::load(&r.combStore[c][0]);
    for (int32_t f = 0; f < kFrameGroup; ++f) {
        const Eight input = Eight::join(inputByFrame[f], inputByFrame[f]);
        damped = rows[f] * keep + damped * damping;
        rows[f] = damped * loopGain + input;
    }
    damped.store(&r.combStore[c][0]);
    Eight::transposeHalves(rows);
    for (size_t k = 0; k < kHalf; ++k) {
        storeSlots<A, Wrapping>(r.combBuffer[c][k], r.combIndex[c][k], r.combLength[c][k], r.combAt[c][k], offset,
                                rows[k].low());
        storeSlots<A, Wrapping>(r.combBuffer[c][k + kHalf], r.combIndex[c][k + kHalf], r.combLength[c][k + kHalf],
                                r.combAt[c][k + kHalf], offset, rows[k].high());
    }
}

// One group of four frames through both channels.
template <typename A, bool Wrapping> inline void group(Run& r, float* left, float* right, int32_t offset) noexcept
{
    const Quad<A> xL = Quad<A>::load(left);
    const Quad<A> xR = Quad<A>::load(right);
    const Quad<A> input = (xL + xR) * Quad<A>::splat(r.inputGain);
    const Quad<A> inputByFrame[kFrameGroup] = {input.template broadcast<0>(), input.template broadcast<1>(),
                                               input.template broadcast<2>(), input.template broadcast<3>()};
    Quad<A> sum[2];
    for (size_t c = 0; c < 2; ++c) {
        sum[c] = Quad<A>::zero();
        if constexpr (std::is_same_v<A, xsimd::avx2>) {
            eightCombs<A, Wrapping>(r, c, inputByFrame, sum[c], offset);
        } else {
            for (size_t first = 0; first < kNumCombs; first += kFrameGroup)
                fourCombs<A, Wrapping>(r, c, first, inputByFrame, sum[c], offset);
        }
        sum[c] = allpassGroup<A, Wrapping>(r, c, sum[c], offset);
    }
    const Quad<A> mixGain = Quad<A>::splat(r.mix);
    const Quad<A> wetGain = Quad<A>::splat(r.wetGain);
    (sum[0] * mixGain * wetGain + xL).store(left);
    (sum[1] * mixGain * wetGain + xR).store(right);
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

// The AVX2 instantiation, defined in reverb_comb_bank_avx2.cpp (x86-64 only); only its address
// leaves there.
using RunGroupsFunction = int32_t (*)(Run&, float*, float*, int32_t) noexcept;
extern const RunGroupsFunction kAvx2RunGroups;

} // namespace Tolvane::CombBank::Detail
