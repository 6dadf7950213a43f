// tolvane: renders audio files through the plug-in (or any VST 3 effect) from a terminal.
//
// The command line is parsed with CLI11: each command declares the options it takes, so an
// option another command takes is refused with a message rather than ignored.

#include <CLI/CLI.hpp>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_file.h"
#include "demo.h"
#include "factory_presets.h"
#include "output_file.h"
#include "render.h"
#include "render_file.h"
#include "session.h"
#if defined(TOLVANE_LOUDNESS)
#include "analyze.h"
#include "loudness.h"
#endif
#if defined(TOLVANE_PLOT)
#include "measure.h"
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
using Json = nlohmann::ordered_json;

namespace {

const char* const kDescription =
    "tolvane: run audio through the Tolvane FX plug-in (or another VST 3 effect) without a DAW";

const char* const kMainFooter = R"(Examples:
  tolvane demo
  tolvane render vocal.wav vocal-fx.wav --set "Delay Mix=35%" --set "Delay Time=250 ms"
  tolvane render drums.flac out.wav --set "FX Chain 3=Reverb" --set "FX Chain 13=Empty" --set "Reverb Mix=30%"
  tolvane render vocal.wav vocal-fx.wav --preset "Vocal - Slapback"

tolvane COMMAND --help lists the options of one command.)";

#if defined(TOLVANE_WAV_ONLY)
const char* const kRenderFormats =
    "Reads IN (a WAV file, mono or stereo) and writes OUT as WAV, at the input's sample rate.";
#else
const char* const kRenderFormats =
    "Reads IN (WAV, FLAC, AIFF, OGG: anything libsndfile reads; mono or stereo) and writes OUT in\n"
    "the format its extension names (.wav, .flac, .aiff, .ogg), at the input's sample rate.";
#endif

const char* const kPluginHelp = "the VST 3 bundle (default: TolvaneFX.vst3, looked for in the\n"
                                "places listed below)\n"
                                "  --plugin /usr/lib/vst3/ZamCompX2.vst3";

#if !defined(TOLVANE_LOUDNESS)
const char* const kNoLoudness = "this build of tolvane does not measure loudness: it is measured with libebur128, "
                                "which the Windows build leaves out";
#endif

#if !defined(TOLVANE_PLOT)
const char* const kNoPlot = "plot is not part of this build of tolvane: it draws with Cairo and measures with FFTW, "
                            "which the Windows build leaves out";
#endif

// What the commands take; each command fills in the part it declares.
struct Options {
    std::vector<std::string> files; // render: IN OUT; analyze: FILE...
    std::string output;             // demo: OUT; preset save, show: FILE; plot: OUT
    std::vector<std::string> sets;
    std::vector<std::string> normalizedSets;
    std::string preset;
    std::string plugin;
    std::string table; // preset save: the preset table to take the settings from
    std::string plot;  // render: the picture of the input and the output
    std::string level; // plot: the test signal's peak in dBFS
    int bits = 0;
    int32_t block = 512;
    std::string tail = "auto";
    bool json = false;
    bool quiet = false;
    bool dryRun = false;
    bool noDither = false;
    bool noClobber = false;
    bool matchLoudness = false;
    std::string outputDir;
    unsigned jobs = 0;    // 0: one per core
    int32_t channels = 0; // 0: as the input
};

// A number in the classic form ("2.5"), whatever the locale.
bool parseSeconds(const std::string& text, double& seconds)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(seconds);
}

int fail(const std::string& message, int code = kExitFailed)
{
    std::fprintf(stderr, "tolvane: %s\n", message.c_str());
    return code;
}

void report(const Options& options, const char* format, auto... values)
{
    if (options.quiet)
        return;
    if constexpr (sizeof...(values) == 0)
        std::fputs(format, stdout);
    else
        std::printf(format, values...);
}

void warn(const std::string& message)
{
    std::fprintf(stderr, "tolvane: warning: %s\n", message.c_str());
}

// What render takes of the options for the file it writes.
FileRenderOptions fileOptions(const Options& options)
{
    FileRenderOptions file;
    file.bits = options.bits;
    file.block = options.block;
    if (options.tail != "auto")
        parseSeconds(options.tail, file.tailSeconds);
    file.noDither = options.noDither;
    file.noClobber = options.noClobber;
    file.matchLoudness = options.matchLoudness;
    file.channels = options.channels;
    file.warn = warn;
    return file;
}

// --- The command line -------------------------------------------------------------------------

void addPluginOption(CLI::App& command, Options& options)
{
    command.add_option("--plugin", options.plugin, kPluginHelp)->type_name("PATH");
}

// The end of the help of a command that takes --plugin: its examples, then the places the
// plug-in is looked for without it.
std::string pluginFooter(const std::string& examples)
{
    std::string text = examples + "\n\nWithout --plugin, TolvaneFX.vst3 is looked for in:\n" + pluginSearchText();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

void addQuietOption(CLI::App& command, Options& options, const char* help)
{
    command.add_flag("-q,--quiet", options.quiet, help);
}

void addSettingOptions(CLI::App& command, Options& options)
{
    command
        .add_option("--set", options.sets,
                    "set a parameter by its title or short title to a text the\n"
                    "plug-in parses, as typed into a DAW (repeatable)\n"
                    "  --set \"Delay Mix=35%\" --set \"Delay Time=250 ms\"")
        ->type_name("\"TITLE=TEXT\"")
        ->allow_extra_args(false);
    command
        .add_option("--set-normalized", options.normalizedSets,
                    "set a parameter by id to a normalized value 0..1 (repeatable)\n"
                    "  --set-normalized 49=0.35")
        ->type_name("ID=VALUE")
        ->allow_extra_args(false);
}

// Lists each command by the first line of its description; its own help shows all of it.
class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_usage(const CLI::App* command, std::string name) const override
    {
        if (command->get_name() == "render")
            return "Usage: tolvane render IN OUT [OPTIONS]\n"
                   "       tolvane render IN... --output-dir DIR [OPTIONS]\n";
        return CLI::Formatter::make_usage(command, name);
    }
    std::string make_subcommand(const CLI::App* command) const override
    {
        std::stringstream out;
        const std::string description = command->get_description();
        CLI::detail::format_help(out, command->get_display_name(true), description.substr(0, description.find('\n')),
                                 column_width_);
        return out.str();
    }
};

