// tolvane: renders audio files through the plug-in (or any VST 3 effect) from a terminal.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_file.h"
#include "demo.h"
#include "factory_presets.h"
#include "render.h"
#include "session.h"
#if defined(TOLVANE_PLOT)
#include "plot.h"
#endif

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace Tolvane::Cli;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kMainHelp =
    R"(tolvane: run audio through the Tolvane FX plug-in (or another VST 3 effect) without a DAW

Usage:
  tolvane render IN OUT [options]          process an audio file
  tolvane params [--plugin PATH] [--json]  list the parameters as a host sees them
  tolvane preset save FILE.vstpreset [--set ...]
                                           write a preset file that DAWs load
  tolvane preset list                      the factory and user presets hosts find
  tolvane plot OUT.png|OUT.svg [--set ...] draw what the settings do to audio
  tolvane demo [OUT.wav]                   render built-in material through a built-in preset
  tolvane COMMAND --help                   the options of one command

Examples:
  tolvane demo
  tolvane render vocal.wav vocal-fx.wav --set "Delay Mix=35%" --set "Delay Time=250 ms"
  tolvane render drums.flac out.wav --set "FX Chain 3=Reverb" --set "Reverb Mix=30%"
)";

#if defined(TOLVANE_WAV_ONLY)
#define TOLVANE_RENDER_FORMATS                                                                                         \
    "Reads IN (a WAV file, mono or stereo) and writes OUT as WAV, at the input's sample rate.\n"
#else
#define TOLVANE_RENDER_FORMATS                                                                                         \
    "Reads IN (WAV, FLAC, AIFF, OGG: anything libsndfile reads; mono or stereo) and writes OUT in\n"                   \
    "the format its extension names (.wav, .flac, .aiff, .ogg), at the input's sample rate.\n"
#endif

const char* const kRenderHelp = "tolvane render IN OUT [options]\n\n" TOLVANE_RENDER_FORMATS
                                R"(Processing runs in the host's offline mode; settings reach the plug-in as automation.

Options:
  --set "TITLE=TEXT"        set a parameter by its title or short title to a text the
                            plug-in parses, as typed into a DAW (repeatable)
                              --set "Delay Mix=35%" --set "Delay Time=250 ms" --set "FX Chain 3=Reverb"
  --set-normalized ID=VALUE set a parameter by id to a normalized value 0..1 (repeatable)
                              --set-normalized 49=0.35
  --preset FILE|NAME        load a VST 3 preset first (--set applies on top): a file, or
                            the name of a factory or user preset (see tolvane preset list)
                              --preset warm.vstpreset   --preset "Vocal - Slapback"
  --bits 16|24|32           output sample format (default: 32-bit float; FLAC 24)
                              --bits 24
  --block N                 block size in frames, 1 to 8192 (default 512)
                              --block 64
  --tail SECONDS            silence processed after the input (default: the plug-in's tail)
                              --tail 0
  --plugin PATH             the VST 3 bundle (default: TolvaneFX.vst3, looked for in the
                            places listed below)
                              --plugin /usr/lib/vst3/ZamCompX2.vst3
  --plot FILE.png|FILE.svg  also draw the input's and the output's waveform and spectrogram
                              --plot vocal-fx.png
  --quiet                   print nothing but errors
)";

const char* const kParamsHelp = R"(tolvane params [--plugin PATH] [--json]

Lists every parameter as a host sees it: index, id, title, units, default as text, range as
texts, step count and, for switches and lists, the value names.

Options:
  --plugin PATH   the VST 3 bundle (default as for render)
                    tolvane params --plugin /usr/lib/vst3/ZamDelay.vst3
  --json          machine-readable output
                    tolvane params --json > params.json
)";

const char* const kPresetHelp = R"(tolvane preset save FILE.vstpreset [options]
tolvane preset list [--plugin PATH]

save writes a standard VST 3 preset with the plug-in's defaults and the given settings, named
after the file. list prints the factory presets (beside the program, in /usr/local/share and
/usr/share/vst3/presets/VENDOR/PLUG-IN/) and the user's (~/.vst3/presets/VENDOR/PLUG-IN/).

