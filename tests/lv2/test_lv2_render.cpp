// The LV2 edition sounds exactly as the VST 3 edition: the same input and settings through
// lilv and through the loaded TolvaneFX.vst3 give the same samples, bit for bit. Its run()
// never allocates, and no port value, block length or missing buffer makes it misbehave.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sndfile.h>

#include "../cli/cli_runner.h"
#include "allocation_counter.h"
#include "engine/catalogue.h"
#include "lv2_fixture.h"
#include "module_fixture.h"
#include "session.h"

namespace Tolvane::Test {
namespace {

namespace fs = std::filesystem;

using Lv2::kMonoPlugin;
using Lv2::kStereoPlugin;

constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kMaxBlock = 512;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using namespace ParamId;

// A port value in the port's own units (percent as 0 to 100, times in ms).
struct PortChange {
    int32_t id;
    float value;
};

// One run: its length, and the port values set before it.
struct Step {
    uint32_t numSamples;
    std::vector<PortChange> changes;
};

std::vector<PortChange> everyEffectOn()
{
    std::vector<PortChange> changes;
    for (int32_t id :
         {kDistortionOn, kBitcrusherOn, kEqOn, kFxFilterOn, kCompressorOn, kOttOn, kPhaserOn, kFlangerOn, kDimensionOn})
        changes.push_back({id, 1.0f});
    for (int32_t id : {kHeatMix, kChorusMix, kDelayMix, kReverbMix})
        changes.push_back({id, 60.0f});
    return changes;
}

// Chain slots from the first set to these effects, a port value being the list entry.
std::vector<PortChange> chain(std::initializer_list<FxType> effects)
{
    std::vector<PortChange> changes;
    int32_t slot = 0;
    for (FxType effect : effects)
        changes.push_back({fxChainSlot(slot++), static_cast<float>(effect)});
    return changes;
}

std::vector<PortChange> joined(std::vector<PortChange> a, const std::vector<PortChange>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

// Blocks of every length from 0 to the maximum, repeated to about a second of audio.
std::vector<Step> blocks(std::vector<PortChange> first, int32_t repeats = 12)
{
    std::vector<Step> steps = {{kMaxBlock, std::move(first)}};
    for (int32_t r = 0; r < repeats; ++r)
        for (uint32_t n : {512u, 1u, 64u, 0u, 300u, 512u, 37u, 512u, 511u, 128u, 512u, 2u, 512u})
            steps.push_back({n, {}});
    return steps;
}

// Each scenario's first run holds the Output's and the Delay time's defaults, which the glides
// start from in both editions: an LV2 instance starts its glides at rest at the first run's
// port values, where a VST 3 plug-in glides there from the defaults (Lv2FirstRun below compares
// that start with tolvane render's settled one). Changes after the first run glide in both.
const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> list = [] {
        using enum FxType;
        std::vector<Scenario> made;
        made.push_back({"defaults", blocks({})});
        made.push_back({"every effect on", blocks(everyEffectOn())});
        Scenario reordered{
            "reordered chain with repeats",
            blocks(joined(joined(everyEffectOn(), chain({kReverb, kDelay, kHeat, kEmpty, kDistortion, kReverb, kPhaser,
                                                         kFlanger, kChorus, kDimension, kOtt, kComp, kFilter})),
                          {{kReverbSize, 85.0f}}))};
        reordered.steps[1].changes = {{kOutput, -6.0f}};
        made.push_back(reordered);

        // Parameter changes between runs: the chain reordered, times, gains and the Output.
        Scenario changing{"changes between runs", blocks(everyEffectOn(), 4)};
        const std::vector<std::pair<size_t, std::vector<PortChange>>> later = {
            {3, {{kDelayTime, 90.0f}, {kOutput, 6.0f}}},
            {9, chain({kEq, kBitcrusher, kDistortion, kHeat, kEmpty, kEmpty, kReverb, kDelay, kDimension, kChorus,
                       kFlanger, kPhaser, kOtt})},
            {10, {{kEqLowGain, -12.5f}, {kHeatMix, 100.0f}}},
            {17, {{kOutput, -24.0f}, {kDelayTime, 1500.0f}}},
            {20, chain({kHeat, kHeat, kHeat, kReverb, kReverb, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
                        kEmpty})},
            {31, {{kOutput, 0.0f}, {kFxChain1, 0.0f}}},
        };
        for (const auto& [index, changes] : later)
            changing.steps[index].changes = changes;
        made.push_back(changing);

        // Values no port should hold, mapped as the VST 3 parameter maps their normalized values.
        Scenario outOfRange{"values out of range", blocks(joined(everyEffectOn(), {{kReverbSize, kNaN},
                                                                                   {kEqLowGain, kInf},
                                                                                   {kFxChain1, 2.5f},
                                                                                   {kFxChain1 + 1, 99.0f},
                                                                                   {kFxChain1 + 2, -kInf},
                                                                                   {kDistortionOn, 0.5f}}))};
        outOfRange.steps[1].changes = {{kOutput, 40.0f}, {kDelayTime, -5.0f}};
        made.push_back(outOfRange);
        return made;
    }();
    return list;
}

// A test signal: two sines and noise, different per channel, peaks near full scale.
std::vector<float> signal(int32_t channel, size_t length)
{
    std::mt19937 random(static_cast<uint32_t>(17 + channel));
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> samples(length);
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        samples[i] = static_cast<float>(0.4 * std::sin(2.0 * kPi * (110.0 + 50.0 * channel) * t) +
                                        0.2 * std::sin(2.0 * kPi * 2345.0 * t)) +
                     noise(random);
    }
    return samples;
}

size_t totalLength(const std::vector<Step>& steps)
{
    size_t total = 0;
    for (const Step& step : steps)
        total += step.numSamples;
    return total;
}

using Channels = std::vector<std::vector<float>>;

// How a render starts: at the first run's values from sample 0, or after the settling tolvane
// render does first (silence at those values for Cli::settleFrames, then deactivated and
// activated again: the LFOs have moved on by as much, the audio history is clear).
enum class Start { kFromSampleZero, kAfterSettling };

Channels renderLv2(const Lv2::PluginVariant& variant, const std::vector<Step>& steps, bool connectControls = true,
                   Start start = Start::kFromSampleZero)
{
    const size_t total = totalLength(steps);
    Channels in, out(static_cast<size_t>(variant.channels), std::vector<float>(total));
    for (int32_t c = 0; c < variant.channels; ++c)
        in.push_back(signal(c, total));
    Lv2Instance plugin(variant, kRate, kMaxBlock);
    if (!plugin)
        return {};
    if (!connectControls)
        for (uint32_t p = 0; p < Lv2::kNumControlPorts; ++p)
            plugin.connect(p, nullptr);
    if (start == Start::kAfterSettling && !steps.empty()) {
        for (const PortChange& change : steps[0].changes)
            plugin.control(change.id) = change.value;
        for (int32_t c = 0; c < variant.channels; ++c)
            std::fill_n(plugin.input(c), kMaxBlock, 0.0f);
        for (int64_t done = 0, frames = Cli::settleFrames(kRate); done < frames; done += kMaxBlock)
            plugin.run(static_cast<uint32_t>(std::min<int64_t>(kMaxBlock, frames - done)));
        plugin.deactivate();
        plugin.activate();
    }
    size_t position = 0;
    for (const Step& step : steps) {
        for (const PortChange& change : step.changes)
            plugin.control(change.id) = change.value;
        for (int32_t c = 0; c < variant.channels; ++c)
            std::copy_n(&in[c][position], step.numSamples, plugin.input(c));
        plugin.run(step.numSamples);
        for (int32_t c = 0; c < variant.channels; ++c)
            std::copy_n(plugin.output(c), step.numSamples, &out[c][position]);
        position += step.numSamples;
    }
    EXPECT_EQ(plugin.latency, 0.0f);
    return out;
}

// The same through a started VST 3 plug-in: the port values as the normalized values a host
// sends, all of them with the first block unless sendDefaults is false (the LV2 instance reads
// every port at its first run).
Channels renderVst3(Host::Plugin& plugin, const Lv2::PluginVariant& variant, const std::vector<Step>& steps,
                    bool sendDefaults)
{
    const size_t total = totalLength(steps);
    Channels in, out(static_cast<size_t>(variant.channels), std::vector<float>(total));
    for (int32_t c = 0; c < variant.channels; ++c)
        in.push_back(signal(c, total));
    Host::ProcessBlock block(variant.channels, kMaxBlock, kRate);
    Steinberg::Vst::IAudioProcessor& processor = *plugin.getProcessor();

    std::vector<float> ports;
    for (int32_t id : exposedParamIds()) {
        const FxParamSpec& param = paramSpecFor(id);
        ports.push_back(static_cast<float>(Lv2::portValueOf(param, param.defaultValue)));
    }
    size_t position = 0;
    bool first = sendDefaults;
    for (const Step& step : steps) {
        std::vector<bool> changed(ports.size(), first);
        first = false;
        for (const PortChange& change : step.changes) {
            ports[static_cast<size_t>(exposedParamIndex(change.id))] = change.value;
            changed[static_cast<size_t>(exposedParamIndex(change.id))] = true;
        }
        for (size_t i = 0; i < ports.size(); ++i) {
            const int32_t id = exposedParamIds()[i];
            if (changed[i])
                block.addChange(static_cast<Steinberg::Vst::ParamID>(id),
                                Lv2::normalizedFromPort(paramSpecFor(id), ports[i]));
        }
        for (int32_t c = 0; c < variant.channels; ++c)
            std::copy_n(&in[c][position], step.numSamples, block.input(c));
        block.process(processor, static_cast<int32_t>(step.numSamples));
        for (int32_t c = 0; c < variant.channels; ++c)
            std::copy_n(block.output(c), step.numSamples, &out[c][position]);
        position += step.numSamples;
    }
    return out;
}

// Through a fresh instance of the VST 3 module.
Channels renderVst3(const Lv2::PluginVariant& variant, const std::vector<Step>& steps, bool sendDefaults = true)
{
    RunningPlugin running(variant.channels, kRate, kMaxBlock);
    return renderVst3(*running.plugin, variant, steps, sendDefaults);
}

// Through a fresh instance of the VST 3 module settled as tolvane render settles it
// (Cli::settle) at the first run's port values, every port's as the LV2 instance reads them at
// its first run (the defaults as floats too), then run through the steps.
Channels renderVst3Settled(const Lv2::PluginVariant& variant, std::vector<Step> steps)
{
    RunningPlugin running(variant.channels, kRate, kMaxBlock);
    std::vector<float> ports;
    for (int32_t id : exposedParamIds()) {
        const FxParamSpec& param = paramSpecFor(id);
        ports.push_back(static_cast<float>(Lv2::portValueOf(param, param.defaultValue)));
    }
    for (const PortChange& change : steps.at(0).changes)
        ports[static_cast<size_t>(exposedParamIndex(change.id))] = change.value;
    std::vector<Cli::ParameterSetting> settings(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        const int32_t id = exposedParamIds()[i];
        settings[i].id = static_cast<Steinberg::Vst::ParamID>(id);
        settings[i].normalized = Lv2::normalizedFromPort(paramSpecFor(id), ports[i]);
    }
    std::string error;
    EXPECT_TRUE(Cli::settle(*running.plugin, variant.channels, kRate, kMaxBlock, settings, error)) << error;
    steps[0].changes.clear();
    return renderVst3(*running.plugin, variant, steps, false);
}

void expectIdentical(const Channels& lv2, const Channels& vst3)
{
    ASSERT_EQ(lv2.size(), vst3.size());
    for (size_t c = 0; c < lv2.size(); ++c) {
        ASSERT_EQ(lv2[c].size(), vst3[c].size());
        const auto mismatch = std::mismatch(lv2[c].begin(), lv2[c].end(), vst3[c].begin(),
                                            [](float a, float b) { return std::memcmp(&a, &b, sizeof(a)) == 0; });
        EXPECT_EQ(mismatch.first, lv2[c].end())
            << "channel " << c << " differs first at sample " << (mismatch.first - lv2[c].begin()) << ": "
            << *mismatch.first << " (LV2) against " << *mismatch.second << " (VST 3)";
    }
}

void expectWithin(const Channels& lv2, const Channels& vst3, double tolerance)
{
    ASSERT_EQ(lv2.size(), vst3.size());
    for (size_t c = 0; c < lv2.size(); ++c) {
        ASSERT_EQ(lv2[c].size(), vst3[c].size());
        double worst = 0.0;
        for (size_t i = 0; i < lv2[c].size(); ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(lv2[c][i]) - vst3[c][i]));
        EXPECT_LE(worst, tolerance) << "channel " << c;
    }
}

