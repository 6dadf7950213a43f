// tolvane analyze: the loudness and level of audio files.

#include <cmath>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "analyze.h"
#include "loudness_meter.h"

namespace Tolvane::Cli {

namespace {

using Json = nlohmann::ordered_json;

// A file's measurements as --json gives them.
Json analysisJson(const std::string& path, const FileAnalysis& a)
{
    // JSON has no infinity: silence (-inf) is null.
    const auto number = [](double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); };
    // Starting from an explicit array makes a file without channel means give [] and not null.
    Json dc = Json::array();
    for (double mean : a.dc)
        dc.push_back(mean);
    // ordered_json keeps the keys in the order they are listed here, so that is the order in the
    // output.
    return {{"file", path},
            {"seconds", static_cast<double>(a.frames) / a.sampleRate},
            {"frames", a.frames},
            {"sampleRate", a.sampleRate},
            {"channels", a.channels},
            {"integratedLufs", number(a.loudness.integratedLufs)},
            {"loudnessRangeLu", number(a.loudness.rangeLu)},
            {"truePeakDbtp", number(a.loudness.truePeakDbtp)},
            {"samplePeakDbfs", number(a.loudness.samplePeakDbfs)},
            {"dc", dc},
            {"correlation", a.correlation ? Json(*a.correlation) : Json(nullptr)},
            {"nonFiniteSamples", a.nonFiniteSamples},
            {"truncated", a.truncated()}};
}

// A file's measurements as a row of the table.
std::vector<std::string> analysisRow(const std::string& path, const FileAnalysis& a)
{
    // One buffer serves all the texts, so each has to be copied into a string before the next
    // snprintf overwrites it.
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f s", static_cast<double>(a.frames) / a.sampleRate);
    std::string length = text;
    std::snprintf(text, sizeof(text), "%.0f Hz", a.sampleRate);
    std::string rate = text;
    std::string dc;
    // The separator depends on `dc` still being empty, so the first mean gets none: a stereo file
    // reads like "+0.00012 -0.00003".
    for (double mean : a.dc) {
        std::snprintf(text, sizeof(text), "%s%+.5f", dc.empty() ? "" : " ", mean);
        dc += text;
    }
    std::string correlation = "n/a";
    if (a.correlation) {
        std::snprintf(text, sizeof(text), "%+.2f", *a.correlation);
        correlation = text;
    }
    // The ten cells must stay in step with the heading row and the alignment flags in `run`.
    return {path,
            length,
            rate,
            std::to_string(a.channels),
            levelText(a.loudness.integratedLufs, "LUFS"),
            levelText(a.loudness.rangeLu, "LU"),
            levelText(a.loudness.truePeakDbtp, "dBTP"),
            levelText(a.loudness.samplePeakDbfs, "dBFS"),
            dc,
            correlation};
}

// Measures the files in the order given. One that cannot be read does not stop the others, but it
// does make the whole command end as failed.
int run(const Options& options)
{
    std::vector<std::vector<std::string>> table = {{"File", "Length", "Rate", "Ch", "Integrated", "Range", "True peak",
                                                    "Sample peak", "DC per channel", "L/R correlation"}};
    // The table and the list both exist from the start, but just one is filled, depending on
    // `options.json`.
    Json list = Json::array();
    int failed = 0;
    for (const std::string& path : options.files) {
        // Made anew for each file, so no figure carries over from the one before.
        FileAnalysis a;
        std::string error;
        if (!analyzeFile(path, a, error)) {
            fail(error);
            ++failed;
            // A failed file keeps its place in the list with an "error" key, so a script finds one
            // entry per file given.
            if (options.json)
                list.push_back({{"file", path}, {"error", error}});
            continue;
        }
        // Warnings go to stderr, which leaves the JSON on stdout fit to be piped into a parser.
        if (a.truncated())
            warn(truncationText(path, a.promisedFrames, a.frames, a.sampleRate));
        if (a.nonFiniteSamples > 0)
            warn(path + ": " + std::to_string(a.nonFiniteSamples) +
                 " samples are not numbers (NaN or infinite); they are measured as 0");
        if (options.json)
            list.push_back(analysisJson(path, a));
        else
            table.push_back(analysisRow(path, a));
    }
    // The JSON list is printed even when every file failed, while a table with nothing but its
    // headings is left out. The replace handler swaps invalid UTF-8, which a path may contain, for
    // a substitute character; by default dump would throw.
    if (options.json)
        std::printf("%s\n", list.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    else if (table.size() > 1)
        printTable(table, {false, true, true, true, true, true, true, true, false, true});
    // Flushed so that the results come out before the closing message, which goes to stderr.
    std::fflush(stdout);
    if (failed)
        return fail(std::to_string(failed) + " of " + std::to_string(options.files.size()) +
                    " files could not be measured");
    return kExitOk;
}

} // namespace

// CLI11 keeps references to the bound fields, so `options` must outlive the parsing. The returned
// pair ties the subcommand to the function that carries it out.
Command addAnalyzeCommand(CLI::App& app, Options& options)
{
    CLI::App* analyze =
        addCommand(app, "analyze", "measure the loudness and level of audio files",
                   "Prints for each FILE its length, sample rate and channels; its integrated loudness\n"
                   "(LUFS) and loudness range (LU) after EBU R128 / ITU-R BS.1770; its true peak (dBTP,\n"
                   "the peaks between the samples included) and sample peak (dBFS); each channel's DC\n"
                   "offset (its mean); and, for stereo, the correlation of left and right (+1 alike,\n"
                   "0 unrelated, -1 opposite). A file that cannot be read is reported; the others are\n"
                   "still measured.");
    // At least one file is required. The empty type name keeps a type label out of the help text.
    analyze->add_option("FILES", options.files, "the audio files to measure")->required()->type_name("");
    analyze->add_flag("--json", options.json,
                      "machine-readable output\n"
                      "  tolvane analyze out.wav --json");
    analyze->footer("Examples:\n"
                    "  tolvane analyze vocal.wav vocal-fx.wav\n"
                    "  tolvane analyze processed/*.wav --json > loudness.json");
    return {analyze, run};
}

} // namespace Tolvane::Cli