Options:
  --set "TITLE=TEXT"        as for render (repeatable)
                              tolvane preset save slapback.vstpreset --set "Delay Time=90 ms" --set "Delay Mix=30%"
  --set-normalized ID=VALUE as for render (repeatable)
  --table FILE              take the settings and category of the preset named like FILE
                            from a preset table (how the build makes the factory presets)
                              tolvane preset save "Vocal - Slapback.vstpreset" --table presets/factory-presets.txt
  --plugin PATH             the VST 3 bundle (default as for render)
)";

const char* const kDemoHelp = R"(tolvane demo [OUT.wav] [--plugin PATH] [--quiet]

Renders eight seconds of built-in material (drums, a chord, a sweep) through a built-in
preset that switches several effects on, and writes OUT (default tolvane-demo.wav).

Example:
  tolvane demo /tmp/demo.wav
)";

#if defined(TOLVANE_PLOT)
const char* const kPlotHelp = kPlotUsage;
#else
const char* const kPlotHelp = "tolvane plot: not part of this build (it needs Cairo and FFTW)\n";
const char* const kNoPlot = "plot is not part of this build of tolvane: it draws with Cairo and measures with FFTW, "
                            "which the Windows build leaves out";
#endif

struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::string> sets;
    std::vector<std::string> normalizedSets;
    std::string preset;
    std::string plugin;
    std::string table;
    std::string plot;
    std::string level;
    int bits = 0;
    int32_t block = 512;
    double tail = -1.0;
    bool json = false;
    bool quiet = false;
    bool help = false;
};

bool parseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value);
}

// Parses options after the command; false, with `error`, on anything it does not know.
bool parseArguments(int argc, char** argv, int first, Arguments& args, std::string& error)
{
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // Options that take one text as it is.
        const std::pair<const char*, std::string*> textOptions[] = {
            {"--preset", &args.preset}, {"--plugin", &args.plugin}, {"--table", &args.table},
            {"--plot", &args.plot},     {"--level", &args.level},
        };
        const auto textOption = std::find_if(std::begin(textOptions), std::end(textOptions),
                                             [&](const auto& option) { return arg == option.first; });
        std::string text;
        double number = 0.0;
        if (textOption != std::end(textOptions)) {
            if (!value(*textOption->second))
                return false;
        } else if (arg == "--help" || arg == "-h") {
            args.help = true;
        } else if (arg == "--set") {
            if (!value(text))
                return false;
            args.sets.push_back(text);
        } else if (arg == "--set-normalized") {
            if (!value(text))
                return false;
            args.normalizedSets.push_back(text);
        } else if (arg == "--bits") {
            if (!value(text))
                return false;
            if (text != "16" && text != "24" && text != "32") {
                error = "--bits takes 16, 24 or 32";
                return false;
            }
            args.bits = std::stoi(text);
        } else if (arg == "--block") {
            if (!value(text))
                return false;
            if (!parseNumber(text, number) || number < 1 || number > 8192 || number != std::floor(number)) {
                error = "--block takes a whole number of frames from 1 to 8192";
                return false;
            }
            args.block = static_cast<int32_t>(number);
        } else if (arg == "--tail") {
            if (!value(text))
                return false;
            if (!parseNumber(text, number) || number < 0 || number > 600) {
                error = "--tail takes seconds from 0 to 600";
                return false;
            }
            args.tail = number;
        } else if (arg == "--json") {
            args.json = true;
        } else if (arg == "--quiet" || arg == "-q") {
            args.quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            error = "unknown option " + arg;
            return false;
        } else {
            args.positional.push_back(arg);
        }
    }
    return true;
}

int fail(const std::string& message, int code = kExitFailed)
{
    std::fprintf(stderr, "tolvane: %s\n", message.c_str());
    return code;
}

bool collectSettings(const Session& session, const Arguments& args, std::vector<ParameterSetting>& settings,
                     std::string& error)
{
    for (const auto& text : args.sets) {
        ParameterSetting setting;
        if (!session.parseSetting(text, setting, error))
            return false;
        settings.push_back(setting);
    }
    for (const auto& text : args.normalizedSets) {
        ParameterSetting setting;
        if (!session.parseNormalizedSetting(text, setting, error))
            return false;
        settings.push_back(setting);
    }
    return true;
}

