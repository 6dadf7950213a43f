#include "measure.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace Tolvane::Cli {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kBlockFrames = 512;
// The sweep: exponential, from below to above the plotted range, with short fades.
constexpr double kSweepSeconds = 2.0;
constexpr double kSweepLowHz = 10.0;
constexpr double kSweepHighFraction = 0.95; // of the Nyquist frequency
constexpr double kFadeSeconds = 0.005;
constexpr double kPlotLowHz = 20.0;
constexpr double kPlotHighHz = 20000.0;
constexpr int kResponsePoints = 241;             // 24 per octave and a bit over 3 decades
constexpr double kSmoothingOctaves = 1.0 / 24.0; // the band each response point averages
// A plug-in announcing an endless (or very long) tail is heard for this long at most.
constexpr double kMaxTailSeconds = 8.0;
// The transfer curve: a 1 kHz sine held at each level, measured over whole periods once the
// plug-in has had time to react.
constexpr double kTransferHz = 1000.0;
constexpr double kTransferLowDb = -60.0;
constexpr double kTransferStepDb = 1.0;
constexpr double kTransferSettleSeconds = 0.25;
constexpr double kTransferMeasureSeconds = 0.1;
// The decay envelope: RMS over windows of 10 ms. The impulse response is heard for the
// plug-in's announced tail (at least a second), then on in half seconds until the last half
// second lies 80 dB below the loudest window (room for a T30 that ends 45 dB above what is
// left), for 30 s at most.
constexpr double kDecayWindowSeconds = 0.01;
constexpr double kDecayStepSeconds = 0.5;
constexpr double kDecayDepthDb = 80.0;
constexpr double kMaxDecaySeconds = 30.0;
constexpr double kFloorDb = -150.0;

double toDb(double power)
{
    return power > 0.0 ? std::max(kFloorDb, 10.0 * std::log10(power)) : kFloorDb;
}

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

// A real-to-complex transform of n points, with FFTW's own aligned buffers.
class Spectrum {
  public:
    explicit Spectrum(size_t n)
        : size(n), real(static_cast<double*>(fftw_malloc(sizeof(double) * n))),
          complex(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1))))
    {
        forward = fftw_plan_dft_r2c_1d(static_cast<int>(n), real.get(), complex.get(), FFTW_ESTIMATE);
    }
    ~Spectrum() { fftw_destroy_plan(forward); }
    Spectrum(const Spectrum&) = delete;
    Spectrum& operator=(const Spectrum&) = delete;

    // The spectrum of `signal`, zero-padded to the transform size.
    std::vector<std::complex<double>> transform(const std::vector<float>& signal)
    {
        std::fill(real.get(), real.get() + size, 0.0);
        std::copy_n(signal.begin(), std::min(signal.size(), size), real.get());
        fftw_execute(forward);
        return bins();
    }

  private:
    std::vector<std::complex<double>> bins() const
    {
        std::vector<std::complex<double>> out(size / 2 + 1);
        for (size_t k = 0; k < out.size(); ++k)
            out[k] = {complex.get()[k][0], complex.get()[k][1]};
        return out;
    }

    size_t size;
    std::unique_ptr<double, FftwFree> real;
    std::unique_ptr<fftw_complex, FftwFree> complex;
    fftw_plan forward = nullptr;
};

// Drives the plug-in over whole signals, block by block, once it has settled at its settings.
class Runner {
  public:
    Runner(Host::Plugin& plugin, int32_t channels, double sampleRate)
        : plugin(plugin), block(channels, kBlockFrames, sampleRate, kOffline)
    {
    }

    // Clears the plug-in's audio history the way a host does, by deactivating and activating.
    bool restart()
    {
        plugin.stop();
        return plugin.start();
    }

    // Feeds `input` (then silence, up to `frames`) to every input channel; the outputs per channel.
    bool run(const std::vector<float>& input, int64_t frames, std::vector<std::vector<float>>& outputs)
    {
        outputs.assign(static_cast<size_t>(block.getChannels()), {});
        return process(input, frames, outputs);
    }

    // Goes on with `frames` more of silence, appended to `outputs`.
    bool resume(int64_t frames, std::vector<std::vector<float>>& outputs) { return process({}, frames, outputs); }

