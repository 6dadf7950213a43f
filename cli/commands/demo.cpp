// tolvane demo: built-in material through a built-in preset.

#include <algorithm>

#include "commands.h"
#include "demo.h"
#include "render.h"

namespace Tolvane::Cli {

namespace {

// Feeds stereo material held in memory through the plug-in with the built-in settings, and writes
// the result to one file. The run opens a session, lets the plug-in read the settings, and passes
// renderToFile a callback that hands out the samples piece by piece. The figures it reports come
// from the result that call fills in, so they are printed only after it has succeeded.
int run(const Options& given)
{
    // The options arrive const, and `sets` is replaced below so that collectSettings reads the
    // demo's settings as if they had been typed with --set.
    Options options = given;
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
    // Counts are in frames of two interleaved samples: with 10 samples left and n = 512, `left` is
    // 5, ten floats are copied and 5 is returned. Once the material is used up it returns 0.
    // `material` and `position` are captured by reference, so they must outlive the render.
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
                     source, outPath, settings, showProgress(options), result, error);
    if (code != kExitOk)
        return fail(error, code);
    report(options, "Rendered %.0f s of built-in drums, chord and sweep (48 kHz stereo) through %s\nfrom %s\n",
           kDemoSeconds, session.plugin().getDescription().name.c_str(), session.modulePath().c_str());
    reportSettings(session, settings, options, "with the demo preset:");
    // The length covers input and tail: 384000 and 96000 frames at 48 kHz print as 10.00 s.
    report(options, "Wrote %s (%s, %.2f s with the tail).\n", outPath.c_str(), result.format.description.c_str(),
           static_cast<double>(result.stats.inputFrames + result.stats.tailFrames) / kDemoSampleRate);
    report(options, "%s%s", loudnessLine(result).c_str(), levelAndSpeed(result).c_str());
    return kExitOk;
}

} // namespace

Command addDemoCommand(CLI::App& app, Options& options)
{
    CLI::App* demo =
        addCommand(app, "demo", "render built-in material through a built-in preset",
                   "Renders eight seconds of built-in material (drums, a chord, a sweep) through a built-in\n"
                   "preset that switches several effects on, and writes OUT (default tolvane-demo.wav).");
    demo->add_option("OUT", options.output, "the file to write (default tolvane-demo.wav)")->type_name("OUT.wav");
    addPluginOption(*demo, options);
    addQuietOption(*demo, options, "print nothing but warnings and errors");
    demo->footer(pluginFooter("Example:\n  tolvane demo /tmp/demo.wav"));
    return {demo, run};
}

} // namespace Tolvane::Cli
