#include "loudness_meter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>

#include "k_weighting.h"
#include "true_peak.h"

namespace Tolvane::Metering {

namespace {

// Audio is measured in chunks of this many frames, each channel apart.
constexpr int32_t kChunkFrames = 1024;
constexpr int32_t kHistory = TruePeakInterpolator::kMaxTaps;
// Gating blocks are 400 ms long and start every 100 ms; short-term windows are 3 s long and
// also start every 100 ms (EBU Tech 3342 asks for at least ten a second).
constexpr int32_t kSegmentsPerBlock = 4;
constexpr int32_t kSegmentsPerShortTerm = 30;
// BS.1770's offset between a K-weighted mean square and LUFS, its absolute gate (-70 LUFS) as
// an energy, and the relative gates: 10 LU below the mean for the integrated loudness, 20 LU
// for the range, whose spread runs from the 10th to the 95th percentile.
constexpr double kLoudnessOffset = -0.691;
const double kAbsoluteGateEnergy = std::pow(10.0, (-70.0 - kLoudnessOffset) / 10.0);
constexpr double kIntegratedRelativeGate = 0.1;
constexpr double kRangeRelativeGate = 0.01;
constexpr double kRangeLowPercentile = 0.10;
constexpr double kRangeHighPercentile = 0.95;
// The surround channels count 1.5 dB more than the front ones.
constexpr double kSurroundWeight = 1.41;

double channelWeight(int32_t channel)
{
    switch (channel) {
    case 0:
    case 1:
    case 2: return 1.0; // left, right, centre
    case 4:
    case 5: return kSurroundWeight; // left and right surround
    default: return 0.0;            // the LFE and anything beyond 5.1
    }
}

double toDb(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : -HUGE_VAL;
}

// The loudness (LUFS) of a mean-square energy as BS.1770 defines it; -inf for none.
double loudnessOfEnergy(double energy)
{
    return energy > 0.0 ? 10.0 * std::log10(energy) + kLoudnessOffset : -HUGE_VAL;
}

// The value at `fraction` of sorted `values` (the nearest rank, rounded half up).
double percentile(const double* sorted, size_t count, double fraction)
{
    return sorted[static_cast<size_t>(static_cast<double>(count - 1) * fraction + 0.5)];
}

// Whether every sample is a number and finite: v - v is 0 for those alone.
bool allFinite(const float* x, int32_t count)
{
    using Simd::Float4;
    auto finite = Float4(0.0f) == Float4(0.0f);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const Float4 v = Float4::load_unaligned(x + i);
        finite = finite && (v - v) == Float4(0.0f);
    }
    bool all = xsimd::all(finite);
    for (; i < count; ++i)
        all = all && std::isfinite(x[i]);
    return all;
}

// Sets NaN and infinite samples to 0 and counts them.
int64_t zeroNonFinite(float* x, int32_t count)
{
    int64_t found = 0;
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(x[i])) {
            x[i] = 0.0f;
            ++found;
        }
    return found;
}

// Raises each channel's peak to the largest magnitude among `frames` interleaved pairs and adds
// their sums, four lanes (two frames) at a time: each chunk summed in single precision, then
// added up in double.
void peakAndSum(const float* pair, int32_t frames, float* peaks, double* sums)
{
    using Simd::Float4;
    Float4 largest(0.0f);
    Float4 sum(0.0f);
    const int32_t count = 2 * frames;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const Float4 v = Float4::load_unaligned(pair + i);
        largest = xsimd::max(largest, Simd::abs(v));
        sum = sum + v;
    }
    alignas(16) float lanes[4];
    largest.store_aligned(lanes);
    float peak[2] = {std::max(lanes[0], lanes[2]), std::max(lanes[1], lanes[3])};
    sum.store_aligned(lanes);
    double total[2] = {double(lanes[0]) + lanes[2], double(lanes[1]) + lanes[3]};
    for (; i < count; ++i) {
        peak[i & 1] = std::max(peak[i & 1], std::abs(pair[i]));
        total[i & 1] += pair[i];
    }
    for (int c = 0; c < 2; ++c) {
        peaks[c] = std::max(peaks[c], peak[c]);
        sums[c] += total[c];
    }
}

} // namespace

