#include <algorithm>
#include <cmath>

#include "dsp/delay_line.h"
#include "dsp/lfo_phase.h"
#include "dsp/simd.h"
#include "dsp/simd_math.h"
#include "effects/flanger.h"
#include "effects/flanger_swept_reads.h"

namespace Tolvane {

namespace {

using Simd::StereoDouble;

// 30 ms of line plus room for the interpolation and the clamp margin.
constexpr double kLineSeconds = 0.03;
constexpr int32_t kLineSpare = 8;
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
    static constexpr int32_t kCapacity = 2 * kChunk + SweptReads::kPadding;
    int32_t at[kCapacity];
    int32_t next[kCapacity];
    float weight[kCapacity];
};

// The steps of one Flanger block, in the order process runs them.

// What a block plays with, from its parameters.
struct FlangerBlock {
    double increment; // LFO cycles per frame
    double base;      // the Delay setting in frames
    double swing;
    double feedbackGain;
    double dryGain;
    double halfMix;
    double maxDelay;
    // One rotation of the LFO by four frames.
    double stepCos;
    double stepSin;
};

FlangerBlock blockSettings(const FlangerParams& params, double sampleRate, int32_t length) noexcept
{
    FlangerBlock block;
    block.increment = params.rate / sampleRate;
    // A rate that is not a number would otherwise stick in the phase for good (reset keeps it).
    if (!std::isfinite(block.increment))
        block.increment = 0.0;
    block.base = sampleRate * params.delay;
    block.swing = params.depth * kSwingPerDepth;
    block.feedbackGain = params.feedback;
    const double mix = params.mix;
    block.dryGain = 1.0 - 0.5 * mix;
    // mix × wet × 0.5 as mix × 0.5 × wet: halving is exact, so the product rounds the same.
    block.halfMix = mix * 0.5;
    block.maxDelay = length - 3;
    const double fourSteps = 4.0 * kLfoRadiansPerCycle * block.increment;
    block.stepCos = std::cos(fourSteps);
    block.stepSin = std::sin(fourSteps);
    return block;
}

// Nothing before the recurrence depends on the audio: a chunk's LFO sines (left then right,
// padded to a whole vector), then every read position. Advances the LFO phase by n frames.
void readPositions(const FlangerBlock& block, int32_t length, int32_t at, int32_t n, double& lfoPhase,
                   ChunkReads& reads) noexcept
{
    double sines[ChunkReads::kCapacity];
    for (int32_t i = 0; i < n; ++i) {
        stepLfoPhase(lfoPhase, block.increment);
        const double angle = kLfoRadiansPerCycle * lfoPhase;
        sines[i] = angle;
        sines[n + i] = angle + kRightLfoOffset;
    }
    const SweptReads::Geometry geometry = {
        block.swing, block.base, kMinDelayFactor, kMinDelaySamples, block.maxDelay, length, at, n};
    // The sines of longer chunks come by rotation from exact ones at the first four frames;
    // those of short ones are evaluated, in one batch.
    const bool rotate = n >= 8;
    SweptReads::LfoStart lfo;
    if (rotate) {
        double angles[8];
        for (int k = 0; k < 4; ++k) {
            angles[k] = sines[k];
            angles[4 + k] = sines[n + k];
        }
        SimdMath::sin(angles, &lfo.sin[0][0], 8);
        SimdMath::cos(angles, &lfo.cos[0][0], 8);
        lfo.stepCos = block.stepCos;
        lfo.stepSin = block.stepSin;
    } else {
        SimdMath::sin(sines, sines, 2 * n);
    }
    // The widest step may read past the chunk's sines: finite values there.
    for (int32_t k = 0; k < SweptReads::kPadding; ++k)
        sines[2 * n + k] = 0.0;
    SweptReads::compute(sines, geometry, rotate ? &lfo : nullptr, reads.at, reads.next, reads.weight);
}

// The recurrence: read, then write (with at least one sample of delay the slot being written is
// never heard), both channels' feedback limited as one pair.
void readAndWrite(const FlangerBlock& block, const ChunkReads& reads, float* const (&rings)[2], float* const (&io)[2],
                  int32_t start, int32_t at, int32_t n, float (&wet)[2][kChunk]) noexcept
{
    // The fed-back sample is held within +-2 (std::clamp's selections: NaN passes).
    const StereoDouble feedbackLow(-kFeedbackLimit);
    const StereoDouble feedbackHigh(kFeedbackLimit);
    for (int32_t i = 0; i < n; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float* const line = rings[c];
            const int32_t k = c * n + i;
            const float a = line[reads.at[k]];
            const float b = line[reads.next[k]];
            wet[c][i] = a + reads.weight[k] * (b - a);
        }
        const StereoDouble fed =
            Simd::clamp(block.feedbackGain * Simd::stereo(wet[0][i], wet[1][i]), feedbackLow, feedbackHigh);
        rings[0][at + i] = static_cast<float>(Simd::left(fed)) + io[0][start + i];
        rings[1][at + i] = static_cast<float>(Simd::right(fed)) + io[1][start + i];
    }
}

// One channel's outputs, several frames per instruction.
void mixOutput(const FlangerBlock& block, float* out, const float* wet, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(out[i] * block.dryGain + block.halfMix * wet[i]);
}

} // namespace

void Flanger::prepare(double newSampleRate, int32_t)
{
    sampleRate = newSampleRate;
    sizeLines(lines, sampleRate, kLineSeconds, kLineSpare);
    reset();
}

// The LFO phase is left where it was.
void Flanger::reset() noexcept
{
    silenceLines(lines);
    write = 0;
}

void Flanger::advance(int64_t frames, const Params& params) noexcept
{
    const auto length = static_cast<int32_t>(lines[0].size());
    if (frames <= 0 || !(params.on >= 0.5) || length == 0)
        return;
    phase = lfoPhaseAfter(phase, blockSettings(params, sampleRate, length).increment, frames);
}

void Flanger::process(float* left, float* right, int32_t numSamples, const Params& params) noexcept
{
    if (numSamples <= 0 || !(params.on >= 0.5))
        return;
    const auto length = static_cast<int32_t>(lines[0].size());
    if (length == 0)
        return; // not prepared yet: there is no line to run on

    const FlangerBlock block = blockSettings(params, sampleRate, length);
    float* const rings[2] = {lines[0].data(), lines[1].data()};
    float* const io[2] = {left, right};
    double lfoPhase = phase;
    int32_t at = write;
    for (int32_t start = 0; start < numSamples;) {
        // A chunk never runs past the end of the ring, so inside it the write position is
        // write + i and a read position needs at most one wrap.
        const int32_t n = std::min({kChunk, numSamples - start, length - at});
        ChunkReads reads;
        readPositions(block, length, at, n, lfoPhase, reads);
        float wet[2][kChunk];
        readAndWrite(block, reads, rings, io, start, at, n, wet);
        for (int c = 0; c < 2; ++c)
            mixOutput(block, io[c] + start, wet[c], n);
        at += n;
        if (at == length)
            at = 0;
        start += n;
    }
    phase = lfoPhase;
    write = at;
}

} // namespace Tolvane