void addPresetOption(CLI::App& command, Options& options, const char* help)
{
    command.add_option("--preset", options.preset, help)->type_name("FILE|NAME");
}

#if defined(TOLVANE_PLOT)
const char* const kPlotDescription =
    "Measures what the settings do, through the plug-in as a host runs it (at 48 kHz, after the\n"
    "settings have settled and the audio history is cleared), and draws at 1200x600:\n"
    "  - the magnitude response of the whole chain, 20 Hz to 20 kHz (from an exponential sine sweep),\n"
    "  - the static transfer curve: a 1 kHz sine's input level against its output level,\n"
    "  - the impulse response's decay envelope (for delays and reverbs), with its reverberation\n"
    "    time: T30 (or T20 over a noise floor) from a line fitted to its Schroeder integral.\n"
    "OUT.csv writes the measured numbers instead (curve,x,y rows).";
#else
const char* const kPlotDescription =
    "Not part of this build: it draws with Cairo and measures with FFTW, which the Windows build\n"
    "leaves out.";
#endif

// Every command of the program, with its options bound to `options`.
struct CommandLine {
    CLI::App app{kDescription, "tolvane"};
    CLI::App* render = nullptr;
    CLI::App* params = nullptr;
    CLI::App* preset = nullptr;
    CLI::App* presetSave = nullptr;
    CLI::App* presetShow = nullptr;
    CLI::App* presetList = nullptr;
    CLI::App* plot = nullptr;
    CLI::App* demo = nullptr;
    CLI::App* analyze = nullptr;

