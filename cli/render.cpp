#include "render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include "output_file.h"

namespace Tolvane::Cli {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The auto tail: after the input, processing goes on until the output has stayed below
// -96 dBFS (16-bit silence) for 200 ms, for at most 60 s (or the limit asked for). A frame is quiet when the output is
// below that level, or the output less its running mean is: so a steady offset (a rectifier
// on silence) counts as silence. The mean is a one-pole average over the whole render with a
// time constant of 50 ms (the rest is the output high-passed near 3 Hz, below anything
// audible); after a full-scale step it is within -96 dBFS in about 0.6 s.
constexpr double kAutoTailThresholdDb = -96.0;
constexpr double kRunningMeanSeconds = 0.05;
constexpr double kAutoTailQuietSeconds = 0.2;
// How long the output must stay quiet after those 200 ms before the tail ends there.
constexpr double kMinLookAheadSeconds = 2.0;
constexpr double kMaxLookAheadSeconds = 10.0;

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double threadSeconds()
{
#if defined(_WIN32)
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
#endif
}

class ProgressBar {
  public:
    ProgressBar(bool enabled, int64_t total) : enabled(enabled && total > 0), total(total) {}
    ~ProgressBar()
    {
        if (enabled && shown)
            std::fprintf(stderr, "\r%60s\r", "");
    }

    void update(int64_t done)
    {
        if (!enabled)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (shown && now - lastDraw < std::chrono::milliseconds(100))
            return;
        lastDraw = now;
        shown = true;
        const double fraction = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const double left = fraction > 0.0 ? elapsed * (1.0 - fraction) / fraction : 0.0;
        constexpr int kWidth = 30;
        char bar[kWidth + 1] = {};
        for (int i = 0; i < kWidth; ++i)
            bar[i] = i < static_cast<int>(fraction * kWidth) ? '#' : '.';
        std::fprintf(stderr, "\r[%s] %3d%%  %d:%02d left ", bar, static_cast<int>(fraction * 100.0),
                     static_cast<int>(left) / 60, static_cast<int>(left) % 60);
        std::fflush(stderr);
    }

  private:
    bool enabled;
    bool shown = false;
    int64_t total;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw{};
};

} // namespace

struct Renderer::State {
    State(int32_t channels, int32_t blockSize, double sampleRate, bool progress, int64_t progressTotal)
        : block(channels, blockSize, sampleRate, kOffline),
          interleaved(static_cast<size_t>(blockSize) * static_cast<size_t>(channels)),
          mean(static_cast<size_t>(channels), 0.0), progress(progress, progressTotal)
    {
    }
    Host::ProcessBlock block;
    std::vector<float> interleaved;
    std::vector<float> written; // the frames of a tail block that are written
    std::vector<float> pending; // tail frames of the current quiet stretch, not yet written
    std::vector<double> mean;   // the output's running mean per channel
    double meanStep = 0.0;
    bool followMean = true;
    int64_t lookAhead = 0;
    int64_t done = 0; // frames written
    ProgressBar progress;

    // Auto tail: each frame of the block just processed (`frames` of `interleaved`), up to the
    // one that ends the tail, updates the running mean, then waits in `pending` when quiet, or
    // when sounding goes to `written` after the quiet stretch before it. True when `quietRun`
    // (frames in a row below the threshold) reached `quietEnd`.
    bool sortTailFrames(int32_t frames, int32_t channels, int64_t quietEnd, int64_t& quietRun, int64_t& processedTail)
    {
        const float quietLevel = static_cast<float>(std::pow(10.0, kAutoTailThresholdDb / 20.0));
        bool tailEnded = false;
        for (int32_t i = 0; i < frames && !tailEnded; ++i) {
            const float* frame = interleaved.data() + static_cast<size_t>(i) * static_cast<size_t>(channels);
            for (int32_t c = 0; c < channels; ++c)
                mean[static_cast<size_t>(c)] += meanStep * (frame[c] - mean[static_cast<size_t>(c)]);
            bool quiet = true;
            for (int32_t c = 0; c < channels; ++c)
                quiet = quiet && (std::abs(frame[c]) < quietLevel ||
                                  std::abs(frame[c] - mean[static_cast<size_t>(c)]) < quietLevel);
            if (quiet) {
                pending.insert(pending.end(), frame, frame + channels);
                tailEnded = ++quietRun >= quietEnd;
            } else {
                written.insert(written.end(), pending.begin(), pending.end());
                written.insert(written.end(), frame, frame + channels);
                pending.clear();
                quietRun = 0;
            }
            ++processedTail;
        }
        return tailEnded;
    }
};

Renderer::Renderer() = default;

Renderer::~Renderer()
{
    stop();
}

void Renderer::stop()
{
    if (plugin)
        plugin->stop();
    plugin = nullptr;
    state.reset();
}

