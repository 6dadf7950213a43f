#pragma once

// The swept reads of flanger_swept_reads.h on xsimd batches of any width, included by the file
// of each instruction set: flanger_swept_reads.cpp for the baseline (SSE2 or NEON),
// flanger_swept_reads_avx2.cpp on x86-64.

#include <cstdint>

#include <xsimd/xsimd.hpp>

#include "dsp/simd_isa.h"
#include "effects/flanger_swept_reads.h"

namespace Tolvane::SweptReads::Kernels {

template <typename A>
[[gnu::always_inline]] inline void rotate(double* sines, int32_t frames, const LfoStart& start) noexcept
{
    using B = xsimd::batch<double, A>;
    constexpr int32_t kParts = 4 / static_cast<int32_t>(B::size);
    const B stepCos(start.stepCos);
    const B stepSin(start.stepSin);
    // Both channels in one loop, so that each rotation's wait on the one before it overlaps
    // with the other channel's. The left's last group may run up to three slots past frame
    // n - 1, into the right's first group, which is therefore stored last; the right's own
    // overrun lands in the padding.
    B s[2][kParts], co[2][kParts];
    for (int c = 0; c < 2; ++c) {
        for (int h = 0; h < kParts; ++h) {
            s[c][h] = B::load_unaligned(start.sin[c] + h * B::size);
            co[c][h] = B::load_unaligned(start.cos[c] + h * B::size);
        }
    }
    double* const left = sines;
    double* const right = sines + frames;
    for (int h = 0; h < kParts; ++h)
        s[0][h].store_unaligned(left + h * B::size);
    for (int32_t i = 4; i < frames; i += 4) {
        for (int c = 0; c < 2; ++c) {
            for (int h = 0; h < kParts; ++h) {
                const B next = s[c][h] * stepCos + co[c][h] * stepSin;
                co[c][h] = co[c][h] * stepCos - s[c][h] * stepSin;
                s[c][h] = next;
            }
        }
        for (int h = 0; h < kParts; ++h) {
            s[0][h].store_unaligned(left + i + h * B::size);
            s[1][h].store_unaligned(right + i + h * B::size);
        }
    }
    for (int h = 0; h < kParts; ++h)
        B::load_unaligned(start.sin[1] + h * B::size).store_unaligned(right + h * B::size);
}

template <typename A>
void compute(double* sines, const Geometry& g, const LfoStart* start, int32_t* at, int32_t* next,
             float* weight) noexcept
{
    using B = xsimd::batch<double, A>;
    if (start != nullptr)
        rotate<A>(sines, g.frames, *start);
    const B minDelay(g.minDelay);
    const B maxDelay(g.maxDelay);
    const B length(static_cast<double>(g.length));
    const B zero(0.0);
    const B frames(static_cast<double>(g.frames));
    const B write(static_cast<double>(g.write));
    alignas(A::alignment()) double first[B::size];
    for (int32_t k = 0; k < static_cast<int32_t>(B::size); ++k)
        first[k] = k;
    B element = B::load_aligned(first);

    // Locals, so that the stores below (which could alias `g` as far as the compiler knows)
    // do not make it read the geometry again on every step.
    const double swing = g.swing;
    const double base = g.base;
    const double minFactor = g.minFactor;
    const int32_t ringEnd = g.length;
    const int32_t count = 2 * g.frames;
    for (int32_t j = 0; j < count; j += static_cast<int32_t>(B::size)) {
        const B s = B::load_unaligned(sines + j);
        const B swept = ((s + 1.0) * 0.5 * swing + minFactor) * base;
        // Two selections; a delay that is not a number stays minDelay.
        B delay = xsimd::select(swept < minDelay, minDelay, swept);
        delay = xsimd::select(maxDelay < delay, maxDelay, delay);
        const B frame = element - xsimd::select(element >= frames, frames, zero);
        B pos = (write + frame) - delay;
        // Inside a chunk one wrap is enough (the position is never -0, so adding 0 changes
        // nothing); a delay that is not a number reads the ring's first slot.
        pos += xsimd::select(pos < zero, length, zero);
        pos = xsimd::select(pos >= zero, pos, zero);
        Simd::Isa<A>::splitRingPositions(pos, ringEnd, at + j, next + j, weight + j);
        element += static_cast<double>(B::size);
    }
}

} // namespace Tolvane::SweptReads::Kernels

namespace Tolvane::SweptReads::Detail {

// The AVX2 instantiation, defined in flanger_swept_reads_avx2.cpp (x86-64 only); only its address
// leaves there.
using ComputeFunction = void (*)(double*, const Geometry&, const LfoStart*, int32_t*, int32_t*, float*) noexcept;
extern const ComputeFunction kAvx2Compute;

} // namespace Tolvane::SweptReads::Detail