    explicit CommandLine(Options& options)
    {
        auto formatter = std::make_shared<HelpFormatter>();
        formatter->column_width(28);
        app.formatter(formatter);
        app.require_subcommand(1);
        app.set_help_flag("-h,--help", "print this help and exit");
        app.set_version_flag("--version", std::string("tolvane ") + TOLVANE_VERSION, "print the version and exit");
        app.set_help_all_flag("--help-all", "print the help of every command and exit");

        render = app.add_subcommand("render", "process an audio file");
        render->description(std::string("process an audio file\n\n") + kRenderFormats +
                            "\nProcessing runs in the host's offline mode; settings reach the plug-in as automation.");
        render
            ->add_option("FILES", options.files,
                         "IN OUT: the audio file to process and the file to write;\n"
                         "IN...: with --output-dir, every file to process")
            ->required()
            ->type_name("");
        addSettingOptions(*render, options);
        addPresetOption(*render, options,
                        "load a VST 3 preset first (--set applies on top): a file, or the\n"
                        "name of a factory or user preset (see tolvane preset list)\n"
                        "  --preset warm.vstpreset   --preset \"Vocal - Slapback\"");
        render
            ->add_option("--bits", options.bits,
                         "output sample format (default: 32-bit float; FLAC 24); 16-bit\n"
                         "samples are dithered (TPDF, +-1 LSB), 24-bit ones rounded\n"
                         "  --bits 24")
            ->type_name("16|24|32")
            ->check(CLI::IsMember({16, 24, 32}).description(""));
        render
            ->add_option("--block", options.block,
                         "block size in frames, 1 to 8192 (default 512)\n"
                         "  --block 64")
            ->type_name("N")
            ->check(CLI::Range(1, kMaxRenderBlock).description(""));
        render
            ->add_option("--tail", options.tail,
                         "what is processed after the input: auto (the default) goes on\n"
                         "until the output has stayed below -96 dBFS for 200 ms (and stays\n"
                         "there for the plug-in's tail, 2 to 10 s, so an echo after a gap\n"
                         "is kept), at most 60 s; a steady offset counts as quiet;\n"
                         "SECONDS (0 to 600) is that long, 0 none\n"
                         "  --tail 0   --tail 12.5")
            ->type_name("auto|SECONDS")
            ->check(CLI::Validator(
                [](std::string& text) -> std::string {
                    double seconds = 0.0;
                    if (text == "auto" ||
                        (parseSeconds(text, seconds) && seconds >= 0.0 && seconds <= kMaxFixedTailSeconds))
                        return "";
                    return "takes auto or seconds from 0 to 600, not '" + text + "'";
                },
                ""));
        render
            ->add_option("--channels", options.channels,
                         "render in 1 or 2 channels whatever the input: 2 gives a mono input\n"
                         "to both channels, so Dimension and Chorus can spread it; 1 mixes a\n"
                         "stereo input to mono (default: as the input)\n"
                         "  --channels 2")
            ->type_name("1|2")
            ->check(CLI::IsMember({1, 2}).description(""));
        render->add_flag("--no-dither", options.noDither,
                         "round 16-bit output without the TPDF dither of +-1 LSB it gets\n"
                         "by default (24-bit output is always rounded, float kept)");
        render->add_flag("--no-clobber", options.noClobber, "refuse to replace an existing OUT");
        render->add_flag("--match-loudness", options.matchLoudness,
                         "scale the output so that its integrated loudness (EBU R128)\n"
                         "equals the input's; the gain is printed, and a true peak above\n"
                         "0 dBTP after it warns");
        render
            ->add_option("-o,--output-dir", options.outputDir,
                         "render every IN into DIR (made if missing) under its own name,\n"
                         "several at once, each through its own instance of the plug-in;\n"
                         "a failing file is reported and the others still finish\n"
                         "  tolvane render takes/*.wav -o processed --set \"Reverb Mix=20%\"")
            ->type_name("DIR");
        render
            ->add_option("-j,--jobs", options.jobs, "files rendered at once with --output-dir (default: one per core)")
            ->type_name("N")
            ->check(CLI::Range(1u, 256u).description(""));
        render
            ->add_option("--plot", options.plot,
                         "also draw the input's and the output's waveform and spectrogram\n"
                         "  --plot vocal-fx.png")
            ->type_name("FILE.png|FILE.svg");
        addPluginOption(*render, options);
        render->add_flag("--dry-run", options.dryRun,
                         "print the settings as the plug-in understood them, check the\n"
                         "files, and render nothing");
        addQuietOption(*render, options, "print nothing but warnings and errors");
        render->footer(pluginFooter(
            "Examples:\n"
            "  tolvane render vocal.wav vocal-fx.wav --set \"Delay Mix=35%\" --set \"Delay Time=250 ms\"\n"
            "  tolvane render loop.flac out.wav --set \"FX Chain 1=Reverb\" --set \"FX Chain 13=Empty\" --set \"Reverb "
            "Mix=40%\" --bits 24\n"
#if defined(TOLVANE_PLOT)
            "  tolvane render vocal.wav vocal-fx.wav --preset \"Lo-fi - Telephone\" --plot vocal-fx.png\n"
#endif
#if defined(TOLVANE_LOUDNESS)
            "  tolvane render vocal.wav vocal-fx.wav --preset \"Vocal - Slapback\" --match-loudness\n"
#endif
            "  tolvane render takes/*.wav -o processed --preset \"Vocal - Warm Presence\""));

        params = app.add_subcommand("params", "list the parameters as a host sees them");
        params->description("list the parameters as a host sees them\n\n"
                            "Lists every parameter in a table: index, id, title, short title, unit,\n"
                            "default as the plug-in shows it, range, step count and, for switches and\n"
                            "lists, the value names. With --preset, the value the preset holds too.");
        addPluginOption(*params, options);
        addPresetOption(*params, options,
                        "list the values this preset (a file or a preset's name) holds\n"
                        "beside the defaults\n"
                        "  tolvane params --preset slapback.vstpreset");
        params->add_flag("--json", options.json,
                         "machine-readable output\n"
                         "  tolvane params --json > params.json");
        params->footer(pluginFooter("Example:\n  tolvane params --preset \"Space - Small Room\""));

        preset = app.add_subcommand("preset", "write and read preset files that DAWs load");
        preset->require_subcommand(1);
        presetSave = preset->add_subcommand("save", "write a standard VST 3 preset");
        presetSave->description("write a standard VST 3 preset\n\n"
                                "Writes FILE.vstpreset with the plug-in's defaults (or another preset's\n"
                                "settings) and the given settings.");
        presetSave->add_option("FILE", options.output, "the preset file to write")
            ->required()
            ->type_name("FILE.vstpreset");
        addSettingOptions(*presetSave, options);
        addPresetOption(*presetSave, options,
                        "start from this preset (a file or a preset's name) instead of the\n"
                        "defaults (--set applies on top)\n"
                        "  --preset slapback.vstpreset");
        presetSave
            ->add_option("--table", options.table,
                         "take the settings and category of the preset named like FILE\n"
                         "from a preset table (how the build makes the factory presets)")
            ->type_name("TABLE");
        addPluginOption(*presetSave, options);
        addQuietOption(*presetSave, options, "print nothing but warnings and errors");
        presetSave->footer(pluginFooter(
            "Examples:\n"
            "  tolvane preset save slapback.vstpreset --set \"Delay Time=90 ms\" --set \"Delay Mix=30%\"\n"
            "  tolvane preset save darker.vstpreset --preset slapback.vstpreset --set \"Delay Feedback=20%\"\n"
            "  tolvane preset save \"Vocal - Slapback.vstpreset\" --table presets/factory-presets.txt"));
        presetShow = preset->add_subcommand("show", "print the settings a preset holds");
        presetShow->description("print the settings a preset holds\n\n"
                                "Prints every parameter of the preset as the plug-in shows it, with the\n"
                                "default beside each value that differs from it.");
        presetShow->add_option("PRESET", options.output, "the preset file to read, or a preset's name")
            ->required()
            ->type_name("FILE|NAME");
        addPluginOption(*presetShow, options);
        presetShow->add_flag("--json", options.json, "machine-readable output");
        presetShow->footer(pluginFooter("Examples:\n  tolvane preset show slapback.vstpreset\n"
                                        "  tolvane preset show \"Drums - Bus Glue\""));
        presetList = preset->add_subcommand("list", "list the factory and user presets hosts find");
        presetList->description(
            "list the factory and user presets hosts find\n\n"
            "Prints the factory presets (beside the program, in <prefix>/share, /usr/local/share and\n"
            "/usr/share/vst3/presets/VENDOR/PLUG-IN/) and the user's (~/.vst3/presets/VENDOR/PLUG-IN/);\n"
            "--preset NAME finds each by its name.");
        addPluginOption(*presetList, options);
        presetList->footer(pluginFooter("Example:\n  tolvane preset list"));

        plot = app.add_subcommand("plot", "draw what the settings do to audio");
        plot->description(std::string("draw what the settings do to audio\n\n") + kPlotDescription);
        plot->add_option("OUT", options.output, "the picture (.png, .svg) or the numbers (.csv) to write")
            ->type_name("OUT.png|OUT.svg|OUT.csv");
        addSettingOptions(*plot, options);
        addPresetOption(*plot, options,
                        "start from a preset (a file, or a factory or user preset's name)\n"
                        "  --preset \"Space - Big Hall\"");
        plot->add_option("--level", options.level,
                         "peak level of the sweep and the impulse, -96 to 0 (default -12)\n"
                         "  --level -24")
            ->type_name("DBFS");
        addPluginOption(*plot, options);
        addQuietOption(*plot, options, "print nothing but warnings and errors");
#if defined(TOLVANE_PLOT)
        plot->footer(
            pluginFooter("Examples:\n"
                         "  tolvane plot hall.png --preset \"Space - Big Hall\"\n"
                         "  tolvane plot shelf.svg --set \"EQ On=On\" --set \"EQ Low Gain=6 dB\" --level -24"));
#endif

        demo = app.add_subcommand("demo", "render built-in material through a built-in preset");
        demo->description("render built-in material through a built-in preset\n\n"
                          "Renders eight seconds of built-in material (drums, a chord, a sweep) through a built-in\n"
                          "preset that switches several effects on, and writes OUT (default tolvane-demo.wav).");
        demo->add_option("OUT", options.output, "the file to write (default tolvane-demo.wav)")->type_name("OUT.wav");
        addPluginOption(*demo, options);
        addQuietOption(*demo, options, "print nothing but warnings and errors");
        demo->footer(pluginFooter("Example:\n  tolvane demo /tmp/demo.wav"));

        analyze = app.add_subcommand("analyze", "measure the loudness and level of audio files");
        analyze->description("measure the loudness and level of audio files\n\n"
                             "Prints for each FILE its length, sample rate and channels; its integrated loudness\n"
                             "(LUFS) and loudness range (LU) after EBU R128 / ITU-R BS.1770; its true peak (dBTP,\n"
                             "the peaks between the samples included) and sample peak (dBFS); each channel's DC\n"
                             "offset (its mean); and, for stereo, the correlation of left and right (+1 alike,\n"
                             "0 unrelated, -1 opposite). A file that cannot be read is reported; the others are\n"
                             "still measured.");
        analyze->add_option("FILES", options.files, "the audio files to measure")->required()->type_name("");
        analyze->add_flag("--json", options.json,
                          "machine-readable output\n"
                          "  tolvane analyze out.wav --json");
        analyze->footer("Examples:\n"
                        "  tolvane analyze vocal.wav vocal-fx.wav\n"
                        "  tolvane analyze processed/*.wav --json > loudness.json");

        // Last: commands take their parent's footer when they are made.
        app.footer(kMainFooter);
    }