bool Renderer::start(Session& session, int32_t channels, double sampleRate, int64_t expectedFrames,
                     const std::vector<ParameterSetting>& settings, const RenderOptions& options, std::string& error)
{
    stop();
    totals = RenderStats{};
    totals.tailLimitSeconds = std::max(0.0, options.maxTailSeconds);
    startSeconds = threadSeconds();
    startWallSeconds = steadySeconds();
    pluginWallSeconds = 0.0;
    Host::Plugin& p = session.plugin();
    if (!p.setChannels(channels)) {
        error = p.getDescription().name + " does not take " + (channels == 1 ? "mono" : "stereo") + " audio";
        return false;
    }
    if (!p.setup(sampleRate, options.blockSize, kOffline)) {
        error = p.getDescription().name + " refused " + std::to_string(static_cast<int>(sampleRate)) +
                " Hz with blocks of " + std::to_string(options.blockSize);
        return false;
    }
    if (IEditController* controller = p.getController())
        for (const auto& s : settings)
            controller->setParamNormalized(s.id, s.normalized);
    if (!p.start()) {
        error = p.getDescription().name + " could not be started";
        return false;
    }
    if (!settle(p, channels, sampleRate, options.blockSize, settings, error)) {
        p.stop();
        return false;
    }
    plugin = &p;
    channelCount = channels;
    rate = sampleRate;

    // The tail, when it is auto, ends only once the output has stayed quiet for a look-ahead
    // after its quiet stretch too (the plug-in's announced tail, from 2 to 10 s), so a delay's
    // next echo after a gap is kept; the look-ahead itself is not written.
    const auto framesOf = [&](double seconds) { return static_cast<int64_t>(std::llround(seconds * sampleRate)); };
    const int64_t progressTotal = expectedFrames + (options.tailSeconds < 0.0 ? 0 : framesOf(options.tailSeconds));
    state = std::make_unique<State>(channels, options.blockSize, sampleRate, options.progress, progressTotal);
    const uint32 announced = p.getProcessor()->getTailSamples();
    state->lookAhead =
        std::clamp<int64_t>(announced == kInfiniteTail ? framesOf(kMaxLookAheadSeconds) : int64_t(announced),
                            framesOf(kMinLookAheadSeconds), framesOf(kMaxLookAheadSeconds));
    state->meanStep = 1.0 - std::exp(-1.0 / (kRunningMeanSeconds * sampleRate));
    state->followMean = options.followMean;
    return true;
}

void Renderer::automate(ParamID id, double normalized)
{
    if (state)
        state->block.addChange(id, normalized);
}

// One block of `state->interleaved` through the plug-in, its output back in its place.
bool Renderer::processBlock(int32_t n, std::string& error)
{
    const int32_t channels = channelCount;
    Host::ProcessBlock& block = state->block;
    const std::vector<float>& interleaved = state->interleaved;
    for (int32_t c = 0; c < channels; ++c) {
        float* in = block.input(c);
        for (int32_t i = 0; i < n; ++i)
            in[i] = interleaved[static_cast<size_t>(i * channels + c)];
    }
    const double before = steadySeconds();
    const tresult result = block.process(*plugin->getProcessor(), n);
    pluginWallSeconds += steadySeconds() - before;
    if (result != kResultOk) {
        error = plugin->getDescription().name + " failed to process a block";
        return false;
    }
    for (int32_t c = 0; c < channels; ++c) {
        const float* out = block.output(c);
        for (int32_t i = 0; i < n; ++i)
            state->interleaved[static_cast<size_t>(i * channels + c)] = out[i];
    }
    return true;
}

bool Renderer::write(const float* frames, int64_t count, const FrameSink& sink, std::string& error)
{
    if (count > 0 && !sink(frames, count, error))
        return false;
    state->done += count;
    state->progress.update(state->done);
    return true;
}

bool Renderer::feed(const FrameSource& source, const FrameSink& sink, std::string& error)
{
    if (!plugin) {
        error = "the plug-in was not started";
        return false;
    }
    const auto channels = static_cast<size_t>(channelCount);
    const int32_t blockSize = state->block.getMaxBlockSize();
    for (;;) {
        if (interruptRequested()) {
            error = "interrupted";
            return false;
        }
        const int64_t frames = source(state->interleaved.data(), blockSize);
        if (frames < 0) {
            error = "reading the input failed part-way through; nothing was written";
            return false;
        }
        if (frames == 0) {
            updateTimes();
            return true;
        }
        totals.inputFrames += frames;
        const auto n = static_cast<int32_t>(frames);
        if (!processBlock(n, error))
            return false;
        // The running mean follows the whole render, for the auto tail.
        if (state->followMean)
            for (int32_t i = 0; i < n; ++i) {
                const float* frame = state->interleaved.data() + static_cast<size_t>(i) * channels;
                for (size_t c = 0; c < channels; ++c)
                    state->mean[c] += state->meanStep * (frame[c] - state->mean[c]);
            }
        if (!write(state->interleaved.data(), n, sink, error))
            return false;
    }
}