bool changesSignal(const Channels& rendered, const std::vector<Step>& steps)
{
    const size_t total = totalLength(steps);
    const std::vector<float> dry = signal(0, total);
    return !std::equal(dry.begin(), dry.end(), rendered[0].begin());
}

TEST(Lv2Render, SameSamplesAsTheVst3Module)
{
    for (const Lv2::PluginVariant* variant : {&kStereoPlugin, &kMonoPlugin}) {
        for (const Scenario& scenario : scenarios()) {
            SCOPED_TRACE(std::string(variant->name) + ": " + scenario.name);
            const Channels lv2 = renderLv2(*variant, scenario.steps);
            ASSERT_FALSE(lv2.empty());
            expectIdentical(lv2, renderVst3(*variant, scenario.steps));
            if (std::string(scenario.name) != "defaults") {
                EXPECT_TRUE(changesSignal(lv2, scenario.steps));
            }
        }
    }
}

// A host that connects no control port runs the catalogue defaults exactly, as a VST 3 host
// that never sends a change.
TEST(Lv2Render, UnconnectedControlsRunTheDefaults)
{
    for (const Lv2::PluginVariant* variant : {&kStereoPlugin, &kMonoPlugin}) {
        SCOPED_TRACE(variant->name);
        const std::vector<Step> steps = blocks({}, 2);
        expectIdentical(renderLv2(*variant, steps, false), renderVst3(*variant, steps, false));
    }
}

