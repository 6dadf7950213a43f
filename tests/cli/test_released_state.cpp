// Projects saved with release 1.0.0 keep every value: its state bytes and a .vstpreset it wrote
// (tests/cli/fixtures/: every parameter away from its default, each at its own value) load into
// today's plug-in, processor and controller alike, with each value where 1.0.0 left it, found by
// parameter id. A parameter added later is appended and takes its default; none may move.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "session.h"

namespace Tolvane::Test {
namespace {

struct Entry {
    int32_t id;
    double value;
};

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The (id, normalized value) entries of a state stream: version, count, then the pairs.
std::vector<Entry> entriesOf(const std::vector<uint8_t>& bytes)
{
    std::vector<Entry> entries;
    for (size_t offset = 8; offset + 12 <= bytes.size(); offset += 12) {
        Entry e{};
        std::memcpy(&e.id, &bytes[offset], 4);
        std::memcpy(&e.value, &bytes[offset + 4], 8);
        entries.push_back(e);
    }
    return entries;
}

// Every released entry holds its value in the plug-in's state now and in its controller.
void expectReleasedValues(Host::Plugin& plugin, const std::vector<Entry>& released)
{
    std::vector<uint8_t> now;
    ASSERT_TRUE(plugin.getState(now));
    const std::vector<Entry> current = entriesOf(now);
    for (const Entry& e : released) {
        SCOPED_TRACE("parameter id " + std::to_string(e.id));
        const auto found = std::find_if(current.begin(), current.end(), [&](const Entry& c) { return c.id == e.id; });
        ASSERT_NE(found, current.end());
        EXPECT_EQ(found->value, e.value);
        EXPECT_EQ(plugin.getController()->getParamNormalized(static_cast<Steinberg::Vst::ParamID>(e.id)), e.value);
    }
}

TEST(ReleasedState, LoadsEveryValueWhereRelease100LeftIt)
{
    const std::vector<uint8_t> frozen = readFile(TOLVANE_FIXTURES "/state-1.0.0.bin");
    // 1.0.0's layout: version 1, 82 entries, every value away from its default.
    ASSERT_EQ(frozen.size(), 8u + 82u * 12u);
    int32_t version = 0;
    std::memcpy(&version, frozen.data(), 4);
    EXPECT_EQ(version, 1);
    const std::vector<Entry> released = entriesOf(frozen);

    Cli::Session module;
    std::string error;
    ASSERT_TRUE(module.open(TOLVANE_BUNDLE_PATH, error)) << error;
    {
        SCOPED_TRACE("the state bytes");
        Cli::Session project;
        ASSERT_TRUE(project.openSibling(module, error)) << error;
        ASSERT_TRUE(project.plugin().setState(frozen));
        expectReleasedValues(project.plugin(), released);
    }
    {
        SCOPED_TRACE("the .vstpreset");
        Cli::Session project;
        ASSERT_TRUE(project.openSibling(module, error)) << error;
        ASSERT_TRUE(project.loadPreset(TOLVANE_FIXTURES "/every-parameter-1.0.0.vstpreset", error)) << error;
        expectReleasedValues(project.plugin(), released);
    }
}

} // namespace
} // namespace Tolvane::Test
