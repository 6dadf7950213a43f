// The factory presets as the build wrote them: loaded into fresh instances of the built module
// through our host library, rendered, listed by `tolvane`, and by Ardour's headless host.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "demo.h"
#include "engine/catalogue.h"
#include "factory_presets.h"
#include "presets/factory_preset_files.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"
#include "session.h"
#include "support/sanitizer_build.h"

namespace Tolvane::Test {
namespace {

namespace fs = std::filesystem;
using Cli::FactoryPreset;
using Cli::Session;

// The render test sets up the plug-in with this rate and block size and sizes its process block
// from them, so a block never holds more frames than the setup announced.
constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;

std::string titleOf(const std::string& setting)
{
    // "Delay Mix=40%" gives "Delay Mix". With no '=' in the text, find returns npos and substr
    // keeps the whole string.
    return setting.substr(0, setting.find('='));
}

// A fresh instance with the preset file loaded as a host loads it.
void openWithPreset(Session& session, const FactoryPreset& preset)
{
    std::string error;
    // The bundle has to be open before a preset can load into it. A failed ASSERT leaves this
    // helper alone, not the test that called it.
    ASSERT_TRUE(session.open(TOLVANE_BUNDLE_PATH, error)) << error;
    ASSERT_TRUE(session.loadPreset(factoryPresetFile(preset).string(), error)) << error;
}

// What the controller shows for a parameter now, found by title.
std::string shownText(Session& session, const std::string& title)
{
    // The text comes from the controller's current normalized value, not from the preset file, so
    // it shows what loading really changed. The first parameter with a matching title wins.
    for (const auto& p : session.parameters())
        if (p.title == title)
            return session.valueText(p.info.id, session.plugin().getController()->getParamNormalized(p.info.id));
    // ASSERT macros need a void function, so an unknown title is recorded as a non-fatal failure
    // and the caller carries on.
    ADD_FAILURE() << "no parameter titled " << title;
    return "";
}

TEST(FactoryPresets, TableCoversTheUsesInSeveralCategories)
{
    // A set folds repeated categories into one, so its size is the number of different ones.
    std::set<std::string> categories;
    for (const FactoryPreset& preset : factoryPresetTable())
        categories.insert(preset.category);
    // These are lower bounds, so presets can be added freely. They also catch a table that read as
    // empty, over which the loops in the other tests would pass without checking anything.
    EXPECT_GE(factoryPresetTable().size(), 24u);
    EXPECT_GE(categories.size(), 5u);
}

// The parameter that switches each chain entry on, by its list name, and the text that means off:
// each effect's switch from its descriptor, "Off" for an On row, "0%" for a Mix.
using SwitchTable = std::map<std::string, std::pair<std::string, std::string>>;

// The table is built from the engine's own effect types, so an effect added there is covered
// without an edit here.
SwitchTable switchesOfTheEffects()
{
    SwitchTable switches;
    // The templated lambda is called once per effect type. It takes no argument that carries the
    // type, so forEachEffectType has to name E explicitly.
    forEachEffectType([&]<typename E>() {
        const FxParamSpec& param = paramSpecFor(E::kSwitchId);
        // The kind of the switch parameter decides the off text: a list shows "Off", anything else
        // counts as an amount that shows "0%".
        switches[E::kChainName] = {param.title, param.kind == ParamKind::kList ? "Off" : "0%"};
    });
    return switches;
}

TEST(FactoryPresets, EverySettingReadsBackAndTheChainHoldsEachEffectOnce)
{
    const SwitchTable switches = switchesOfTheEffects();
    for (const FactoryPreset& preset : factoryPresetTable()) {
        SCOPED_TRACE(preset.name);
        Session session;
        // Without this wrapper a failed open or load would end just the helper, and the checks
        // below would question a session that has no preset.
        ASSERT_NO_FATAL_FAILURE(openWithPreset(session, preset));
        for (const auto& setting : preset.settings) {
            const std::string title = titleOf(setting.text);
            // For "Delay Time=250 ms" the title is "Delay Time" and the controller must show
            // exactly "250 ms". A table value therefore has to be spelled as the plug-in displays
            // it, unit and decimals included.
            EXPECT_EQ(title + "=" + shownText(session, title), setting.text) << "table line " << setting.line;
        }
        std::multiset<std::string> chain;
        // Slot titles count from 1, so the last one is kNumChainSlots itself.
        for (int slot = 1; slot <= kNumChainSlots; ++slot) {
            const std::string entry = shownText(session, "FX Chain " + std::to_string(slot));
            // Empty slots may stand anywhere in the chain, also between two effects.
            if (entry == "Empty")
                continue;
            // The count is taken before the insert: for Delay, Reverb, Delay it is 0, 0 and then
            // 1, which fails at the third slot.
            EXPECT_EQ(chain.count(entry), 0u) << entry << " in two slots";
            chain.insert(entry);
            // This has to be fatal, because at() below throws for a name that is not in the map.
            ASSERT_TRUE(switches.count(entry)) << entry;
            const auto& [title, off] = switches.at(entry);
            // An effect can sit in a slot and still do nothing, so its own switch must show
            // something other than its off text.
            EXPECT_NE(shownText(session, title), off) << entry << " is in the chain but switched off";
        }
        EXPECT_FALSE(chain.empty());
    }
}

TEST(FactoryPresets, FilesNameThePresetAndItsCategoryForPresetBrowsers)
{
    for (const FactoryPreset& preset : factoryPresetTable()) {
        SCOPED_TRACE(preset.name);
        std::ifstream file(factoryPresetFile(preset), std::ios::binary);
        // The extra parentheses around the first iterator keep the line from being parsed as a
        // function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The stream reads the string's memory in place and does not own it, so bytes must outlive
        // both stream and reader. The const_cast is there because the constructor takes a
        // non-const pointer.
        Steinberg::MemoryStream stream(const_cast<char*>(bytes.data()), static_cast<Steinberg::TSize>(bytes.size()));
        Steinberg::Vst::PresetFile reader(&stream);
        // The chunk list tells the reader where the meta info lies, so it must be read first.
        ASSERT_TRUE(reader.readChunkList());
        std::string xml(64 * 1024, '\0');
        // Size goes in as the buffer's capacity and comes back as the number of bytes read. The
        // resize below then cuts off the unused zeros.
        Steinberg::int32 size = static_cast<Steinberg::int32>(xml.size());
        ASSERT_TRUE(reader.readMetaInfo(xml.data(), size));
        xml.resize(static_cast<size_t>(size));
        // The attributes are searched as literal text, so their order, spacing and quotes count as
        // well as their values.
        for (const std::string& attribute :
             std::vector<std::string>{"id=\"MediaType\" value=\"VstPreset\"", "id=\"PlugInName\" value=\"Tolvane FX\"",
                                      "id=\"PlugInCategory\" value=\"Fx\"", "id=\"Name\" value=\"" + preset.name + "\"",
                                      "id=\"MusicalInstrument\" value=\"" + preset.category + "\""})
            EXPECT_NE(xml.find(attribute), std::string::npos) << attribute << " in\n" << xml;
    }
}

// Stereo audio, interleaved: white noise peaking at -12 dBFS, about as loud as a mix (-17 dBFS
// RMS); the presets keep the loudness of such material.
std::vector<float> noiseAtMinus12dBFS(double seconds)
{
    // Doubling after the cast keeps the length a whole number of stereo frames: 4 seconds give
    // 192000 frames, or 384000 samples.
    std::vector<float> noise(static_cast<size_t>(seconds * kRate) * 2);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (float& sample : noise) {
        seed = seed * 1664525u + 1013904223u;
        // The seed wraps at 32 bits, and the scaling maps 0 to -0.25 and 2^31 to 0. Left and right
        // take alternate draws, so the channels differ.
        sample = 0.25f * (static_cast<float>(seed) / 2147483648.0f - 1.0f);
    }
    return noise;
}

// The signal scaled to peak at -3 dBFS, as the material the presets are measured on.
std::vector<float> peakingAtMinus3dBFS(std::vector<float> signal)
{
    float peak = 0.0f;
    for (float sample : signal)
        peak = std::max(peak, std::fabs(sample));
    // 0.70794578 is 10^(-3/20). A peak of 0.5 gives a scale of about 1.416, and a silent signal
    // gets 0 instead of a division by zero.
    const float scale = peak > 0.0f ? 0.70794578f / peak : 0.0f;
    for (float& sample : signal)
        sample *= scale;
    return signal;
}

// Renders interleaved stereo audio and the plug-in's three-second tail through the preset,
// as a host plays a track: the preset's state set first, then blocks from the start.
std::vector<float> renderThrough(const FactoryPreset& preset, const std::vector<float>& input)
{
    Session session;
    openWithPreset(session, preset);
    Host::Plugin& plugin = session.plugin();
    // Channels and setup come before start, and processing begins after it.
    EXPECT_TRUE(plugin.setChannels(2));
    EXPECT_TRUE(plugin.setup(kRate, kBlock, Steinberg::Vst::kOffline));
    EXPECT_TRUE(plugin.start());
    Host::ProcessBlock block(2, kBlock, kRate, Steinberg::Vst::kOffline);
    // For 4 seconds of input this is 192000 + 144000 = 336000 frames: 656 full blocks and a last
    // one of 128.
    const size_t frames = input.size() / 2 + static_cast<size_t>(3 * kRate);
    std::vector<float> output(frames * 2);
    for (size_t start = 0; start < frames; start += kBlock) {
        const auto n = static_cast<int32_t>(std::min<size_t>(kBlock, frames - start));
        for (int32_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < 2; ++c) {
                // Maps a frame and channel of this block to the interleaved index: start 512,
                // frame 3, right channel gives 515 * 2 + 1 = 1031. Past the input's end the
                // plug-in is fed silence, which lets its tail ring out.
                const size_t at = (start + static_cast<size_t>(i)) * 2 + static_cast<size_t>(c);
                block.input(c)[i] = at < input.size() ? input[at] : 0.0f;
            }
        EXPECT_EQ(block.process(*plugin.getProcessor(), n), Steinberg::kResultOk);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < 2; ++c)
                output[(start + static_cast<size_t>(i)) * 2 + static_cast<size_t>(c)] = block.output(c)[i];
    }
    plugin.stop();
    return output;
}

// RMS of the difference over the first `samples` samples.
double rmsDifference(const std::vector<float>& a, const std::vector<float>& b, size_t samples)
{
    double sum = 0.0;
    for (size_t i = 0; i < samples; ++i) {
        // A shorter b counts as silence past its end, but a must hold at least `samples` values,
        // and `samples` must be above zero because the mean divides by it.
        const double d = static_cast<double>(a[i]) - (i < b.size() ? b[i] : 0.0f);
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(samples));
}

TEST(FactoryPresets, RenderFiniteBelowFullScaleAndUnlikeDryOrEachOther)
{
    // Differences smaller than this (-60 dBFS RMS) would not be heard as another sound.
    constexpr double kAudible = 1e-3;
    const std::vector<std::pair<std::string, std::vector<float>>> inputs = {
        {"-12 dBFS noise", noiseAtMinus12dBFS(4.0)}, {"demo material", peakingAtMinus3dBFS(Cli::demoMaterial())}};
    for (const auto& [inputName, input] : inputs) {
        SCOPED_TRACE(inputName);
        // The renders are kept in table order until the loop ends, since the pairwise comparison
        // needs them together and looks up names by the same index.
        std::vector<std::vector<float>> outputs;
        for (const FactoryPreset& preset : factoryPresetTable()) {
            SCOPED_TRACE(preset.name);
            outputs.push_back(renderThrough(preset, input));
            const std::vector<float>& out = outputs.back();
            float peak = 0.0f;
            for (float sample : out) {
                // Finiteness is checked for itself because std::max(peak, NaN) returns peak, so a
                // NaN would slip past the peak check.
                ASSERT_TRUE(std::isfinite(sample));
                peak = std::max(peak, std::fabs(sample));
            }
            EXPECT_LT(peak, 1.0f) << "peaks at " << 20.0 * std::log10(peak) << " dBFS";
            // The comparison stops at the input's length, so a ringing tail cannot make a preset
            // differ from the dry signal by itself.
            EXPECT_GT(rmsDifference(out, input, input.size()), kAudible) << "sounds like the dry input";
        }
        // Each pair is compared once, which makes 276 pairs for 24 presets. Here the tail counts
        // too, and the renders of one input have equal length.
        for (size_t a = 0; a < outputs.size(); ++a)
            for (size_t b = a + 1; b < outputs.size(); ++b)
                EXPECT_GT(rmsDifference(outputs[a], outputs[b], outputs[a].size()), kAudible)
                    << factoryPresetTable()[a].name << " sounds like " << factoryPresetTable()[b].name;
    }
}

class PresetCommands : public testing::Test {
  protected:
    // gtest constructs a new fixture for each test, so each one makes its own ScratchFolder.
    ScratchFolder scratch{"tolvane-presets"};
};

TEST_F(PresetCommands, ListFindsFactoryAndUserPresetsAndRenderTakesThemByName)
{
    const fs::path user = scratch.path / ".vst3" / "presets" / "Ostrell Studios" / "Tolvane FX";
    fs::create_directories(user);
    // Pointing HOME at the scratch folder makes the command look for user presets there, not in
    // the home of whoever runs the tests.
    const std::string home = "HOME=" + shellQuoted(scratch.path);
    CliResult saved = runCli("preset save " + shellQuoted(user / "My Echo.vstpreset") +
                                 " --set \"Delay Mix=40%\" --set \"Delay Time=250 ms\" --quiet",
                             home);
    ASSERT_EQ(saved.status, 0) << saved.output;

    const CliResult list = runCli("preset list", home);
    ASSERT_EQ(list.status, 0) << list.output;
    // The folder is normalized before comparing, so a ".." in the configured path does not matter.
    EXPECT_NE(list.output.find("Factory presets in " + fs::path(TOLVANE_PRESET_DIR).lexically_normal().string()),
              std::string::npos)
        << list.output;
    // The two spaces and the newline make the name match to the end of its line, so a longer name
    // that starts the same does not count.
    for (const FactoryPreset& preset : factoryPresetTable())
        EXPECT_NE(list.output.find("  " + preset.name + "\n"), std::string::npos) << preset.name;
    EXPECT_NE(list.output.find("User presets in " + user.string() + ":\n  My Echo\n"), std::string::npos)
        << list.output;

    // By name (case and extension as typed), by path, and a name that is nowhere.
    const fs::path in = scratch.path / "in.wav";
    ASSERT_EQ(runCli("demo " + shellQuoted(in) + " --quiet").status, 0);
    for (const std::string& preset : {std::string("\"space - big hall\""), std::string("\"My Echo.vstpreset\""),
                                      shellQuoted(factoryPresetFile(factoryPresetTable().front()))}) {
        const CliResult render = runCli("render " + shellQuoted(in) + " " + shellQuoted(scratch.path / "out.wav") +
                                            " --tail 0 --quiet --preset " + preset,
                                        home);
        EXPECT_EQ(render.status, 0) << preset << ": " << render.output;
    }
    // Besides the message, a failed lookup must give status 1 and leave no output file.
    const CliResult missing = runCli(
        "render " + shellQuoted(in) + " " + shellQuoted(scratch.path / "missing.wav") + " --preset \"No Such\"", home);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("preset file not found: No Such (nor a Tolvane FX preset of that name"),
              std::string::npos)
        << missing.output;
    EXPECT_FALSE(fs::exists(scratch.path / "missing.wav"));
}