  private:
    bool process(const std::vector<float>& input, int64_t frames, std::vector<std::vector<float>>& outputs)
    {
        const int32_t channels = block.getChannels();
        const auto first = static_cast<int64_t>(outputs[0].size());
        for (auto& channel : outputs)
            channel.resize(static_cast<size_t>(first + frames));
        for (int64_t done = 0; done < frames;) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(kBlockFrames, frames - done));
            for (int32_t c = 0; c < channels; ++c)
                for (int32_t i = 0; i < n; ++i) {
                    const auto at = static_cast<size_t>(done + i);
                    block.input(c)[i] = at < input.size() ? input[at] : 0.0f;
                }
            if (block.process(*plugin.getProcessor(), n) != kResultOk)
                return false;
            for (int32_t c = 0; c < channels; ++c)
                std::copy_n(block.output(c), n, outputs[static_cast<size_t>(c)].begin() + first + done);
            done += n;
        }
        return true;
    }

  private:
    Host::Plugin& plugin;
    Host::ProcessBlock block;
};

double meanPower(const std::vector<std::vector<float>>& outputs, size_t first, size_t count)
{
    double sum = 0.0;
    for (const auto& channel : outputs)
        for (size_t i = first; i < first + count; ++i)
            sum += static_cast<double>(channel[i]) * channel[i];
    return sum / static_cast<double>(count * outputs.size());
}

// The response by deconvolving an exponential sweep: the output's spectrum divided by the
// input's (both zero-padded past the tail, so that this is exact for a linear effect), read as
// 1/24-octave power averages. What a non-linear or moving effect adds shows as ripple.
bool measureResponse(Runner& runner, double sampleRate, double amplitude, int64_t tailFrames,
                     std::vector<CurvePoint>& response)
{
    const auto sweepFrames = static_cast<size_t>(kSweepSeconds * sampleRate);
    const double highHz = kSweepHighFraction * sampleRate / 2.0;
    const double rate = std::log(highHz / kSweepLowHz);
    const auto fadeFrames = static_cast<size_t>(kFadeSeconds * sampleRate);
    std::vector<float> sweep(sweepFrames);
    for (size_t i = 0; i < sweepFrames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double phase =
            2.0 * kPi * kSweepLowHz * kSweepSeconds / rate * (std::exp(t * rate / kSweepSeconds) - 1.0);
        double gain = amplitude;
        const size_t fromEnd = sweepFrames - 1 - i;
        if (std::min(i, fromEnd) < fadeFrames)
            gain *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(std::min(i, fromEnd)) / fadeFrames);
        sweep[i] = static_cast<float>(gain * std::sin(phase));
    }
    const auto frames = static_cast<int64_t>(sweepFrames) + tailFrames;
    std::vector<std::vector<float>> outputs;
    if (!runner.restart() || !runner.run(sweep, frames, outputs))
        return false;

    size_t n = 1;
    while (n < static_cast<size_t>(frames) * 2)
        n *= 2;
    Spectrum fft(n);
    const auto in = fft.transform(sweep);
    const auto out = fft.transform(outputs[0]);
    std::vector<std::complex<double>> gain(in.size());
    const double binHz = sampleRate / static_cast<double>(n);
    for (size_t k = 0; k < in.size(); ++k)
        gain[k] = std::abs(in[k]) > 0.0 ? out[k] / in[k] : 0.0;
    response.clear();
    const double octaves = std::log2(kPlotHighHz / kPlotLowHz);
    for (int p = 0; p < kResponsePoints; ++p) {
        const double f = kPlotLowHz * std::exp2(octaves * p / (kResponsePoints - 1));
        const auto lo = static_cast<size_t>(std::ceil(f * std::exp2(-kSmoothingOctaves / 2) / binHz));
        const auto hi = static_cast<size_t>(std::floor(f * std::exp2(kSmoothingOctaves / 2) / binHz));
        double power = 0.0;
        size_t count = 0;
        for (size_t k = lo; k <= hi && k < gain.size(); ++k, ++count)
            power += std::norm(gain[k]);
        if (count == 0) {
            power = std::norm(gain[std::min(gain.size() - 1, static_cast<size_t>(std::lround(f / binHz)))]);
            count = 1;
        }
        response.push_back({f, toDb(power / static_cast<double>(count))});
    }
    return true;
}

bool measureTransfer(Runner& runner, double sampleRate, std::vector<CurvePoint>& transfer)
{
    const auto reactFrames = static_cast<size_t>(kTransferSettleSeconds * sampleRate);
    // Whole periods of the sine, so its mean power is that of the level.
    const double period = sampleRate / kTransferHz;
    const auto measureFrames =
        static_cast<size_t>(std::max(1.0, std::round(kTransferMeasureSeconds * kTransferHz)) * period);
    const size_t frames = reactFrames + measureFrames;
    transfer.clear();
    for (double level = kTransferLowDb; level <= 0.0 + 1e-9; level += kTransferStepDb) {
        const double amplitude = std::pow(10.0, level / 20.0);
        std::vector<float> sine(frames);
        for (size_t i = 0; i < frames; ++i)
            sine[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * kTransferHz * i / sampleRate));
        std::vector<std::vector<float>> outputs;
        if (!runner.restart() || !runner.run(sine, static_cast<int64_t>(frames), outputs))
            return false;
        // Levels as the peak of a sine of the same power: 0 dBFS is a full-scale sine.
        const std::vector<std::vector<float>> input(1, sine);
        const double inDb = toDb(2.0 * meanPower(input, reactFrames, measureFrames));
        const double outDb = toDb(2.0 * meanPower(outputs, reactFrames, measureFrames));
        transfer.push_back({inDb, outDb});
    }
    return true;
}