// Opens the plug-in, loads --preset (a file or a preset's name) and reads the --set options; the
// exit code of a failure (its message printed), or kExitOk.
int openWithSettings(Session& session, const Arguments& args, std::vector<ParameterSetting>& settings)
{
    std::string error;
    if (!session.open(args.plugin, error))
        return fail(error);
    if (!args.preset.empty() && !loadPresetByName(session, args.preset, error))
        return fail(error);
    if (!collectSettings(session, args, settings, error))
        return fail(error, kExitUsage);
    return kExitOk;
}

bool samePath(const std::string& a, const std::string& b)
{
    std::error_code ec;
    if (fs::exists(b, ec) && fs::equivalent(a, b, ec))
        return true;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

void report(const Arguments& args, const char* format, auto... values)
{
    if (args.quiet)
        return;
    if constexpr (sizeof...(values) == 0)
        std::fputs(format, stdout);
    else
        std::printf(format, values...);
}

int renderToFile(Session& session, const Arguments& args, int32_t channels, double sampleRate, int64_t frames,
                 const FrameSource& source, const std::string& outPath, const std::vector<ParameterSetting>& settings,
                 RenderStats& stats, OutputFormat& format)
{
    std::string error;
    if (!outputFormatFor(outPath, args.bits, format, error))
        return fail(error, kExitUsage);
    AudioWriter writer;
    if (!writer.open(outPath, format, channels, sampleRate, error))
        return fail(error);
    RenderOptions options;
    options.blockSize = args.block;
    options.tailSeconds = args.tail;
    options.progress = !args.quiet && isatty(STDERR_FILENO);
    const FrameSink sink = [&](const float* interleaved, int64_t n, std::string& sinkError) {
        return writer.write(interleaved, n, sinkError);
    };
    if (!render(session, channels, sampleRate, frames, source, sink, settings, options, stats, error))
        return fail(error);
    if (!writer.commit(error))
        return fail(error);
    return kExitOk;
}

int commandRender(const Arguments& args)
{
    if (args.positional.size() != 2)
        return fail("render needs IN and OUT (see tolvane render --help)", kExitUsage);
    const std::string& inPath = args.positional[0];
    const std::string& outPath = args.positional[1];
    if (samePath(inPath, outPath))
        return fail("OUT is the same file as IN; choose another name so the input is kept", kExitUsage);

    std::string error;
    AudioReader reader;
    if (!reader.open(inPath, error))
        return fail(error);
    if (reader.channels() > 2)
        return fail(inPath + " has " + std::to_string(reader.channels()) +
                    " channels; only mono and stereo files can be processed (mix it down first)");
    Session session;
    std::vector<ParameterSetting> settings;
    if (const int code = openWithSettings(session, args, settings); code != kExitOk)
        return code;
#if defined(TOLVANE_PLOT)
    if (!args.plot.empty() && !checkPicturePath(args.plot, error))
        return fail(error, kExitUsage);
#else
    if (!args.plot.empty())
        return fail(kNoPlot, kExitUsage);
#endif

    RenderStats stats;
    OutputFormat format;
    const int32_t channels = reader.channels();
    const FrameSource source = [&](float* interleaved, int64_t n) { return reader.read(interleaved, n); };
    const int code = renderToFile(session, args, channels, reader.sampleRate(), reader.frames(), source, outPath,
                                  settings, stats, format);
    if (code != kExitOk)
        return code;
    report(args, "%s: %.2f s of %s at %.0f Hz through %s, %.2f s tail -> %s (%s)\n", inPath.c_str(),
           static_cast<double>(stats.inputFrames) / reader.sampleRate(), channels == 1 ? "mono" : "stereo",
           reader.sampleRate(), session.plugin().getDescription().name.c_str(),
           static_cast<double>(stats.tailFrames) / reader.sampleRate(), outPath.c_str(), format.description.c_str());
    report(args, "CPU: %.3f s in the plug-in, %.3f s in all\n", stats.pluginSeconds, stats.totalSeconds);
#if defined(TOLVANE_PLOT)
    if (!args.plot.empty()) {
        if (!plotRender(inPath, outPath, args.plot, error))
            return fail(error);
        report(args, "drew %s\n", args.plot.c_str());
    }
#endif
    return kExitOk;
}

std::string jsonEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof(code), "\\u%04x", c);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

