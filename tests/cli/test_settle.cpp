// The shortcut our plug-in offers an offline host for settling (IOfflineSettle) leaves it exactly
// where running seconds of silence at the settings does, through the built module as tolvane and
// the Python module drive it: the audio after either way is the same to the bit.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "preset_table.h"
#include "session.h"

namespace Tolvane::Test {
namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;

// Set up, started and settled `way`, then a second of noise bursts through it.
std::vector<float> renderAfterSettling(Cli::Session& session, const std::vector<Cli::ParameterSetting>& settings,
                                       Cli::SettleWay way)
{
    Host::Plugin& plugin = session.plugin();
    std::string error;
    EXPECT_TRUE(plugin.setChannels(2) && plugin.setup(kRate, kBlock, Steinberg::Vst::kOffline) && plugin.start());
    EXPECT_TRUE(Cli::settle(plugin, 2, kRate, kBlock, settings, error, way)) << error;
    Host::ProcessBlock block(2, kBlock, kRate, Steinberg::Vst::kOffline);
    std::vector<float> out;
    uint32_t seed = 1;
    for (int32_t b = 0; b < 96; ++b) {
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlock; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const float burst = (b / 8) % 2 == 0 ? 0.5f : 0.0f;
                block.input(c)[i] = burst * static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
            }
        EXPECT_EQ(block.process(*plugin.getProcessor(), kBlock), Steinberg::kResultOk);
        for (int32_t c = 0; c < 2; ++c)
            out.insert(out.end(), block.output(c), block.output(c) + kBlock);
    }
    plugin.stop();
    return out;
}

TEST(Settle, TheShortcutLeavesThePlugInWhereSilenceDoes)
{
    Cli::Session module;
    std::string error;
    ASSERT_TRUE(module.open(TOLVANE_BUNDLE_PATH, error)) << error;

    std::vector<Cli::FactoryPreset> presets;
    ASSERT_TRUE(Cli::readPresetTable(TOLVANE_PRESET_TABLE, presets, error)) << error;
    // Every factory preset, and every modulated effect at once, the Phaser in two slots and the
    // Output and the Delay's time moved (both glide).
    std::vector<std::pair<std::string, std::vector<std::string>>> cases;
    for (const Cli::FactoryPreset& preset : presets) {
        std::vector<std::string> texts;
        for (const Cli::PresetSetting& s : preset.settings)
            texts.push_back(s.text);
        cases.emplace_back(preset.name, texts);
    }
    cases.emplace_back("every modulation, the Phaser twice",
                       std::vector<std::string>{"FX Chain 1=Phaser", "Phaser On=On", "Flanger On=On", "Dimension On=On",
                                                "Chorus Mix=40%", "Delay Mix=30%", "Delay Time=900 ms", "Output=-6 dB",
                                                "Phaser Rate=3 Hz"});
    for (const auto& [name, texts] : cases) {
        SCOPED_TRACE(name);
        std::vector<Cli::ParameterSetting> settings;
        for (const std::string& text : texts) {
            Cli::ParameterSetting setting;
            ASSERT_TRUE(module.parseSetting(text, setting, error)) << text << ": " << error;
            settings.push_back(setting);
        }
        Cli::Session silence, shortcut;
        ASSERT_TRUE(silence.openSibling(module, error) && shortcut.openSibling(module, error)) << error;
        const std::vector<float> ran = renderAfterSettling(silence, settings, Cli::SettleWay::kSilence);
        const std::vector<float> moved = renderAfterSettling(shortcut, settings, Cli::SettleWay::kShortcutWhereOffered);
        ASSERT_EQ(ran.size(), moved.size());
        EXPECT_TRUE(ran == moved);
    }
}

} // namespace
} // namespace Tolvane::Test
