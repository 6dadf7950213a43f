#pragma once

// Runs audio through an opened plug-in in the host's offline mode, block by block: first the
// plug-in settles at the chosen settings (delivered as automation in a block of silence), then
// the input, then the tail: until the output has stayed below -96 dBFS (either side of a
// steady value, so a constant offset is quiet) for 200 ms and stays quiet for a look-ahead
// after them (at most 60 s), or for a fixed time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session.h"

namespace Tolvane::Cli {

// What a render takes, from the command line and from Python alike.
constexpr int32_t kMaxRenderBlock = 8192;
constexpr double kMaxFixedTailSeconds = 600.0;

struct RenderOptions {
    int32_t blockSize = 512;
    double tailSeconds = -1.0;    // negative: auto (until the output stays quiet)
    double maxTailSeconds = 60.0; // the auto tail ends here at the latest, sounding or not
    bool progress = false;        // a progress bar on stderr
    // The output's running mean is followed through the input for an auto tail; a render that
    // will end on a fixed tail is spared it.
    bool followMean = true;
};

struct RenderStats {
    int64_t inputFrames = 0;
    int64_t tailFrames = 0;
    bool tailCut = false;           // the auto tail reached its limit with the output still sounding
    double tailLimitSeconds = 60.0; // that limit
    // Thread CPU time spent inside process(): the render's CPU time in the share of its time
    // that was spent there (the thread's CPU clock costs a system call, too much to read twice
    // a block).
    double pluginSeconds = 0.0;
    double totalSeconds = 0.0; // thread CPU time of the whole render, reading and writing included
};

// Fills up to `frames` interleaved frames and returns how many it filled; 0 at the end, a
// negative count when reading failed.
using FrameSource = std::function<int64_t(float* interleaved, int64_t frames)>;
// Takes `frames` interleaved frames; false, with `error`, to stop.
using FrameSink = std::function<bool(const float* interleaved, int64_t frames, std::string& error)>;

// The render in its three steps, for callers that hand over the input in pieces (the Python
// module's process with reset=False): the plug-in set up, started and settled; input processed
// as it comes, each call cutting blocks from its own first frame; then the tail. The plug-in
// stays active after the tail, so more input may follow; `stop` (or the destructor) ends it.
class Renderer {
  public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // `expectedFrames` sizes the progress bar only.
    bool start(Session& session, int32_t channels, double sampleRate, int64_t expectedFrames,
               const std::vector<ParameterSetting>& settings, const RenderOptions& options, std::string& error);
    // Processes `source` until it returns 0; nothing of the tail.
    bool feed(const FrameSource& source, const FrameSink& sink, std::string& error);
    // The tail of `options.tailSeconds` (negative: auto) after the input fed so far.
    bool tail(double tailSeconds, const FrameSink& sink, std::string& error);
    void stop();
    // A parameter change, delivered as automation at the start of the next block processed.
    void automate(Steinberg::Vst::ParamID id, double normalized);

    bool running() const { return plugin != nullptr; }
    int32_t channels() const { return channelCount; }
    double sampleRate() const { return rate; }
    const RenderStats& stats() const { return totals; }

  private:
    struct State;
    bool processBlock(int32_t frames, std::string& error);
    // The tail's next block: silence through the plug-in, at most `framesLeft` frames, its
    // output in the state's interleaved buffer; `n` is 0 when none are left.
    bool tailBlock(int64_t framesLeft, int32_t& n, std::string& error);
    // `tailFrames` of the output after the input, however it sounds.
    bool fixedTail(int64_t tailFrames, const FrameSink& sink, std::string& error);
    // The output after the input until it has stayed quiet for a while, within a limit; the
    // quiet run kept at its end is the same length whatever the look-ahead.
    bool autoTail(const FrameSink& sink, std::string& error);
    bool write(const float* frames, int64_t count, const FrameSink& sink, std::string& error);
    // The CPU times of the stats, from the start to now.
    void updateTimes();

    Host::Plugin* plugin = nullptr;
    int32_t channelCount = 0;
    double rate = 0.0;
    double startSeconds = 0.0;     // thread CPU time at the start
    double startWallSeconds = 0.0; // steady time at the start
    double pluginWallSeconds = 0.0;
    RenderStats totals;
    std::unique_ptr<State> state;
};

bool render(Session& session, int32_t channels, double sampleRate, int64_t expectedFrames, const FrameSource& source,
            const FrameSink& sink, const std::vector<ParameterSetting>& settings, const RenderOptions& options,
            RenderStats& stats, std::string& error);

} // namespace Tolvane::Cli
