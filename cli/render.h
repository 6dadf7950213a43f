#pragma once

// Runs audio through an opened plug-in in the host's offline mode, block by block: first the
// plug-in settles at the chosen settings (delivered as automation in a block of silence), then
// the input, then the tail: until the output has stayed below -96 dBFS (either side of a
// steady value, so a constant offset is quiet) for 200 ms and stays quiet for a look-ahead
// after them (at most 60 s), or for a fixed time.

#include <functional>
#include <string>
#include <vector>

#include "session.h"

namespace Tolvane::Cli {

struct RenderOptions {
    int32_t blockSize = 512;
    double tailSeconds = -1.0; // negative: auto (until the output stays quiet)
    bool progress = false;     // a progress bar on stderr
};

struct RenderStats {
    int64_t inputFrames = 0;
    int64_t tailFrames = 0;
    bool tailCut = false;       // the auto tail reached its limit with the output still sounding
    double pluginSeconds = 0.0; // thread CPU time spent inside process()
    double totalSeconds = 0.0;  // thread CPU time of the whole render, reading and writing included
};

// Fills up to `frames` interleaved frames and returns how many it filled; 0 at the end, a
// negative count when reading failed.
using FrameSource = std::function<int64_t(float* interleaved, int64_t frames)>;
// Takes `frames` interleaved frames; false, with `error`, to stop.
using FrameSink = std::function<bool(const float* interleaved, int64_t frames, std::string& error)>;

bool render(Session& session, int32_t channels, double sampleRate, int64_t expectedFrames, const FrameSource& source,
            const FrameSink& sink, const std::vector<ParameterSetting>& settings, const RenderOptions& options,
            RenderStats& stats, std::string& error);

} // namespace Tolvane::Cli
