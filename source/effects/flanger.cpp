#include <algorithm>
#include <cmath>

#include "dsp/simd.h"
#include "dsp/simd_math.h"
#include "effects/flanger.h"

namespace Tolvane {

namespace {

using Simd::StereoDouble;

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

// Where each frame of a chunk reads its line: the slot, the slot after it (wrapping at the
// end of the ring) and the interpolation weight between them, exactly as readFractional takes
// them. Element j is frame j of the left channel for j < n, frame j - n of the right after.
struct ChunkReads {
    // Room for the count rounded up to the widest vector.
    static constexpr int32_t kCapacity = 2 * kChunk + 4;
    int32_t at[kCapacity];
    int32_t next[kCapacity];
    float weight[kCapacity];
};

struct ReadGeometry {
    double swing;
    double base;
    double maxDelay;
    int32_t length;
    int32_t write; // the write position at the chunk's first frame
    int32_t frames;
};

// `sines` holds the LFO sines of the 2n elements. Two elements per step; every step is the
// plain arithmetic, so the numbers are those of a one-at-a-time reading.
inline void computeReads(const double* sines, const ReadGeometry& g, ChunkReads& r) noexcept
{
    const StereoDouble minDelay(kMinDelaySamples);
    const StereoDouble maxDelay(g.maxDelay);
    const StereoDouble length(static_cast<double>(g.length));
    const StereoDouble zero(0.0);
    const StereoDouble frames(static_cast<double>(g.frames));
    const StereoDouble write(static_cast<double>(g.write));
    StereoDouble element = Simd::stereo(0.0, 1.0);

    // Locals, so that the stores below (which could alias `g` as far as the compiler knows)
    // do not make it read the geometry again on every step.
    const double swing = g.swing;
    const double base = g.base;
    const int32_t ringEnd = g.length;
    const int32_t count = 2 * g.frames;
    for (int32_t j = 0; j < count; j += 2) {
        const StereoDouble s = StereoDouble::load_unaligned(sines + j);
        const StereoDouble swept = ((s + 1.0) * 0.5 * swing + kMinDelayFactor) * base;
        // Held within [1, L - 3] by two selections; a delay that is not a number stays one.
        StereoDouble delay = Simd::select(swept < minDelay, minDelay, swept);
        delay = Simd::select(maxDelay < delay, maxDelay, delay);
        const StereoDouble frame = element - Simd::select(element >= frames, frames, zero);
        StereoDouble pos = (write + frame) - delay;
        // Inside a chunk one wrap is enough (the position is never -0, so adding 0 changes
        // nothing); a delay that is not a number reads the ring's first slot.
        pos += Simd::select(pos < zero, length, zero);
        pos = Simd::select(pos >= zero, pos, zero);
        Simd::splitPositions(pos, ringEnd, r.at + j, r.next + j, r.weight + j);
        element += 2.0;
    }
}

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

[[gnu::always_inline]] inline void rotateSines(double* sines, int32_t frames, const LfoStart& start) noexcept
{
    const StereoDouble stepCos(start.stepCos);
    const StereoDouble stepSin(start.stepSin);
    // Both channels in one loop, so that each rotation's wait on the one before it overlaps
    // with the other channel's; four frames as two pairs. The left's last group may run up to
    // three slots past frame n - 1, into the right's first group, which is therefore stored
    // last; the right's own overrun lands in the padding.
    StereoDouble s[2][2], co[2][2];
    for (int c = 0; c < 2; ++c) {
        for (int h = 0; h < 2; ++h) {
            s[c][h] = StereoDouble::load_unaligned(start.sin[c] + 2 * h);
            co[c][h] = StereoDouble::load_unaligned(start.cos[c] + 2 * h);
        }
    }
    double* const left = sines;
    double* const right = sines + frames;
    s[0][0].store_unaligned(left);
    s[0][1].store_unaligned(left + 2);
    for (int32_t i = 4; i < frames; i += 4) {
        for (int c = 0; c < 2; ++c) {
            for (int h = 0; h < 2; ++h) {
                const StereoDouble next = s[c][h] * stepCos + co[c][h] * stepSin;
                co[c][h] = co[c][h] * stepCos - s[c][h] * stepSin;
                s[c][h] = next;
            }
        }
        s[0][0].store_unaligned(left + i);
        s[0][1].store_unaligned(left + i + 2);
        s[1][0].store_unaligned(right + i);
        s[1][1].store_unaligned(right + i + 2);
    }
    for (int h = 0; h < 2; ++h) {
        StereoDouble::load_unaligned(start.sin[1] + 2 * h).store_unaligned(right + 2 * h);
    }
}

} // namespace

void Flanger::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    const auto length = static_cast<size_t>(static_cast<int32_t>(sampleRate * kLineSeconds) + kLineSpare);
    for (auto& line : lines)
        line.assign(length, 0.0f);
    reset();
}

