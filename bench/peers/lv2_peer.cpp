/*
 * Hosts an LV2 effect through lilv and presents it as a stereo processor. Lv2World loads the
 * installed plug-ins and builds the feature list, whose entries point at its own members.
 * Lv2Peer::create looks up a plug-in, rejects features or port layouts it cannot serve, then has
 * addInstance instantiate it, give each port a buffer, apply the settings and activate it. After
 * that process only points the main audio ports at the caller's arrays and runs each instance. The
 * world must outlive its peers, because their instances were handed pointers into it.
 */
#include "lv2_peer.h"

#include <cmath>
#include <cstring>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>

namespace Tolvane::Bench {
namespace {

// Room for a few events; nothing is ever sent, so inputs stay empty sequences.
constexpr uint32_t kAtomBufferBytes = 8192;
// lv2core has the property since 1.16; the headers here do not name it.
constexpr const char* kIsSideChainUri = LV2_CORE_PREFIX "isSideChain";

std::string shortUri(const std::string& uri)
{
    // "http://lv2plug.in/ns/ext/urid#map" reads as "urid#map".
    const size_t slash = uri.rfind('/');
    return slash == std::string::npos ? uri : uri.substr(slash + 1);
}

// lilv nodes freed at the end of a scope.
struct Node {
    LilvNode* node;
    Node(LilvWorld* world, const char* uri) : node(lilv_new_uri(world, uri)) {}
    ~Node() { lilv_node_free(node); }
    // A copy would free the same node twice.
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Lends the node to lilv calls that take a const pointer; ownership stays here.
    operator const LilvNode*() const { return node; }
};

} // namespace

// Both features carry this object's address as their handle, so the map must stay where it was
// built, which is why copying is deleted. The lambdas capture nothing and so convert to the plain
// C function pointers LV2 expects.
UridMap::UridMap()
{
    mapFeature.handle = this;
    mapFeature.map = [](LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<UridMap*>(handle)->map(uri);
    };
    unmapFeature.handle = this;
    unmapFeature.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        return static_cast<UridMap*>(handle)->unmap(urid);
    };
}

// Ids are the count of strings after insertion, so they start at 1 and leave 0 free, which LV2
// reserves as no URID. The third distinct URI gets id 3 and lives at uris[2]; mapping it again
// finds it in ids and returns 3 without growing anything.
LV2_URID UridMap::map(const char* uri)
{
    const auto found = ids.find(uri);
    if (found != ids.end())
        return found->second;
    uris.emplace_back(uri);
    const auto id = static_cast<LV2_URID>(uris.size());
    ids.emplace(uris.back(), id);
    return id;
}

