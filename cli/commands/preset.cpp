// tolvane preset save, show and list: the preset files DAWs load.

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "factory_presets.h"

namespace fs = std::filesystem;

namespace Tolvane::Cli {

namespace {

using Json = nlohmann::ordered_json;

// Writes, prints and lists preset files, each command through a session of its own. Saving builds
// up in layers: a preset loaded into the plug-in, then the settings of a table entry, then those
// typed with --set, all handed to savePreset. Showing loads a preset and compares the text of each
// value with the text of its default. `options.output` is the file to write when saving, but the
// file or preset name to read when showing.
int runSave(const Options& options)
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
    // The entry is looked up by the name taken from the file: saving "Vocal - Slapback.vstpreset"
    // asks for "Vocal - Slapback". Both `settings` and `metaInfo` are passed to be filled in, so
    // this has to come after the default meta-information is made and before the file is written.
    if (!options.table.empty() && !factoryPresetSettings(session, options.table, name, settings, metaInfo, error))
        return fail(error);
    // A setting that cannot be read is a mistake on the command line, so it ends with the usage
    // status, unlike the failures around it.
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

// Reads every parameter back from the controller after the preset is loaded, and builds the JSON
// array and the text lines side by side; only one of them is printed.
int runShow(const Options& options)
{
    const std::string& path = options.output;
    std::string error;
    Session session;
    if (!session.open(options.plugin, error))
        return fail(error);
    // The controller is dereferenced below, so its absence has to end the command first.
    if (!session.plugin().getController())
        return fail("the plug-in has no edit controller, so its settings cannot be shown");
    if (!loadPresetByName(session, path, error))
        return fail(error);
    const auto parameters = session.parameters();
    Steinberg::Vst::IEditController& controller = *session.plugin().getController();
    Json list = Json::array();
    size_t titleWidth = 0, changed = 0;
    // The longest title is needed before any line is built. As it is taken from the same list, the
    // unsigned subtraction that pads each title cannot go below zero.
    for (const auto& p : parameters)
        titleWidth = std::max(titleWidth, p.title.size());
    std::string lines;
    for (const auto& p : parameters) {
        const double value = controller.getParamNormalized(p.info.id);
        const std::string text = session.valueText(p.info.id, value);
        const std::string defaultText = session.valueText(p.info.id, p.info.defaultNormalizedValue);
        const std::string units = session.shownUnits(p);
        // The texts are compared, not the numbers, so a value that differs from the default by
        // less than the plug-in displays counts as unchanged. If both 0.5 and 0.5001 show as "50
        // %", no default is printed beside it.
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
        // Defaults line up at titleWidth + 16. With titles 12 wide, a 5-character value makes a
        // line of 22, and six spaces bring it to 28. A value of 11 characters or more has already
        // reached that column and gets a single space.
        if (differs)
            line += std::string(line.size() < titleWidth + 16 ? titleWidth + 16 - line.size() : 1, ' ') + "(default " +
                    defaultText + ")";
        lines += line + "\n";
    }
    // The JSON path returns here, so it prints the document alone, without the chain warnings
    // given after the text form.
    if (options.json) {
        const Json document = {
            {"file", path}, {"plugin", session.plugin().getDescription().name}, {"parameters", list}};
        std::printf("%s\n", document.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
        return kExitOk;
    }
    std::printf("%s for %s: %zu of %zu parameters differ from the defaults\n%s", path.c_str(),
                session.plugin().getDescription().name.c_str(), changed, parameters.size(), lines.c_str());
    // These go to stderr, so they do not mix with the list when stdout is sent to a file.
    for (const auto& warning : session.chainWarnings())
        warn(warning);
    return kExitOk;
}

// The plug-in is opened although nothing is processed, because the preset folders are named after
// its vendor and name and the list is printed from the session.
int runList(const Options& options)
{
    std::string error;
    Session session;
    if (!session.open(options.plugin, error))
        return fail(error);
    printPresetList(session);
    return kExitOk;
}

// FILE is required, so runSave can take a name from it without testing for an empty path.
Command addSave(CLI::App& preset, Options& options)
{
    CLI::App* save = addCommand(preset, "save", "write a standard VST 3 preset",
                                "Writes FILE.vstpreset with the plug-in's defaults (or another preset's\n"
                                "settings) and the given settings.");
    save->add_option("FILE", options.output, "the preset file to write")->required()->type_name("FILE.vstpreset");
    addSettingOptions(*save, options);
    addPresetOption(*save, options,
                    "start from this preset (a file or a preset's name) instead of the\n"
                    "defaults (--set applies on top)\n"
                    "  --preset slapback.vstpreset");
    save->add_option("--table", options.table,
                     "take the settings and category of the preset named like FILE\n"
                     "from a preset table (how the build makes the factory presets)")
        ->type_name("TABLE");
    addPluginOption(*save, options);
    addQuietOption(*save, options, "print nothing but warnings and errors");
    save->footer(
        pluginFooter("Examples:\n"
                     "  tolvane preset save slapback.vstpreset --set \"Delay Time=90 ms\" --set \"Delay Mix=30%\"\n"
                     "  tolvane preset save darker.vstpreset --preset slapback.vstpreset --set \"Delay Feedback=20%\"\n"
                     "  tolvane preset save \"Vocal - Slapback.vstpreset\" --table presets/factory-presets.txt"));
    return {save, runSave};
}

// PRESET is stored in the same field that save uses for its output. That works because one command
// runs at a time, but a change to the field's meaning affects both.
Command addShow(CLI::App& preset, Options& options)
{
    CLI::App* show = addCommand(preset, "show", "print the settings a preset holds",
                                "Prints every parameter of the preset as the plug-in shows it, with the\n"
                                "default beside each value that differs from it.");
    show->add_option("PRESET", options.output, "the preset file to read, or a preset's name")
        ->required()
        ->type_name("FILE|NAME");
    addPluginOption(*show, options);
    show->add_flag("--json", options.json, "machine-readable output");
    show->footer(pluginFooter("Examples:\n  tolvane preset show slapback.vstpreset\n"
                              "  tolvane preset show \"Drums - Bus Glue\""));
    return {show, runShow};
}

Command addList(CLI::App& preset, Options& options)
{
    CLI::App* list =
        addCommand(preset, "list", "list the factory and user presets hosts find",
                   "Prints the factory presets (beside the program, in <prefix>/share, /usr/local/share and\n"
                   "/usr/share/vst3/presets/VENDOR/PLUG-IN/) and the user's (~/.vst3/presets/VENDOR/PLUG-IN/);\n"
                   "--preset NAME finds each by its name.");
    addPluginOption(*list, options);
    list->footer(pluginFooter("Example:\n  tolvane preset list"));
    return {list, runList};
}

} // namespace

std::vector<Command> addPresetCommands(CLI::App& app, Options& options)
{
    CLI::App* preset = app.add_subcommand("preset", "write and read preset files that DAWs load");
    // Exactly one of the three has to follow: "tolvane preset" alone is refused while the command
    // line is parsed.
    preset->require_subcommand(1);
    // A braced list is evaluated from left to right, so the commands are added to the parent in
    // the order in which they are returned.
    return {addSave(*preset, options), addShow(*preset, options), addList(*preset, options)};
}

} // namespace Tolvane::Cli
