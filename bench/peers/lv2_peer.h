#pragma once

// A minimal LV2 host on lilv, enough to run third-party effects as timing peers: a URID map,
// the options and block-length features, silent buffers for every atom, CV and side-chain
// port, and stereo processing through one stereo instance or two mono ones.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

namespace Tolvane::Bench {

// A control input set by its symbol after the port defaults.
struct PortSetting {
    const char* symbol;
    float value;
};

// Hands out stable ids for URIs; the strings live as long as the map, as unmap requires.
class UridMap {
  public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;

    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;

  private:
    std::deque<std::string> uris; // id - 1 indexes it; a deque never moves its strings
    std::unordered_map<std::string, LV2_URID> ids;
};

// The lilv world with every installed bundle loaded, and the host features every instance gets.
class Lv2World {
  public:
    Lv2World(double sampleRate, int32_t maxBlockLength);
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world() const { return lilvWorld; }
    UridMap& urids() { return uridMap; }
    const LV2_Feature* const* features() const { return featureList.data(); }
    bool supportsFeature(const char* uri) const;
    double sampleRate() const { return rate; }
    int32_t maxBlockLength() const { return maxBlock; }

  private:
    LilvWorld* lilvWorld;
    UridMap uridMap;
    double rate;
    int32_t maxBlock;
    int32_t minBlock = 1;
    int32_t sequenceSize;
    float optionSampleRate;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStorage;
    std::vector<const LV2_Feature*> featureList;
};

// One stereo effect made of one stereo LV2 instance or two mono instances (left, right).
class Lv2Peer {
  public:
    // Loads, instantiates, connects and activates `uri`; returns nullptr with `error` set when
    // the plug-in is not installed or cannot run here.
    static std::unique_ptr<Lv2Peer> create(Lv2World& world, const std::string& uri,
                                           const std::vector<PortSetting>& settings, std::string& error);
    ~Lv2Peer();
    Lv2Peer(const Lv2Peer&) = delete;
    Lv2Peer& operator=(const Lv2Peer&) = delete;

    // One block from the input arrays to the output arrays; every instance is connected to the
    // block's buffers and run, as a host does for each block.
    void process(float* inLeft, float* inRight, float* outLeft, float* outRight, uint32_t numFrames) noexcept;

    int32_t instanceCount() const { return static_cast<int32_t>(instances.size()); }
    // What the plug-in needed to run: features, extra ports, instance count.
    const std::string& needs() const { return needsText; }
    std::string name() const { return pluginName; }

  private:
    struct Instance {
        LilvInstance* instance = nullptr;
        std::vector<float> controls;                    // one value per port; only control ports use theirs
        std::vector<std::vector<uint64_t>> atomBuffers; // 8-byte aligned, as atoms are
        std::vector<uint32_t> atomOutputs;              // indexes into atomBuffers to reset before each run
        std::vector<std::vector<float>> silentBuffers;  // side-chain and CV inputs, and their outputs
    };

    Lv2Peer() = default;
    bool addInstance(Lv2World& world, const LilvPlugin* plugin, const std::vector<PortSetting>& settings,
                     std::string& error);

    std::vector<Instance> instances;
    std::vector<uint32_t> audioInputs;  // main audio input port indexes, in port order
    std::vector<uint32_t> audioOutputs; // audio output port indexes, in port order
    uint32_t sequenceChunkType = 0;
    std::string needsText;
    std::string pluginName;
};

} // namespace Tolvane::Bench
