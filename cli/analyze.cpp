/*
 * Measures audio, from a file or from memory, into a FileAnalysis. Both entry points feed
 * interleaved samples to an Accumulator, which passes them to the loudness meter and, for stereo,
 * keeps running sums for the correlation. A file goes through in fixed-size blocks, so memory use
 * does not grow with its length; a signal in memory goes in as one piece. The caller's analysis is
 * written only once the meter has delivered its figures, so a failure leaves it untouched.
 */
#include "analyze.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio_file.h"

namespace Tolvane::Cli {

namespace {

// The figures of a signal fed in pieces: loudness and each channel's mean (the meter's), the
// correlation.
class Accumulator {
  public:
    Accumulator(int32_t channels, double sampleRate)
        : meter(channels, sampleRate), channels(static_cast<size_t>(channels))
    {
        analysis.sampleRate = sampleRate;
        analysis.channels = channels;
    }

    bool add(const float* interleaved, int64_t frames, std::string& error)
    {
        if (!meter.add(interleaved, frames, error))
            return false;
        if (channels == 2)
            for (int64_t i = 0; i < frames; ++i) {
                const float* frame = interleaved + static_cast<size_t>(i) * 2;
                // One NaN or infinity would spoil the sums for good, so the whole frame is left
                // out of them; it still counts in frames.
                if (std::isfinite(frame[0]) && std::isfinite(frame[1])) {
                    leftRight += double(frame[0]) * frame[1];
                    leftSquares += double(frame[0]) * frame[0];
                    rightSquares += double(frame[1]) * frame[1];
                }
            }
        analysis.frames += frames;
        return true;
    }

    // Call once, after the last add: each call appends the channel means to dc again.
    bool finish(FileAnalysis& out, std::string& error)
    {
        if (!meter.figures(analysis.loudness, error))
            return false;
        analysis.nonFiniteSamples = meter.nonFiniteSamples();
        for (size_t c = 0; c < channels; ++c)
            analysis.dc.push_back(meter.dc(static_cast<int32_t>(c)));
        // A silent channel would make this 0 / 0, so correlation then keeps its initial value.
        // With right = -left and squares of 2 each, -2 / sqrt(4) = -1.
        if (channels == 2 && leftSquares > 0.0 && rightSquares > 0.0)
            analysis.correlation = leftRight / std::sqrt(leftSquares * rightSquares);
        out = analysis;
        return true;
    }

    int64_t frames() const { return analysis.frames; }

  private:
    FileAnalysis analysis;
    Metering::LoudnessMeter meter;
    size_t channels;
    // The correlation as a phase meter shows it: the normalized cross product of left and
    // right, about zero rather than about their means.
    double leftRight = 0.0, leftSquares = 0.0, rightSquares = 0.0;
};

} // namespace

bool analyzeFile(const std::string& path, FileAnalysis& analysis, std::string& error)
{
    AudioReader reader;
    if (!reader.open(path, error))
        return false;
    Accumulator accumulator(reader.channels(), reader.sampleRate());
    constexpr int64_t kBlockFrames = 16384;
    std::vector<float> block(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(reader.channels()));
    for (;;) {
        // Negative means a read error, zero the end; a short block is measured as it is.
        const int64_t got = reader.read(block.data(), kBlockFrames);
        if (got < 0) {
            error =
                "cannot read " + path + ": reading failed after " + std::to_string(accumulator.frames()) + " frames";
            return false;
        }
        if (got == 0)
            break;
        if (!accumulator.add(block.data(), got, error)) {
            error = path + ": " + error;
            return false;
        }
    }
    if (!accumulator.finish(analysis, error)) {
        error = path + ": " + error;
        return false;
    }
    // Set after finish, which overwrites the whole struct. Never below the frames read: 0 promised
    // and 48000 read gives 48000.
    analysis.promisedFrames = std::max(reader.promisedFrames(), analysis.frames);
    return true;
}

bool analyzeSignal(const float* interleaved, int64_t frames, int32_t channels, double sampleRate,
                   FileAnalysis& analysis, std::string& error)
{
    Accumulator accumulator(channels, sampleRate);
    return accumulator.add(interleaved, frames, error) && accumulator.finish(analysis, error);
}

} // namespace Tolvane::Cli