TEST_F(PresetCommands, ABadTableRowFailsWithItsLineAndWritesNothing)
{
    struct Case {
        const char* body;    // the preset after its [Vocal - Test] header on line 2
        const char* message; // expected after "table.txt:"
    };
    const Case cases[] = {
        {"category: Vocal\npurpose: p\nchain: Delay\nDelay Tiem=90 ms\n",
         "6: [Vocal - Test] unknown parameter 'Delay Tiem'; did you mean 'Delay Time'"},
        {"category: Vocal\npurpose: p\nchain: Delay\nDelay Mix=loud\n",
         "6: [Vocal - Test] 'Delay Mix' does not take 'loud'"},
        {"category: Vocal\npurpose: p\nchain: Delay, Reverbb\n",
         "5: [Vocal - Test] 'FX Chain 2' does not take 'Reverbb'"},
        {"category: Vocal\npurpose: p\nchain: Delay, Reverb, Delay\n",
         "5: the chain names Delay twice; an effect runs in one slot only"},
        {"category: Drums\npurpose: p\nchain: Delay\n", "2: preset 'Vocal - Test' must be named 'Drums - ...'"},
        {"category: Vocal\nchain: Delay\n", "2: preset 'Vocal - Test' has no 'purpose:' line"},
        {"category: Vocal\npurpose: p\nchain: Delay\nDelay Mix 30%\n", "6: expected TITLE=TEXT"},
        {"category: Vocal\npurpose: p\nchain: EQ\nexpect: low boost 4\n",
         "6: 'expect: low boost' takes a gain in dB, such as 'low boost +4 dB'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const fs::path table = scratch.path / "table.txt";
        // The temporary stream closes at the end of this statement, so the table is on disk before
        // the command reads it. Opening it also truncates the previous case's table.
        std::ofstream(table) << "# test\n[Vocal - Test]\n" << c.body;
        const fs::path out = scratch.path / "Vocal - Test.vstpreset";
        const CliResult result = runCli("preset save " + shellQuoted(out) + " --table " + shellQuoted(table));
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find(table.string() + ":" + c.message), std::string::npos) << result.output;
        EXPECT_FALSE(fs::exists(out));
    }
}

