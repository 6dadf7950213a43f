#include "render_file.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "output_file.h"

namespace Tolvane::Cli {

// "-3.2 dBFS"; silence is "-inf dBFS".
std::string decibelsText(float peak)
{
    if (!(peak > 0.0f))
        return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof(text), "%+.1f dBFS", 20.0 * std::log10(static_cast<double>(peak)));
    return text;
}

// "-23.0 LUFS"; silence is "-inf LUFS".
std::string levelText(double value, const char* unit)
{
    char text[32];
    if (std::isfinite(value))
        std::snprintf(text, sizeof(text), "%.1f %s", value, unit);
    else
        std::snprintf(text, sizeof(text), "%s %s", value < 0.0 ? "-inf" : "nan", unit);
    return text;
}

namespace {

// The second pass of --match-loudness: the render, kept unscaled in `spool`, is scaled so that
// its integrated loudness equals the input's and goes to `writer`, measured again as the file
// holds it (clipped, rounded and dithered where the format is an integer one).
// No gain where either has no loudness (-inf LUFS: silent, gated away entirely, or shorter than
// one 400 ms block) or was not measured: a warning says so.
bool writeMatched(SpoolFile& spool, AudioWriter& writer, int32_t channels, double sampleRate,
                  const std::string& outPath, const Warn& warn, RenderResult& result, std::string& error)
{
    std::optional<double> matchDb;
    if (!result.unmeasured.empty())
        warn(outPath + ": the loudness was not measured (" + result.unmeasured + "); written unscaled");
    else if (!std::isfinite(result.input.integratedLufs))
        warn(outPath + ": the input has no loudness to match (-inf LUFS: silent, or shorter than 0.4 s); written "
                       "unscaled");
    else if (!std::isfinite(result.output.integratedLufs))
        warn(outPath + ": the output has no loudness to scale (-inf LUFS: silent, or shorter than 0.4 s); written "
                       "unscaled");
    else
        matchDb = result.input.integratedLufs - result.output.integratedLufs;
    const double gainDb = matchDb.value_or(0.0);
    if (!spool.rewind(error))
        return false;
    const auto gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    Metering::LoudnessMeter meter(channels, sampleRate);
    std::string meterError;
    constexpr int64_t kBlockFrames = 16384;
    std::vector<float> block(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(channels));
    std::vector<float> written(block.size());
    for (;;) {
        if (interruptRequested())
            return false;
        const int64_t got = spool.read(block.data(), kBlockFrames);
        if (got < 0) {
            error = "reading the render back failed; nothing was written";
            return false;
        }
        if (got == 0)
            break;
        const auto count = static_cast<size_t>(got) * static_cast<size_t>(channels);
        for (size_t i = 0; i < count; ++i)
            block[i] *= gain;
        if (!writer.write(block.data(), got, error, written.data()))
            return false;
        if (meterError.empty())
            meter.add(written.data(), got, meterError);
    }
    if (result.unmeasured.empty()) {
        if (!meterError.empty() || !meter.figures(result.output, meterError))
            result.unmeasured = meterError;
        else
            result.matchGainDb = matchDb;
    }
    if (result.matchGainDb && result.output.truePeakDbtp > 0.0) {
        char text[160];
        std::snprintf(text, sizeof(text), "after the loudness match (%+.1f dB) the true peak is %+.1f dBTP", gainDb,
                      result.output.truePeakDbtp);
        warn(outPath + ": " + text + ", above 0 dBTP: it can clip when played or converted");
    }
    return true;
}
} // namespace

std::string tailCutText(double limitSeconds, const std::string& longer)
{
    char limit[32];
    std::snprintf(limit, sizeof(limit), "%g s", limitSeconds);
    return "the output was still above -96 dBFS after the " + std::string(limit) +
           " tail limit; the tail ends there (" + longer + " renders a longer one)";
}

