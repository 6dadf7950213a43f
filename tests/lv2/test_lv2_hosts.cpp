// Real LV2 tools and hosts take the built bundle: lv2_validate finds the description and the
// presets valid, lilv's lv2ls and lv2info list both plug-ins with their ports and presets,
// lv2file renders a file with them (the README's one-liner), and Ardour's headless Lua host runs
// audio through the stereo plug-in; both renders agree with lilv's sample for sample. Each test
// is skipped where its tool is not installed.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/catalogue.h"
#include "lv2_fixture.h"
#include "run_command.h"
#include "sanitizer_build.h"
#include "temporary_folder.h"

namespace Tolvane::Test {
namespace {

namespace fs = std::filesystem;

using Lv2::kMonoPlugin;
using Lv2::kStereoPlugin;

constexpr double kPi = 3.14159265358979323846;

// An LV2_PATH holding the built bundle alone, so the system's plug-ins never show up.
class BundlePath {
  public:
    BundlePath() : folder("tolvane-lv2")
    {
        if (!folder.path.empty())
            fs::create_directory_symlink(TOLVANE_LV2_BUNDLE_PATH, folder.path / Lv2::kBundleName);
    }
    std::string lv2Path() const { return (folder.path).string(); }
    const fs::path& path() const { return folder.path; }