    // "tolvane render": the command the parse reached, for messages.
    std::string commandName() const
    {
        std::string name = "tolvane";
        for (const CLI::App* command = &app;;) {
            const auto chosen = command->get_subcommands();
            if (chosen.empty())
                return name;
            command = chosen.front();
            name += " " + command->get_name();
        }
    }
};

// --- The commands -----------------------------------------------------------------------------

bool collectSettings(const Session& session, const Options& options, std::vector<ParameterSetting>& settings,
                     std::string& error)
{
    for (const auto& text : options.sets) {
        ParameterSetting setting;
        if (!session.parseSetting(text, setting, error))
            return false;
        settings.push_back(setting);
    }
    for (const auto& text : options.normalizedSets) {
        ParameterSetting setting;
        if (!session.parseNormalizedSetting(text, setting, error))
            return false;
        settings.push_back(setting);
    }
    return true;
}

// Says what the plug-in made of the settings: notes for what the renderer changed in a text,
// warnings (even when quiet) for what the plug-in did not read as typed, then each parameter
// set, as the plug-in now shows it.
void reportSettings(Session& session, const std::vector<ParameterSetting>& settings, const Options& options,
                    const char* heading)
{
    session.applyToController(settings);
    std::vector<const ParameterSetting*> last; // one per parameter, in the order first set
    for (const auto& s : settings) {
        if (!options.quiet)
            for (const auto& note : s.notes)
                std::fprintf(stderr, "tolvane: note: %s\n", note.c_str());
        for (const auto& warning : s.warnings)
            warn(warning);
        const auto same =
            std::find_if(last.begin(), last.end(), [&](const ParameterSetting* o) { return o->id == s.id; });
        if (same == last.end()) {
            last.push_back(&s);
        } else {
            warn(s.title + " is set more than once; the last ('" + s.typed + "') holds");
            *same = &s;
        }
    }
    for (const auto& warning : session.chainWarnings())
        warn(warning);
    if (options.quiet || last.empty())
        return;
    std::printf("%s\n", heading);
    for (const ParameterSetting* s : last)
        std::printf("  %s = %s\n", s->title.c_str(), session.currentText(s->id).c_str());
}

