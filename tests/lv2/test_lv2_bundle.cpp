// The bundle as lilv reads it: both plug-ins with their description, every control port
// against its catalogue row, and the factory presets; the generator refusing a bad preset row.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

#include "elf_symbols.h"
#include "engine/catalogue.h"
#include "lv2_fixture.h"
#include "params/fx_type.h"
#include "run_command.h"
#include "temporary_folder.h"

namespace Tolvane::Test {
namespace {

using Lv2::kMonoPlugin;
using Lv2::kPluginVariants;
using Lv2::kStereoPlugin;

// Predicate that links a plug-in to its class. BothPluginsDescribeThemselves uses it to look for
// the statement "this plug-in is a Lv2::kPluginClass" in the loaded data.
constexpr const char* kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";

// The released symbols, in port order. Hosts save sessions and presets by them: they never
// change. A row whose title changes keeps its symbol here, and port_layout then needs a rule
// that keeps it too.
// clang-format off
const char* const kReleasedSymbols[] = {
    "output", "heat_mix", "heat_split_low_mid", "heat_split_mid_high", "heat_low_curve", "heat_low_drive",
    "heat_low_level", "heat_mid_curve", "heat_mid_drive", "heat_mid_level", "heat_high_curve", "heat_high_drive",
    "heat_high_level", "distortion_on", "distortion_type", "distortion_drive", "distortion_tone", "distortion_mix",
    "bitcrusher_on", "bitcrusher_bits", "bitcrusher_downsample", "bitcrusher_mix", "eq_on", "eq_low_gain",
    "eq_low_freq", "eq_mid_gain", "eq_mid_freq", "eq_mid_width_q", "eq_high_gain", "eq_high_freq", "fx_filter_on",
    "fx_filter_type", "fx_filter_cutoff", "fx_filter_resonance", "fx_filter_mix", "compressor_on",
    "compressor_threshold", "compressor_ratio", "compressor_attack", "compressor_release", "compressor_make_up",
    "compressor_mix", "ott_on", "ott_depth", "ott_time", "ott_upward", "ott_downward", "ott_output", "phaser_on",
    "phaser_rate", "phaser_depth", "phaser_feedback", "phaser_stages", "phaser_mix", "flanger_on", "flanger_rate",
    "flanger_depth", "flanger_feedback", "flanger_delay", "flanger_mix", "chorus_mix", "dimension_on",
    "dimension_size", "dimension_mix", "delay_time", "delay_feedback", "delay_mix", "reverb_size", "reverb_mix",
    "fx_chain_1", "fx_chain_2", "fx_chain_3", "fx_chain_4", "fx_chain_5", "fx_chain_6", "fx_chain_7", "fx_chain_8",
    "fx_chain_9", "fx_chain_10", "fx_chain_11", "fx_chain_12", "fx_chain_13",
};
// clang-format on
static_assert(sizeof(kReleasedSymbols) / sizeof(kReleasedSymbols[0]) == kNumExposedParams);

// A null node gives "", so a missing name or symbol shows as a failed comparison rather than a
// crash. The text is copied and the node is not freed, so whoever owned the node still does.
std::string text(const LilvNode* node)
{
    return node ? lilv_node_as_string(node) : "";
}

// lilv answers "none" with either an empty collection or none at all.
size_t sizeOf(const LilvNodes* nodes)
{
    return nodes ? lilv_nodes_size(nodes) : 0;
}

// The one value of a plug-in property, as text ("" when absent).
std::string pluginValue(const LilvPlugin* plugin, const char* predicate)
{
    LilvWorld* world = BundleWorld::get().world();
    // The temporary Node lives until the end of the full expression, so the predicate URI is still
    // valid while lilv reads it and is freed right after.
    LilvNodes* values = lilv_plugin_get_value(plugin, Node(world, predicate));
    // Two or more values also give "", so a property stated twice fails against the expected text.
    // The string has to be copied here, because the first node belongs to the collection freed on
    // the next line.
    std::string result = sizeOf(values) == 1 ? text(lilv_nodes_get_first(values)) : "";
    lilv_nodes_free(values);
    return result;
}

// Looks among the port's lv2:portProperty values, such as integer or toggled. The port's classes
// are a separate matter, which portIs answers.
bool portHas(const LilvPlugin* plugin, const LilvPort* port, const char* property)
{
    return lilv_port_has_property(plugin, port, Node(BundleWorld::get().world(), property));
}

// Looks at the port's RDF types. A port has several at once, for example ControlPort and
// InputPort, so callers ask once for each class they expect.
bool portIs(const LilvPlugin* plugin, const LilvPort* port, const char* portClass)
{
    return lilv_port_is_a(plugin, port, Node(BundleWorld::get().world(), portClass));
}

TEST(Lv2Bundle, BothPluginsDescribeThemselves)
{
    LilvWorld* world = BundleWorld::get().world();
    // BundleWorld loads one bundle and nothing from the system, so this count is the bundle's own:
    // a third plug-in in it would fail here.
    EXPECT_EQ(lilv_plugins_size(lilv_world_get_all_plugins(world)), 2u);
    for (const Lv2::PluginVariant& variant : kPluginVariants) {
        SCOPED_TRACE(variant.uri);
        const LilvPlugin* plugin = BundleWorld::get().plugin(variant);
        // Every check below hands the plug-in to lilv, so a variant that was not found ends the
        // test here.
        ASSERT_NE(plugin, nullptr);
        EXPECT_TRUE(lilv_plugin_verify(plugin));
        // lilv returns the name as a new node that the caller must free, hence the Node. The URI
        // from lilv_plugin_get_uri below belongs to the plug-in and must not be wrapped.
        const Node name(lilv_plugin_get_name(plugin));
        EXPECT_EQ(text(name), variant.name);
        const Node maintainer(lilv_plugin_get_author_name(plugin));
        EXPECT_EQ(text(maintainer), "Ostrell Studios");
        // Asks the world for the exact triple: plug-in URI, rdf:type, kPluginClass.
        EXPECT_TRUE(
            lilv_world_ask(world, lilv_plugin_get_uri(plugin), Node(world, kRdfType), Node(world, Lv2::kPluginClass)));
        // The versions are compared as text with fixed values, so raising either one in the bundle
        // means changing these two lines too.
        EXPECT_EQ(pluginValue(plugin, LV2_CORE__minorVersion), "0");
        EXPECT_EQ(pluginValue(plugin, LV2_CORE__microVersion), "0");

        // Real-time safe, and nothing a host must provide.
        LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
        EXPECT_TRUE(lilv_nodes_contains(optional, Node(world, LV2_CORE__hardRTCapable)));
        lilv_nodes_free(optional);
        LilvNodes* required = lilv_plugin_get_required_features(plugin);
        // sizeOf counts a null collection as zero, so both of lilv's ways of saying "none" pass.
        EXPECT_EQ(sizeOf(required), 0u);
        lilv_nodes_free(required);

        // Ports: a control input for each exposed parameter, the latency output, the audio.
        EXPECT_EQ(lilv_plugin_get_num_ports(plugin), Lv2::portCount(variant));
        // Held in named Nodes because the counts below reuse them.
        const Node control(world, LV2_CORE__ControlPort), audio(world, LV2_CORE__AudioPort),
            input(world, LV2_CORE__InputPort), output(world, LV2_CORE__OutputPort);
        // Counts the ports that belong to all the classes listed, up to the closing nullptr. The
        // later classes are C variadic arguments, where Node's conversion to a pointer would not
        // be applied, so get() is needed.
        EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, control.get(), input.get(), nullptr),
                  static_cast<uint32_t>(kNumExposedParams));
        // The single control output is the latency port.
        EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, control.get(), output.get(), nullptr), 1u);
        EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, audio.get(), input.get(), nullptr),
                  static_cast<uint32_t>(variant.channels));
        EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, audio.get(), output.get(), nullptr),
                  static_cast<uint32_t>(variant.channels));
        // Asserted first, because the index asked for next has a meaning only when a latency port
        // exists.
        ASSERT_TRUE(lilv_plugin_has_latency(plugin));
        EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), Lv2::kLatencyPort);
    }
}

