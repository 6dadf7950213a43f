// The audio thread never allocates, and the main thread may save and load state while it runs.

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

#include "module_fixture.h"

namespace {

// Every operator new in the process (the loaded module's included) is counted while armed.
std::atomic<bool> countingArmed{false};
std::atomic<long> allocations{0};

void* countedAllocation(std::size_t size)
{
    if (countingArmed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocation(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace Tolvane::Test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

long allocationsDuring(const std::function<void()>& work)
{
    allocations = 0;
    countingArmed = true;
    work();
    countingArmed = false;
    return allocations.load();
}

// Every effect switched on, mixes up, so the whole chain runs.
void everyEffectOn(Host::ProcessBlock& block)
{
    for (ParamID id : {106u, 111u, 115u, 123u, 128u, 135u, 141u, 147u, 153u})
        block.addChange(id, 1.0);
    for (ParamID id : {57u, 46u, 49u, 51u})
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
                block.addChange(2000, n / 1024.0);
                block.addChange(156 + n % 13, (n % 14) / 13.0);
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

TEST(Realtime, StateOnTheMainThreadWhileProcessing)
{
    RunningPlugin running;
    auto& block = running.block;
    IAudioProcessor& processor = *running.plugin->getProcessor();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        int round = 0;
        while (!done.load()) {
            everyEffectOn(block);
            block.addChange(46, (round % 10) / 10.0);
            block.addChange(2000, (round % 7) / 7.0);
            block.process(processor, 128);
            ++round;
        }
    });
    std::vector<uint8_t> first = stateOf(*running.plugin);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> bytes = stateOf(*running.plugin);
        ASSERT_EQ(bytes.size(), 992u);
        ASSERT_TRUE(running.plugin->setState(i % 2 ? bytes : first));
    }
    done = true;
    audio.join();
    for (int32_t i = 0; i < 128; ++i)
        ASSERT_TRUE(std::isfinite(block.output(0)[i]));
}

} // namespace
} // namespace Tolvane::Test
