// The audio thread never allocates, and the main thread may save and load state while it runs.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include "allocation_counter.h"
#include "engine/catalogue.h"
#include "module_fixture.h"

namespace Tolvane::Test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Every effect switched on, mixes up, so the whole chain runs.
void everyEffectOn(Host::ProcessBlock& block)
{
    for (int32_t id : onSwitchIds())
        block.addChange(id, 1.0);
    for (int32_t id : mixSwitchIds())
        block.addChange(id, 0.6);
}

TEST(Realtime, CountingSeesTheModulesAllocations)
{
    EXPECT_GT(allocationsDuring([] { createPlugin(); }), 0);
}

TEST(Realtime, ProcessDoesNotAllocate)
{
    for (int32_t channels : {2, 1}) {
        SCOPED_TRACE(channels);
        RunningPlugin running(channels, 48000.0, 1024);
        auto& block = running.block;
        IAudioProcessor& processor = *running.plugin->getProcessor();
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < 1024; ++i)
                block.input(c)[i] = std::sin(0.05f * static_cast<float>(i));
        const long count = allocationsDuring([&] {
            for (int32_t n : {1024, 1, 64, 1000, 1024}) {
                everyEffectOn(block);
                block.addChange(ParamId::kOutput, n / 1024.0);
                block.addChange(ParamId::fxChainSlot(n % kNumChainSlots), (n % kNumFxTypes) / double(kNumFxTypes - 1));
                block.process(processor, n);
            }
        });
        EXPECT_EQ(count, 0);
    }
}

TEST(Realtime, LongerMonoBlockIsTheOnlyAllocation)
{
    RunningPlugin running(1, 48000.0, 256);
    Host::ProcessBlock longBlock(1, 2048, 48000.0);
    IAudioProcessor& processor = *running.plugin->getProcessor();
    EXPECT_GT(allocationsDuring([&] { longBlock.process(processor, 2048); }), 0);
    // The scratch has grown; the same length again allocates nothing.
    EXPECT_EQ(allocationsDuring([&] { longBlock.process(processor, 2048); }), 0);
}

// The ids the audio thread automates in the state tests, with the values it sends.
const std::vector<std::pair<ParamID, std::vector<double>>>& automation()
{
    static const std::vector<std::pair<ParamID, std::vector<double>>> list = [] {
        std::vector<std::pair<ParamID, std::vector<double>>> made;
        for (int32_t id : onSwitchIds())
            made.push_back({static_cast<ParamID>(id), {1.0}});
        // The Chorus Mix is swept; the other mixes stay up.
        for (int32_t id : mixSwitchIds()) {
            if (id != ParamId::kChorusMix)
                made.push_back({static_cast<ParamID>(id), {0.6}});
        }
        made.push_back({ParamId::kChorusMix, {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}});
        made.push_back({ParamId::kOutput, {0.0, 1.0 / 7, 2.0 / 7, 3.0 / 7, 4.0 / 7, 5.0 / 7, 6.0 / 7}});
        return made;
    }();
    return list;
}

const std::vector<double>* automatedValues(int32_t id)
{
    for (const auto& [automated, values] : automation())
        if (static_cast<int32_t>(automated) == id)
            return &values;
    return nullptr;
}

struct StateEntry {
    int32_t id;
    double value;
};

// A saved state as the format lays it out: the version, the count, the exposed ids in order.
std::vector<StateEntry> parsedState(const std::vector<uint8_t>& bytes)
{
    std::vector<StateEntry> entries;
    int32_t header[2] = {};
    EXPECT_EQ(bytes.size(), kStateSize);
    if (bytes.size() != kStateSize)
        return entries;
    std::memcpy(header, bytes.data(), sizeof(header));
    EXPECT_EQ(header[0], 1);
    EXPECT_EQ(header[1], kNumExposedParams);
    for (size_t offset = 8; offset + 12 <= bytes.size(); offset += 12) {
        StateEntry e{};
        std::memcpy(&e.id, &bytes[offset], 4);
        std::memcpy(&e.value, &bytes[offset + 4], 8);
        entries.push_back(e);
    }
    const auto& ids = exposedParamIds();
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].id, ids[i]);
    return entries;
}

