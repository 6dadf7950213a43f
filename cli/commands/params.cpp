// tolvane params: the parameters as a host sees them.

#include <nlohmann/json.hpp>

#include "commands.h"
#include "factory_presets.h"

namespace Tolvane::Cli {

namespace {

using Json = nlohmann::ordered_json;

// Lists the parameters of the opened plug-in, as an aligned table or as one JSON document. Each
// parameter's texts are asked of the plug-in through the session, then go into either the JSON
// array or a table row, and whichever was filled is printed once after the loop. A preset has to
// be loaded before the loop, because the value shown is read from the plug-in's present state.
int run(const Options& options)
{
    std::string error;
    Session session;
    if (!session.open(options.plugin, error))
        return fail(error);
    // The JSON branch below calls the controller without another test, so a plug-in that has none
    // must be turned away here.
    if (!session.plugin().getController())
        return fail("the plug-in has no edit controller, so it publishes no parameters");
    const bool withValues = !options.preset.empty();
    if (withValues && !loadPresetByName(session, options.preset, error))
        return fail(error);
    Json list = Json::array();
    // The first row is the header. Value goes in between Default and Range when a preset was
    // given, and each row below must add its cells in the same order.
    std::vector<std::vector<std::string>> table = {{"#", "Id", "Title", "Short", "Unit", "Default"}};
    if (withValues)
        table[0].push_back("Value");
    for (const char* heading : {"Range", "Steps", "Values"})
        table[0].push_back(heading);
    for (const auto& p : session.parameters()) {
        std::vector<std::string> names;
        // A step count of N means N + 1 values, so the loop includes the last step: with 3 steps
        // it asks for the texts at 0, 1/3, 2/3 and 1. A list with a step count of 0 would divide
        // by zero, so its single name is read at 0.0.
        if (p.info.flags & Steinberg::Vst::ParameterInfo::kIsList)
            for (int32_t s = 0; s <= p.info.stepCount; ++s)
                names.push_back(session.valueText(p.info.id, p.info.stepCount ? double(s) / p.info.stepCount : 0.0));
        const std::string defaultText = session.valueText(p.info.id, p.info.defaultNormalizedValue);
        const std::string units = session.shownUnits(p);
        // Normalized values run from 0 to 1, so the texts at the two ends give the range as the
        // plug-in writes it.
        const std::string minText = session.valueText(p.info.id, 0.0);
        const std::string maxText = session.valueText(p.info.id, 1.0);
        if (options.json) {
            // The ordered JSON type keeps the keys in the order written here. `units` is what the
            // session shows for the parameter, `declaredUnits` the text stored with it; the two
            // are kept apart because they can differ.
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
            // `back()` is the object pushed just above, so the two value keys come last and are
            // present only with --preset.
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
        // A parameter without steps gets an empty cell instead of a 0.
        row.push_back(p.info.stepCount > 0 ? std::to_string(p.info.stepCount) : "");
        std::string values;
        // The separator goes before each name but the first, so Off and On become "Off | On", and
        // a parameter without names leaves the cell empty.
        for (size_t n = 0; n < names.size(); ++n)
            values += (n ? " | " : "") + names[n];
        row.push_back(values);
        table.push_back(row);
    }
    // Flags match columns by position. #, Id and Steps are aligned to the right, and the extra
    // Value column moves Steps from index 7 to index 8. The last column, Values, has no flag.
    // Adding a column means changing both lists.
    if (!options.json)
        printTable(table, withValues ? std::vector<bool>{true, true, false, false, false, false, false, false, true}
                                     : std::vector<bool>{true, true, false, false, false, false, false, true});
    // With the `replace` handler, bytes that are not valid UTF-8 become replacement characters;
    // the default handler would throw on such a title.
    if (options.json)
        std::printf("%s\n", list.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    return kExitOk;
}

} // namespace

Command addParamsCommand(CLI::App& app, Options& options)
{
    CLI::App* params = addCommand(app, "params", "list the parameters as a host sees them",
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
    return {params, run};
}

} // namespace Tolvane::Cli