// Zero and ids not yet handed out give nullptr.
const char* UridMap::unmap(LV2_URID urid) const
{
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

// Builds three tables in a fixed order, as each later one stores addresses from the one before:
// options first, then the features that hold options.data(), then the list of pointers to those
// features. Growing an earlier table afterwards could leave the later ones dangling. The option
// values are also addresses, of members such as minBlock and maxBlock, so they are read from this
// object for as long as a plug-in looks at them.
Lv2World::Lv2World(double sampleRate, int32_t maxBlockLength)
    : lilvWorld(lilv_world_new()), rate(sampleRate), maxBlock(maxBlockLength),
      sequenceSize(static_cast<int32_t>(kAtomBufferBytes)), optionSampleRate(static_cast<float>(sampleRate))
{
    lilv_world_load_all(lilvWorld);

    const LV2_URID intType = uridMap.map(LV2_ATOM__Int);
    const LV2_URID floatType = uridMap.map(LV2_ATOM__Float);
    const auto option = [&](const char* key, LV2_URID type, const void* value) {
        options.push_back(
            {LV2_OPTIONS_INSTANCE, 0, uridMap.map(key), static_cast<uint32_t>(sizeof(int32_t)), type, value});
    };
    option(LV2_BUF_SIZE__minBlockLength, intType, &minBlock);
    option(LV2_BUF_SIZE__maxBlockLength, intType, &maxBlock);
    option(LV2_BUF_SIZE__nominalBlockLength, intType, &maxBlock);
    option(LV2_BUF_SIZE__sequenceSize, intType, &sequenceSize);
    option(LV2_PARAMETERS__sampleRate, floatType, &optionSampleRate); // a float is four bytes too
    // An entry with zero key and null value ends the array, since LV2 passes no count.
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

    featureStorage = {
        {LV2_URID__map, &uridMap.mapFeature},
        {LV2_URID__unmap, &uridMap.unmapFeature},
        {LV2_OPTIONS__options, options.data()},
        {LV2_BUF_SIZE__boundedBlockLength, nullptr},
    };
    for (const LV2_Feature& feature : featureStorage)
        featureList.push_back(&feature);
    // Plug-ins walk the list until this null.
    featureList.push_back(nullptr);
}

Lv2World::~Lv2World()
{
    lilv_world_free(lilvWorld);
}

// Compares by URI text. hardRTCapable is accepted here but is not part of features(), because it
// makes a demand on the host and carries no data.
bool Lv2World::supportsFeature(const char* uri) const
{
    for (const LV2_Feature& feature : featureStorage)
        if (std::strcmp(feature.URI, uri) == 0)
            return true;
    // Every instance is real-time safe to call from our single thread.
    return std::strcmp(uri, LV2_CORE__hardRTCapable) == 0;
}

// Checks run from cheap to costly: lookup, required features, port kinds, channel layout, and only
// then instantiation. On a failure the unique_ptr destroys the partly built peer, including a
// first mono instance if the second one fails. The caller must pass an empty `error`, because
// after the feature loop its being non-empty is what signals failure.
std::unique_ptr<Lv2Peer> Lv2Peer::create(Lv2World& world, const std::string& uri,
                                         const std::vector<PortSetting>& settings, std::string& error)
{
    LilvWorld* lw = world.world();
    const Node uriNode(lw, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lw), uriNode);
    if (!plugin) {
        error = "not installed";
        return nullptr;
    }

    std::unique_ptr<Lv2Peer> peer(new Lv2Peer);
    if (LilvNode* name = lilv_plugin_get_name(plugin)) {
        peer->pluginName = lilv_node_as_string(name);
        lilv_node_free(name);
    }

    std::vector<std::string> needs;
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    std::string requiredText;
    LILV_FOREACH(nodes, i, required)
    {
        // The string belongs to the node list, so it is copied into the messages before the list
        // is freed. With several unsupported features, the last one is reported.
        const char* feature = lilv_node_as_uri(lilv_nodes_get(required, i));
        if (!world.supportsFeature(feature))
            error = "needs feature " + std::string(feature) + ", which this host lacks";
        requiredText += (requiredText.empty() ? "" : ", ") + shortUri(feature);
    }
    lilv_nodes_free(required);
    if (!error.empty())
        return nullptr;
    if (!requiredText.empty())
        needs.push_back("required features " + requiredText);

    const Node audioClass(lw, LV2_CORE__AudioPort), controlClass(lw, LV2_CORE__ControlPort),
        cvClass(lw, LV2_CORE__CVPort), atomClass(lw, LV2_ATOM__AtomPort), inputClass(lw, LV2_CORE__InputPort),
        outputClass(lw, LV2_CORE__OutputPort), sideChain(lw, kIsSideChainUri),
        optional(lw, LV2_CORE__connectionOptional);
    int32_t atomPorts = 0, sideChainPorts = 0, cvPorts = 0;
    const uint32_t portCount = lilv_plugin_get_num_ports(plugin);
    for (uint32_t p = 0; p < portCount; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        const bool input = lilv_port_is_a(plugin, port, inputClass);
        if (lilv_port_is_a(plugin, port, audioClass)) {
            // Side-chain inputs are kept out of audioInputs so that they do not upset the layout
            // check: two main inputs, one side chain and two outputs still count as 2 in, 2 out.
            if (input && lilv_port_has_property(plugin, port, sideChain))
                ++sideChainPorts;
            else
                (input ? peer->audioInputs : peer->audioOutputs).push_back(p);
        } else if (lilv_port_is_a(plugin, port, atomClass)) {
            ++atomPorts;
        } else if (lilv_port_is_a(plugin, port, cvClass)) {
            ++cvPorts;
        } else if (!lilv_port_is_a(plugin, port, controlClass) && !lilv_port_has_property(plugin, port, optional)) {
            error = "port " + std::to_string(p) + " is of a kind this host does not connect";
            return nullptr;
        }
    }

    // Only 2/2 and 1/1 pass, so audioInputs and audioOutputs have equal length from here on, and
    // process relies on that to index both with one counter.
    const size_t ins = peer->audioInputs.size(), outs = peer->audioOutputs.size();
    int32_t instanceCount = 0;
    if (ins == 2 && outs == 2)
        instanceCount = 1;
    else if (ins == 1 && outs == 1)
        instanceCount = 2;
    else {
        error = std::to_string(ins) + " audio inputs and " + std::to_string(outs) + " outputs: neither stereo nor mono";
        return nullptr;
    }
    if (atomPorts > 0)
        needs.push_back(std::to_string(atomPorts) + " atom port(s): empty sequences");
    if (sideChainPorts > 0)
        needs.push_back(std::to_string(sideChainPorts) + " side-chain input(s): silence");
    if (cvPorts > 0)
        needs.push_back(std::to_string(cvPorts) + " CV port(s): silence");
    if (instanceCount == 2)
        needs.push_back("mono: two instances, one per channel");

    // Looked up once here, so process only stores an integer and does no string lookup.
    peer->sequenceChunkType = world.urids().map(LV2_ATOM__Chunk);
    for (int32_t k = 0; k < instanceCount; ++k)
        if (!peer->addInstance(world, plugin, settings, error))
            return nullptr;

    for (const std::string& need : needs)
        peer->needsText += (peer->needsText.empty() ? "" : "; ") + need;
    if (peer->needsText.empty())
        peer->needsText = "nothing beyond audio and control ports";
    return peer;
}