// Channels are measured in pairs (0 and 1, 2 and 3, ...; the last of an odd count is paired
// with silence), each pair's samples interleaved as they come: the K filter takes a pair as one
// stereo lane, the true-peak interpolator two frames of both at a time.
struct LoudnessMeter::State {
    explicit State(int32_t channels, double sampleRate)
        : segmentFrames((static_cast<int64_t>(sampleRate) + 5) / 10), truePeak(sampleRate),
          filters(static_cast<size_t>((channels + 1) / 2),
                  KWeighting(static_cast<double>(static_cast<int64_t>(sampleRate)))),
          pairEnergy(filters.size(), StereoDouble(0.0)), weights(filters.size() * 2, 0.0),
          pairs(filters.size() * kPairFloats, 0.0f), samplePeak(filters.size() * 2, 0.0f), sums(filters.size() * 2, 0.0)
    {
        for (int32_t c = 0; c < channels; ++c)
            weights[static_cast<size_t>(c)] = channelWeight(c);
    }

    static constexpr size_t kPairFloats = 2 * (kHistory + kChunkFrames);

    // Pair p's interleaved samples of the chunk; the kHistory frames before [0] are the
    // previous chunk's last.
    float* pair(size_t p) { return pairs.data() + p * kPairFloats + 2 * kHistory; }

    int64_t segmentFrames;
    int64_t segmentFill = 0;
    TruePeakInterpolator truePeak;
    std::vector<KWeighting> filters;
    std::vector<StereoDouble> pairEnergy;
    std::vector<double> weights;
    std::vector<float> pairs;
    std::vector<float> samplePeak; // per channel
    float truePeakAll = 0.0f;      // the highest of every channel's
    std::vector<double> sums;
    // The weighted energies (sums of squares) of the last 30 segments, oldest first once full.
    std::array<double, kSegmentsPerShortTerm> recent{};
    int64_t segments = 0;
    std::vector<double> blocks;     // gating blocks' mean squares at or above the absolute gate
    std::vector<double> shortTerms; // short-term mean squares at or above the absolute gate
};

LoudnessMeter::LoudnessMeter(int32_t channelCount, double sampleRate) : channels(channelCount)
{
    if (channelCount >= 1 && channelCount <= kMaxChannels && sampleRate >= kMinRate && sampleRate <= kMaxRate) {
        state = std::make_unique<State>(channelCount, sampleRate);
        return;
    }
    char text[160];
    std::snprintf(text, sizeof(text),
                  "loudness is not measured with %d channel%s at %.0f Hz (it takes 1 to %d channels at 16 Hz to 2 MHz)",
                  channelCount, channelCount == 1 ? "" : "s", sampleRate, kMaxChannels);
    refusal = text;
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::add(const float* interleaved, int64_t frameCount, std::string& error)
{
    if (!state) {
        error = refusal;
        return false;
    }
    for (int64_t done = 0; done < frameCount;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(kChunkFrames, frameCount - done));
        measureChunk(interleaved + done * channels, n);
        done += n;
    }
    framesMeasured += frameCount;
    return true;
}

void LoudnessMeter::measureChunk(const float* interleaved, int32_t frames)
{
    State& s = *state;
    const bool finite = allFinite(interleaved, frames * channels);
    for (size_t p = 0; p < s.filters.size(); ++p) {
        float* x = s.pair(p);
        copyPair(interleaved, frames, static_cast<int32_t>(2 * p), x);
        if (!finite)
            nonFinite += zeroNonFinite(x, 2 * frames);
        peakAndSum(x, frames, &s.samplePeak[2 * p], &s.sums[2 * p]);
        const float known = std::max({s.truePeakAll, s.samplePeak[2 * p], s.samplePeak[2 * p + 1]});
        s.truePeakAll = s.truePeak.peakBetween(x, frames, known);
    }
    // K-weighted energies, pair by pair, segment by segment.
    for (int32_t start = 0; start < frames;) {
        const auto run = static_cast<int32_t>(std::min<int64_t>(frames - start, s.segmentFrames - s.segmentFill));
        for (size_t p = 0; p < s.filters.size(); ++p) {
            const float* x = s.pair(p) + 2 * start;
            KWeighting filter = s.filters[p];
            StereoDouble energy = s.pairEnergy[p];
            for (int32_t i = 0; i < run; ++i) {
                const StereoDouble y = filter.process(Simd::stereo(x[2 * i], x[2 * i + 1]));
                energy = energy + y * y;
            }
            filter.clearTinyState();
            s.filters[p] = filter;
            s.pairEnergy[p] = energy;
        }
        start += run;
        s.segmentFill += run;
        if (s.segmentFill == s.segmentFrames)
            closeSegment();
    }
    // The last frames stay before the next chunk's first, for the interpolator.
    for (size_t p = 0; p < s.filters.size(); ++p) {
        float* x = s.pair(p);
        std::copy(x + 2 * (frames - kHistory), x + 2 * frames, x - 2 * kHistory);
    }
}

