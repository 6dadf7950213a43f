// What the commands of tolvane share: the options they fill in, messages, the options several
// of them take, the help's layout, and the plug-in opened with the settings given.

#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "render_file.h"
#include "session.h"

namespace Tolvane::Cli {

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
    double maxTail = 60.0; // render --max-tail: the auto tail's limit, seconds
    bool noMeter = false;  // render --no-meter: no loudness figures
    bool json = false;
    bool quiet = false;
    bool dryRun = false;
    bool noDither = false;
    bool noClobber = false;
    bool skipExisting = false; // render -o: outputs already there are skipped
    bool matchLoudness = false;
    std::string outputDir;
    unsigned jobs = 0;    // 0: one per core
    int32_t channels = 0; // 0: as the input
};

// A command as main dispatches it: its place on the command line and what runs when it is chosen.
struct Command {
    CLI::App* app = nullptr;
    int (*run)(const Options& options) = nullptr;
};


#if !defined(TOLVANE_PLOT)
inline constexpr const char* kNoPlot = "plot is not part of this build of tolvane: it draws with Cairo and measures "
                                       "with FFTW, which the Windows build leaves out";
#endif

// --- Messages ---------------------------------------------------------------------------------

// "tolvane: MESSAGE" on stderr; returns `code`.
int fail(const std::string& message, int code = kExitFailed);

// "tolvane: warning: MESSAGE" on stderr, quiet or not.
void warn(const std::string& message);

// printf to stdout, unless --quiet.
void report(const Options& options, const char* format, auto... values)
{
    if (options.quiet)
        return;
    if constexpr (sizeof...(values) == 0)
        std::fputs(format, stdout);
    else
        std::printf(format, values...);
}

// Whether a render shows its progress: not when quiet, and only on a terminal.
bool showProgress(const Options& options);

// Rows in aligned columns, two spaces apart, the first row the header; a column marked in
// `right` is aligned to the right (numbers). The last column is not padded.
void printTable(const std::vector<std::vector<std::string>>& rows, std::vector<bool> right);

// --- Options several commands take ------------------------------------------------------------

// A number in the classic form ("2.5"), whatever the locale.
bool parseSeconds(const std::string& text, double& seconds);

// What render takes of the options for the file it writes.
FileRenderOptions fileOptions(const Options& options);

// Adds the command `name` to `parent`: the help lists it by `summary`, and its own help shows
// the summary, a blank line and `details`.
CLI::App* addCommand(CLI::App& parent, const char* name, const char* summary, const std::string& details);

void addPluginOption(CLI::App& command, Options& options);
void addQuietOption(CLI::App& command, Options& options, const char* help);
void addSettingOptions(CLI::App& command, Options& options);
void addPresetOption(CLI::App& command, Options& options, const char* help);

// The end of the help of a command that takes --plugin: its examples, then the places the
// plug-in is looked for without it.
std::string pluginFooter(const std::string& examples);

// Lists each command by the first line of its description; its own help shows all of it.
class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_usage(const CLI::App* command, std::string name) const override;
    std::string make_subcommand(const CLI::App* command) const override;
};

// --- Settings ---------------------------------------------------------------------------------

// The --set and --set-normalized settings, read by the plug-in's own texts.
bool collectSettings(const Session& session, const Options& options, std::vector<ParameterSetting>& settings,
                     std::string& error);

// Says what the plug-in made of the settings: notes for what the renderer changed in a text,
// warnings (even when quiet) for what the plug-in did not read as typed, then each parameter
// set, as the plug-in now shows it.
void reportSettings(Session& session, const std::vector<ParameterSetting>& settings, const Options& options,
                    const char* heading);

// The plug-in opened with --preset (a file or a preset's name) and the --set settings, which
// are reported once. On failure, the message is printed and `code` holds the exit status.
bool prepareSession(Session& session, const Options& options, std::vector<ParameterSetting>& settings, int& code);

} // namespace Tolvane::Cli