TEST(Lv2Bundle, SharedObjectExportsTheDescriptorAlone)
{
    // Comparing whole sets catches both a missing lv2_descriptor, without which no host can load
    // the library, and any further symbol that leaks out.
    EXPECT_EQ(exportedSymbols(TOLVANE_LV2_BINARY_PATH), std::set<std::string>{"lv2_descriptor"});
}

TEST(Lv2Bundle, AudioPortsInOrder)
{
    // Symbols in port order, inputs before outputs. The check of the port classes below depends on
    // that order and on the two halves being equally long.
    const std::vector<std::pair<const Lv2::PluginVariant*, std::vector<const char*>>> expected = {
        {&kStereoPlugin, {"in_l", "in_r", "out_l", "out_r"}},
        {&kMonoPlugin, {"in", "out"}},
    };
    for (const auto& [variant, symbols] : expected) {
        const LilvPlugin* plugin = BundleWorld::get().plugin(*variant);
        ASSERT_NE(plugin, nullptr);
        for (size_t k = 0; k < symbols.size(); ++k) {
            // Audio ports are numbered from kFirstAudioPort without gaps, so the stereo plug-in's
            // "out_l" is kFirstAudioPort + 2.
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, Lv2::kFirstAudioPort + k);
            ASSERT_NE(port, nullptr);
            EXPECT_EQ(text(lilv_port_get_symbol(plugin, port)), symbols[k]);
            EXPECT_TRUE(portIs(plugin, port, LV2_CORE__AudioPort));
            // The first half are inputs: for stereo k = 0 and 1 are inputs and 2 and 3 outputs,
            // for mono k = 0 is the input and 1 the output.
            EXPECT_TRUE(portIs(plugin, port, k < symbols.size() / 2 ? LV2_CORE__InputPort : LV2_CORE__OutputPort));
        }
    }
}

