#pragma once

// Read positions of a delay line swept by a sine LFO, a chunk at a time, with the widest
// instruction set the processor has (the SIMD layer's choice, see simd_math.h). Each of the
// chunk's 2 * frames LFO sines (left's frames, then right's) gives a delay of
// ((sine + 1) * 0.5 * swing + minFactor) * base samples, held within [minDelay, maxDelay] (a
// delay that is not a number stays minDelay), read `delay` behind the frame's write position
// in a ring of `length` slots: the slot below, the slot after it (0 after the last) and the
// single-precision weight between them, as a fractional delay-line read takes them. Every step
// is the plain arithmetic, so any width gives the same numbers.

#include <cstdint>

namespace Tolvane::SweptReads {

struct Geometry {
    double swing;
    double base;
    double minFactor;
    double minDelay;
    double maxDelay;
    int32_t length;
    int32_t write; // the write position at the chunk's first frame
    int32_t frames;
};

// The LFO sines of a chunk from exact ones at its first four frames: consecutive frames'
// angles differ by one step of the LFO, so the sines and cosines of frames i+4 to i+7 follow
// from those of frames i to i+3 by one rotation through four steps. Each rotation adds a few
// ulp of error (below 1e-14 over a chunk); every chunk starts again from exact values.
struct LfoStart {
    double sin[2][4]; // left, right: frames 0 to 3
    double cos[2][4];
    double stepCos; // cos and sin of four steps of the LFO
    double stepSin;
};

// Room the arrays need beyond 2 * frames: the widest step may run past the end.
inline constexpr int32_t kPadding = 4;

// With `start`, first fills `sines` (2 * frames + kPadding long) by rotation; without, `sines`
// holds the chunk's sines, followed by kPadding finite values. `at`, `next` and `weight` take
// 2 * frames + kPadding elements.
void compute(double* sines, const Geometry& g, const LfoStart* start, int32_t* at, int32_t* next,
             float* weight) noexcept;

} // namespace Tolvane::SweptReads