TEST(Lv2Render, InPlaceAsOutOfPlace)
{
    for (const Lv2::PluginVariant* variant : {&kStereoPlugin, &kMonoPlugin}) {
        SCOPED_TRACE(variant->name);
        const std::vector<Step> steps = blocks(everyEffectOn(), 2);
        const Channels separate = renderLv2(*variant, steps);

        // The same instance set-up, each output connected to its input buffer.
        Lv2Instance plugin(*variant, kRate, kMaxBlock);
        ASSERT_TRUE(plugin);
        for (int32_t c = 0; c < variant->channels; ++c)
            plugin.connect(Lv2::audioOutputPort(*variant, c), plugin.input(c));
        const size_t total = totalLength(steps);
        Channels in, out(static_cast<size_t>(variant->channels), std::vector<float>(total));
        for (int32_t c = 0; c < variant->channels; ++c)
            in.push_back(signal(c, total));
        size_t position = 0;
        for (const Step& step : steps) {
            for (const PortChange& change : step.changes)
                plugin.control(change.id) = change.value;
            for (int32_t c = 0; c < variant->channels; ++c)
                std::copy_n(&in[c][position], step.numSamples, plugin.input(c));
            plugin.run(step.numSamples);
            for (int32_t c = 0; c < variant->channels; ++c)
                std::copy_n(plugin.input(c), step.numSamples, &out[c][position]);
            position += step.numSamples;
        }
        expectIdentical(out, separate);
    }
}

