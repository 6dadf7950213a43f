/*
 * Holds what the commands share: messages and tables, the registration of common options, the help
 * layout, and getting a plug-in session ready with the user's settings. Results and tables go to
 * stdout, while errors, warnings and notes go to stderr. For a session, prepareSession opens the
 * plug-in, loads the preset, parses the settings and then applies and reports them, in that order.
 * If a step before the report fails, it prints the error and hands back an exit code.
 */
#include "command_support.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "factory_presets.h"
#include "idle_settings.h"

#if defined(_WIN32)
#include <io.h>
// Windows has this test under an underscored name and defines no STDERR_FILENO; 2 is the
// descriptor of stderr.
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

namespace Tolvane::Cli {

namespace {

const char* const kPluginHelp = "the VST 3 bundle (default: TolvaneFX.vst3, looked for in the\n"
                                "places listed below)\n"
                                "  --plugin /usr/lib/vst3/ZamCompX2.vst3";

// Columns on the screen a UTF-8 text takes (one a code point).
size_t displayWidth(const std::string& text)
{
    // Bytes after the first of a UTF-8 sequence have the form 10xxxxxx, which the mask reduces to
    // 0x80. Leaving them out counts "é" (C3 A9) as one column.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

// --- Messages ---------------------------------------------------------------------------------

int fail(const std::string& message, int code)
{
    // Hands `code` back so that a command can report and end with a single `return fail(...)`.
    std::fprintf(stderr, "tolvane: %s\n", message.c_str());
    return code;
}

void warn(const std::string& message)
{
    std::fprintf(stderr, "tolvane: warning: %s\n", message.c_str());
}

bool showProgress(const Options& options)
{
    // Progress is meant for a terminal; with stderr sent to a file or a pipe it stays off even
    // without --quiet.
    return !options.quiet && isatty(STDERR_FILENO);
}

void printTable(const std::vector<std::vector<std::string>>& rows, std::vector<bool> right)
{
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            // Rows may differ in length, so the list of widths grows to the longest row seen, with
            // new columns starting at 0.
            widths.resize(std::max(widths.size(), row.size()), 0);
            widths[c] = std::max(widths[c], displayWidth(row[c]));
        }
    // Columns without an alignment flag are aligned left.
    right.resize(widths.size(), false);
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            // Padded by hand because printf's field width counts bytes, not code points. The
            // subtraction cannot go below zero, as the first pass made each width at least that of
            // its widest cell.
            const std::string padding(widths[c] - displayWidth(row[c]), ' ');
            const bool last = c + 1 == row.size();
            line += (c ? "  " : "") + (right[c] ? padding + row[c] : row[c] + (last ? "" : padding));
        }
        // A left-aligned last cell gets no padding, but an empty one still leaves the column gap
        // behind it, which is cut here.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

// --- Options several commands take ------------------------------------------------------------

bool parseSeconds(const std::string& text, double& seconds)
{
    // from_chars ignores the locale, so the decimal point is always a dot. Comparing `end` rejects
    // trailing text: "1.5s" stops at the s and gives false, although `seconds` is already 1.5.
    // "inf" and "nan" do parse, which is why isfinite is needed.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(seconds);
}

FileRenderOptions fileOptions(const Options& options)
{
    FileRenderOptions file;
    file.bits = options.bits;
    file.block = options.block;
    // For "auto", tailSeconds keeps the value that FileRenderOptions starts with.
    if (options.tail != "auto")
        parseSeconds(options.tail, file.tailSeconds);
    file.maxTailSeconds = options.maxTail;
    file.meter = !options.noMeter;
    file.noDither = options.noDither;
    file.noClobber = options.noClobber;
    file.matchLoudness = options.matchLoudness;
    file.channels = options.channels;
    file.warn = warn;
    return file;
}

void addPluginOption(CLI::App& command, Options& options)
{
    command.add_option("--plugin", options.plugin, kPluginHelp)->type_name("PATH");
}

std::string pluginFooter(const std::string& examples)
{
    std::string text = examples + "\n\nWithout --plugin, TolvaneFX.vst3 is looked for in:\n" + pluginSearchText();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

CLI::App* addCommand(CLI::App& parent, const char* name, const char* summary, const std::string& details)
{
    CLI::App* command = parent.add_subcommand(name, summary);
    command->description(std::string(summary) + "\n\n" + details);
    return command;
}

void addQuietOption(CLI::App& command, Options& options, const char* help)
{
    command.add_flag("-q,--quiet", options.quiet, help);
}

void addSettingOptions(CLI::App& command, Options& options)
{
    // An option bound to a vector would otherwise take the arguments after its value as well, such
    // as the file names; with extra arguments off, each --set takes one and is repeated for more.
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

void addPresetOption(CLI::App& command, Options& options, const char* help)
{
    command.add_option("--preset", options.preset, help)->type_name("FILE|NAME");
}

std::string HelpFormatter::make_usage(const CLI::App* command, std::string name) const
{
    // `render` can be called in two ways, which the generated usage line cannot show.
    if (command->get_name() == "render")
        return "Usage: tolvane render IN OUT [OPTIONS]\n"
               "       tolvane render IN... --output-dir DIR [OPTIONS]\n";
    return CLI::Formatter::make_usage(command, name);
}

std::string HelpFormatter::make_subcommand(const CLI::App* command) const
{
    std::stringstream out;
    // addCommand puts the summary on the description's first line, so cutting at the line break
    // keeps the command list to one short text each. Without a break, find gives npos and the
    // whole text is used.
    const std::string description = command->get_description();
    CLI::detail::format_help(out, command->get_display_name(true), description.substr(0, description.find('\n')),
                             column_width_);
    return out.str();
}

// --- Settings ---------------------------------------------------------------------------------

bool collectSettings(const Session& session, const Options& options, std::vector<ParameterSetting>& settings,
                     std::string& error)
{
    // All --set entries come before the --set-normalized ones, whatever their order on the command
    // line. A parameter given both ways therefore ends with the normalized value.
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

void reportSettings(Session& session, const std::vector<ParameterSetting>& settings, const Options& options,
                    const char* heading)
{
    // Applied first, because the chain warnings and the texts printed at the end are asked of the
    // session.
    session.applyToController(settings);
    // The pointers refer to elements of `settings`, which must not change while they are in use.
    std::vector<const ParameterSetting*> last; // one per parameter, in the order first set
    for (const auto& s : settings) {
        if (!options.quiet)
            for (const auto& note : s.notes)
                std::fprintf(stderr, "tolvane: note: %s\n", note.c_str());
        for (const auto& warning : s.warnings)
            warn(warning);
        // A repeated parameter keeps its first place but takes the later setting: A, B, A leaves
        // the second A, then B.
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
    if (const std::string idle = idleSettingsWarning(idleSettings(session, settings)); !idle.empty())
        warn(idle);
    // --quiet drops the notes and this list; the warnings above are printed all the same.
    if (options.quiet || last.empty())
        return;
    std::printf("%s\n", heading);
    for (const ParameterSetting* s : last)
        std::printf("  %s = %s\n", s->title.c_str(), session.currentText(s->id).c_str());
}

bool prepareSession(Session& session, const Options& options, std::vector<ParameterSetting>& settings, int& code)
{
    std::string error;
    // Set before anything can fail, and replaced below when the settings do not parse. It has a
    // meaning only when the function returns false.
    code = kExitFailed;
    // The preset is tried only once the plug-in is open, and the settings follow both, so they are
    // applied on top of the preset.
    if (!session.open(options.plugin, error) ||
        (!options.preset.empty() && !loadPresetByName(session, options.preset, error))) {
        fail(error);
        return false;
    }
    if (!collectSettings(session, options, settings, error)) {
        code = fail(error, kExitUsage);
        return false;
    }
    // The temporary string behind c_str() lives until the call returns, which is as long as the
    // heading is needed.
    reportSettings(session, settings, options,
                   ("Settings, as " + session.plugin().getDescription().name + " shows them:").c_str());
    return true;
}

} // namespace Tolvane::Cli