// Ardour's headless Lua host, with a home of its own holding the bundle and the presets in
// ~/.vst3, lists every factory preset for the plug-in.
TEST(ArdourPresets, ListsEveryFactoryPreset)
{
    constexpr const char* kLua = "/usr/bin/ardour7-lua";
    constexpr const char* kScanner = "/usr/lib/ardour7/ardour-vst3-scanner";
    if (!fs::exists(kLua) || !fs::exists(kScanner))
        GTEST_SKIP() << "Ardour 7 (Debian package ardour) is not installed";
    if (kSanitizerBuild)
        GTEST_SKIP() << "a sanitizer-built module cannot load into an uninstrumented host";
    ScratchFolder home("tolvane-ardour");
    const fs::path presets = home.path / ".vst3" / "presets" / "Ostrell Studios" / "Tolvane FX";
    fs::create_directories(presets);
    fs::create_directory_symlink(TOLVANE_BUNDLE_PATH, home.path / ".vst3" / "TolvaneFX.vst3");
    for (const FactoryPreset& preset : factoryPresetTable())
        fs::copy_file(factoryPresetFile(preset), presets / factoryPresetFile(preset).filename());
    // LV2_PATH points at this empty folder, so the host finds no LV2 plug-ins there.
    fs::create_directories(home.path / "lv2");
    const fs::path script = home.path / "list.lua";
    // The script prints a marker before each label, which separates the presets from whatever else
    // Ardour writes.
    std::ofstream(script) << "create_session('" << (home.path / "session").string() << "', 'probe', 48000)\n"
                          << "for p in ARDOUR.LuaAPI.list_plugins():iter() do\n"
                          << "  if p.name == 'Tolvane FX' and p.type == ARDOUR.PluginType.VST3 then\n"
                          << "    for r in p:get_presets(false):iter() do print('PRESET ' .. r.label) end\n"
                          << "  end\n"
                          << "end\n";
    // Scanner and host share this prefix, so the host reads the cache the scanner filled, and
    // neither touches the user's own settings. It ends in timeout, which stops a hanging program
    // after 300 seconds.
    const std::string environment =
        "HOME='" + home.path.string() + "' XDG_CONFIG_HOME='" + (home.path / "config").string() + "' XDG_CACHE_HOME='" +
        (home.path / "cache").string() + "' LV2_PATH='" + (home.path / "lv2").string() + "' VST3_PATH='" +
        (home.path / ".vst3").string() + "' LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 300 ";
    // Ardour lists what its scan cache holds, keyed by the path it finds the bundle at.
    const fs::path bundle = home.path / ".vst3" / "TolvaneFX.vst3";
    // The scan must come before the Lua host starts, or its list of plug-ins would lack the
    // bundle. A scanner that times out also returns non-zero.
    ASSERT_EQ(std::system((environment + kScanner + " -f '" + bundle.string() + "' > /dev/null 2>&1").c_str()), 0);
    FILE* pipe = popen((environment + kLua + " '" + script.string() + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t n = 0;
    // The pipe is read to its end before pclose, so a host with much to print is not cut off.
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    std::set<std::string> listed;
    // The label starts 7 characters after the marker's position. With the marker at 100 and the
    // newline at 120 it is the 13 characters from 107. Without a newline the huge length is
    // clamped to the rest of the output.
    for (size_t at = output.find("PRESET "); at != std::string::npos; at = output.find("PRESET ", at + 1))
        listed.insert(output.substr(at + 7, output.find('\n', at) - at - 7));
    // Extra labels are accepted; a factory preset that is absent fails the test.
    for (const FactoryPreset& preset : factoryPresetTable())
        EXPECT_TRUE(listed.count(preset.name)) << preset.name << " not listed; Ardour printed:\n" << output;
}

} // namespace
} // namespace Tolvane::Test
