#pragma once

// Loads the built TolvaneFX bundle once per test program through our host library, and
// creates processor/controller pairs as a host does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/catalogue.h"
#include "every_effect.h"
#include "module.h"
#include "plugin.h"

namespace Tolvane::Test {

// The size of a saved state: the version and the count, then an id and a value per exposed
// parameter.
inline constexpr size_t kStateSize = 8 + 12 * static_cast<size_t>(kNumExposedParams);

inline Host::Module& tolvaneModule()
{
    static std::unique_ptr<Host::Module> module = [] {
        std::string error;
        auto loaded = Host::Module::load(TOLVANE_BUNDLE_PATH, error);
        if (!loaded)
            ADD_FAILURE() << "cannot load " << TOLVANE_BUNDLE_PATH << ": " << error;
        return loaded;
    }();
    return *module;
}

inline std::unique_ptr<Host::Plugin> createPlugin()
{
    std::string error;
    auto plugin = Host::Plugin::create(tolvaneModule(), error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

// A plug-in set up and running: stereo (or mono) at the given rate and block size.
struct RunningPlugin {
    explicit RunningPlugin(int32_t channels = 2, double sampleRate = 48000.0, int32_t maxBlock = 512)
        : plugin(createPlugin()), block(channels, maxBlock, sampleRate)
    {
        EXPECT_TRUE(plugin->setChannels(channels));
        EXPECT_TRUE(plugin->setup(sampleRate, maxBlock));
        EXPECT_TRUE(plugin->start());
    }

    std::unique_ptr<Host::Plugin> plugin;
    Host::ProcessBlock block;
};

// Parameter ids used across the tests.
inline constexpr Steinberg::Vst::ParamID kOutputId = ParamId::kOutput;
inline constexpr Steinberg::Vst::ParamID kFirstChainId = ParamId::kFxChain1;

// Normalized value that selects "Empty" in a chain slot.
inline void emptyChain(Host::ProcessBlock& block)
{
    for (Steinberg::Vst::ParamID id = kFirstChainId; id < kFirstChainId + kNumChainSlots; ++id)
        block.addChange(id, 0.0);
}

inline std::vector<uint8_t> stateOf(Host::Plugin& plugin)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(plugin.getState(bytes));
    return bytes;
}

} // namespace Tolvane::Test