// --- The first run ------------------------------------------------------------------------

// An offline host sets the ports once and runs: the Output gain and the Delay's time start at
// those values, where tolvane render's settled VST 3 plug-in starts, sample for sample; a
// later change glides in both. With LFO effects on, the LV2 instance runs after the same
// settling (the LFOs move on while it lasts).
TEST(Lv2FirstRun, StartsWhereTolvaneRenderSettles)
{
    struct Case {
        const char* name;
        std::vector<PortChange> first;
        Start lv2Start;
    };
    const std::vector<Case> cases = {
        {"Output -6 dB", {{kOutput, -6.0f}}, Start::kFromSampleZero},
        {"Delay 90 ms", {{kDelayTime, 90.0f}, {kDelayMix, 30.0f}}, Start::kFromSampleZero},
        {"Output +12 dB, Delay 1500 ms, Reverb",
         {{kOutput, 12.0f}, {kDelayTime, 1500.0f}, {kDelayMix, 60.0f}, {kReverbMix, 40.0f}},
         Start::kFromSampleZero},
        {"every effect on, Output -24 dB, Delay 20 ms",
         joined(everyEffectOn(), {{kOutput, -24.0f}, {kDelayTime, 20.0f}}), Start::kAfterSettling},
    };
    for (const Lv2::PluginVariant* variant : {&kStereoPlugin, &kMonoPlugin}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(variant->name) + ": " + c.name);
            std::vector<Step> steps = blocks(c.first, 4);
            steps[6].changes = {{kOutput, 3.0f}, {kDelayTime, 250.0f}};
            const Channels lv2 = renderLv2(*variant, steps, true, c.lv2Start);
            ASSERT_FALSE(lv2.empty());
            EXPECT_TRUE(changesSignal(lv2, steps));
            expectIdentical(lv2, renderVst3Settled(*variant, steps));
        }
    }
}