std::vector<uint8_t> randomState(std::mt19937& random)
{
    std::vector<uint8_t> bytes(kStateSize);
    const int32_t header[2] = {1, kNumExposedParams};
    std::memcpy(bytes.data(), header, sizeof(header));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto& ids = exposedParamIds();
    for (size_t i = 0; i < ids.size(); ++i) {
        // Now and then a value outside the range: remembered as it is, clamped for the engine.
        const double value = random() % 10 == 0 ? unit(random) * 3.0 - 1.0 : unit(random);
        std::memcpy(&bytes[8 + 12 * i], &ids[i], 4);
        std::memcpy(&bytes[12 + 12 * i], &value, 8);
    }
    return bytes;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// The audio thread: blocks of automation and audio until told to stop; while paused, blocks of
// audio alone (and it says when the first of them has finished).
class AudioThread {
  public:
    explicit AudioThread(RunningPlugin& running) : running(running), thread([this] { run(); }) {}
    ~AudioThread()
    {
        done = true;
        thread.join();
    }

    void pause()
    {
        paused = true;
        const long start = blocks.load();
        while (blocks.load() < start + 2)
            std::this_thread::yield();
    }
    void resume() { paused = false; }

  private:
    void run()
    {
        auto& block = running.block;
        IAudioProcessor& processor = *running.plugin->getProcessor();
        for (int32_t i = 0; i < 128; ++i)
            block.input(0)[i] = block.input(1)[i] = std::sin(0.05f * static_cast<float>(i));
        for (long round = 0; !done.load(); ++round) {
            if (!paused.load()) {
                for (const auto& [id, values] : automation())
                    block.addChange(id, values[static_cast<size_t>(round) % values.size()]);
            }
            block.process(processor, 128);
            for (int32_t i = 0; i < 128; ++i)
                if (!std::isfinite(block.output(0)[i]) || !std::isfinite(block.output(1)[i]))
                    nonFinite = true;
            blocks.fetch_add(1);
        }
    }

    RunningPlugin& running;
    std::atomic<bool> done{false};
    std::atomic<bool> paused{false};
    std::atomic<long> blocks{0};

  public:
    std::atomic<bool> nonFinite{false};

  private:
    std::thread thread;
};

// getState, setState (processor) and setComponentState (controller) from the main thread
// while the audio thread processes with automation: every saved state parses, what was loaded
// is what is saved back (the automated ids hold either the loaded value or one the automation
// sent), the controller follows, and saved -> loaded -> saved gives the same bytes.
TEST(Realtime, StateOnTheMainThreadWhileProcessing)
{
    RunningPlugin running;
    Host::Plugin& plugin = *running.plugin;
    IEditController* controller = plugin.getController();
    ASSERT_NE(controller, nullptr);
    AudioThread audio(running);
    std::mt19937 random(7);

    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        parsedState(stateOf(plugin));
        const std::vector<uint8_t> loaded = randomState(random);
        ASSERT_TRUE(plugin.setState(loaded));
        const std::vector<StateEntry> want = parsedState(loaded);
        const std::vector<uint8_t> saved = stateOf(plugin);
        const std::vector<StateEntry> got = parsedState(saved);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (const std::vector<double>* sent = automatedValues(got[i].id)) {
                const bool known = sameBits(got[i].value, want[i].value) ||
                                   std::find(sent->begin(), sent->end(), got[i].value) != sent->end();
                EXPECT_TRUE(known) << got[i].id << " holds " << got[i].value;
                continue;
            }
            EXPECT_TRUE(sameBits(got[i].value, want[i].value)) << got[i].id;
            EXPECT_EQ(controller->getParamNormalized(static_cast<ParamID>(got[i].id)),
                      std::clamp(want[i].value, 0.0, 1.0))
                << got[i].id;
        }

        // Saved, loaded, saved: the ids nobody automates come back bit for bit.
        ASSERT_TRUE(plugin.setState(saved));
        const std::vector<StateEntry> again = parsedState(stateOf(plugin));
        for (size_t i = 0; i < again.size() && i < got.size(); ++i) {
            if (!automatedValues(again[i].id)) {
                EXPECT_TRUE(sameBits(again[i].value, got[i].value)) << again[i].id;
            }
        }
    }

    // With the automation paused (the audio still running), the whole state round-trips.
    audio.pause();
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(plugin.setState(randomState(random)));
        const std::vector<uint8_t> saved = stateOf(plugin);
        ASSERT_TRUE(plugin.setState(saved));
        EXPECT_EQ(stateOf(plugin), saved);
    }
    audio.resume();
    EXPECT_FALSE(audio.nonFinite.load());
}

} // namespace
} // namespace Tolvane::Test