  private:
    TemporaryFolder folder;
};

CommandResult runWithBundle(const BundlePath& bundle, const std::string& command)
{
    return runCommand("env LV2_PATH='" + bundle.lv2Path() + "' " + command + " 2>&1");
}

TEST(Lv2Hosts, Lv2lsListsBothPlugins)
{
    if (!fs::exists("/usr/bin/lv2ls"))
        GTEST_SKIP() << "lv2ls is not installed (Debian package lilv-utils)";
    BundlePath bundle;
    const CommandResult listed = runWithBundle(bundle, "lv2ls");
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(listed.output, std::string(kStereoPlugin.uri) + "\n" + kMonoPlugin.uri + "\n");
}

// The description against the LV2 specifications' own schemas (lv2_validate from lv2-dev runs
// sord_validate, Debian package sordi).
TEST(Lv2Hosts, Lv2validateFindsNoError)
{
    if (!fs::exists("/usr/bin/lv2_validate") || !fs::exists("/usr/bin/sord_validate"))
        GTEST_SKIP() << "lv2_validate (lv2-dev) or sord_validate (sordi) is not installed";
    const std::string bundle = TOLVANE_LV2_BUNDLE_PATH;
    const CommandResult run = runCommand("lv2_validate '" + bundle + "/manifest.ttl' '" + bundle + "/" +
                                         Lv2::kPluginTtlName + "' '" + bundle + "/" + Lv2::kPresetsTtlName + "' 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Found 0 errors"), std::string::npos) << run.output;
}

// lv2info's text as fields: the plug-in's "Name: value" lines, then each "Port N:" block's.
struct Lv2Info {
    std::vector<std::pair<std::string, std::string>> plugin;
    std::vector<std::vector<std::pair<std::string, std::string>>> ports;
};

Lv2Info parseLv2info(const std::string& text)
{
    Lv2Info info;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        line = line.substr(start);
        if (line.rfind("Port ", 0) == 0 && line.back() == ':') {
            info.ports.emplace_back();
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const size_t value = line.find_first_not_of(" \t", colon + 1);
        auto& fields = info.ports.empty() ? info.plugin : info.ports.back();
        fields.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
    }
    return info;
}

std::string field(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& key)
{
    for (const auto& [k, v] : fields)
        if (k == key)
            return v;
    return "";
}

TEST(Lv2Hosts, Lv2infoShowsEveryPort)
{
    if (!fs::exists("/usr/bin/lv2info"))
        GTEST_SKIP() << "lv2info is not installed (Debian package lilv-utils)";
    BundlePath bundle;
    for (const Lv2::PluginVariant& variant : Lv2::kPluginVariants) {
        SCOPED_TRACE(variant.uri);
        const CommandResult run = runWithBundle(bundle, std::string("lv2info ") + variant.uri);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const Lv2Info info = parseLv2info(run.output);
        EXPECT_EQ(field(info.plugin, "Name"), variant.name);
        EXPECT_EQ(field(info.plugin, "Author"), "Ostrell Studios");
        EXPECT_EQ(field(info.plugin, "Has latency"), "yes, reported by port " + std::to_string(Lv2::kLatencyPort));
        EXPECT_NE(run.output.find("lv2core#hardRTCapable"), std::string::npos);
        // Every port with its symbol and name, the control inputs with their ranges.
        ASSERT_EQ(info.ports.size(), Lv2::portCount(variant)) << run.output;
        const std::vector<int32_t>& ids = exposedParamIds();
        for (uint32_t p = 0; p < Lv2::kNumControlPorts; ++p) {
            const FxParamSpec& param = paramSpecFor(ids[p]);
            SCOPED_TRACE(param.title);
            EXPECT_EQ(field(info.ports[p], "Symbol"), Lv2::portSymbolOf(param.title));
            EXPECT_EQ(field(info.ports[p], "Name"), param.title);
            // Written with six decimals.
            EXPECT_FLOAT_EQ(std::stof(field(info.ports[p], "Minimum")),
                            static_cast<float>(Lv2::portValueOf(param, param.minValue)));
            EXPECT_FLOAT_EQ(std::stof(field(info.ports[p], "Maximum")),
                            static_cast<float>(Lv2::portValueOf(param, param.maxValue)));
        }
        EXPECT_EQ(field(info.ports[Lv2::kLatencyPort], "Symbol"), "latency");
        EXPECT_EQ(field(info.ports.back(), "Symbol"), variant.channels == 2 ? "out_r" : "out");

        // The factory presets by name, listed before the ports.
        const size_t presets = run.output.find("Presets:");
        const size_t ports = run.output.find("Port 0:");
        ASSERT_LT(presets, ports);
        const std::string listed = run.output.substr(presets, ports - presets);
        for (const Cli::FactoryPreset& preset : factoryPresetTable())
            EXPECT_NE(listed.find(" " + preset.name + "\n"), std::string::npos) << preset.name << " in\n" << listed;
    }
}

// --- Renders through other hosts, against lilv --------------------------------------------

using Channels = std::vector<std::vector<float>>;

// Ports at their defaults but for these (index, value) pairs, then the input in blocks of the
// given lengths, after `silence` frames of silence: a fresh lilv instance.
Channels renderWithLilv(const Channels& input, const std::vector<uint32_t>& blockLengths,
                        const std::vector<std::pair<uint32_t, float>>& settings, uint32_t silence = 0)
{
    const uint32_t maxBlock = std::max(*std::max_element(blockLengths.begin(), blockLengths.end()), 1u);
    Lv2Instance plugin(kStereoPlugin, 48000.0, static_cast<int32_t>(maxBlock));
    if (!plugin)
        return {};
    for (const auto& [index, value] : settings)
        plugin.controls[index] = value;
    for (uint32_t done = 0; done < silence; done += maxBlock)
        plugin.run(std::min(maxBlock, silence - done));
    Channels out(2, std::vector<float>(input[0].size()));
    size_t position = 0;
    for (uint32_t n : blockLengths) {
        for (int32_t c = 0; c < 2; ++c)
            std::copy_n(&input[c][position], n, plugin.input(c));
        plugin.run(n);
        for (int32_t c = 0; c < 2; ++c)
            std::copy_n(plugin.output(c), n, &out[c][position]);
        position += n;
    }
    return out;
}

void expectSameSamples(const Channels& got, const Channels& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t c = 0; c < got.size(); ++c) {
        ASSERT_EQ(got[c].size(), want[c].size());
        const auto mismatch = std::mismatch(got[c].begin(), got[c].end(), want[c].begin());
        EXPECT_EQ(mismatch.first, got[c].end())
            << "channel " << c << " differs first at frame " << (mismatch.first - got[c].begin()) << ": "
            << *mismatch.first << " against " << *mismatch.second << " (lilv)";
    }
}

// The settings of the comparisons: mixes only, so the effects that run are ones whose state
// silence leaves as it was (Ardour runs the plug-in on silence before its transport rolls).
std::vector<std::pair<uint32_t, float>> mixSettings()
{
    return {{static_cast<uint32_t>(exposedParamIndex(ParamId::kHeatMix)), 50.0f},
            {static_cast<uint32_t>(exposedParamIndex(ParamId::kDelayMix)), 35.0f},
            {static_cast<uint32_t>(exposedParamIndex(ParamId::kReverbMix)), 25.0f}};
}

bool writeWav(const fs::path& path, const Channels& channels)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> interleaved;
    for (size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& channel : channels)
            interleaved.push_back(channel[i]);
    const sf_count_t written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(channels[0].size()));
    sf_close(file);
    return written == static_cast<sf_count_t>(channels[0].size());
}