int commandParams(const Arguments& args)
{
    if (!args.positional.empty())
        return fail("params takes no file names (see tolvane params --help)", kExitUsage);
    std::string error;
    Session session;
    if (!session.open(args.plugin, error))
        return fail(error);
    if (!session.plugin().getController())
        return fail("the plug-in has no edit controller, so it publishes no parameters");
    const auto parameters = session.parameters();
    if (args.json)
        std::printf("[\n");
    for (size_t k = 0; k < parameters.size(); ++k) {
        const auto& p = parameters[k];
        std::vector<std::string> names;
        if (p.info.flags & Steinberg::Vst::ParameterInfo::kIsList)
            for (int32_t s = 0; s <= p.info.stepCount; ++s)
                names.push_back(session.valueText(p.info.id, p.info.stepCount ? double(s) / p.info.stepCount : 0.0));
        const std::string defaultText = session.valueText(p.info.id, p.info.defaultNormalizedValue);
        const std::string minText = session.valueText(p.info.id, 0.0);
        const std::string maxText = session.valueText(p.info.id, 1.0);
        if (args.json) {
            std::printf("  {\"index\": %d, \"id\": %u, \"title\": \"%s\", \"shortTitle\": \"%s\", \"units\": \"%s\", "
                        "\"default\": \"%s\", \"defaultNormalized\": %.17g, \"min\": \"%s\", \"max\": \"%s\", "
                        "\"stepCount\": %d, \"valueNames\": [",
                        p.index, p.info.id, jsonEscape(p.title).c_str(), jsonEscape(p.shortTitle).c_str(),
                        jsonEscape(p.units).c_str(), jsonEscape(defaultText).c_str(), p.info.defaultNormalizedValue,
                        jsonEscape(minText).c_str(), jsonEscape(maxText).c_str(), p.info.stepCount);
            for (size_t n = 0; n < names.size(); ++n)
                std::printf("%s\"%s\"", n ? ", " : "", jsonEscape(names[n]).c_str());
            std::printf("]}%s\n", k + 1 < parameters.size() ? "," : "");
        } else {
            std::string line = std::to_string(p.index) + "\t" + std::to_string(p.info.id) + "\t" + p.title;
            if (!p.units.empty())
                line += " [" + p.units + "]";
            line += "\tdefault " + defaultText + "\trange " + minText + " .. " + maxText;
            if (p.info.stepCount > 0)
                line += "\tsteps " + std::to_string(p.info.stepCount);
            if (!names.empty()) {
                line += "\tvalues ";
                for (size_t n = 0; n < names.size(); ++n)
                    line += (n ? " | " : "") + names[n];
            }
            std::printf("%s\n", line.c_str());
        }
    }
    if (args.json)
        std::printf("]\n");
    return kExitOk;
}

int commandPreset(const Arguments& args)
{
    const bool list = args.positional.size() == 1 && args.positional[0] == "list";
    if (!list && (args.positional.size() != 2 || args.positional[0] != "save"))
        return fail("usage: tolvane preset save FILE.vstpreset [--set ...] or tolvane preset list (see tolvane preset "
                    "--help)",
                    kExitUsage);
    std::string error;
    Session session;
    if (!session.open(args.plugin, error))
        return fail(error);
    if (list) {
        printPresetList(session);
        return kExitOk;
    }
    const std::string& path = args.positional[1];
    const std::string name = fs::path(path).stem().string();
    std::vector<ParameterSetting> settings;
    std::string metaInfo = presetMetaInfo(name, "", session.plugin().getDescription().name,
                                          session.plugin().getDescription().subCategories);
    if (!args.table.empty() && !factoryPresetSettings(session, args.table, name, settings, metaInfo, error))
        return fail(error);
    if (!collectSettings(session, args, settings, error))
        return fail(error, kExitUsage);
    if (!session.savePreset(path, settings, error, metaInfo))
        return fail(error);
    report(args, "wrote %s (%zu settings on the defaults of %s)\n", path.c_str(), settings.size(),
           session.plugin().getDescription().name.c_str());
    return kExitOk;
}