// Connects all ports to storage owned by the new Instance before activating. Control values are
// written to the slots the plug-in already points at, so the settings can follow the connections.
bool Lv2Peer::addInstance(Lv2World& world, const LilvPlugin* plugin, const std::vector<PortSetting>& settings,
                          std::string& error)
{
    LilvWorld* lw = world.world();
    LilvInstance* instance = lilv_plugin_instantiate(plugin, world.sampleRate(), world.features());
    if (!instance) {
        error = "instantiation failed";
        return false;
    }
    // Stored before the steps that can still fail, so the destructor frees the instance on those
    // paths too. Adding the second mono instance may move the first Instance, but its vectors keep
    // their heap blocks, so the connected addresses stay valid.
    instances.emplace_back();
    Instance& slot = instances.back();
    slot.instance = instance;

    const uint32_t portCount = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(portCount), maximum(portCount), defaults(portCount);
    // lilv fills in NaN where a port declares no value, which the default selection below tests
    // for.
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    // Sized once for all ports, so the address of each element can be handed out below.
    slot.controls.assign(portCount, 0.0f);

    const Node audioClass(lw, LV2_CORE__AudioPort), controlClass(lw, LV2_CORE__ControlPort),
        cvClass(lw, LV2_CORE__CVPort), atomClass(lw, LV2_ATOM__AtomPort), inputClass(lw, LV2_CORE__InputPort);
    const LV2_URID sequenceType = world.urids().map(LV2_ATOM__Sequence);
    const auto blockBuffer = [&] {
        // Holds one block of the world's maximum length, which is why process must not be given
        // more frames than that.
        slot.silentBuffers.emplace_back(static_cast<size_t>(world.maxBlockLength()), 0.0f);
        return slot.silentBuffers.back().data();
    };
    // Every buffer is reserved up front: a vector that grew would move buffers already connected.
    slot.atomBuffers.reserve(portCount);
    slot.silentBuffers.reserve(portCount);

    for (uint32_t p = 0; p < portCount; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        const bool input = lilv_port_is_a(plugin, port, inputClass);
        if (lilv_port_is_a(plugin, port, controlClass)) {
            // A port without a default starts at its minimum, or at zero without either.
            slot.controls[p] = !std::isnan(defaults[p]) ? defaults[p] : !std::isnan(minimum[p]) ? minimum[p] : 0.0f;
            // Control outputs are connected too, and the plug-in writes its readings into their
            // slots.
            lilv_instance_connect_port(instance, p, &slot.controls[p]);
        } else if (lilv_port_is_a(plugin, port, atomClass)) {
            // 8192 / 8 gives 1024 zeroed words.
            slot.atomBuffers.emplace_back(kAtomBufferBytes / sizeof(uint64_t), 0);
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(slot.atomBuffers.back().data());
            // An atom's size leaves out its own header, so a sequence holding just its body header
            // has no events.
            sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
            sequence->atom.type = sequenceType;
            // Outputs are remembered because the plug-in overwrites their header on every run,
            // whereas inputs stay as set here.
            if (!input)
                slot.atomOutputs.push_back(static_cast<uint32_t>(slot.atomBuffers.size() - 1));
            lilv_instance_connect_port(instance, p, sequence);
        } else if (lilv_port_is_a(plugin, port, audioClass) || lilv_port_is_a(plugin, port, cvClass)) {
            // Main audio ports are connected again for every block; side-chain and CV ports keep silence.
            lilv_instance_connect_port(instance, p, blockBuffer());
        } else {
            lilv_instance_connect_port(instance, p, nullptr); // optional, of a kind we do not serve
        }
    }

    // Runs after the defaults so that a setting replaces them; for a symbol listed twice the last
    // value wins. Values are stored as given, without applying the port's range. An unknown
    // symbol, an output or a port that is not a control ends creation with an error.
    for (const PortSetting& setting : settings) {
        LilvNode* symbolNode = lilv_new_string(lw, setting.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbolNode);
        lilv_node_free(symbolNode);
        if (!port || !lilv_port_is_a(plugin, port, controlClass) || !lilv_port_is_a(plugin, port, inputClass)) {
            error = std::string("no control input named ") + setting.symbol;
            return false;
        }
        slot.controls[lilv_port_get_index(plugin, port)] = setting.value;
    }

    // Comes last, once the ports are connected and hold their starting values.
    lilv_instance_activate(instance);
    return true;
}