bool samePath(const std::string& a, const std::string& b)
{
    std::error_code ec;
    if (fs::exists(b, ec) && fs::equivalent(a, b, ec))
        return true;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// The plug-in opened with --preset (a file or a preset's name) and the --set settings, which
// are reported once.
bool prepareSession(Session& session, const Options& options, std::vector<ParameterSetting>& settings, int& code)
{
    std::string error;
    code = kExitFailed;
    if (!session.open(options.plugin, error) ||
        (!options.preset.empty() && !loadPresetByName(session, options.preset, error))) {
        fail(error);
        return false;
    }
    if (!collectSettings(session, options, settings, error)) {
        code = fail(error, kExitUsage);
        return false;
    }
    reportSettings(session, settings, options,
                   ("Settings, as " + session.plugin().getDescription().name + " shows them:").c_str());
    return true;
}

// A render's error names the file it is about: the input, unless it names one already.
std::string namingFile(const std::string& inPath, const std::string& outPath, const std::string& error)
{
    if (error.find(inPath) != std::string::npos || error.find(outPath) != std::string::npos ||
        error.find(resolveOutputPath(outPath)) != std::string::npos)
        return error;
    return inPath + ": " + error;
}

int commandRenderOne(const Options& options)
{
    const std::string& inPath = options.files[0];
    const std::string& outPath = options.files[1];
    if (samePath(inPath, outPath))
        return fail("OUT is the same file as IN; choose another name so the input is kept", kExitUsage);
    std::error_code folder;
    if (fs::is_directory(resolveOutputPath(outPath), folder))
        return fail(outPath + " is a folder; name the file to write (or use --output-dir " + outPath + ")", kExitUsage);
    std::error_code ec;
    if (options.noClobber && fs::exists(fs::symlink_status(outPath, ec)))
        return fail(outPath + " exists and --no-clobber keeps it; nothing was rendered");

    std::string error;
    {
        AudioReader reader;
        if (!openInput(reader, inPath, error))
            return fail(error);
    }
    Session session;
    std::vector<ParameterSetting> settings;
    int code = kExitOk;
    if (!prepareSession(session, options, settings, code))
        return code;
#if defined(TOLVANE_PLOT)
    // A picture that could not be written is refused before anything is rendered.
    if (!options.plot.empty() && !checkPicturePath(options.plot, error))
        return fail(error, kExitUsage);
#endif
    if (options.dryRun) {
        AudioReader reader;
        OutputFormat format;
        if (!reader.open(inPath, error) || !outputFormatFor(outPath, options.bits, format, error))
            return fail(error, kExitUsage);
        warnIfCutShort(inPath, reader, reader.frames(), warn);
        report(options, "Dry run: %s (%.2f s of %s at %.0f Hz) would be written to %s (%s); nothing was rendered\n",
               inPath.c_str(), static_cast<double>(reader.frames()) / reader.sampleRate(),
               reader.channels() == 1 ? "mono" : "stereo", reader.sampleRate(), outPath.c_str(),
               format.description.c_str());
        return kExitOk;
    }
    std::string summary;
    bool cutShort = false;
    code = renderFile(session, fileOptions(options), inPath, outPath, settings, !options.quiet && isatty(STDERR_FILENO),
                      summary, cutShort, error);
    if (code != kExitOk)
        return fail(namingFile(inPath, outPath, error), code);
    report(options, "%s", summary.c_str());
#if defined(TOLVANE_PLOT)
    if (!options.plot.empty()) {
        if (!plotRender(inPath, outPath, options.plot, error))
            return fail(error);
        report(options, "drew %s\n", options.plot.c_str());
    }
#endif
    return kExitOk;
}

// render IN... --output-dir DIR: every input with the same settings, each through its own
// instance of the plug-in, several at once. A failing file is reported; the others go on.
int commandRenderMany(const Options& options)
{
    const fs::path folder(options.outputDir);
    std::vector<std::pair<std::string, std::string>> jobs; // input, output
    for (const std::string& in : options.files) {
        const std::string out = (folder / fs::path(in).filename()).string();
        for (const auto& [otherIn, otherOut] : jobs)
            if (otherOut == out)
                return fail(in + " and " + otherIn + " would both be written to " + out + "; rename one", kExitUsage);
        if (samePath(in, out))
            return fail(out + " would replace its input " + in + "; choose another --output-dir", kExitUsage);
        jobs.emplace_back(in, out);
    }
    std::error_code ec;
    if (!fs::is_directory(folder, ec) && !options.dryRun && (!fs::create_directories(folder, ec) || ec))
        return fail("cannot make the output folder " + folder.string() + (ec ? ": " + ec.message() : ""));

    Session primary;
    std::vector<ParameterSetting> settings;
    int code = kExitOk;
    if (!prepareSession(primary, options, settings, code))
        return code;
    if (options.dryRun) {
        int failed = 0;
        for (const auto& [in, out] : jobs) {
            AudioReader reader;
            OutputFormat format;
            std::string error;
            if (!openInput(reader, in, error) || !outputFormatFor(out, options.bits, format, error)) {
                fail(error);
                ++failed;
                continue;
            }
            warnIfCutShort(in, reader, reader.frames(), warn);
            report(options, "Dry run: %s (%.2f s of %s at %.0f Hz) would be written to %s (%s)\n", in.c_str(),
                   static_cast<double>(reader.frames()) / reader.sampleRate(),
                   reader.channels() == 1 ? "mono" : "stereo", reader.sampleRate(), out.c_str(),
                   format.description.c_str());
        }
        report(options, "nothing was rendered\n");
        return failed ? kExitFailed : kExitOk;
    }

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min<size_t>(jobs.size(), options.jobs > 0 ? options.jobs : cores);
    std::mutex lifecycle; // instances are made, given their preset and released one at a time
    std::mutex output;
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    std::atomic<int> shortInputs{0}; // rendered, from inputs cut short of what their headers say
    std::atomic<int> interrupted{0};
    const auto start = std::chrono::steady_clock::now();
    const auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < jobs.size() && !interrupted.load();) {
            const auto& [in, out] = jobs[k];
            std::string error, summary;
            int status = kExitFailed;
            auto session = std::make_unique<Session>();
            {
                std::lock_guard<std::mutex> lock(lifecycle);
                const bool ready = session->openSibling(primary, error) &&
                                   (options.preset.empty() || loadPresetByName(*session, options.preset, error));
                status = ready ? kExitOk : kExitFailed;
            }
            std::error_code exists;
            if (status == kExitOk && options.noClobber && fs::exists(fs::symlink_status(out, exists))) {
                error = out + " exists and --no-clobber keeps it";
                status = kExitFailed;
            }
            bool cutShort = false;
            if (status == kExitOk)
                status = renderFile(*session, fileOptions(options), in, out, settings, false, summary, cutShort, error);
            if (cutShort)
                ++shortInputs;
            {
                std::lock_guard<std::mutex> lock(lifecycle);
                session.reset();
            }
            std::lock_guard<std::mutex> lock(output);
            if (status == kExitOk) {
                report(options, "%s", summary.c_str());
                std::fflush(stdout);
            } else {
                ++failures;
                if (status >= 128)
                    interrupted.store(status);
                fail(namingFile(in, out, error));
            }
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < workers; ++t)
        threads.emplace_back(work);
    work();
    for (auto& thread : threads)
        thread.join();
    if (interrupted.load())
        return interrupted.load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int failed = failures.load();
    const int cutShort = shortInputs.load();
    std::string shortText;
    if (cutShort == 1)
        shortText = "; 1 input was cut short of what its header says (see the warning)";
    else if (cutShort > 1)
        shortText =
            "; " + std::to_string(cutShort) + " inputs were cut short of what their headers say (see the warnings)";
    report(options, "%zu of %zu files rendered to %s in %.2f s (%zu at once)%s\n", jobs.size() - failed, jobs.size(),
           folder.string().c_str(), seconds, workers, shortText.c_str());
    std::fflush(stdout);
    if (failed)
        return fail(std::to_string(failed) + " of " + std::to_string(jobs.size()) + " files failed");
    return kExitOk;
}