int commandPlot(const Arguments& args)
{
#if defined(TOLVANE_PLOT)
    if (args.positional.size() != 1)
        return fail("plot needs OUT.png, OUT.svg or OUT.csv (see tolvane plot --help)", kExitUsage);
    PlotOptions options;
    std::string error;
    if (!args.level.empty() && !parseLevel(args.level, options.levelDb, error))
        return fail(error, kExitUsage);
    Session session;
    std::vector<ParameterSetting> settings;
    if (const int code = openWithSettings(session, args, settings); code != kExitOk)
        return code;
    options.title = args.preset.empty() ? "" : fs::path(args.preset).stem().string();
    for (const std::string& set : args.sets)
        options.title += (options.title.empty() ? "" : ", ") + set;
    if (!plotSettings(session, settings, options, args.positional[0], error))
        return fail(error);
    report(args, "drew %s\n", args.positional[0].c_str());
    return kExitOk;
#else
    (void)args;
    return fail(kNoPlot, kExitUsage);
#endif
}

int commandDemo(Arguments args)
{
    if (args.positional.size() > 1)
        return fail("demo takes at most one file name (see tolvane demo --help)", kExitUsage);
    const std::string outPath = args.positional.empty() ? "tolvane-demo.wav" : args.positional[0];
    std::string error;
    Session session;
    if (!session.open(args.plugin, error))
        return fail(error);
    args.sets = demoSettings();
    std::vector<ParameterSetting> settings;
    if (!collectSettings(session, args, settings, error))
        return fail(error);

    const std::vector<float> material = demoMaterial();
    size_t position = 0;
    const FrameSource source = [&](float* interleaved, int64_t n) {
        const int64_t left = static_cast<int64_t>((material.size() - position) / 2);
        const int64_t count = std::min(n, left);
        std::copy_n(material.begin() + static_cast<std::ptrdiff_t>(position), count * 2, interleaved);
        position += static_cast<size_t>(count * 2);
        return count;
    };
    RenderStats stats;
    OutputFormat format;
    const int code = renderToFile(session, args, 2, kDemoSampleRate, static_cast<int64_t>(material.size() / 2), source,
                                  outPath, settings, stats, format);
    if (code != kExitOk)
        return code;
    report(args, "Rendered %.0f s of built-in drums, chord and sweep (48 kHz stereo) through %s\nfrom %s\n",
           kDemoSeconds, session.plugin().getDescription().name.c_str(), session.modulePath().c_str());
    report(args, "with the demo preset:\n");
    for (const auto& s : settings)
        report(args, "  %-18s %s\n", s.title.c_str(), session.valueText(s.id, s.normalized).c_str());
    report(args, "Wrote %s (%s, %.2f s with the tail). CPU in the plug-in: %.3f s (%.0fx realtime).\n", outPath.c_str(),
           format.description.c_str(), static_cast<double>(stats.inputFrames + stats.tailFrames) / kDemoSampleRate,
           stats.pluginSeconds,
           stats.pluginSeconds > 0 ? (stats.inputFrames + stats.tailFrames) / kDemoSampleRate / stats.pluginSeconds
                                   : 0.0);
    return kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        std::fputs(kMainHelp, argc < 2 ? stderr : stdout);
        return argc < 2 ? kExitUsage : kExitOk;
    }
    const std::string command = argv[1];
    Arguments args;
    std::string error;
    if (!parseArguments(argc, argv, 2, args, error))
        return fail(error + " (see tolvane " + command + " --help)", kExitUsage);

    try {
        if (command == "render")
            return args.help ? (std::printf("%s\nWithout --plugin, TolvaneFX.vst3 is looked for in:\n%s", kRenderHelp,
                                            pluginSearchText().c_str()),
                                kExitOk)
                             : commandRender(args);
        if (command == "params")
            return args.help ? (std::fputs(kParamsHelp, stdout), kExitOk) : commandParams(args);
        if (command == "preset")
            return args.help ? (std::fputs(kPresetHelp, stdout), kExitOk) : commandPreset(args);
        if (command == "demo")
            return args.help ? (std::fputs(kDemoHelp, stdout), kExitOk) : commandDemo(args);
        if (command == "plot")
            return args.help ? (std::fputs(kPlotHelp, stdout), kExitOk) : commandPlot(args);
    } catch (const std::exception& e) {
        return fail(std::string("unexpected error: ") + e.what());
    }
    return fail("unknown command '" + command + "' (see tolvane --help)", kExitUsage);
}