TEST(Lv2Bundle, SymbolsAreTheReleasedOnesAndUnique)
{
    const std::vector<int32_t>& ids = exposedParamIds();
    // Starts with the symbols of the latency and audio ports of both plug-ins, so a parameter
    // title that reduces to "in" or "latency" fails the insertion below just as a repeated
    // parameter does.
    std::set<std::string> symbols = {"latency", "in_l", "in_r", "out_l", "out_r", "in", "out"};
    for (size_t i = 0; i < ids.size(); ++i) {
        // The symbol is derived from the title, so rewording a title in the catalogue changes it.
        // The comparison with the released list turns that into a failure here.
        const std::string symbol = Lv2::portSymbolOf(paramSpecFor(ids[i]).title);
        EXPECT_EQ(symbol, kReleasedSymbols[i]) << paramSpecFor(ids[i]).title;
        EXPECT_TRUE(symbols.insert(symbol).second) << symbol;
        // An lv2:symbol: a letter or underscore, then letters, digits and underscores.
        ASSERT_FALSE(symbol.empty());
        EXPECT_FALSE(symbol[0] >= '0' && symbol[0] <= '9') << symbol;
        // Stricter than LV2, which also permits capitals: the symbols made here are all lower
        // case.
        EXPECT_EQ(symbol.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << symbol;
    }
    // Spaces at the ends leave no underscore, and a run of other characters such as " (" becomes a
    // single one.
    EXPECT_EQ(Lv2::portSymbolOf("  EQ Mid Width (Q)  "), "eq_mid_width_q");
    // A symbol must not start with a digit, so "p_" is put in front.
    EXPECT_EQ(Lv2::portSymbolOf("3 Band"), "p_3_band");
}

// What lilv reads for one control port, against its catalogue row.
void expectPortMatchesRow(const LilvPlugin* plugin, uint32_t index, const FxParamSpec& param)
{
    LilvWorld* world = BundleWorld::get().world();
    SCOPED_TRACE(param.title);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
    // An ASSERT in this helper returns from the helper alone; the caller's loop goes on to the
    // next port.
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(portIs(plugin, port, LV2_CORE__ControlPort));
    EXPECT_TRUE(portIs(plugin, port, LV2_CORE__InputPort));
    // The same index numbers the port and the released symbol, which holds because the control
    // ports come first, in the order of exposedParamIds().
    EXPECT_EQ(text(lilv_port_get_symbol(plugin, port)), kReleasedSymbols[index]);
    const Node name(lilv_port_get_name(plugin, port));
    EXPECT_EQ(text(name), param.title);

    LilvNode *defaultNode = nullptr, *minimumNode = nullptr, *maximumNode = nullptr;
    // The results come in the order default, minimum, maximum, and each is a new node for the
    // caller to free.
    lilv_port_get_range(plugin, port, &defaultNode, &minimumNode, &maximumNode);
    // Wrapped before the assertion below, so that whichever nodes were returned are freed even if
    // it leaves the function.
    const Node defaultValue(defaultNode), minimum(minimumNode), maximum(maximumNode);
    ASSERT_TRUE(defaultNode && minimumNode && maximumNode);
    // The row's value is narrowed to float before the exact comparison, since a double such as 0.1
    // would never equal the float read from the port.
    EXPECT_EQ(lilv_node_as_float(minimum), static_cast<float>(Lv2::portValueOf(param, param.minValue)));
    EXPECT_EQ(lilv_node_as_float(maximum), static_cast<float>(Lv2::portValueOf(param, param.maxValue)));
    EXPECT_EQ(lilv_node_as_float(defaultValue), static_cast<float>(Lv2::portValueOf(param, param.defaultValue)));
    // The port's ends and default are the row's, normalized as the VST 3 parameter has them (up
    // to the float a port holds: 0.3 as a float is 0.30000001).
    EXPECT_NEAR(Lv2::normalizedFromPort(param, lilv_node_as_float(minimum)), 0.0, 1e-7);
    EXPECT_NEAR(Lv2::normalizedFromPort(param, lilv_node_as_float(maximum)), 1.0, 1e-7);
    EXPECT_NEAR(Lv2::normalizedFromPort(param, lilv_node_as_float(defaultValue)),
                param.plainToNormalized(param.defaultValue), 1e-7);

    // The unit: one of the vocabulary's, or one of our own with its symbol, or none.
    const Lv2::PortUnit* unit = Lv2::portUnitOf(param);
    // A parameter without a unit still needs an entry, one with neither uri nor symbol. Null is a
    // failure, not "no unit".
    ASSERT_NE(unit, nullptr);
    LilvNodes* units = lilv_port_get_value(plugin, port, Node(world, LV2_UNITS__unit));
    if (unit->uri) {
        ASSERT_EQ(sizeOf(units), 1u);
        EXPECT_EQ(text(lilv_nodes_get_first(units)), unit->uri);
    } else if (unit->symbol) {
        ASSERT_EQ(sizeOf(units), 1u);
        const LilvNode* own = lilv_nodes_get_first(units);
        // A unit of our own has no URI. It is a blank node described inside the bundle, so its
        // symbol is looked up in the world with that node as the subject.
        EXPECT_TRUE(lilv_node_is_blank(own));
        const Node symbol(lilv_world_get(world, own, Node(world, LV2_UNITS__symbol), nullptr));
        EXPECT_EQ(text(symbol), param.units);
    } else {
        EXPECT_EQ(sizeOf(units), 0u);
    }
    lilv_nodes_free(units);

    const bool list = param.kind == ParamKind::kList;
    // An off/on list is presented as a switch instead of a menu, although its kind is kList.
    const bool offOn = list && param.valueNames == kOffOnNames;
    // Comparing booleans also catches a property that is present but should not be. An ordinary
    // list is integer and enumeration, an off/on list integer and toggled, a kInteger row integer
    // alone.
    EXPECT_EQ(portHas(plugin, port, LV2_PORT_PROPS__logarithmic), param.kind == ParamKind::kLogarithmic);
    EXPECT_EQ(portHas(plugin, port, LV2_CORE__integer), list || param.kind == ParamKind::kInteger);
    EXPECT_EQ(portHas(plugin, port, LV2_CORE__enumeration), list && !offOn);
    EXPECT_EQ(portHas(plugin, port, LV2_CORE__toggled), offOn);

    // One scale point per value name, at its index.
    LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
    // Values and labels are copied out, as the points are freed before the comparison.
    std::vector<std::pair<float, std::string>> found;
    LILV_FOREACH(scale_points, i, points)
    {
        const LilvScalePoint* point = lilv_scale_points_get(points, i);
        found.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(point)),
                           text(lilv_scale_point_get_label(point)));
    }
    lilv_scale_points_free(points);
    // lilv promises no order for scale points. Pairs sort by value first, which lines them up with
    // valueNames.
    std::sort(found.begin(), found.end());
    // A port that is not a list must have no points at all. Asserted because the loop below
    // indexes valueNames by position.
    ASSERT_EQ(found.size(), static_cast<size_t>(list ? param.valueCount : 0));
    for (size_t i = 0; i < found.size(); ++i) {
        // Names are numbered from the row's minimum: with a minimum of 0, the third name sits at
        // 2.
        EXPECT_EQ(found[i].first, static_cast<float>(param.minValue + static_cast<double>(i)));
        EXPECT_EQ(found[i].second, param.valueNames[i]);
    }
}