bool measureDecay(Runner& runner, double sampleRate, double amplitude, int64_t tailFrames, Measurement& result)
{
    const auto window = static_cast<size_t>(kDecayWindowSeconds * sampleRate);
    const auto step = static_cast<int64_t>(kDecayStepSeconds * sampleRate);
    const auto longest = static_cast<int64_t>(kMaxDecaySeconds * sampleRate);
    std::vector<std::vector<float>> outputs;
    if (!runner.restart() ||
        !runner.run({static_cast<float>(amplitude)}, std::max<int64_t>(tailFrames, std::lround(sampleRate)), outputs))
        return false;
    double loudest = 0.0;
    for (size_t first = 0;;) {
        const size_t frames = outputs[0].size();
        for (; first + window <= frames; first += window)
            loudest = std::max(loudest, meanPower(outputs, first, window));
        const double lastStep = meanPower(outputs, frames - static_cast<size_t>(step), static_cast<size_t>(step));
        if (lastStep <= loudest * std::pow(10.0, -kDecayDepthDb / 10.0) || static_cast<int64_t>(frames) >= longest)
            break;
        if (!runner.resume(std::min(step, longest - static_cast<int64_t>(frames)), outputs))
            return false;
    }

    const size_t frames = outputs[0].size();
    result.decay.clear();
    for (size_t first = 0; first + window <= frames; first += window)
        result.decay.push_back(
            {(static_cast<double>(first) + window / 2.0) / sampleRate, toDb(meanPower(outputs, first, window))});
    std::vector<double> power(frames);
    for (size_t i = 0; i < frames; ++i)
        power[i] = meanPower(outputs, i, 1);
    result.reverberation = reverbTimeOfPower(power, sampleRate);
    return true;
}

} // namespace

bool parseLevel(const std::string& text, double& levelDb, std::string& error)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < -96.0 || value > 0.0) {
        error = "--level takes the test signal's peak in dBFS, from -96 to 0 (got '" + text +
                "'); a silent signal would measure nothing";
        return false;
    }
    levelDb = value;
    return true;
}

bool measure(Session& session, const std::vector<ParameterSetting>& settings, const MeasureOptions& options,
             Measurement& result, std::string& error)
{
    Host::Plugin& plugin = session.plugin();
    const std::string& name = plugin.getDescription().name;
    if (plugin.getComponent()->getBusCount(kAudio, kInput) == 0) {
        error = name + " has no audio input, so there is nothing to measure it with";
        return false;
    }
    int32_t channels = 2;
    if (!plugin.setChannels(channels) && !plugin.setChannels(channels = 1)) {
        error = name + " takes neither mono nor stereo audio";
        return false;
    }
    if (!plugin.setup(options.sampleRate, kBlockFrames, kOffline)) {
        error = name + " refused " + std::to_string(static_cast<int>(options.sampleRate)) + " Hz";
        return false;
    }
    session.applyToController(settings);
    if (!plugin.start()) {
        error = name + " could not be started";
        return false;
    }
    if (!settle(plugin, channels, options.sampleRate, kBlockFrames, settings, error)) {
        plugin.stop();
        return false;
    }
    const uint32 tail = plugin.getProcessor()->getTailSamples();
    const double tailSeconds =
        tail == kInfiniteTail ? kMaxTailSeconds : std::min(kMaxTailSeconds, tail / options.sampleRate);
    // The tail and a little more, so a response that ends with the announced tail ends in view.
    const auto tailFrames = static_cast<int64_t>(std::ceil((tailSeconds + 0.5) * options.sampleRate));

    result = {};
    result.sampleRate = options.sampleRate;
    result.levelDb = options.levelDb;
    const double amplitude = std::pow(10.0, options.levelDb / 20.0);
    Runner runner(plugin, channels, options.sampleRate);
    const bool ok = measureResponse(runner, options.sampleRate, amplitude, tailFrames, result.response) &&
                    measureTransfer(runner, options.sampleRate, result.transfer) &&
                    measureDecay(runner, options.sampleRate, amplitude, tailFrames, result);
    plugin.stop();
    if (!ok)
        error = name + " failed to process a block";
    return ok;
}

} // namespace Tolvane::Cli