// The instances are freed in this body, before the member vectors release the buffers their ports
// point at.
Lv2Peer::~Lv2Peer()
{
    for (Instance& slot : instances) {
        lilv_instance_deactivate(slot.instance);
        lilv_instance_free(slot.instance);
    }
}

// `numFrames` must not exceed the world's maxBlockLength, the size of the silent buffers. Main
// audio ports are reconnected on each call, so the caller may pass different arrays every time.
void Lv2Peer::process(float* inLeft, float* inRight, float* outLeft, float* outRight, uint32_t numFrames) noexcept
{
    float* inputs[2] = {inLeft, inRight};
    float* outputs[2] = {outLeft, outRight};
    // create makes either one stereo instance or two mono ones, so the count alone tells them
    // apart.
    const bool stereo = instances.size() == 1;
    for (size_t k = 0; k < instances.size(); ++k) {
        Instance& slot = instances[k];
        // An output sequence arrives as an empty chunk of the buffer's capacity, for the plug-in to fill.
        for (uint32_t index : slot.atomOutputs) {
            auto* atom = reinterpret_cast<LV2_Atom*>(slot.atomBuffers[index].data());
            // 8192 bytes less the 8-byte atom header leaves 8184 for the plug-in to fill. The
            // previous run left its own size and type here, so both are set again.
            atom->size = kAtomBufferBytes - sizeof(LV2_Atom);
            atom->type = sequenceChunkType;
        }
        for (size_t c = 0; c < audioInputs.size(); ++c) {
            // A stereo instance takes channel c, so its ports 0 and 1 get left and right. Mono
            // instances have only c = 0 and take channel k, so the second one (k = 1) gets right.
            const size_t channel = stereo ? c : k;
            lilv_instance_connect_port(slot.instance, audioInputs[c], inputs[channel]);
            lilv_instance_connect_port(slot.instance, audioOutputs[c], outputs[channel]);
        }
        lilv_instance_run(slot.instance, numFrames);
    }
}

} // namespace Tolvane::Bench