Channels readWav(const fs::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file || info.channels != 2)
        return {};
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * 2);
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    Channels channels(2, std::vector<float>(static_cast<size_t>(info.frames)));
    for (size_t i = 0; i < channels[0].size(); ++i)
        for (size_t c = 0; c < 2; ++c)
            channels[c][i] = interleaved[2 * i + c];
    return channels;
}

// The README's one-liner: lv2file renders a file through the stereo plug-in, with two ports
// set by symbol, exactly as lilv does.
TEST(Lv2Hosts, Lv2fileRendersAsLilvDoes)
{
    if (!fs::exists("/usr/bin/lv2file"))
        GTEST_SKIP() << "lv2file is not installed (Debian package lv2file)";
    if (kSanitizerBuild)
        GTEST_SKIP() << "a sanitizer-built plug-in cannot load into an uninstrumented host";
    BundlePath bundle;
    ASSERT_FALSE(bundle.path().empty());
    // Quiet enough that the output stays below full scale, where lv2file's writing clips.
    Channels input(2, std::vector<float>(48000));
    for (size_t i = 0; i < input[0].size(); ++i) {
        input[0][i] = static_cast<float>(0.35 * std::sin(0.01 * static_cast<double>(i)));
        input[1][i] = static_cast<float>(0.2 * std::sin(0.037 * static_cast<double>(i)));
    }
    const fs::path in = bundle.path() / "in.wav", out = bundle.path() / "out.wav";
    ASSERT_TRUE(writeWav(in, input));
    const CommandResult rendered =
        runWithBundle(bundle, "lv2file -b 512 -i '" + in.string() + "' -o '" + out.string() +
                                  "' -p heat_mix:50 -p delay_mix:35 -p reverb_mix:25 " + kStereoPlugin.uri);
    ASSERT_EQ(rendered.exitCode, 0) << rendered.output;
    const Channels got = readWav(out);
    ASSERT_FALSE(got.empty()) << rendered.output;
    std::vector<uint32_t> blocks(input[0].size() / 512, 512);
    blocks.push_back(static_cast<uint32_t>(input[0].size() % 512));
    const Channels want = renderWithLilv(input, blocks, mixSettings());
    expectSameSamples(got, want);
    EXPECT_FALSE(std::equal(input[0].begin(), input[0].end(), got[0].begin()));
}

// What tests/lv2/ardour/tolvane_test_source.lua sends: the same expression, evaluated in the
// same order in doubles, stored as a float.
float ardourTestSignal(int32_t channel, int64_t k)
{
    const int64_t c = channel + 1;
    return static_cast<float>(
        0.4 * std::sin(2.0 * kPi * static_cast<double>(110 + 50 * (c - 1)) * static_cast<double>(k) / 48000.0) +
        0.25 * (static_cast<double>((k * 1103515245 + 12345 + c) % 65536) / 32768.0 - 1.0));
}

constexpr const char* kArdourLua = "/usr/bin/ardour7-lua";

// Why the Ardour tests cannot run here, or nullptr.
const char* ardourMissing()
{
    if (!fs::exists(kArdourLua))
        return "Ardour's Lua host is not installed (Debian package ardour)";
    if (kSanitizerBuild)
        return "a sanitizer-built plug-in cannot load into an uninstrumented host";
    return nullptr;
}

// What tests/lv2/ardour/render.lua printed, and the block lengths and audio it captured.
struct ArdourRender {
    std::string output;
    std::vector<uint32_t> blocks;
    Channels audio;
};

