#pragma once

// The built tolvane-fx.lv2, loaded through lilv as an LV2 host loads it (only this bundle, so
// the system's plug-ins never matter), instances driven block by block, and the factory presets
// as a host lists and loads them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include "../presets/factory_preset_files.h"
#include "port_layout.h"
#include "preset_table.h"

namespace Tolvane::Test {

// A lilv node freed at the end of its scope.
class Node {
  public:
    explicit Node(LilvNode* node = nullptr) : node(node) {}
    Node(LilvWorld* world, const char* uri) : node(lilv_new_uri(world, uri)) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    operator const LilvNode*() const { return node; }
    const LilvNode* get() const { return node; }

  private:
    LilvNode* node;
};

// The lilv world with the built bundle loaded, once per test program.
class BundleWorld {
  public:
    static BundleWorld& get()
    {
        static BundleWorld world;
        return world;
    }

    LilvWorld* world() const { return lilvWorld; }
    // The plug-in of this URI in the bundle, or nullptr.
    const LilvPlugin* plugin(const char* uri) const
    {
        const Node node(lilvWorld, uri);
        return lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lilvWorld), node);
    }
    const LilvPlugin* plugin(const Lv2::PluginVariant& variant) const { return plugin(variant.uri); }

  private:
    BundleWorld() : lilvWorld(lilv_world_new())
    {
        const std::string uri = std::string("file://") + TOLVANE_LV2_BUNDLE_PATH + "/";
        LilvNode* bundle = lilv_new_uri(lilvWorld, uri.c_str());
        lilv_world_load_bundle(lilvWorld, bundle);
        lilv_node_free(bundle);
    }
    ~BundleWorld() { lilv_world_free(lilvWorld); }

    LilvWorld* lilvWorld;
};

// Stable ids for URIs, as a host's urid:map feature hands them out.
class UridMap {
  public:
    UridMap()
    {
        feature.handle = this;
        feature.map = [](LV2_URID_Map_Handle handle, const char* uri) {
            auto* self = static_cast<UridMap*>(handle);
            const auto found = self->ids.find(uri);
            if (found != self->ids.end())
                return found->second;
            self->uris.emplace_back(uri);
            const auto id = static_cast<LV2_URID>(self->uris.size());
            self->ids.emplace(uri, id);
            return id;
        };
    }
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;
    LV2_URID_Map feature{};

  private:
    std::deque<std::string> uris;
    std::unordered_map<std::string, LV2_URID> ids;
};

// The features a host like Ardour or jalv passes: urid:map and options with the block lengths.
class HostFeatures {
  public:
    explicit HostFeatures(int32_t maxBlockLength) : maxBlock(maxBlockLength)
    {
        const LV2_URID intType = urids.feature.map(urids.feature.handle, LV2_ATOM__Int);
        const auto option = [&](const char* key, const int32_t* value) {
            options.push_back({LV2_OPTIONS_INSTANCE, 0, urids.feature.map(urids.feature.handle, key),
                               static_cast<uint32_t>(sizeof(int32_t)), intType, value});
        };
        option(LV2_BUF_SIZE__minBlockLength, &minBlock);
        option(LV2_BUF_SIZE__maxBlockLength, &maxBlock);
        option(LV2_BUF_SIZE__nominalBlockLength, &maxBlock);
        options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
        storage = {{LV2_URID__map, &urids.feature}, {LV2_OPTIONS__options, options.data()}};
        for (const LV2_Feature& f : storage)
            list.push_back(&f);
        list.push_back(nullptr);
    }
    HostFeatures(const HostFeatures&) = delete;
    HostFeatures& operator=(const HostFeatures&) = delete;

    const LV2_Feature* const* get() const { return list.data(); }

  private:
    UridMap urids;
    int32_t minBlock = 0;
    int32_t maxBlock;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> storage;
    std::vector<const LV2_Feature*> list;
};

// How an instance is made: the block length the host announces (0: none, the features are
// not passed at all) and whether it is activated.
struct InstanceSetup {
    int32_t announcedBlock = -1; // -1: the buffers' length
    bool activated = true;
};