int renderToFile(Session& session, const FileRenderOptions& options, int32_t channels, double sampleRate,
                 int64_t frames, const FrameSource& source, const std::string& outPath,
                 const std::vector<ParameterSetting>& settings, bool progress, RenderResult& result, std::string& error)
{
    const auto start = std::chrono::steady_clock::now();
    result.sampleRate = sampleRate;
    if (!outputFormatFor(outPath, options.bits, result.format, error))
        return kExitUsage;
    WriteOptions writeOptions;
    writeOptions.dither = !options.noDither;
    writeOptions.noClobber = options.noClobber;
    AudioWriter writer;
    if (!writer.open(outPath, result.format, channels, sampleRate, writeOptions, error))
        return kExitFailed;
    RenderOptions renderOptions;
    renderOptions.blockSize = options.block;
    renderOptions.tailSeconds = options.tailSeconds;
    renderOptions.maxTailSeconds = options.maxTailSeconds;
    renderOptions.progress = progress;
    // The input and the output are measured as they stream past. With --match-loudness the
    // output's loudness is known only at the end, so the render is kept unscaled in a float
    // spool beside the output and scaled on its way to the writer afterwards.
    Metering::LoudnessMeter inputMeter(channels, sampleRate);
    Metering::LoudnessMeter outputMeter(channels, sampleRate);
    std::string meterError; // the first; the render goes on unmeasured
    std::unique_ptr<SpoolFile> spool;
    if (options.matchLoudness)
        spool = std::make_unique<SpoolFile>(resolveOutputPath(outPath), channels);
    // --no-meter: no figures, for throughput.
    if (!options.meter)
        meterError = "--no-meter";
    const FrameSource measuredSource = [&](float* interleaved, int64_t n) {
        const int64_t got = source(interleaved, n);
        if (got > 0 && meterError.empty())
            inputMeter.add(interleaved, got, meterError);
        return got;
    };
    const FrameSink sink = [&](const float* interleaved, int64_t n, std::string& sinkError) {
        if (meterError.empty())
            outputMeter.add(interleaved, n, meterError);
        return spool ? spool->write(interleaved, n, sinkError) : writer.write(interleaved, n, sinkError);
    };
    if (!render(session, channels, sampleRate, frames, measuredSource, sink, settings, renderOptions, result.stats,
                error)) {
        if (const int interrupted = interruptRequested()) {
            error = "interrupted; nothing was written";
            return interrupted;
        }
        return kExitFailed;
    }
    if (result.stats.tailCut)
        options.warn(outPath + ": " + tailCutText(result.stats.tailLimitSeconds, "--tail SECONDS"));
    if (meterError.empty() && inputMeter.figures(result.input, meterError))
        outputMeter.figures(result.output, meterError);
    result.unmeasured = meterError;
    if (spool && !writeMatched(*spool, writer, channels, sampleRate, outPath, options.warn, result, error)) {
        if (const int interrupted = interruptRequested()) {
            error = "interrupted; nothing was written";
            return interrupted;
        }
        return kExitFailed;
    }
    if (!writer.commit(error))
        return kExitFailed;
    result.peak = writer.peak();
    result.clipped = writer.clipped();
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.clipped > 0)
        options.warn(outPath + ": " + std::to_string(result.clipped) + " samples clipped at full scale (peak " +
                     decibelsText(result.peak) + "); lower the Output or write 32-bit float");
    return kExitOk;
}

// The second line of a render's summary: the input's and the output's loudness (EBU R128).
std::string loudnessLine(const RenderResult& r)
{
    if (!r.unmeasured.empty())
        return "loudness not measured: " + r.unmeasured + "\n";
    const auto figures = [](const Metering::LoudnessFigures& f) {
        return levelText(f.integratedLufs, "LUFS") + ", range " + levelText(f.rangeLu, "LU") + ", true peak " +
               levelText(f.truePeakDbtp, "dBTP");
    };
    std::string line = "loudness in " + figures(r.input) + "; out " + figures(r.output);
    if (r.matchGainDb) {
        char gain[64];
        std::snprintf(gain, sizeof(gain), " (matched: %+.1f dB)", *r.matchGainDb);
        line += gain;
    }
    return line + "\n";
}

