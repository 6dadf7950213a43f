// tolvane plot: what the settings do to audio, drawn. Builds without Cairo and FFTW keep the
// command and its help, and answer it with a message.

#include <filesystem>

#include "commands.h"
#if defined(TOLVANE_PLOT)
#include "measure.h"
#include "plot.h"
#endif

namespace fs = std::filesystem;

namespace Tolvane::Cli {

namespace {

#if defined(TOLVANE_PLOT)
// Measures and draws the effect of the chosen settings when TOLVANE_PLOT is defined; otherwise the
// same command only prints why it cannot. The macro selects this description, the body of `run`
// and the examples in the help, so the three have to stay in step. When drawing, `run` checks the
// output name and the level, lets prepareSession open the plug-in with its preset and settings,
// and passes the session to plotSettings, which writes the file.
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

int run(const Options& options)
{
#if defined(TOLVANE_PLOT)
    // OUT is not marked as required on the command line, so a missing one is caught here and ends
    // with the usage status.
    if (options.output.empty())
        return fail("plot needs OUT.png, OUT.svg or OUT.csv (see tolvane plot --help)", kExitUsage);
    PlotOptions plotOptions;
    std::string error;
    // An empty level leaves the default in `plotOptions`. Parsing comes before the session is
    // opened, so a mistyped level is reported without loading the plug-in.
    if (!options.level.empty() && !parseLevel(options.level, plotOptions.levelDb, error))
        return fail(error, kExitUsage);
    Session session;
    std::vector<ParameterSetting> settings;
    int code = kExitOk;
    // prepareSession has already printed its message, so only the status is passed on.
    if (!prepareSession(session, options, settings, code))
        return code;
    // The title is the preset's name without folder or extension, followed by the settings as
    // typed: warm.vstpreset with --set "EQ On=On" gives "warm, EQ On=On". The comma is left out
    // while the title is still empty.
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

} // namespace

// The options are declared in either build, so a command line meant for a build that can draw
// still parses and reaches the message in `run`.
Command addPlotCommand(CLI::App& app, Options& options)
{
    CLI::App* plot = addCommand(app, "plot", "draw what the settings do to audio", kPlotDescription);
    plot->add_option("OUT", options.output, "the picture (.png, .svg) or the numbers (.csv) to write")
        ->type_name("OUT.png|OUT.svg|OUT.csv");
    addSettingOptions(*plot, options);
    addPresetOption(*plot, options,
                    "start from a preset (a file, or a factory or user preset's name)\n"
                    "  --preset \"Space - Big Hall\"");
    // The level is kept as text with no check here; `run` parses it, and empty means it was not
    // given.
    plot->add_option("--level", options.level,
                     "peak level of the sweep and the impulse, -96 to 0 (default -12)\n"
                     "  --level -24")
        ->type_name("DBFS");
    addPluginOption(*plot, options);
    addQuietOption(*plot, options, "print nothing but warnings and errors");
#if defined(TOLVANE_PLOT)
    plot->footer(pluginFooter("Examples:\n"
                              "  tolvane plot hall.png --preset \"Space - Big Hall\"\n"
                              "  tolvane plot shelf.svg --set \"EQ On=On\" --set \"EQ Low Gain=6 dB\" --level -24"));
#endif
    return {plot, run};
}

} // namespace Tolvane::Cli