// One instance with a value for every control port (their defaults), its latency output and
// its own audio buffers of up to maxBlock frames, all connected.
class Lv2Instance {
  public:
    Lv2Instance(const Lv2::PluginVariant& variant, double sampleRate, int32_t maxBlock, InstanceSetup setup = {})
        : variant(variant), features(setup.announcedBlock < 0 ? maxBlock : setup.announcedBlock)
    {
        const bool withFeatures = setup.announcedBlock != 0;
        const LilvPlugin* plugin = BundleWorld::get().plugin(variant);
        EXPECT_NE(plugin, nullptr) << variant.uri;
        if (!plugin)
            return;
        instance = lilv_plugin_instantiate(plugin, sampleRate, withFeatures ? features.get() : nullptr);
        EXPECT_NE(instance, nullptr);
        if (!instance)
            return;
        std::vector<float> minimum(Lv2::portCount(variant)), maximum(minimum.size()), defaults(minimum.size());
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
        controls.assign(defaults.begin(), defaults.begin() + Lv2::kNumControlPorts);
        for (uint32_t p = 0; p < Lv2::kNumControlPorts; ++p)
            lilv_instance_connect_port(instance, p, &controls[p]);
        lilv_instance_connect_port(instance, Lv2::kLatencyPort, &latency);
        for (int32_t c = 0; c < variant.channels; ++c) {
            inputs.emplace_back(static_cast<size_t>(maxBlock), 0.0f);
            outputs.emplace_back(static_cast<size_t>(maxBlock), 0.0f);
        }
        for (int32_t c = 0; c < variant.channels; ++c) {
            lilv_instance_connect_port(instance, Lv2::audioInputPort(c), inputs[c].data());
            lilv_instance_connect_port(instance, Lv2::audioOutputPort(variant, c), outputs[c].data());
        }
        if (setup.activated)
            activate();
    }
    ~Lv2Instance()
    {
        if (instance) {
            if (active)
                lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    explicit operator bool() const { return instance != nullptr; }
    void activate()
    {
        lilv_instance_activate(instance);
        active = true;
    }
    void deactivate()
    {
        lilv_instance_deactivate(instance);
        active = false;
    }
    void connect(uint32_t port, void* data) { lilv_instance_connect_port(instance, port, data); }
    void run(uint32_t numSamples) { lilv_instance_run(instance, numSamples); }

    float* input(int32_t channel) { return inputs[static_cast<size_t>(channel)].data(); }
    float* output(int32_t channel) { return outputs[static_cast<size_t>(channel)].data(); }
    // The control port of an exposed id.
    float& control(int32_t id) { return controls[static_cast<size_t>(exposedParamIndex(id))]; }

    const Lv2::PluginVariant& variant;
    std::vector<float> controls;
    float latency = -1.0f;

  private:
    HostFeatures features;
    LilvInstance* instance = nullptr;
    bool active = false;
    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;
};

// A preset as an LV2 host finds and loads it: listed for the plug-in (pset:Preset), its
// label, and the port values lilv_state_restore hands the host, by port index.
struct ListedPreset {
    std::string uri;
    std::string label;
    std::vector<std::pair<uint32_t, float>> ports;
    std::vector<std::string> faults; // values of unknown ports or of another type than float
};

inline std::vector<ListedPreset> listedPresets(const LilvPlugin* plugin)
{
    LilvWorld* world = BundleWorld::get().world();
    const Node presetClass(world, LV2_PRESETS__Preset);
    const Node label(world, "http://www.w3.org/2000/01/rdf-schema#label");
    UridMap urids;
    std::vector<ListedPreset> presets;
    LilvNodes* related = lilv_plugin_get_related(plugin, presetClass);
    LILV_FOREACH(nodes, i, related)
    {
        const LilvNode* node = lilv_nodes_get(related, i);
        lilv_world_load_resource(world, node);
        ListedPreset preset;
        preset.uri = lilv_node_as_uri(node);
        if (LilvNode* name = lilv_world_get(world, node, label, nullptr)) {
            preset.label = lilv_node_as_string(name);
            lilv_node_free(name);
        }
        struct Restore {
            const LilvPlugin* plugin;
            LilvWorld* world;
            LV2_URID floatType;
            ListedPreset* preset;
        } restore{plugin, world, urids.feature.map(urids.feature.handle, LV2_ATOM__Float), &preset};
        const auto setValue = [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
            auto& r = *static_cast<Restore*>(data);
            const Node symbolNode(lilv_new_string(r.world, symbol));
            const LilvPort* port = lilv_plugin_get_port_by_symbol(r.plugin, symbolNode);
            if (!port || type != r.floatType || size != sizeof(float)) {
                r.preset->faults.push_back(symbol);
                return;
            }
            float number = 0.0f;
            std::memcpy(&number, value, sizeof(number));
            r.preset->ports.emplace_back(lilv_port_get_index(r.plugin, port), number);
        };
        LilvState* state = lilv_state_new_from_world(world, &urids.feature, node);
        EXPECT_NE(state, nullptr) << preset.uri;
        if (state) {
            lilv_state_restore(state, nullptr, setValue, &restore, 0, nullptr);
            lilv_state_free(state);
        }
        presets.push_back(std::move(preset));
    }
    lilv_nodes_free(related);
    return presets;
}

} // namespace Tolvane::Test