// The LFO phase is left where it was.
void Flanger::reset() noexcept
{
    for (auto& line : lines)
        std::fill(line.begin(), line.end(), 0.0f);
    write = 0;
}

void Flanger::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    if (numSamples <= 0 || !(params.on >= 0.5))
        return;
    const auto length = static_cast<int32_t>(lines[0].size());
    if (length == 0)
        return; // not prepared yet: there is no line to run on

    double increment = params.rate / sampleRate;
    // A rate that is not a number would otherwise stick in the phase for good (reset keeps it).
    if (!std::isfinite(increment))
        increment = 0.0;
    const double base = sampleRate * params.delay;
    const double swing = params.depth * kSwingPerDepth;
    const double feedbackGain = params.feedback;
    const double mix = params.mix;
    const double dryGain = 1.0 - 0.5 * mix;
    // mix × wet × 0.5 as mix × 0.5 × wet: halving is exact, so the product rounds the same.
    const double halfMix = mix * 0.5;
    const double maxDelay = length - 3;
    // The fed-back sample is held within +-2 (std::clamp's selections: NaN passes).
    const StereoDouble feedbackLow(-kFeedbackLimit);
    const StereoDouble feedbackHigh(kFeedbackLimit);
    const double fourSteps = 4.0 * kLfoRadiansPerCycle * increment;
    const double stepCos = std::cos(fourSteps);
    const double stepSin = std::sin(fourSteps);

    float* const rings[2] = {lines[0].data(), lines[1].data()};
    float* const io[2] = {left, right};
    double lfoPhase = phase;
    int32_t at = write;
    for (int32_t start = 0; start < numSamples;) {
        // A chunk never runs past the end of the ring, so inside it the write position is
        // write + i and a read position needs at most one wrap.
        const int32_t n = std::min({kChunk, numSamples - start, length - at});

        // Nothing before the recurrence depends on the audio: the chunk's LFO sines (left then
        // right, padded to a whole vector), then every read position.
        double sines[ChunkReads::kCapacity];
        for (int32_t i = 0; i < n; ++i) {
            lfoPhase += increment;
            if (lfoPhase >= 1.0)
                lfoPhase -= 1.0;
            const double angle = kLfoRadiansPerCycle * lfoPhase;
            sines[i] = angle;
            sines[n + i] = angle + kRightLfoOffset;
        }
        const ReadGeometry geometry = {swing, base, maxDelay, length, at, n};
        ChunkReads reads;
        // The sines of longer chunks come by rotation from exact ones at the first four frames;
        // those of short ones are evaluated, in one batch.
        const bool rotate = n >= 8;
        LfoStart lfo;
        if (rotate) {
            double angles[8];
            for (int k = 0; k < 4; ++k) {
                angles[k] = sines[k];
                angles[4 + k] = sines[n + k];
            }
            SimdMath::sin(angles, &lfo.sin[0][0], 8);
            SimdMath::cos(angles, &lfo.cos[0][0], 8);
            lfo.stepCos = stepCos;
            lfo.stepSin = stepSin;
        } else {
            sines[2 * n] = 0.0;
            sines[2 * n + 1] = 0.0;
            SimdMath::sin(sines, sines, 2 * n);
        }
        if (rotate)
            rotateSines(sines, n, lfo);
        computeReads(sines, geometry, reads);

        // The recurrence: read, then write (with at least one sample of delay the slot being
        // written is never heard), both channels' feedback limited as one pair.
        float wet[2][kChunk];
        for (int32_t i = 0; i < n; ++i) {
            for (int c = 0; c < 2; ++c) {
                const float* const line = rings[c];
                const int32_t k = c * n + i;
                const float a = line[reads.at[k]];
                const float b = line[reads.next[k]];
                wet[c][i] = a + reads.weight[k] * (b - a);
            }
            const StereoDouble fed = Simd::clamp(feedbackGain * Simd::stereo(wet[0][i], wet[1][i]), feedbackLow,
                                                 feedbackHigh);
            rings[0][at + i] = static_cast<float>(Simd::left(fed)) + io[0][start + i];
            rings[1][at + i] = static_cast<float>(Simd::right(fed)) + io[1][start + i];
        }
        // The outputs, several frames per instruction.
        for (int c = 0; c < 2; ++c) {
            float* const out = io[c] + start;
            for (int32_t i = 0; i < n; ++i)
                out[i] = static_cast<float>(out[i] * dryGain + halfMix * wet[c][i]);
        }
        at += n;
        if (at == length)
            at = 0;
        start += n;
    }
    phase = lfoPhase;
    write = at;
}

} // namespace Tolvane
