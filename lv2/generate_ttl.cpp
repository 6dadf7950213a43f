// Writes the bundle's description from the catalogue at build time, so the LV2 ports can never
// drift from the parameters the engine knows:
//   tolvane_lv2_ttl BUNDLE_DIR BINARY_NAME PRESET_TABLE
// writes BUNDLE_DIR/manifest.ttl, BUNDLE_DIR/tolvane-fx.ttl and BUNDLE_DIR/presets.ttl, and
// refuses (exit 1) a row whose unit the port table does not know, a symbol that is empty or
// not unique, and a preset the table or the plug-in's text parsing refuses (with its line).
//
// Everything a port says comes from port_layout.h (index, symbol, unit, scale) and the
// catalogue row (title, range, default, kind, value names). The factory presets come from the
// table the VST 3 presets are written from, each setting's text parsed as the plug-in parses
// what a user types (parseValueText), so both editions' presets hold the same values.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/catalogue.h"
#include "params/display_text.h"
#include "port_layout.h"
#include "preset_table.h"
#include "text.h"

namespace Tolvane::Lv2 {
namespace {

constexpr const char* kMaintainerName = "Ostrell Studios";
constexpr const char* kMaintainerHomepage = "https://www.ostrell-studios.example";
constexpr const char* kLicense = "https://spdx.org/licenses/GPL-3.0-or-later";

constexpr const char* kPrefixes = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                                  "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                                  "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                                  "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                  "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                  "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n";

// A Turtle number that reads back as exactly this double or float (the shortest such text),
// with a decimal point or an exponent so that it is never an xsd:integer.
template <typename Number> std::string number(Number value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    std::string written(text, result.ptr);
    if (written.find_first_of(".e") == std::string::npos)
        written += ".0";
    return written;
}

std::string quoted(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    return out + "\"";
}

bool isOffOnSwitch(const FxParamSpec& param)
{
    return param.kind == ParamKind::kList && param.valueNames == kOffOnNames;
}

void writeControlPort(std::ostream& out, uint32_t index, const FxParamSpec& param)
{
    const PortUnit& unit = *portUnitOf(param);
    out << "[\n"
        << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << quoted(portSymbolOf(param.title).c_str()) << " ;\n"
        << "        lv2:name " << quoted(param.title) << " ;\n"
        << "        lv2:shortName " << quoted(param.shortTitle) << " ;\n"
        << "        lv2:default " << number(portValueOf(param, param.defaultValue)) << " ;\n"
        << "        lv2:minimum " << number(portValueOf(param, param.minValue)) << " ;\n"
        << "        lv2:maximum " << number(portValueOf(param, param.maxValue));
    if (unit.uri)
        out << " ;\n        units:unit <" << unit.uri << ">";
    else if (unit.symbol)
        out << " ;\n        units:unit [\n"
            << "            a units:Unit ;\n"
            << "            rdfs:label " << quoted(unit.label) << " ;\n"
            << "            units:symbol " << quoted(unit.symbol) << " ;\n"
            << "            units:render " << quoted(unit.render) << "\n"
            << "        ]";
    switch (param.kind) {
    case ParamKind::kLogarithmic: out << " ;\n        lv2:portProperty pprops:logarithmic"; break;
    case ParamKind::kInteger: out << " ;\n        lv2:portProperty lv2:integer"; break;
    case ParamKind::kList:
        out << " ;\n        lv2:portProperty lv2:integer , "
            << (isOffOnSwitch(param) ? "lv2:toggled" : "lv2:enumeration");
        for (int32_t i = 0; i < param.valueCount; ++i)
            out << (i == 0 ? " ;\n        lv2:scalePoint " : " , ") << "[\n"
                << "            rdfs:label " << quoted(param.valueNames[i]) << " ;\n"
                << "            rdf:value " << number(param.minValue + i) << "\n"
                << "        ]";
        break;
    default: break;
    }
    out << "\n    ]";
}

void writeAudioPort(std::ostream& out, uint32_t index, bool input, const char* symbol, const char* name)
{
    out << "[\n"
        << "        a lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << quoted(symbol) << " ;\n"
        << "        lv2:name " << quoted(name) << "\n"
        << "    ]";
}

void writePlugin(std::ostream& out, const PluginVariant& variant)
{
    // A doap:Project too, the domain of doap:maintainer and doap:release. The major version is
    // the URI's; the minor (even: a release) and micro versions follow the project's.
    out << "\n<" << variant.uri << ">\n"
        << "    a <" << kPluginClass << "> , doap:Project ;\n"
        << "    doap:name " << quoted(variant.name) << " ;\n"
        << "    doap:license <" << kLicense << "> ;\n"
        << "    doap:maintainer [\n"
        << "        foaf:name " << quoted(kMaintainerName) << " ;\n"
        << "        foaf:homepage <" << kMaintainerHomepage << ">\n"
        << "    ] ;\n"
        << "    doap:release [\n"
        << "        doap:revision " << quoted(TOLVANE_VERSION) << "\n"
        << "    ] ;\n"
        << "    lv2:minorVersion " << TOLVANE_VERSION_MINOR << " ;\n"
        << "    lv2:microVersion " << TOLVANE_VERSION_PATCH << " ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , opts:options , urid:map ;\n"
        << "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
        << "    lv2:port ";

    const std::vector<int32_t>& ids = exposedParamIds();
    for (uint32_t i = 0; i < kNumControlPorts; ++i) {
        writeControlPort(out, i, paramSpecFor(ids[i]));
        out << " , ";
    }
    out << "[\n"
        << "        a lv2:OutputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << kLatencyPort << " ;\n"
        << "        lv2:symbol \"latency\" ;\n"
        << "        lv2:name \"Latency\" ;\n"
        << "        lv2:minimum 0.0 ;\n"
        << "        lv2:maximum 0.0 ;\n"
        << "        lv2:designation lv2:latency ;\n"
        << "        units:unit units:frame ;\n"
        << "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI\n"
        << "    ]";
    static const char* const kStereo[][2] = {
        {"in_l", "Left In"}, {"in_r", "Right In"}, {"out_l", "Left Out"}, {"out_r", "Right Out"}};
    static const char* const kMono[][2] = {{"in", "In"}, {"out", "Out"}};
    for (int32_t c = 0; c < variant.channels; ++c) {
        const auto& in = variant.channels == 2 ? kStereo[c] : kMono[0];
        out << " , ";
        writeAudioPort(out, audioInputPort(c), true, in[0], in[1]);
    }
    for (int32_t c = 0; c < variant.channels; ++c) {
        const auto& o = variant.channels == 2 ? kStereo[2 + c] : kMono[1];
        out << " , ";
        writeAudioPort(out, audioOutputPort(variant, c), false, o[0], o[1]);
    }
    out << " .\n";
}

// A factory preset: its URI, and the value of every control port in port order (the catalogue
// default where the preset sets nothing), so that loading it gives exactly its state.
struct Lv2Preset {
    const Cli::FactoryPreset* preset = nullptr;
    std::string uri;
    std::vector<float> ports;
};

// The exposed row a setting names, by title or else by short title in any case (as tolvane
// finds it); -1 for none.
int32_t exposedIndexOfTitle(const std::string& title)
{
    const std::vector<int32_t>& ids = exposedParamIds();
    for (const bool shortTitle : {false, true})
        for (size_t i = 0; i < ids.size(); ++i) {
            const FxParamSpec& param = paramSpecFor(ids[i]);
            if (Cli::lower(shortTitle ? param.shortTitle : param.title) == Cli::lower(title))
                return static_cast<int32_t>(i);
        }
    return -1;
}

// The port values of the table's presets, each setting's text read by parseValueText as the
// VST 3 parameter reads it. False, with "TABLE:LINE: [Name] message", for the first setting
// the plug-in refuses or a preset URI that two names share.
bool lv2Presets(const std::string& tablePath, const std::vector<Cli::FactoryPreset>& table,
                std::vector<Lv2Preset>& presets, std::string& error)
{
    const std::vector<int32_t>& ids = exposedParamIds();
    std::set<std::string> uris;
    for (const Cli::FactoryPreset& preset : table) {
        const auto fault = [&](int line, const std::string& message) {
            error = tablePath + ":" + std::to_string(line) + ": [" + preset.name + "] " + message;
            return false;
        };
        Lv2Preset lv2{&preset, kPresetUriPrefix + portSymbolOf(preset.name.c_str()), {}};
        if (!uris.insert(lv2.uri).second)
            return fault(preset.line, "the LV2 preset URI " + lv2.uri + " is taken by another name");
        std::vector<double> plain;
        for (int32_t id : ids)
            plain.push_back(paramSpecFor(id).defaultValue);
        for (const Cli::PresetSetting& setting : preset.settings) {
            std::string title, text;
            const int32_t index = Cli::splitAssignment(setting.text, title, text) ? exposedIndexOfTitle(title) : -1;
            if (index < 0)
                return fault(setting.line, "unknown parameter '" + title + "'");
            const FxParamSpec& param = paramSpecFor(ids[static_cast<size_t>(index)]);
            // The VST 3 parameter reads at most this many characters of a typed text.
            const std::string typed = text.substr(0, kDisplayTextSize - 1);
            double normalized = 0.0;
            if (!parseValueText(param, typed.c_str(), normalized))
                return fault(setting.line, "'" + std::string(param.title) + "' does not take '" + text + "'");
            plain[static_cast<size_t>(index)] = param.normalizedToPlain(normalized);
        }
        for (size_t i = 0; i < ids.size(); ++i)
            lv2.ports.push_back(static_cast<float>(portValueOf(paramSpecFor(ids[i]), plain[i])));
        presets.push_back(std::move(lv2));
    }
    return true;
}

// What the manifest and presets.ttl both say of a preset, so a host finds it and its name
// without loading presets.ttl.
void writePresetHead(std::ostream& out, const Lv2Preset& preset)
{
    out << "\n<" << preset.uri << ">\n"
        << "    a pset:Preset ;\n"
        << "    lv2:appliesTo <" << kStereoPlugin.uri << "> , <" << kMonoPlugin.uri << "> ;\n"
        << "    rdfs:label " << quoted(preset.preset->name.c_str());
}

void writePresets(std::ostream& out, const std::vector<Lv2Preset>& presets)
{
    out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    const std::vector<int32_t>& ids = exposedParamIds();
    for (const Lv2Preset& preset : presets) {
        writePresetHead(out, preset);
        out << " ;\n    rdfs:comment " << quoted(preset.preset->purpose.c_str()) << " ;\n    lv2:port";
        for (size_t i = 0; i < ids.size(); ++i)
            out << (i == 0 ? " " : " ,\n        ") << "[ lv2:symbol "
                << quoted(portSymbolOf(paramSpecFor(ids[i]).title).c_str()) << " ; pset:value "
                << number(preset.ports[i]) << " ]";
        out << " .\n";
    }
}

void writeManifest(std::ostream& out, const std::string& binaryName, const std::vector<Lv2Preset>& presets)
{
    out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    for (const PluginVariant& variant : kPluginVariants)
        out << "\n<" << variant.uri << ">\n"
            << "    a lv2:Plugin ;\n"
            << "    lv2:binary <" << binaryName << "> ;\n"
            << "    rdfs:seeAlso <" << kPluginTtlName << "> .\n";
    for (const Lv2Preset& preset : presets) {
        writePresetHead(out, preset);
        out << " ;\n    rdfs:seeAlso <" << kPresetsTtlName << "> .\n";
    }
}

// Every exposed row has a known unit, and every port symbol is a valid, unique lv2:symbol.
bool checkCatalogue()
{
    bool ok = true;
    std::set<std::string> symbols = {"latency", "in_l", "in_r", "out_l", "out_r", "in", "out"};
    for (int32_t id : exposedParamIds()) {
        const FxParamSpec& param = paramSpecFor(id);
        if (!portUnitOf(param)) {
            std::cerr << "tolvane_lv2_ttl: no LV2 unit for \"" << param.units << "\" (" << param.title
                      << "): add it to lv2/port_layout.cpp\n";
            ok = false;
        }
        const std::string symbol = portSymbolOf(param.title);
        if (symbol.empty() || !symbols.insert(symbol).second) {
            std::cerr << "tolvane_lv2_ttl: the symbol \"" << symbol << "\" of " << param.title
                      << " is empty or taken\n";
            ok = false;
        }
    }
    return ok;
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::cerr << "tolvane_lv2_ttl: cannot write " << path << "\n";
        return false;
    }
    return true;
}

} // namespace
} // namespace Tolvane::Lv2

int main(int argc, char** argv)
{
    using namespace Tolvane::Lv2;
    if (argc != 4) {
        std::cerr << "usage: tolvane_lv2_ttl BUNDLE_DIR BINARY_NAME PRESET_TABLE\n";
        return 2;
    }
    if (!checkCatalogue())
        return 1;
    const std::string bundle = argv[1];
    std::vector<Tolvane::Cli::FactoryPreset> table;
    std::vector<Lv2Preset> presets;
    std::string error;
    if (!Tolvane::Cli::readPresetTable(argv[3], table, error) || !lv2Presets(argv[3], table, presets, error)) {
        std::cerr << error << "\n";
        return 1;
    }

    std::ostringstream manifest;
    writeManifest(manifest, argv[2], presets);
    std::ostringstream plugins;
    plugins << kPrefixes;
    for (const PluginVariant& variant : kPluginVariants)
        writePlugin(plugins, variant);
    std::ostringstream presetText;
    writePresets(presetText, presets);
    return writeFile(bundle + "/manifest.ttl", manifest.str()) &&
                   writeFile(bundle + "/" + kPluginTtlName, plugins.str()) &&
                   writeFile(bundle + "/" + kPresetsTtlName, presetText.str())
               ? 0
               : 1;
}