// Runs render.lua in a home of its own: the stereo plug-in with these control inputs set, and
// the factory preset of this label loaded unless it is empty.
void renderWithArdour(const std::vector<std::pair<uint32_t, float>>& settings, const std::string& preset,
                      ArdourRender& render)
{
    BundlePath bundle;
    TemporaryFolder home("tolvane-ardour");
    ASSERT_FALSE(home.path.empty());
    // The two DSP scripts where Ardour looks for a user's scripts.
    const fs::path scripts = home.path / "config" / "ardour7" / "scripts";
    fs::create_directories(scripts);
    const fs::path data = TOLVANE_LV2_TEST_DATA;
    for (const char* script : {"tolvane_test_source.lua", "tolvane_test_capture.lua"})
        fs::copy_file(data / script, scripts / script);

    std::string values;
    for (const auto& [index, value] : settings)
        values += (values.empty() ? "" : ",") + std::to_string(index) + "=" + std::to_string(value);
    const fs::path capture = home.path / "capture.bin";
    const std::string h = home.path.string();
    const CommandResult run = runCommand(
        "env HOME='" + h + "' XDG_CONFIG_HOME='" + h + "/config' XDG_CACHE_HOME='" + h + "/cache' LV2_PATH='" +
        bundle.lv2Path() + "' LD_LIBRARY_PATH=/usr/lib/ardour7 TOLVANE_SESSION_DIR='" + h +
        "/session' TOLVANE_CAPTURE_FILE='" + capture.string() + "' TOLVANE_SETTINGS='" + values + "' TOLVANE_PRESET='" +
        preset + "' timeout 300 " + kArdourLua + " '" + (data / "render.lua").string() + "' 2>&1");
    render.output = run.output;
    SCOPED_TRACE(run.output);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("plugin: Tolvane FX"), std::string::npos);

    // The capture: frames, blocks, each block's length, the two channels.
    std::ifstream file(capture, std::ios::binary);
    ASSERT_TRUE(file);
    int32_t frames = 0, blockCount = 0;
    file.read(reinterpret_cast<char*>(&frames), 4);
    file.read(reinterpret_cast<char*>(&blockCount), 4);
    ASSERT_EQ(frames, 48000);
    ASSERT_GT(blockCount, 0);
    render.blocks.resize(static_cast<size_t>(blockCount));
    file.read(reinterpret_cast<char*>(render.blocks.data()), 4 * blockCount);
    render.audio.assign(2, std::vector<float>(static_cast<size_t>(frames)));
    for (auto& channel : render.audio)
        file.read(reinterpret_cast<char*>(channel.data()), 4 * frames);
    ASSERT_TRUE(file);
}

// The input render.lua's source sends, as many frames as the capture holds.
Channels ardourInput(const ArdourRender& render)
{
    Channels input(2, std::vector<float>(render.audio[0].size()));
    for (int32_t c = 0; c < 2; ++c)
        for (size_t k = 0; k < input[0].size(); ++k)
            input[c][k] = ardourTestSignal(c, static_cast<int64_t>(k));
    return input;
}

TEST(Lv2Hosts, ArdourRunsTheStereoPluginAsLilvDoes)
{
    if (const char* why = ardourMissing())
        GTEST_SKIP() << why;
    ArdourRender render;
    ASSERT_NO_FATAL_FAILURE(renderWithArdour(mixSettings(), "", render));
    SCOPED_TRACE(render.output);
    const Channels input = ardourInput(render);
    // A second of silence first, as Ardour ran the plug-in before the transport rolled.
    expectSameSamples(render.audio, renderWithLilv(input, render.blocks, mixSettings(), 48000));
    EXPECT_FALSE(std::equal(input[0].begin(), input[0].end(), render.audio[0].begin()));
}

// Ardour lists every factory preset for the plug-in, and one it loads sounds as lilv's
// restore of it does. The preset (EQ and Comp) runs only effects whose state the silence
// before the transport rolls leaves as it was: the Delay's time, for one, glides for longer
// than that silence, whose length lilv can only guess (see mixSettings).
TEST(Lv2Hosts, ArdourListsTheFactoryPresetsAndLoadsOne)
{
    if (const char* why = ardourMissing())
        GTEST_SKIP() << why;
    const std::string loaded = "Drums - Punch";
    ArdourRender render;
    ASSERT_NO_FATAL_FAILURE(renderWithArdour({}, loaded, render));
    SCOPED_TRACE(render.output);
    for (const Cli::FactoryPreset& preset : factoryPresetTable())
        EXPECT_NE(render.output.find("preset: " + preset.name + "\n"), std::string::npos) << preset.name;

    std::vector<std::pair<uint32_t, float>> ports;
    for (const ListedPreset& preset : listedPresets(BundleWorld::get().plugin(kStereoPlugin)))
        if (preset.label == loaded)
            ports = preset.ports;
    ASSERT_EQ(ports.size(), Lv2::kNumControlPorts);
    const Channels input = ardourInput(render);
    expectSameSamples(render.audio, renderWithLilv(input, render.blocks, ports, 48000));
    EXPECT_FALSE(std::equal(input[0].begin(), input[0].end(), render.audio[0].begin()));
}

} // namespace
} // namespace Tolvane::Test