int commandRender(const Options& options)
{
#if !defined(TOLVANE_PLOT)
    if (!options.plot.empty())
        return fail(kNoPlot, kExitUsage);
#endif
#if !defined(TOLVANE_LOUDNESS)
    if (options.matchLoudness)
        return fail(std::string("--match-loudness: ") + kNoLoudness, kExitUsage);
#endif
    if (!options.outputDir.empty() && !options.plot.empty())
        return fail("--plot draws one render; it does not take --output-dir", kExitUsage);
    if (!options.outputDir.empty())
        return commandRenderMany(options);
    if (options.files.size() != 2)
        return fail("render needs IN and OUT, or IN... with --output-dir DIR (see tolvane render --help)", kExitUsage);
    return commandRenderOne(options);
}

// Columns on the screen a UTF-8 text takes (one a code point).
size_t displayWidth(const std::string& text)
{
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Rows in aligned columns, two spaces apart, the first row the header; a column marked in
// `right` is aligned to the right (numbers). The last column is not padded.
void printTable(const std::vector<std::vector<std::string>>& rows, std::vector<bool> right)
{
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            widths.resize(std::max(widths.size(), row.size()), 0);
            widths[c] = std::max(widths[c], displayWidth(row[c]));
        }
    right.resize(widths.size(), false);
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            const std::string padding(widths[c] - displayWidth(row[c]), ' ');
            const bool last = c + 1 == row.size();
            line += (c ? "  " : "") + (right[c] ? padding + row[c] : row[c] + (last ? "" : padding));
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

int commandParams(const Options& options)
{
    std::string error;
    Session session;
    if (!session.open(options.plugin, error))
        return fail(error);
    if (!session.plugin().getController())
        return fail("the plug-in has no edit controller, so it publishes no parameters");
    const bool withValues = !options.preset.empty();
    if (withValues && !loadPresetByName(session, options.preset, error))
        return fail(error);
    Json list = Json::array();
    std::vector<std::vector<std::string>> table = {{"#", "Id", "Title", "Short", "Unit", "Default"}};
    if (withValues)
        table[0].push_back("Value");
    for (const char* heading : {"Range", "Steps", "Values"})
        table[0].push_back(heading);
    for (const auto& p : session.parameters()) {
        std::vector<std::string> names;
        if (p.info.flags & Steinberg::Vst::ParameterInfo::kIsList)
            for (int32_t s = 0; s <= p.info.stepCount; ++s)
                names.push_back(session.valueText(p.info.id, p.info.stepCount ? double(s) / p.info.stepCount : 0.0));
        const std::string defaultText = session.valueText(p.info.id, p.info.defaultNormalizedValue);
        const std::string units = session.shownUnits(p);
        const std::string minText = session.valueText(p.info.id, 0.0);
        const std::string maxText = session.valueText(p.info.id, 1.0);
        if (options.json) {
            list.push_back({{"index", p.index},
                            {"id", p.info.id},
                            {"title", p.title},
                            {"shortTitle", p.shortTitle},
                            {"units", units},
                            {"declaredUnits", p.units},
                            {"default", defaultText},
                            {"defaultNormalized", p.info.defaultNormalizedValue},
                            {"min", minText},
                            {"max", maxText},
                            {"stepCount", p.info.stepCount},
                            {"valueNames", names}});
            if (withValues) {
                list.back()["value"] = session.currentText(p.info.id);
                list.back()["valueNormalized"] = session.plugin().getController()->getParamNormalized(p.info.id);
            }
            continue;
        }
        std::vector<std::string> row = {
            std::to_string(p.index), std::to_string(p.info.id), p.title, p.shortTitle, units, defaultText};
        if (withValues)
            row.push_back(session.currentText(p.info.id));
        row.push_back(minText + " .. " + maxText);
        row.push_back(p.info.stepCount > 0 ? std::to_string(p.info.stepCount) : "");
        std::string values;
        for (size_t n = 0; n < names.size(); ++n)
            values += (n ? " | " : "") + names[n];
        row.push_back(values);
        table.push_back(row);
    }
    if (!options.json)
        printTable(table, withValues ? std::vector<bool>{true, true, false, false, false, false, false, false, true}
                                     : std::vector<bool>{true, true, false, false, false, false, false, true});
    if (options.json)
        std::printf("%s\n", list.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    return kExitOk;
}

int commandPresetSave(const Options& options)
{
    const std::string& path = options.output;
    std::string error;
    Session session;
    if (!session.open(options.plugin, error))
        return fail(error);
    if (!options.preset.empty() && !loadPresetByName(session, options.preset, error))
        return fail(error);
    // The file's meta-information names the preset after the file; a preset of a table also
    // gives its settings (before any --set) and its category.
    const auto& description = session.plugin().getDescription();
    const std::string name = fs::path(path).stem().string();
    std::string metaInfo = presetMetaInfo(name, "", description.name, description.subCategories);
    std::vector<ParameterSetting> settings;
    if (!options.table.empty() && !factoryPresetSettings(session, options.table, name, settings, metaInfo, error))
        return fail(error);
    if (!collectSettings(session, options, settings, error))
        return fail(error, kExitUsage);
    reportSettings(session, settings, options, ("Settings, as " + description.name + " shows them:").c_str());
    if (!session.savePreset(path, settings, error, metaInfo))
        return fail(error);
    report(options, "wrote %s (%zu settings on %s of %s)\n", path.c_str(), settings.size(),
           options.preset.empty() ? "the defaults" : options.preset.c_str(),
           session.plugin().getDescription().name.c_str());
    return kExitOk;
}

int commandPresetShow(const Options& options)
{
    const std::string& path = options.output;
    std::string error;
    Session session;
    if (!session.open(options.plugin, error))
        return fail(error);
    if (!session.plugin().getController())
        return fail("the plug-in has no edit controller, so its settings cannot be shown");
    if (!loadPresetByName(session, path, error))
        return fail(error);
    const auto parameters = session.parameters();
    Steinberg::Vst::IEditController& controller = *session.plugin().getController();
    Json list = Json::array();
    size_t titleWidth = 0, changed = 0;
    for (const auto& p : parameters)
        titleWidth = std::max(titleWidth, p.title.size());
    std::string lines;
    for (const auto& p : parameters) {
        const double value = controller.getParamNormalized(p.info.id);
        const std::string text = session.valueText(p.info.id, value);
        const std::string defaultText = session.valueText(p.info.id, p.info.defaultNormalizedValue);
        const std::string units = session.shownUnits(p);
        const bool differs = text != defaultText;
        changed += differs ? 1 : 0;
        list.push_back({{"index", p.index},
                        {"id", p.info.id},
                        {"title", p.title},
                        {"value", text},
                        {"valueNormalized", value},
                        {"default", defaultText},
                        {"defaultNormalized", p.info.defaultNormalizedValue}});
        std::string line = "  " + p.title + std::string(titleWidth - p.title.size(), ' ') + " = " + text;
        if (differs)
            line += std::string(line.size() < titleWidth + 16 ? titleWidth + 16 - line.size() : 1, ' ') + "(default " +
                    defaultText + ")";
        lines += line + "\n";
    }
    if (options.json) {
        const Json document = {
            {"file", path}, {"plugin", session.plugin().getDescription().name}, {"parameters", list}};
        std::printf("%s\n", document.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
        return kExitOk;
    }
    std::printf("%s for %s: %zu of %zu parameters differ from the defaults\n%s", path.c_str(),
                session.plugin().getDescription().name.c_str(), changed, parameters.size(), lines.c_str());
    for (const auto& warning : session.chainWarnings())
        warn(warning);
    return kExitOk;
}

int commandPresetList(const Options& options)
{
    std::string error;
    Session session;
    if (!session.open(options.plugin, error))
        return fail(error);
    printPresetList(session);
    return kExitOk;
}

int commandPlot(const Options& options)
{
#if defined(TOLVANE_PLOT)
    if (options.output.empty())
        return fail("plot needs OUT.png, OUT.svg or OUT.csv (see tolvane plot --help)", kExitUsage);
    PlotOptions plotOptions;
    std::string error;
    if (!options.level.empty() && !parseLevel(options.level, plotOptions.levelDb, error))
        return fail(error, kExitUsage);
    Session session;
    std::vector<ParameterSetting> settings;
    int code = kExitOk;
    if (!prepareSession(session, options, settings, code))
        return code;
    plotOptions.title = options.preset.empty() ? "" : fs::path(options.preset).stem().string();
    for (const std::string& set : options.sets)
        plotOptions.title += (plotOptions.title.empty() ? "" : ", ") + set;
    if (!plotSettings(session, settings, plotOptions, options.output, error))
        return fail(error);
    report(options, "drew %s\n", options.output.c_str());
    return kExitOk;
#else
    (void)options;
    return fail(kNoPlot, kExitUsage);
#endif
}

int commandDemo(Options options)
{
    const std::string outPath = options.output.empty() ? "tolvane-demo.wav" : options.output;
    std::string error;
    Session session;
    if (!session.open(options.plugin, error))
        return fail(error);
    options.sets = demoSettings();
    std::vector<ParameterSetting> settings;
    if (!collectSettings(session, options, settings, error))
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
    RenderResult result;
    const int code =
        renderToFile(session, fileOptions(options), 2, kDemoSampleRate, static_cast<int64_t>(material.size() / 2),
                     source, outPath, settings, !options.quiet && isatty(STDERR_FILENO), result, error);
    if (code != kExitOk)
        return fail(error, code);
    report(options, "Rendered %.0f s of built-in drums, chord and sweep (48 kHz stereo) through %s\nfrom %s\n",
           kDemoSeconds, session.plugin().getDescription().name.c_str(), session.modulePath().c_str());
    reportSettings(session, settings, options, "with the demo preset:");
    report(options, "Wrote %s (%s, %.2f s with the tail).\n", outPath.c_str(), result.format.description.c_str(),
           static_cast<double>(result.stats.inputFrames + result.stats.tailFrames) / kDemoSampleRate);
    report(options, "%s%s", loudnessLine(result).c_str(), levelAndSpeed(result).c_str());
    return kExitOk;
}

int commandAnalyze(const Options& options)
{
#if defined(TOLVANE_LOUDNESS)
    std::vector<std::vector<std::string>> table = {{"File", "Length", "Rate", "Ch", "Integrated", "Range", "True peak",
                                                    "Sample peak", "DC per channel", "L/R correlation"}};
    Json list = Json::array();
    int failed = 0;
    // JSON has no infinity: silence (-inf) is null.
    const auto number = [](double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); };
    for (const std::string& path : options.files) {
        FileAnalysis a;
        std::string error;
        if (!analyzeFile(path, a, error)) {
            fail(error);
            ++failed;
            if (options.json)
                list.push_back({{"file", path}, {"error", error}});
            continue;
        }
        if (a.nonFiniteSamples > 0)
            warn(path + ": " + std::to_string(a.nonFiniteSamples) +
                 " samples are not numbers (NaN or infinite); they are measured as 0");
        const double seconds = static_cast<double>(a.frames) / a.sampleRate;
        if (options.json) {
            Json dc = Json::array();
            for (double mean : a.dc)
                dc.push_back(mean);
            list.push_back({{"file", path},
                            {"seconds", seconds},
                            {"frames", a.frames},
                            {"sampleRate", a.sampleRate},
                            {"channels", a.channels},
                            {"integratedLufs", number(a.loudness.integratedLufs)},
                            {"loudnessRangeLu", number(a.loudness.rangeLu)},
                            {"truePeakDbtp", number(a.loudness.truePeakDbtp)},
                            {"samplePeakDbfs", number(a.loudness.samplePeakDbfs)},
                            {"dc", dc},
                            {"correlation", a.correlation ? Json(*a.correlation) : Json(nullptr)},
                            {"nonFiniteSamples", a.nonFiniteSamples}});
            continue;
        }
        char text[64];
        std::snprintf(text, sizeof(text), "%.2f s", seconds);
        std::string length = text;
        std::snprintf(text, sizeof(text), "%.0f Hz", a.sampleRate);
        std::string rate = text;
        std::string dc;
        for (double mean : a.dc) {
            std::snprintf(text, sizeof(text), "%s%+.5f", dc.empty() ? "" : " ", mean);
            dc += text;
        }
        std::string correlation = "n/a";
        if (a.correlation) {
            std::snprintf(text, sizeof(text), "%+.2f", *a.correlation);
            correlation = text;
        }
        table.push_back({path, length, rate, std::to_string(a.channels), levelText(a.loudness.integratedLufs, "LUFS"),
                         levelText(a.loudness.rangeLu, "LU"), levelText(a.loudness.truePeakDbtp, "dBTP"),
                         levelText(a.loudness.samplePeakDbfs, "dBFS"), dc, correlation});
    }
    if (options.json)
        std::printf("%s\n", list.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    else if (table.size() > 1)
        printTable(table, {false, true, true, true, true, true, true, true, false, true});
    std::fflush(stdout);
    if (failed)
        return fail(std::to_string(failed) + " of " + std::to_string(options.files.size()) +
                    " files could not be measured");
    return kExitOk;
#else
    (void)options;
    return fail(std::string("analyze: ") + kNoLoudness, kExitUsage);
#endif
}

// A refused command line: CLI11's reason, with the command whose help lists what it takes.
int usageError(const CommandLine& commandLine, const CLI::ParseError& error, int argc, char** argv)
{
    const std::string command = commandLine.commandName();
    if (command == "tolvane") {
        if (argc < 2) {
            std::fputs(commandLine.app.help().c_str(), stderr);
            return kExitUsage;
        }
        const std::string first = argv[1];
        return fail((first[0] == '-' ? "unknown option '" : "unknown command '") + first + "' (see tolvane --help)",
                    kExitUsage);
    }
    // The words CLI11 could not place: an option this command does not take, a file name too
    // many, or a command that does not exist.
    std::vector<std::string> extras;
    const CLI::App* deepest = &commandLine.app;
    for (const CLI::App* c = &commandLine.app; c;) {
        for (const auto& word : c->remaining())
            extras.push_back(word);
        deepest = c;
        const auto chosen = c->get_subcommands();
        c = chosen.empty() ? nullptr : chosen.front();
    }
    std::string message = error.what();
    if (message == "A subcommand is required") {
        // "save, show or list"
        const auto subcommands = deepest->get_subcommands({});
        std::string names;
        for (size_t i = 0; i < subcommands.size(); ++i)
            names += (i == 0 ? "" : i + 1 == subcommands.size() ? " or " : ", ") + subcommands[i]->get_name();
        message = extras.empty() || extras.front()[0] == '-'
                      ? command.substr(8) + " needs a command: " + names
                      : "unknown command '" + command.substr(8) + " " + extras.front() + "' (" + command.substr(8) +
                            " takes " + names + ")";
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        const auto option = std::find_if(extras.begin(), extras.end(),
                                         [](const std::string& word) { return word.size() > 1 && word[0] == '-'; });
        if (option != extras.end())
            message = command.substr(8) + " does not take " + option->substr(0, option->find('='));
        else if (!extras.empty())
            message = command.substr(8) + " takes no more file names ('" + extras.front() + "' is one too many)";
    }
    return fail(message + " (see " + command + " --help)", kExitUsage);
}

} // namespace

int main(int argc, char** argv)
{
    installInterruptHandlers();
    Options options;
    CommandLine commandLine(options);
    try {
        commandLine.app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) // --help
            return commandLine.app.exit(error);
        return usageError(commandLine, error, argc, argv);
    }

    try {
        if (commandLine.render->parsed())
            return commandRender(options);
        if (commandLine.params->parsed())
            return commandParams(options);
        if (commandLine.presetSave->parsed())
            return commandPresetSave(options);
        if (commandLine.presetShow->parsed())
            return commandPresetShow(options);
        if (commandLine.presetList->parsed())
            return commandPresetList(options);
        if (commandLine.plot->parsed())
            return commandPlot(options);
        if (commandLine.demo->parsed())
            return commandDemo(options);
        if (commandLine.analyze->parsed())
            return commandAnalyze(options);
    } catch (const std::exception& e) {
        return fail(std::string("unexpected error: ") + e.what());
    }
    return fail("no command (see tolvane --help)", kExitUsage);
}