// -6 dB on the Output port is -6 dB from the first sample (the default chain leaves the signal
// as it is), and after a re-activation at -12 dB, -12 dB from its first sample.
TEST(Lv2FirstRun, OutputGainFromTheFirstSample)
{
    for (const Lv2::PluginVariant* variant : {&kStereoPlugin, &kMonoPlugin}) {
        SCOPED_TRACE(variant->name);
        Lv2Instance plugin(*variant, kRate, kMaxBlock, {.announcedBlock = -1, .activated = false});
        ASSERT_TRUE(plugin);
        for (int32_t c = 0; c < variant->channels; ++c) {
            const std::vector<float> in = signal(c, kMaxBlock);
            std::copy(in.begin(), in.end(), plugin.input(c));
        }
        for (const float db : {-6.0f, -12.0f}) {
            SCOPED_TRACE(db);
            plugin.control(kOutput) = db;
            plugin.activate();
            plugin.run(kMaxBlock);
            plugin.deactivate();
            const auto gain = static_cast<float>(std::pow(10.0, db / 20.0));
            for (int32_t c = 0; c < variant->channels; ++c)
                for (int32_t i = 0; i < kMaxBlock; ++i)
                    ASSERT_FLOAT_EQ(plugin.output(c)[i], plugin.input(c)[i] * gain) << "sample " << i;
        }
    }
}

// An impulse's first echo comes 90 ms (4320 samples) after it at the Delay's mix, nothing
// before it: the time does not sweep down from the default 375 ms.
TEST(Lv2FirstRun, FirstEchoAtTheDelayTime)
{
    constexpr size_t kEcho = 4320;
    for (const Lv2::PluginVariant* variant : {&kStereoPlugin, &kMonoPlugin}) {
        SCOPED_TRACE(variant->name);
        Lv2Instance plugin(*variant, kRate, kMaxBlock);
        ASSERT_TRUE(plugin);
        plugin.control(kDelayTime) = 90.0f;
        plugin.control(kDelayMix) = 30.0f;
        Channels out(static_cast<size_t>(variant->channels));
        for (int32_t block = 0; block < 10; ++block) {
            for (int32_t c = 0; c < variant->channels; ++c) {
                std::fill_n(plugin.input(c), kMaxBlock, 0.0f);
                plugin.input(c)[0] = block == 0 ? 1.0f : 0.0f;
            }
            plugin.run(kMaxBlock);
            for (int32_t c = 0; c < variant->channels; ++c)
                out[c].insert(out[c].end(), plugin.output(c), plugin.output(c) + kMaxBlock);
        }
        for (const std::vector<float>& channel : out) {
            EXPECT_EQ(channel[0], 1.0f);
            const auto loudest = std::max_element(channel.begin() + 1, channel.end(),
                                                  [](float a, float b) { return std::fabs(a) < std::fabs(b); });
            EXPECT_EQ(static_cast<size_t>(loudest - channel.begin()), kEcho);
            EXPECT_NEAR(channel[kEcho], 0.3f, 1e-6);
            for (size_t i = 1; i < kEcho; ++i)
                ASSERT_LT(std::fabs(channel[i]), 1e-6f) << "sample " << i;
        }
    }
}

// --- Factory presets ----------------------------------------------------------------------

// Whether a preset's ports turn on an effect with an LFO (Phaser, Flanger, Dimension, Chorus).
bool turnsOnAnLfo(const std::vector<std::pair<uint32_t, float>>& ports)
{
    const std::vector<int32_t>& ids = exposedParamIds();
    return std::any_of(ports.begin(), ports.end(), [&](const std::pair<uint32_t, float>& port) {
        const int32_t id = ids[port.first];
        return ((id == kPhaserOn || id == kFlangerOn || id == kDimensionOn) && port.second >= 0.5f) ||
               (id == kChorusMix && port.second > 0.0f);
    });
}

// Each factory preset as an LV2 host loads it (listed for the plug-in, its port values restored
// through lilv before the first run) sounds from the first sample as tolvane render --preset
// plays the preset's .vstpreset: the VST 3 module with the file loaded (before setup, as a
// host restores a session, or once running, as a user picks a preset), settled as the render
// settles it; stereo and mono. A preset with an LFO effect on runs on LV2 after the same
// settling. LV2 ports hold floats: each holds the file's value rounded to float. Where that
// rounding moves a value (0.3 Hz, Q 1.2; and 35% reads as 35 / 100 from the port but as
// 35 * 0.01 from the typed text, one double ulp apart) the samples differ by a few float ulps
// (under 3e-7, measured); every other preset sounds identical. Where it moves an LFO's rate, the
// LFO runs apart by that rounding through the settling: "Modulation - Through-Zero Sweep"
// (0.15 Hz, -80 % feedback) then differs by up to 6e-6 (measured), the others by under 5e-7.
constexpr double kFloatPortTolerance = 1e-6;
constexpr double kSettledLfoTolerance = 1e-5;

