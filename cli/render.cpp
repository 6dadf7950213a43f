#include "render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace Tolvane::Cli {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A plug-in that announces an endless tail gets this much.
constexpr double kMaxTailSeconds = 30.0;

// Before the first audio block the plug-in settles at its settings, as it has long done in a
// DAW by the time playback starts: silence is processed for this long, then the plug-in is
// deactivated and activated again, which clears its audio history and keeps its (settled)
// parameter values. Our glides step once per frame whatever the sample rate: the Output
// stage's gain with a time constant of 500 frames and the Delay's time with one of 2000; from
// anywhere in their ranges both come to rest (the next step rounds to nothing in double
// precision) within 80 000 frames. Two seconds cover the smoothing of other plug-ins, which
// usually glides for tens of milliseconds.
constexpr double kSettleSeconds = 2.0;
constexpr int64_t kMinSettleFrames = 131072;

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

int64_t settleFrames(double sampleRate)
{
    return std::max(kMinSettleFrames, static_cast<int64_t>(std::ceil(kSettleSeconds * sampleRate)));
}

bool settle(Host::Plugin& plugin, int32_t channels, double sampleRate, int32_t blockSize,
            const std::vector<ParameterSetting>& settings, std::string& error)
{
    // The settings arrive as automation in the first block of silence, as a host sends them.
    Host::ProcessBlock silence(channels, blockSize, sampleRate, kOffline);
    for (const auto& s : settings)
        silence.addChange(s.id, s.normalized);
    const int64_t frames = settleFrames(sampleRate);
    for (int64_t done = 0; done < frames;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(blockSize, frames - done));
        if (silence.process(*plugin.getProcessor(), n) != kResultOk) {
            error = plugin.getDescription().name + " failed to process silence before the input";
            return false;
        }
        done += n;
    }
    plugin.stop();
    if (!plugin.start()) {
        error = plugin.getDescription().name + " could not be started again after settling";
        return false;
    }
    return true;
}

bool render(Session& session, int32_t channels, double sampleRate, int64_t expectedFrames, const FrameSource& source,
            const FrameSink& sink, const std::vector<ParameterSetting>& settings, const RenderOptions& options,
            RenderStats& stats, std::string& error)
{
    const double startSeconds = threadSeconds();
    Host::Plugin& plugin = session.plugin();
    if (!plugin.setChannels(channels)) {
        error = plugin.getDescription().name + " does not take " + (channels == 1 ? "mono" : "stereo") + " audio";
        return false;
    }
    if (!plugin.setup(sampleRate, options.blockSize, kOffline)) {
        error = plugin.getDescription().name + " refused " + std::to_string(static_cast<int>(sampleRate)) +
                " Hz with blocks of " + std::to_string(options.blockSize);
        return false;
    }
    if (IEditController* controller = plugin.getController())
        for (const auto& s : settings)
            controller->setParamNormalized(s.id, s.normalized);
    if (!plugin.start()) {
        error = plugin.getDescription().name + " could not be started";
        return false;
    }
    if (!settle(plugin, channels, sampleRate, options.blockSize, settings, error))
        return false;

    double tailSeconds = options.tailSeconds;
    if (tailSeconds < 0.0) {
        const uint32 tail = plugin.getProcessor()->getTailSamples();
        tailSeconds = tail == kInfiniteTail ? kMaxTailSeconds : std::min(kMaxTailSeconds, tail / sampleRate);
    }
    const int64_t tailFrames = static_cast<int64_t>(std::llround(tailSeconds * sampleRate));

    Host::ProcessBlock block(channels, options.blockSize, sampleRate, kOffline);
    std::vector<float> interleaved(static_cast<size_t>(options.blockSize) * static_cast<size_t>(channels));
    ProgressBar progress(options.progress, expectedFrames + tailFrames);

    int64_t done = 0;
    int64_t tailLeft = tailFrames;
    bool inputEnded = false;
    while (true) {
        int64_t frames = 0;
        if (!inputEnded) {
            frames = source(interleaved.data(), options.blockSize);
            if (frames < 0) {
                error = "reading the input failed part-way through; nothing was written";
                return false;
            }
            if (frames == 0) {
                inputEnded = true;
                frames = 0;
            } else {
                stats.inputFrames += frames;
            }
        }
        if (inputEnded) {
            if (tailLeft <= 0)
                break;
            frames = std::min<int64_t>(tailLeft, options.blockSize);
            std::fill(interleaved.begin(), interleaved.end(), 0.0f);
            tailLeft -= frames;
            stats.tailFrames += frames;
        }
        const int32_t n = static_cast<int32_t>(frames);
        for (int32_t c = 0; c < channels; ++c) {
            float* in = block.input(c);
            for (int32_t i = 0; i < n; ++i)
                in[i] = interleaved[static_cast<size_t>(i * channels + c)];
        }
        const double before = threadSeconds();
        const tresult result = block.process(*plugin.getProcessor(), n);
        stats.pluginSeconds += threadSeconds() - before;
        if (result != kResultOk) {
            error = plugin.getDescription().name + " failed to process a block";
            return false;
        }
        for (int32_t c = 0; c < channels; ++c) {
            const float* out = block.output(c);
            for (int32_t i = 0; i < n; ++i)
                interleaved[static_cast<size_t>(i * channels + c)] = out[i];
        }
        if (!sink(interleaved.data(), n, error))
            return false;
        done += n;
        progress.update(done);
    }
    plugin.stop();
    stats.totalSeconds = threadSeconds() - startSeconds;
    return true;
}

} // namespace Tolvane::Cli