// The third line of a render's summary: level, clipping and speed.
std::string levelAndSpeed(const RenderResult& r)
{
    const double seconds = static_cast<double>(r.stats.inputFrames + r.stats.tailFrames) / r.sampleRate;
    std::string level = "peak " + decibelsText(r.peak);
    if (r.format.integer)
        level += r.clipped ? ", " + std::to_string(r.clipped) + " samples clipped" : ", nothing clipped";
    else if (r.peak > 1.0f)
        level += " (above full scale, kept: the samples are float)";
    char text[256];
    std::snprintf(text, sizeof(text),
                  "; %.0fx realtime (%.2f s for %.2f s of audio; CPU %.3f s in the plug-in, %.3f s in all)",
                  r.wallSeconds > 0.0 ? seconds / r.wallSeconds : 0.0, r.wallSeconds, seconds, r.stats.pluginSeconds,
                  r.stats.totalSeconds);
    return level + text + "\n";
}

// Checks an input before anything is rendered: readable, mono or stereo.
bool openInput(AudioReader& reader, const std::string& inPath, std::string& error)
{
    if (!reader.open(inPath, error))
        return false;
    if (reader.channels() > 2) {
        error = inPath + " has " + std::to_string(reader.channels()) +
                " channels; only mono and stereo files can be processed (mix it down first)";
        return false;
    }
    return true;
}

// A warning when the input's data ended before its header said (a file cut off in copying or
// writing): both lengths. True when it warned.
bool warnIfCutShort(const std::string& inPath, const AudioReader& reader, int64_t framesRead, const Warn& warn)
{
    if (reader.promisedFrames() <= framesRead)
        return false;
    warn(truncationText(inPath, reader.promisedFrames(), framesRead, reader.sampleRate()));
    return true;
}

// One input to one output through `session` (opened, preset loaded); the summary text of a
// success in `summary`, and whether the input was cut short of what its header says.
int renderFile(Session& session, const FileRenderOptions& options, const std::string& inPath,
               const std::string& outPath, const std::vector<ParameterSetting>& settings, bool progress,
               std::string& summary, bool& cutShort, std::string& error, RenderResult* resultOut)
{
    AudioReader reader;
    if (!openInput(reader, inPath, error))
        return kExitFailed;
    RenderResult result;
    // --channels: a mono input given to both channels, or a stereo one mixed to mono.
    const int32_t inChannels = reader.channels();
    const int32_t channels = options.channels ? options.channels : inChannels;
    std::vector<float> buffer;
    const FrameSource source = [&](float* interleaved, int64_t n) {
        if (channels == inChannels)
            return reader.read(interleaved, n);
        buffer.resize(static_cast<size_t>(n * inChannels));
        const int64_t got = reader.read(buffer.data(), n);
        for (int64_t i = 0; i < got; ++i) {
            if (channels == 2) {
                interleaved[2 * i] = interleaved[2 * i + 1] = buffer[static_cast<size_t>(i)];
            } else {
                interleaved[i] = 0.5f * (buffer[static_cast<size_t>(2 * i)] + buffer[static_cast<size_t>(2 * i + 1)]);
            }
        }
        return got;
    };
    const int code = renderToFile(session, options, channels, reader.sampleRate(), reader.frames(), source, outPath,
                                  settings, progress, result, error);
    if (code != kExitOk)
        return code;
    cutShort = warnIfCutShort(inPath, reader, result.stats.inputFrames, options.warn);
    const std::string shape =
        std::string(inChannels == 1 ? "mono" : "stereo") + (channels == inChannels ? ""
                                                            : channels == 1        ? " (rendered as mono)"
                                                                                   : " (rendered as stereo)");
    char text[1024];
    std::snprintf(text, sizeof(text), "%s: %.2f s of %s at %.0f Hz through %s, %.2f s tail -> %s (%s)\n",
                  inPath.c_str(), static_cast<double>(result.stats.inputFrames) / reader.sampleRate(), shape.c_str(),
                  reader.sampleRate(), session.plugin().getDescription().name.c_str(),
                  static_cast<double>(result.stats.tailFrames) / reader.sampleRate(), outPath.c_str(),
                  result.format.description.c_str());
    summary = text + loudnessLine(result) + levelAndSpeed(result);
    if (resultOut)
        *resultOut = result;
    return kExitOk;
}

} // namespace Tolvane::Cli