TEST(Lv2Presets, SoundAsTheSettledVst3ModuleWithThePresetFile)
{
    const std::vector<Step> steps = blocks({}, 6);
    const std::vector<int32_t>& ids = exposedParamIds();
    for (const Lv2::PluginVariant* variant : {&kStereoPlugin, &kMonoPlugin}) {
        const LilvPlugin* plugin = BundleWorld::get().plugin(*variant);
        ASSERT_NE(plugin, nullptr);
        const std::vector<ListedPreset> presets = listedPresets(plugin);
        ASSERT_EQ(presets.size(), factoryPresetTable().size());
        for (const ListedPreset& preset : presets) {
            SCOPED_TRACE(std::string(variant->name) + ": " + preset.label);
            std::vector<Step> restored = steps;
            for (const auto& [index, value] : preset.ports)
                restored[0].changes.push_back({ids[index], value});
            const Start start = turnsOnAnLfo(preset.ports) ? Start::kAfterSettling : Start::kFromSampleZero;
            const Channels lv2 = renderLv2(*variant, restored, true, start);
            ASSERT_FALSE(lv2.empty());
            EXPECT_TRUE(changesSignal(lv2, steps));

            const std::string file = std::string(TOLVANE_PRESET_DIR) + "/" + preset.label + ".vstpreset";
            for (const bool whileRunning : {false, true}) {
                SCOPED_TRACE(whileRunning ? "loaded while running" : "loaded before setup");
                Cli::Session session;
                std::string error;
                ASSERT_TRUE(session.open(TOLVANE_BUNDLE_PATH, error)) << error;
                Host::Plugin& vst3 = session.plugin();
                ASSERT_TRUE(whileRunning || session.loadPreset(file, error)) << error;
                ASSERT_TRUE(vst3.setChannels(variant->channels));
                ASSERT_TRUE(vst3.setup(kRate, kMaxBlock));
                ASSERT_TRUE(vst3.start());
                ASSERT_TRUE(!whileRunning || session.loadPreset(file, error)) << error;
                ASSERT_TRUE(Cli::settle(vst3, variant->channels, kRate, kMaxBlock, {}, error)) << error;

                bool sameValues = true;
                for (const auto& [index, value] : preset.ports) {
                    const FxParamSpec& param = paramSpecFor(ids[index]);
                    const double normalized = vst3.getController()->getParamNormalized(ids[index]);
                    EXPECT_EQ(value, static_cast<float>(Lv2::portValueOf(param, param.normalizedToPlain(normalized))))
                        << param.title;
                    sameValues = sameValues && Lv2::normalizedFromPort(param, value) == normalized;
                }
                const Channels vst3Out = renderVst3(vst3, *variant, steps, false);
                if (sameValues)
                    expectIdentical(lv2, vst3Out);
                else
                    expectWithin(lv2, vst3Out,
                                 start == Start::kAfterSettling ? kSettledLfoTolerance : kFloatPortTolerance);
                vst3.stop();
            }
        }
    }
}

