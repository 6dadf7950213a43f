/*
 * Feeds interleaved float audio to libebur128 and reads back loudness, range and peak figures. The
 * constructor settles once whether the meter can work; if it cannot, it keeps a refusal text that
 * `add` and `figures` both return as their error. `add` accumulates audio in the library's state
 * across calls, and `figures` reads whatever has been added so far.
 */
#include "loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace Tolvane::Cli {

namespace {

constexpr int kModes = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK;
constexpr int32_t kMaxChannels = 64;

// Takes an amplitude, not a power, hence the factor 20: 0.5 gives about -6.02 dB, and 0 gives
// -inf.
double toDb(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : -HUGE_VAL;
}

} // namespace

struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
    std::vector<float> finite; // a piece with its non-finite samples set to 0
    ~State()
    {
        if (meter) // libebur128 takes no null state here
            ebur128_destroy(&meter);
    }
};

LoudnessMeter::LoudnessMeter(int32_t channelCount, double sampleRate)
    : state(std::make_unique<State>()), channels(channelCount)
{
    // The range is checked before the casts, since a negative count would wrap to a huge unsigned
    // one; a NaN rate fails the comparisons too.
    if (channelCount >= 1 && channelCount <= kMaxChannels && sampleRate >= 1.0 && sampleRate <= 2.0e6)
        state->meter =
            ebur128_init(static_cast<unsigned>(channelCount), static_cast<unsigned long>(sampleRate), kModes);
    // Reached both for a shape ruled out above and when ebur128_init itself returns null.
    if (!state->meter) {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "loudness is not measured with %d channel%s at %.0f Hz (it takes 1 to %d "
                      "channels at 16 Hz to 2 MHz)",
                      channelCount, channelCount == 1 ? "" : "s", sampleRate, kMaxChannels);
        refusal = text;
    }
}

// Defined here because unique_ptr needs the complete `State` to delete it.
LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::add(const float* interleaved, int64_t frames, std::string& error)
{
    if (state->meter == nullptr) {
        error = refusal;
        return false;
    }
    // libebur128 counts frames in size_t; feed large signals in pieces all the same.
    constexpr int64_t kPiece = int64_t{1} << 20;
    // With 2,500,000 frames the pieces are 1,048,576, 1,048,576 and 402,848; with 0 frames nothing
    // is fed and the call succeeds.
    for (int64_t done = 0; done < frames; done += kPiece) {
        const int64_t n = std::min(kPiece, frames - done);
        const float* piece = interleaved + done * channels;
        const auto count = static_cast<size_t>(n) * static_cast<size_t>(channels);
        // One NaN would make every figure NaN: such samples are measured as silence instead.
        if (!std::all_of(piece, piece + count, [](float s) { return std::isfinite(s); })) {
            // The caller's samples are const, so the zeroing happens in a copy, whose buffer later
            // pieces reuse.
            state->finite.assign(piece, piece + count);
            for (float& s : state->finite)
                if (!std::isfinite(s)) {
                    s = 0.0f;
                    ++nonFinite;
                }
            piece = state->finite.data();
        }
        // The count here is in frames, not samples. After a failure, the pieces already added stay
        // in the meter.
        if (ebur128_add_frames_float(state->meter, piece, static_cast<size_t>(n)) != EBUR128_SUCCESS) {
            error = "the loudness meter refused the audio";
            return false;
        }
    }
    return true;
}

bool LoudnessMeter::figures(LoudnessFigures& out, std::string& error) const
{
    if (state->meter == nullptr) {
        error = refusal;
        return false;
    }
    LoudnessFigures f;
    double value = 0.0;
    // A figure the library cannot give keeps its default from `LoudnessFigures` and does not fail
    // the call.
    if (ebur128_loudness_global(state->meter, &value) == EBUR128_SUCCESS)
        f.integratedLufs = value;
    if (ebur128_loudness_range(state->meter, &value) == EBUR128_SUCCESS)
        f.rangeLu = value;
    double truePeak = 0.0;
    double samplePeak = 0.0;
    // Peaks are compared as linear amplitudes and converted once: channels at 0.5 and 0.8 give
    // 0.8, about -1.94 dB.
    for (int32_t c = 0; c < channels; ++c) {
        if (ebur128_true_peak(state->meter, static_cast<unsigned>(c), &value) == EBUR128_SUCCESS)
            truePeak = std::max(truePeak, value);
        if (ebur128_sample_peak(state->meter, static_cast<unsigned>(c), &value) == EBUR128_SUCCESS)
            samplePeak = std::max(samplePeak, value);
    }
    f.truePeakDbtp = toDb(truePeak);
    f.samplePeakDbfs = toDb(samplePeak);
    out = f;
    return true;
}

bool measureLoudness(const float* interleaved, int64_t frames, int32_t channels, double sampleRate,
                     LoudnessFigures& out, std::string& error)
{
    LoudnessMeter meter(channels, sampleRate);
    // If `add` fails, `figures` is not called, so `out` stays untouched and `error` keeps the
    // reason from `add`.
    return meter.add(interleaved, frames, error) && meter.figures(out, error);
}

} // namespace Tolvane::Cli
