// The processor's saved state at byte level, and what loading a state does.

#include <cmath>
#include <cstring>
#include <random>

#include "engine/catalogue.h"
#include "module_fixture.h"

namespace Tolvane::Test {
namespace {

using namespace Steinberg;

// Builds a state stream: version, count, then (id, value) pairs, little-endian.
struct StreamBuilder {
    // Kept as raw bytes so that a case can also append an incomplete value.
    std::vector<uint8_t> bytes;

    // Appends four bytes and returns the builder so that calls can be chained. Inside this struct
    // the name int32 means this method and not the Steinberg type, so the declarations use
    // int32_t.
    StreamBuilder& int32(int32_t v)
    {
        // The bytes are taken in memory order, which gives the little-endian format on a
        // little-endian machine.
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    StreamBuilder& float64(double v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 8);
        return *this;
    }
    // Writes 12 bytes with no padding between id and value.
    StreamBuilder& entry(int32_t id, double value) { return int32(id).float64(value); }
};

// One decoded pair. In memory it is usually padded to 16 bytes, so it can't be copied whole from
// the 12-byte entries of a stream.
struct Entry {
    int32_t id;
    double value;
};

// Decodes by length alone and ignores the count in the header. An incomplete entry at the end is
// dropped: 30 bytes give one entry, from 8 to 20, because the next would need 32.
std::vector<Entry> entriesOf(const std::vector<uint8_t>& bytes)
{
    std::vector<Entry> entries;
    for (size_t offset = 8; offset + 12 <= bytes.size(); offset += 12) {
        Entry e;
        std::memcpy(&e.id, &bytes[offset], 4);
        std::memcpy(&e.value, &bytes[offset + 4], 8);
        entries.push_back(e);
    }
    return entries;
}

// Returns the first value stored for id, or NaN if there is none. NaN equals nothing, so a missing
// id fails an EXPECT_EQ against any expected value.
double valueIn(const std::vector<uint8_t>& bytes, int32_t id)
{
    for (const Entry& e : entriesOf(bytes))
        if (e.id == id)
            return e.value;
    return std::nan("");
}

// False means the stream was refused or ended early; entries read before the break have still been
// applied.
bool loads(Host::Plugin& plugin, const std::vector<uint8_t>& bytes)
{
    return plugin.setState(bytes);
}

TEST(State, FreshProcessorWritesEveryDefault)
{
    auto plugin = createPlugin();
    const auto bytes = stateOf(*plugin);
    ASSERT_EQ(bytes.size(), kStateSize);
    int32_t version, count;
    std::memcpy(&version, &bytes[0], 4);
    std::memcpy(&count, &bytes[4], 4);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(count, kNumExposedParams);
    const auto entries = entriesOf(bytes);
    const auto& ids = exposedParamIds();
    ASSERT_EQ(entries.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        // The expected value comes from the same conversion of the plain default, so exact
        // equality is fair.
        const FxParamSpec& param = paramSpecFor(ids[i]);
        EXPECT_EQ(entries[i].id, ids[i]);
        EXPECT_EQ(entries[i].value, param.plainToNormalized(param.defaultValue)) << param.title;
    }
    // Output comes first, and its default of 0 dB lies 24 dB up a range of 36 dB.
    EXPECT_DOUBLE_EQ(entries[0].value, 2.0 / 3.0);
    // The first chain slot selects entry 1 of the list by default, not the empty entry 0.
    EXPECT_DOUBLE_EQ(valueIn(bytes, ParamId::kFxChain1), 1.0 / kLastFxChainEntry);

    // Reading it back succeeds and writes the same bytes again.
    EXPECT_TRUE(loads(*plugin, bytes));
    EXPECT_EQ(stateOf(*plugin), bytes);
}

TEST(State, LoadingAppliesEntryByEntry)
{
    struct Case {
        const char* name;
        StreamBuilder stream;
        bool ok;
        std::vector<Entry> expected; // values of the next saved state
    };
    const double chorusDefault = 0.0;
    std::vector<Case> cases = {
        {"empty", StreamBuilder{}, false, {{ParamId::kChorusMix, chorusDefault}}},
        {"version only", StreamBuilder{}.int32(1), false, {{ParamId::kChorusMix, chorusDefault}}},
        {"zero count",
         StreamBuilder{}.int32(1).int32(0).entry(ParamId::kChorusMix, 0.5),
         true,
         {{ParamId::kChorusMix, chorusDefault}}},
        {"negative count",
         StreamBuilder{}.int32(1).int32(-5).entry(ParamId::kChorusMix, 0.5),
         true,
         {{ParamId::kChorusMix, chorusDefault}}},
        {"other version",
         StreamBuilder{}.int32(7).int32(1).entry(ParamId::kChorusMix, 0.5),
         true,
         {{ParamId::kChorusMix, 0.5}}},
        {"truncated third entry",
         StreamBuilder{}
             .int32(1)
             .int32(3)
             .entry(ParamId::kChorusMix, 0.25)
             .entry(ParamId::kDelayMix, 0.75)
             .int32(ParamId::kReverbMix),
         false,
         {{ParamId::kChorusMix, 0.25}, {ParamId::kDelayMix, 0.75}, {ParamId::kReverbMix, 0.0}}},
        {"cut inside a value",
         [] {
             // Built in a lambda because the chained calls append whole values, and this stream
             // must end three bytes into one.
             StreamBuilder b;
             b.int32(1).int32(2).entry(ParamId::kChorusMix, 0.25).int32(ParamId::kDelayMix);
             b.bytes.insert(b.bytes.end(), {0, 0, 0});
             return b;
         }(),
         false,
         {{ParamId::kChorusMix, 0.25}, {ParamId::kDelayMix, 0.0}}},
        {"unknown ids skipped",
         StreamBuilder{}.int32(1).int32(4).entry(12, 0.9).entry(500, 0.9).entry(-1, 0.9).entry(ParamId::kChorusMix,
                                                                                               0.4),
         true,
         {{ParamId::kChorusMix, 0.4}}},
        {"later value wins",
         StreamBuilder{}.int32(1).int32(2).entry(ParamId::kChorusMix, 0.1).entry(ParamId::kChorusMix, 0.6),
         true,
         {{ParamId::kChorusMix, 0.6}}},
        {"out of range kept as received",
         StreamBuilder{}.int32(1).int32(2).entry(ParamId::kChorusMix, 1.5).entry(ParamId::kDelayMix, -3.0),
         true,
         {{ParamId::kChorusMix, 1.5}, {ParamId::kDelayMix, -3.0}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh instance for each case, so an id that the stream doesn't reach must still hold
        // its default.
        auto plugin = createPlugin();
        EXPECT_EQ(loads(*plugin, c.stream.bytes), c.ok);
        const auto bytes = stateOf(*plugin);
        // Even after a failed load the saved state has its full size.
        ASSERT_EQ(bytes.size(), kStateSize);
        for (const Entry& e : c.expected)
            EXPECT_EQ(valueIn(bytes, e.id), e.value) << "id " << e.id;
    }
}

TEST(State, NullStreamIsRefused)
{
    auto plugin = createPlugin();
    EXPECT_EQ(plugin->getComponent()->setState(nullptr), kResultFalse);
    EXPECT_EQ(plugin->getComponent()->getState(nullptr), kResultFalse);
}

TEST(State, LoadedValuesReachTheAudio)
{
    // Output 1.0 through the state: the gain glides toward 10^0.6 from where it was.
    RunningPlugin running;
    auto& block = running.block;
    emptyChain(block);
    std::fill_n(block.input(0), 512, 1.0f);
    std::fill_n(block.input(1), 512, 1.0f);
    // The stream names Output alone. The emptied chain is still queued in the block and takes
    // effect in the process call below.
    ASSERT_TRUE(loads(*running.plugin, StreamBuilder{}.int32(1).int32(1).entry(ParamId::kOutput, 1.0).bytes));
    ASSERT_EQ(block.process(*running.plugin->getProcessor(), 512), kResultOk);
    // One step from 1 toward about 3.981 gives about 1.00596. A gain that jumped on loading would
    // start at 3.981.
    const float first = static_cast<float>(1.0 + (std::pow(10.0, 0.6) - 1.0) * 0.002);
    EXPECT_EQ(block.output(0)[0], first);

    // A value of 1.5 clamps to 1 for the engine: the chain slot holds Reverb.
    EXPECT_TRUE(loads(*running.plugin, StreamBuilder{}.int32(1).int32(1).entry(ParamId::kFxChain1, 1.5).bytes));
    // The saved state returns the 1.5 as received, not the clamped value.
    EXPECT_EQ(valueIn(stateOf(*running.plugin), ParamId::kFxChain1), 1.5);
}

TEST(State, RandomBytesNeverCrashAndKeepTheLayout)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(1234);
    auto plugin = createPlugin();
    for (int round = 0; round < 2000; ++round) {
        // From 0 to 63 bytes, so streams range from empty to a header with at most four whole
        // entries.
        std::vector<uint8_t> bytes(random() % 64);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random());
        // A random 32-bit count is nearly always negative or far too large, so every third round,
        // if there is room for a header, gets a count from 0 to 7.
        if (round % 3 == 0 && bytes.size() >= 8) {
            const int32_t count = static_cast<int32_t>(random() % 8);
            std::memcpy(&bytes[4], &count, 4);
        }
        // The result is ignored because random bytes may rightly load or fail. The instance is
        // kept between rounds, so whatever was applied stays.
        loads(*plugin, bytes);
        const auto saved = stateOf(*plugin);
        ASSERT_EQ(saved.size(), kStateSize);
        // Whatever was loaded, a saved state loads back and saves the same bytes.
        ASSERT_TRUE(loads(*plugin, saved));
        // Comparing bytes and not doubles lets a NaN that was loaded count as equal to itself.
        ASSERT_EQ(stateOf(*plugin), saved);
    }
}

} // namespace
} // namespace Tolvane::Test