// The same through the built tolvane, as a user compares them: `tolvane render --preset` of a
// 32-bit float WAV file against lv2 from its first sample, for a preset with an echo, one with
// the Output turned down, and one with LFOs (after the same settling).
TEST(Lv2Presets, SoundAsTolvaneRenderPreset)
{
    const ScratchFolder folder;
    const std::vector<Step> steps(60, Step{kMaxBlock, {}}); // tolvane render's 512-frame blocks
    const size_t total = totalLength(steps);
    const fs::path in = folder.path / "in.wav";
    {
        SF_INFO info{};
        info.samplerate = static_cast<int>(kRate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        const std::vector<float> left = signal(0, total), right = signal(1, total);
        std::vector<float> frames;
        for (size_t i = 0; i < total; ++i)
            frames.insert(frames.end(), {left[i], right[i]});
        EXPECT_EQ(sf_writef_float(file, frames.data(), static_cast<sf_count_t>(total)), static_cast<sf_count_t>(total));
        sf_close(file);
    }
    const std::vector<int32_t>& ids = exposedParamIds();
    const std::vector<ListedPreset> presets = listedPresets(BundleWorld::get().plugin(kStereoPlugin));
    for (const char* name : {"Vocal - Slapback", "Guitar - Fuzz Lead", "Keys - Ensemble Chorus"}) {
        SCOPED_TRACE(name);
        const auto preset =
            std::find_if(presets.begin(), presets.end(), [&](const ListedPreset& p) { return p.label == name; });
        ASSERT_NE(preset, presets.end());
        const fs::path out = folder.path / "out.wav";
        const CliResult rendered =
            runCli("render " + shellQuoted(in) + " " + shellQuoted(out) + " --preset '" + name + "' --tail 0");
        ASSERT_EQ(rendered.status, 0) << rendered.output;
        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(info.frames, static_cast<sf_count_t>(total));
        std::vector<float> frames(2 * total);
        EXPECT_EQ(sf_readf_float(file, frames.data(), info.frames), info.frames);
        sf_close(file);
        Channels program(2, std::vector<float>(total));
        for (size_t i = 0; i < total; ++i)
            for (size_t c = 0; c < 2; ++c)
                program[c][i] = frames[2 * i + c];

        std::vector<Step> restored = steps;
        for (const auto& [index, value] : preset->ports)
            restored[0].changes.push_back({ids[index], value});
        const Start start = turnsOnAnLfo(preset->ports) ? Start::kAfterSettling : Start::kFromSampleZero;
        EXPECT_EQ(start == Start::kAfterSettling, std::string(name) == "Keys - Ensemble Chorus");
        expectWithin(renderLv2(kStereoPlugin, restored, true, start), program, kFloatPortTolerance);
    }
}

// --- Bad input ----------------------------------------------------------------------------

bool allFinite(const float* samples, uint32_t n)
{
    return std::all_of(samples, samples + n, [](float x) { return std::isfinite(x); });
}

// Every port, block after block, set to values no host should send: NaN, infinities, huge
// numbers, fractions for enumerations, the ends; block lengths from 0 to the maximum.
TEST(Lv2BadInput, AnyPortValueAndBlockLengthGivesFiniteOutput)
{
    const float hostile[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 2.5f, -1.0f, 13.7f, 0.0f, 1e-40f};
    for (const Lv2::PluginVariant* variant : {&kStereoPlugin, &kMonoPlugin}) {
        SCOPED_TRACE(variant->name);
        Lv2Instance plugin(*variant, kRate, kMaxBlock);
        ASSERT_TRUE(plugin);
        std::mt19937 random(3);
        for (int32_t c = 0; c < variant->channels; ++c) {
            const std::vector<float> in = signal(c, kMaxBlock);
            std::copy(in.begin(), in.end(), plugin.input(c));
        }
        for (int32_t round = 0; round < 400; ++round) {
            for (float& control : plugin.controls)
                control = random() % 3 == 0 ? hostile[random() % std::size(hostile)] : control;
            const uint32_t n = random() % (kMaxBlock + 1);
            plugin.run(n);
            for (int32_t c = 0; c < variant->channels; ++c)
                ASSERT_TRUE(allFinite(plugin.output(c), n)) << "round " << round;
        }
    }
}

// Before activate the input passes unchanged; a port left unconnected is neither read nor
// written, whichever it is.
TEST(Lv2BadInput, UnconnectedBuffersAreNeverTouched)
{
    for (const Lv2::PluginVariant* variant : {&kStereoPlugin, &kMonoPlugin}) {
        SCOPED_TRACE(variant->name);
        {
            Lv2Instance inactive(*variant, kRate, kMaxBlock, {.announcedBlock = -1, .activated = false});
            ASSERT_TRUE(inactive);
            for (int32_t c = 0; c < variant->channels; ++c) {
                const std::vector<float> in = signal(c, kMaxBlock);
                std::copy(in.begin(), in.end(), inactive.input(c));
            }
            inactive.run(kMaxBlock);
            for (int32_t c = 0; c < variant->channels; ++c)
                EXPECT_TRUE(std::equal(inactive.input(c), inactive.input(c) + kMaxBlock, inactive.output(c)));
        }

        Lv2Instance plugin(*variant, kRate, kMaxBlock);
        ASSERT_TRUE(plugin);
        for (float& control : plugin.controls)
            control = 1.0f;
        const float sentinel = 12345.0f;
        for (int32_t c = 0; c < variant->channels; ++c)
            std::fill_n(plugin.output(c), kMaxBlock, sentinel);

        // Each audio port in turn unconnected: nothing is processed, the outputs stay as they were.
        for (uint32_t missing = Lv2::kFirstAudioPort; missing < Lv2::portCount(*variant); ++missing) {
            plugin.connect(missing, nullptr);
            plugin.run(kMaxBlock);
            for (int32_t c = 0; c < variant->channels; ++c) {
                if (Lv2::audioOutputPort(*variant, c) != missing) {
                    EXPECT_EQ(std::count(plugin.output(c), plugin.output(c) + kMaxBlock, sentinel), kMaxBlock);
                }
            }
            const bool input = missing < Lv2::audioOutputPort(*variant, 0);
            const int32_t channel =
                static_cast<int32_t>(missing - (input ? Lv2::audioInputPort(0) : Lv2::audioOutputPort(*variant, 0)));
            plugin.connect(missing, input ? plugin.input(channel) : plugin.output(channel));
        }
        // Every control and the latency output unconnected, then nothing at all.
        for (uint32_t p = 0; p <= Lv2::kLatencyPort; ++p)
            plugin.connect(p, nullptr);
        plugin.latency = -1.0f;
        plugin.run(kMaxBlock);
        EXPECT_EQ(plugin.latency, -1.0f);
        for (int32_t c = 0; c < variant->channels; ++c)
            EXPECT_TRUE(allFinite(plugin.output(c), kMaxBlock));
        for (uint32_t p = 0; p < Lv2::portCount(*variant); ++p)
            plugin.connect(p, nullptr);
        plugin.run(kMaxBlock);
        plugin.run(0);
        // Port indexes past the last are ignored.
        plugin.connect(Lv2::portCount(*variant), plugin.output(0));
        plugin.connect(0xFFFFFFFFu, plugin.output(0));
        plugin.run(kMaxBlock);
    }
}

TEST(Lv2BadInput, RatesThatAreNoAudioRateAreRefused)
{
    const LilvPlugin* plugin = BundleWorld::get().plugin(kStereoPlugin);
    ASSERT_NE(plugin, nullptr);
    for (double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e12}) {
        SCOPED_TRACE(rate);
        LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, nullptr);
        EXPECT_EQ(instance, nullptr);
        if (instance)
            lilv_instance_free(instance);
    }
}

