#pragma once

// `tolvane analyze`: the figures engineers read off a finished file, in one pass over it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "loudness_meter.h"

namespace Tolvane::Cli {

struct FileAnalysis {
    int64_t frames = 0;         // as read, whatever the header announced
    int64_t promisedFrames = 0; // what the header announced: more than `frames` for a cut-off file
    double sampleRate = 0.0;
    int32_t channels = 0;
    Metering::LoudnessFigures loudness;
    std::vector<double> dc;            // each channel's mean
    std::optional<double> correlation; // stereo: left against right, -1 to +1 (none for a silent channel)
    int64_t nonFiniteSamples = 0;      // NaN or infinite samples, measured as 0

    // The data ends before the header says (a file cut off in copying or writing): what is
    // there is measured.
    bool truncated() const { return promisedFrames > frames; }
};

// False, with `error` naming the file, for a file that cannot be read to its end.
bool analyzeFile(const std::string& path, FileAnalysis& analysis, std::string& error);

// The same figures of a signal in memory (`frames` interleaved frames of `channels`).
bool analyzeSignal(const float* interleaved, int64_t frames, int32_t channels, double sampleRate,
                   FileAnalysis& analysis, std::string& error);

} // namespace Tolvane::Cli