// Channels `first` and `first + 1` of `frames` interleaved frames, as a pair (the second silent
// past the last channel).
void LoudnessMeter::copyPair(const float* interleaved, int32_t frames, int32_t first, float* pair) const
{
    if (channels == 2) {
        std::copy(interleaved, interleaved + 2 * frames, pair);
        return;
    }
    const auto stride = static_cast<size_t>(channels);
    const bool second = first + 1 < channels;
    for (int32_t i = 0; i < frames; ++i) {
        const float* frame = interleaved + static_cast<size_t>(i) * stride + static_cast<size_t>(first);
        pair[2 * i] = frame[0];
        pair[2 * i + 1] = second ? frame[1] : 0.0f;
    }
}

void LoudnessMeter::closeSegment()
{
    State& s = *state;
    double energy = 0.0;
    for (size_t p = 0; p < s.filters.size(); ++p) {
        energy += Simd::left(s.pairEnergy[p]) * s.weights[2 * p] + Simd::right(s.pairEnergy[p]) * s.weights[2 * p + 1];
        s.pairEnergy[p] = StereoDouble(0.0);
    }
    std::rotate(s.recent.begin(), s.recent.begin() + 1, s.recent.end());
    s.recent.back() = energy;
    s.segmentFill = 0;
    ++s.segments;
    const auto meanOfLast = [&](int32_t count) {
        const double total = std::accumulate(s.recent.end() - count, s.recent.end(), 0.0);
        return total / static_cast<double>(count * s.segmentFrames);
    };
    if (s.segments >= kSegmentsPerBlock) {
        const double block = meanOfLast(kSegmentsPerBlock);
        if (block >= kAbsoluteGateEnergy)
            s.blocks.push_back(block);
    }
    if (s.segments >= kSegmentsPerShortTerm) {
        const double shortTerm = meanOfLast(kSegmentsPerShortTerm);
        if (shortTerm >= kAbsoluteGateEnergy)
            s.shortTerms.push_back(shortTerm);
    }
}

bool LoudnessMeter::figures(LoudnessFigures& out, std::string& error) const
{
    if (!state) {
        error = refusal;
        return false;
    }
    const State& s = *state;
    LoudnessFigures f;
    if (!s.blocks.empty()) {
        const double mean =
            std::accumulate(s.blocks.begin(), s.blocks.end(), 0.0) / static_cast<double>(s.blocks.size());
        const double gate = mean * kIntegratedRelativeGate;
        double total = 0.0;
        size_t count = 0;
        for (double block : s.blocks)
            if (block >= gate) {
                total += block;
                ++count;
            }
        if (count > 0)
            f.integratedLufs = loudnessOfEnergy(total / static_cast<double>(count));
    }
    if (!s.shortTerms.empty()) {
        std::vector<double> sorted = s.shortTerms;
        std::sort(sorted.begin(), sorted.end());
        const double mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / static_cast<double>(sorted.size());
        const auto first = std::lower_bound(sorted.begin(), sorted.end(), mean * kRangeRelativeGate);
        const auto count = static_cast<size_t>(sorted.end() - first);
        if (count > 0)
            f.rangeLu = loudnessOfEnergy(percentile(&*first, count, kRangeHighPercentile)) -
                        loudnessOfEnergy(percentile(&*first, count, kRangeLowPercentile));
    }
    const float samplePeak = *std::max_element(s.samplePeak.begin(), s.samplePeak.end());
    f.samplePeakDbfs = toDb(samplePeak);
    f.truePeakDbtp = toDb(std::max(samplePeak, s.truePeakAll));
    out = f;
    return true;
}

double LoudnessMeter::dc(int32_t channel) const
{
    if (!state || channel < 0 || channel >= channels || framesMeasured == 0)
        return 0.0;
    return state->sums[static_cast<size_t>(channel)] / static_cast<double>(framesMeasured);
}

bool measureLoudness(const float* interleaved, int64_t frames, int32_t channels, double sampleRate,
                     LoudnessFigures& out, std::string& error)
{
    LoudnessMeter meter(channels, sampleRate);
    return meter.add(interleaved, frames, error) && meter.figures(out, error);
}

} // namespace Tolvane::Metering