bool Renderer::tail(double tailSeconds, const FrameSink& sink, std::string& error)
{
    if (!plugin) {
        error = "the plug-in was not started";
        return false;
    }
    if (tailSeconds < 0.0 && !state->followMean) {
        error = "an automatic tail needs the output's running mean, which this render did not follow";
        return false;
    }
    // A fixed length, or (auto) until the output has stayed below the threshold for a while,
    // within a limit.
    const bool ok = tailSeconds < 0.0 ? autoTail(sink, error)
                                      : fixedTail(static_cast<int64_t>(std::llround(tailSeconds * rate)), sink, error);
    if (!ok)
        return false;
    updateTimes();
    return true;
}

void Renderer::updateTimes()
{
    totals.totalSeconds = threadSeconds() - startSeconds;
    const double wall = steadySeconds() - startWallSeconds;
    totals.pluginSeconds = wall > 0.0 ? totals.totalSeconds * std::min(1.0, pluginWallSeconds / wall) : 0.0;
}

bool Renderer::tailBlock(int64_t framesLeft, int32_t& n, std::string& error)
{
    n = 0;
    if (interruptRequested()) {
        error = "interrupted";
        return false;
    }
    const int64_t frames = std::min<int64_t>(framesLeft, state->block.getMaxBlockSize());
    if (frames <= 0)
        return true;
    std::fill(state->interleaved.begin(), state->interleaved.end(), 0.0f);
    n = static_cast<int32_t>(frames);
    return processBlock(n, error);
}

bool Renderer::fixedTail(int64_t tailFrames, const FrameSink& sink, std::string& error)
{
    for (int64_t processedTail = 0;;) {
        int32_t n = 0;
        if (!tailBlock(tailFrames - processedTail, n, error))
            return false;
        if (n == 0)
            return true;
        if (!write(state->interleaved.data(), n, sink, error))
            return false;
        processedTail += n;
        totals.tailFrames += n;
    }
}

bool Renderer::autoTail(const FrameSink& sink, std::string& error)
{
    const auto framesOf = [&](double seconds) { return static_cast<int64_t>(std::llround(seconds * rate)); };
    const int64_t tailLimit = framesOf(totals.tailLimitSeconds);
    const int64_t quietNeeded = std::max<int64_t>(1, framesOf(kAutoTailQuietSeconds));
    const int32_t channels = channelCount;
    std::vector<float>& written = state->written;
    std::vector<float>& pending = state->pending;
    written.clear();
    pending.clear();

    int64_t processedTail = 0;
    int64_t quietRun = 0; // frames in a row below the threshold
    bool tailEnded = false;
    bool tailCut = false;
    while (!tailEnded) {
        int32_t n = 0;
        if (!tailBlock(tailLimit - processedTail, n, error))
            return false;
        if (n == 0)
            break;
        written.clear();
        tailEnded = state->sortTailFrames(n, channels, quietNeeded + state->lookAhead, quietRun, processedTail);
        if (!tailEnded && processedTail >= tailLimit) {
            // At the limit: a quiet stretch long enough ends the tail as usual; otherwise the
            // output still sounds and the tail is cut here.
            tailEnded = true;
            tailCut = quietRun < quietNeeded;
        }
        if (tailEnded) {
            const size_t keep = tailCut ? pending.size() : static_cast<size_t>(quietNeeded * channels);
            written.insert(written.end(), pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(keep));
        }
        const auto count = static_cast<int64_t>(written.size() / static_cast<size_t>(channels));
        if (!write(written.data(), count, sink, error))
            return false;
        totals.tailFrames += count;
    }
    totals.tailCut = totals.tailCut || tailCut;
    return true;
}

bool render(Session& session, int32_t channels, double sampleRate, int64_t expectedFrames, const FrameSource& source,
            const FrameSink& sink, const std::vector<ParameterSetting>& settings, const RenderOptions& options,
            RenderStats& stats, std::string& error)
{
    Renderer renderer;
    RenderOptions once = options;
    once.followMean = options.tailSeconds < 0.0;
    const bool ok = renderer.start(session, channels, sampleRate, expectedFrames, settings, once, error) &&
                    renderer.feed(source, sink, error) && renderer.tail(options.tailSeconds, sink, error);
    // What was measured, a failed render's included.
    const double total = renderer.stats().totalSeconds;
    stats.inputFrames += renderer.stats().inputFrames;
    stats.tailFrames += renderer.stats().tailFrames;
    stats.tailCut = renderer.stats().tailCut;
    stats.tailLimitSeconds = renderer.stats().tailLimitSeconds;
    stats.pluginSeconds += renderer.stats().pluginSeconds;
    renderer.stop();
    stats.totalSeconds = total;
    return ok;
}

} // namespace Tolvane::Cli