TEST(Lv2Bundle, EveryControlPortIsItsCatalogueRow)
{
    // Control port i carries the parameter ids[i], the same for both plug-ins.
    const std::vector<int32_t>& ids = exposedParamIds();
    for (const Lv2::PluginVariant& variant : kPluginVariants) {
        SCOPED_TRACE(variant.uri);
        const LilvPlugin* plugin = BundleWorld::get().plugin(variant);
        ASSERT_NE(plugin, nullptr);
        for (uint32_t i = 0; i < Lv2::kNumControlPorts; ++i)
            expectPortMatchesRow(plugin, i, paramSpecFor(ids[i]));
    }
}

// A few ports read as a user would expect them, written out rather than derived.
TEST(Lv2Bundle, PortsInTheUnitsUsersSee)
{
    LilvWorld* world = BundleWorld::get().world();
    const LilvPlugin* plugin = BundleWorld::get().plugin(kStereoPlugin);
    ASSERT_NE(plugin, nullptr);
    struct Expected {
        const char* symbol;
        float minimum, maximum, defaultValue;
        const char* unit;
    };
    // Literal figures, so a range or default changed in the catalogue must be changed here as
    // well. A null unit means that the port states none.
    const Expected expected[] = {
        {"output", -24.0f, 12.0f, 0.0f, LV2_UNITS__db},
        {"heat_mix", 0.0f, 100.0f, 0.0f, LV2_UNITS__pc},
        {"phaser_feedback", -90.0f, 90.0f, 40.0f, LV2_UNITS__pc},
        {"delay_time", 20.0f, 1500.0f, 375.0f, LV2_UNITS__ms},
        {"compressor_attack", 0.1f, 100.0f, 5.0f, LV2_UNITS__ms},
        {"fx_filter_cutoff", 20.0f, 20000.0f, 8000.0f, LV2_UNITS__hz},
        {"fx_chain_13", 0.0f, static_cast<float>(FxType::kReverb), static_cast<float>(FxType::kReverb), nullptr},
        {"bitcrusher_bits", 2.0f, 16.0f, 8.0f, nullptr},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.symbol);
        // A port symbol is a plain string node, so it is made with lilv_new_string; Node's
        // two-argument constructor would make a URI.
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, Node(lilv_new_string(world, e.symbol)));
        ASSERT_NE(port, nullptr);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        const Node d(def), lo(min), hi(max);
        EXPECT_FLOAT_EQ(lilv_node_as_float(lo), e.minimum);
        EXPECT_FLOAT_EQ(lilv_node_as_float(hi), e.maximum);
        EXPECT_FLOAT_EQ(lilv_node_as_float(d), e.defaultValue);
        LilvNodes* units = lilv_port_get_value(plugin, port, Node(world, LV2_UNITS__unit));
        EXPECT_EQ(sizeOf(units) == 1 ? text(lilv_nodes_get_first(units)) : "", e.unit ? e.unit : "");
        lilv_nodes_free(units);
    }
}

