#include "analyze.h"

#include <cmath>

#include "audio_file.h"

namespace Tolvane::Cli {

bool analyzeFile(const std::string& path, FileAnalysis& analysis, std::string& error)
{
    AudioReader reader;
    if (!reader.open(path, error))
        return false;
    FileAnalysis a;
    a.sampleRate = reader.sampleRate();
    a.channels = reader.channels();
    LoudnessMeter meter(a.channels, a.sampleRate);
    const auto channels = static_cast<size_t>(a.channels);
    std::vector<double> sums(channels, 0.0);
    // The correlation as a phase meter shows it: the normalized cross product of left and right,
    // about zero rather than about their means.
    double leftRight = 0.0, leftSquares = 0.0, rightSquares = 0.0;
    constexpr int64_t kBlockFrames = 16384;
    std::vector<float> block(static_cast<size_t>(kBlockFrames) * channels);
    for (;;) {
        const int64_t got = reader.read(block.data(), kBlockFrames);
        if (got < 0) {
            error = "cannot read " + path + ": reading failed after " + std::to_string(a.frames) + " frames";
            return false;
        }
        if (got == 0)
            break;
        if (!meter.add(block.data(), got, error)) {
            error = path + ": " + error;
            return false;
        }
        for (int64_t i = 0; i < got; ++i) {
            const float* frame = block.data() + static_cast<size_t>(i) * channels;
            for (size_t c = 0; c < channels; ++c)
                if (std::isfinite(frame[c]))
                    sums[c] += frame[c];
            if (channels == 2 && std::isfinite(frame[0]) && std::isfinite(frame[1])) {
                leftRight += double(frame[0]) * frame[1];
                leftSquares += double(frame[0]) * frame[0];
                rightSquares += double(frame[1]) * frame[1];
            }
        }
        a.frames += got;
    }
    if (!meter.figures(a.loudness, error)) {
        error = path + ": " + error;
        return false;
    }
    a.nonFiniteSamples = meter.nonFiniteSamples();
    for (double sum : sums)
        a.dc.push_back(a.frames > 0 ? sum / static_cast<double>(a.frames) : 0.0);
    if (channels == 2 && leftSquares > 0.0 && rightSquares > 0.0)
        a.correlation = leftRight / std::sqrt(leftSquares * rightSquares);
    analysis = a;
    return true;
}

} // namespace Tolvane::Cli