// Mono blocks longer than the host announced (or than the length assumed when it announced
// none) run in pieces: finite, and the same as a host announcing the full length would hear
// for blocks within the announced length.
TEST(Lv2BadInput, MonoBlocksLongerThanAnnounced)
{
    for (int32_t announced : {256, 0}) {
        SCOPED_TRACE(announced);
        constexpr int32_t kLong = 20000;
        Lv2Instance plugin(kMonoPlugin, kRate, kLong, {.announcedBlock = announced});
        ASSERT_TRUE(plugin);
        for (const PortChange& change : everyEffectOn())
            plugin.control(change.id) = change.value;
        const std::vector<float> in = signal(0, kLong);
        std::copy(in.begin(), in.end(), plugin.input(0));
        for (uint32_t n : {20000u, 257u, 8193u, 1u})
            plugin.run(n);
        EXPECT_TRUE(allFinite(plugin.output(0), kLong));
        EXPECT_FALSE(std::equal(in.begin(), in.end(), plugin.output(0)));
    }
}

// --- Allocation ---------------------------------------------------------------------------

TEST(Lv2Realtime, CountingSeesThePluginsAllocations)
{
    EXPECT_GT(allocationsDuring([] { Lv2Instance plugin(kStereoPlugin, kRate, kMaxBlock); }), 0);
}

TEST(Lv2Realtime, RunDoesNotAllocate)
{
    for (const Lv2::PluginVariant* variant : {&kStereoPlugin, &kMonoPlugin}) {
        SCOPED_TRACE(variant->name);
        // Announcing 1024 and running blocks up to 4096: the mono blocks past 1024 run in pieces.
        Lv2Instance plugin(*variant, kRate, 4096, {.announcedBlock = 1024});
        ASSERT_TRUE(plugin);
        for (int32_t c = 0; c < variant->channels; ++c) {
            const std::vector<float> in = signal(c, 4096);
            std::copy(in.begin(), in.end(), plugin.input(c));
        }
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const std::vector<int32_t>& ids = exposedParamIds(); // built before counting starts
        const long count = allocationsDuring([&] {
            for (uint32_t n : {1024u, 1u, 64u, 0u, 1000u, 4096u, 1025u, 1024u}) {
                // Every port changes every block, the chain included.
                for (uint32_t p = 0; p < Lv2::kNumControlPorts; ++p) {
                    const FxParamSpec& param = paramSpecFor(ids[p]);
                    plugin.controls[p] = static_cast<float>(
                        Lv2::portValueOf(param, param.minValue + unit(random) * (param.maxValue - param.minValue)));
                }
                plugin.run(n);
            }
        });
        EXPECT_EQ(count, 0);
    }
}

} // namespace
} // namespace Tolvane::Test