// Every preset of the table is listed for both plug-ins under its name, and sets every control
// port (loading it gives the whole state, as the .vstpreset does) to a float within the port's
// range, a whole number for a list.
TEST(Lv2Bundle, FactoryPresetsListedForBothPluginsWithEveryPort)
{
    // A multiset, so that two presets of one name would have to be listed twice.
    std::multiset<std::string> names;
    for (const Cli::FactoryPreset& preset : factoryPresetTable())
        names.insert(preset.name);
    // With an empty table and no presets listed, everything below would pass without checking
    // anything.
    ASSERT_FALSE(names.empty());
    const std::vector<int32_t>& ids = exposedParamIds();
    for (const Lv2::PluginVariant& variant : kPluginVariants) {
        SCOPED_TRACE(variant.uri);
        const LilvPlugin* plugin = BundleWorld::get().plugin(variant);
        ASSERT_NE(plugin, nullptr);
        // lilv fills one value for every port, audio and latency included, so the arrays need the
        // full port count even though only control ports are read.
        std::vector<float> minimum(Lv2::portCount(variant)), maximum(minimum.size());
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), nullptr);
        std::multiset<std::string> labels;
        for (const ListedPreset& preset : listedPresets(plugin)) {
            SCOPED_TRACE(preset.label);
            labels.insert(preset.label);
            // rfind with position 0 can match only at the start, so this tests for the prefix.
            EXPECT_EQ(preset.uri.rfind(Lv2::kPresetUriPrefix, 0), 0u) << preset.uri;
            // The streamed text is evaluated only when the check fails, so front() is never called
            // on an empty list.
            EXPECT_TRUE(preset.faults.empty()) << "port " << preset.faults.front();
            std::set<uint32_t> ports;
            for (const auto& [index, value] : preset.ports) {
                // Must come before the index is used in minimum, maximum, kReleasedSymbols and
                // ids.
                ASSERT_LT(index, Lv2::kNumControlPorts);
                ports.insert(index);
                EXPECT_GE(value, minimum[index]) << kReleasedSymbols[index];
                EXPECT_LE(value, maximum[index]) << kReleasedSymbols[index];
                if (paramSpecFor(ids[index]).kind == ParamKind::kList) {
                    EXPECT_EQ(value, std::round(value)) << kReleasedSymbols[index];
                }
            }
            // Together with the next line this means each port is set exactly once: the distinct
            // indexes cover all control ports, and the list has no extra entry repeating one.
            EXPECT_EQ(ports.size(), Lv2::kNumControlPorts);
            EXPECT_EQ(preset.ports.size(), Lv2::kNumControlPorts);
        }
        EXPECT_EQ(labels, names);
    }
}

