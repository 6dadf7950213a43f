// Our host library loads and runs VST 3 modules we did not write (Debian's zam-plugins).

#include <cmath>
#include <filesystem>

#include "module_fixture.h"

namespace Tolvane::Test {
namespace {

constexpr const char* kThirdPartyBundle = "/usr/lib/vst3/ZamCompX2.vst3";

TEST(ThirdParty, LoadsAndProcessesAForeignModule)
{
    // GTEST_SKIP returns from the test body, so a machine without the bundle reports a skip and no
    // load is attempted.
    if (!std::filesystem::exists(kThirdPartyBundle))
        GTEST_SKIP() << "zam-plugins is not installed";
    std::string error;
    auto module = Host::Module::load(kThirdPartyBundle, error);
    ASSERT_TRUE(module) << error;
    auto plugin = Host::Plugin::create(*module, error);
    ASSERT_TRUE(plugin) << error;
    ASSERT_NE(plugin->getController(), nullptr);
    EXPECT_GT(plugin->getController()->getParameterCount(), 0);
    // Channels, then rate and block size, then start: a refusal ends the test here, before audio
    // is pushed through a plugin that isn't ready.
    ASSERT_TRUE(plugin->setChannels(2));
    ASSERT_TRUE(plugin->setup(48000.0, 256));
    ASSERT_TRUE(plugin->start());
    Host::ProcessBlock block(2, 256, 48000.0);
    double energy = 0.0;
    for (int round = 0; round < 20; ++round) {
        // The phase runs on across blocks: round 1 starts at sample 256, so 20 rounds feed one
        // unbroken sine of 5120 samples, about 107 ms at 48 kHz.
        for (int i = 0; i < 256; ++i)
            block.input(0)[i] = block.input(1)[i] = 0.5f * std::sin(0.03f * static_cast<float>(round * 256 + i));
        ASSERT_EQ(block.process(*plugin->getProcessor(), 256), Steinberg::kResultOk);
        // Absolute values are summed because the two halves of a wave would cancel out.
        for (int i = 0; i < 256; ++i)
            energy += std::abs(block.output(0)[i]);
    }
    EXPECT_GT(energy, 0.0);
    std::vector<uint8_t> state;
    EXPECT_TRUE(plugin->getState(state));
}

TEST(ThirdParty, RefusesWhatIsNoModule)
{
    std::string error;
    EXPECT_FALSE(Host::Module::load("/nonexistent/Nothing.vst3", error));
    EXPECT_NE(error.find("no such module"), std::string::npos);
    const auto folder = std::filesystem::temp_directory_path() / "tolvane-empty.vst3";
    std::filesystem::create_directories(folder);
    // Cleared so that the previous message can't satisfy the next search.
    error.clear();
    EXPECT_FALSE(Host::Module::load(folder.string(), error));
    EXPECT_NE(error.find("not a VST 3 module"), std::string::npos);
    std::filesystem::remove_all(folder);
    // A shared object that is no VST 3 module.
    error.clear();
    EXPECT_FALSE(Host::Module::load("/lib/x86_64-linux-gnu/libm.so.6", error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace Tolvane::Test