// The generator refuses a table row the plug-in refuses, with the table's line, and writes
// none of the bundle's files: the build stops there.
TEST(Lv2Bundle, ABadPresetRowFailsWithItsLine)
{
    struct Case {
        const char* body;    // the presets after the table's first line
        const char* message; // expected after "table.txt:"
    };
    const Case cases[] = {
        {"[Vocal - Test]\ncategory: Vocal\npurpose: p\nchain: Delay\nDelay Tiem=90 ms\n",
         "6: [Vocal - Test] unknown parameter 'Delay Tiem'"},
        {"[Vocal - Test]\ncategory: Vocal\npurpose: p\nchain: Delay\nDelay Mix=loud\n",
         "6: [Vocal - Test] 'Delay Mix' does not take 'loud'"},
        {"[Vocal - Test]\ncategory: Vocal\npurpose: p\nchain: Delay, Reverbb\n",
         "5: [Vocal - Test] 'FX Chain 2' does not take 'Reverbb'"},
        {"[Vocal - Test]\ncategory: Vocal\npurpose: p\nchain: Delay, Reverb, Delay\n",
         "5: the chain names Delay twice"},
        {"[Vocal - A-B]\ncategory: Vocal\npurpose: p\nchain: Delay\n"
         "[Vocal - A B]\ncategory: Vocal\npurpose: p\nchain: Delay\n",
         "6: [Vocal - A B] the LV2 preset URI urn:ostrell-studios:tolvane-fx:preset:vocal_a_b is taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // A new folder for each case, so the file count at the end sees only what this run left.
        TemporaryFolder folder("tolvane-lv2-ttl");
        ASSERT_FALSE(folder.path.empty());
        const std::string table = (folder.path / "table.txt").string();
        // The temporary stream closes at the end of this statement, so the table is completely
        // written before the generator reads it.
        std::ofstream(table) << "# test\n" << c.body;
        // The error stream is merged into the output, so a message is found whichever stream it
        // goes to.
        const CommandResult run = runCommand(std::string(TOLVANE_LV2_TTL_PATH) + " '" + folder.path.string() +
                                             "' tolvane-fx.so '" + table + "' 2>&1");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find(table + ":" + c.message), std::string::npos) << run.output;
        // The one entry is table.txt itself, which the test wrote; any bundle file would make it
        // two.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
    }
}

} // namespace
} // namespace Tolvane::Test
