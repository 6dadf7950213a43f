// The whole process path as a real-time context: parameter changes, the mono fold, every effect
// in any order and the Output stage never allocate, lock or call the system. Built with
// -fsanitize=realtime (scripts/rtsan.sh) RealtimeSanitizer checks every call made inside
// process(); in the other builds the same runs count allocations.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "robustness_support.h"

namespace Tolvane::Test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32_t kMaxBlock = 1024;

// Every parameter moves every block, chain slots included (repeats and empties), with all the
// effects switched on in half of the blocks.
void addChangesForBlock(Host::ProcessBlock& block, std::mt19937& random)
{
    addRandomSettings(block, random, true);
    if (random() % 2)
        addEveryEffectOn(block);
}

TEST(RealtimeSanitizer, WholeProcessPathStereoAndMono)
{
    const int32_t sizes[] = {kMaxBlock, 1, 2, 17, 64, 255, 256, 500, 1000, kMaxBlock};
    for (int32_t channels : {2, 1}) {
        for (double rate : {44100.0, 96000.0}) {
            SCOPED_TRACE(testing::Message() << channels << " channels at " << rate << " Hz");
            Instance instance(channels, rate, kMaxBlock);
            std::mt19937 random(static_cast<unsigned>(channels * 7 + rate));
            AllocationCount count;
            for (int round = 0; round < 40; ++round) {
                for (int32_t n : sizes) {
                    addChangesForBlock(instance.block(), random);
                    fillInput(instance.block(), n, random);
                    {
                        CountAllocations counting(count);
                        ASSERT_EQ(instance.process(n), kResultOk);
                    }
                    for (int32_t c = 0; c < channels; ++c)
                        for (int32_t i = 0; i < n; ++i)
                            ASSERT_TRUE(std::isfinite(instance.block().output(c)[i]));
                }
            }
            EXPECT_EQ(count.allocations, 0);
        }
    }
}

TEST(RealtimeSanitizer, ParameterChangesWithoutAudio)
{
    // Blocks of no samples still take their parameter changes.
    Instance instance(2, 48000.0, 256);
    std::mt19937 random(5);
    AllocationCount count;
    for (int round = 0; round < 50; ++round) {
        addChangesForBlock(instance.block(), random);
        CountAllocations counting(count);
        ASSERT_EQ(instance.process(0), kResultOk);
    }
    EXPECT_EQ(count.allocations, 0);
}

#if defined(TOLVANE_RTSAN_ACTIVE)

void allocateInRealtimeContext() TOLVANE_NONBLOCKING
{
    void* volatile p = std::malloc(64);
    std::free(p);
}

TEST(RealtimeSanitizer, ReportsAnAllocation)
{
    // The sanitizer is live: the runs above would have been stopped the same way.
    EXPECT_DEATH(allocateInRealtimeContext(), "RealtimeSanitizer");
}

// The one allocation the audio path may make: a mono block longer than the maximum announced in
// setupProcessing grows the mono scratch buffer, once.
TEST(RealtimeSanitizer, LongerMonoBlockGrowsTheScratchOnce)
{
    Instance instance(1, 48000.0, 256);
    Host::ProcessBlock longBlock(1, 2048, 48000.0);
    auto processLong = [&] {
        longBlock.getData().numSamples = 2048;
        processInRealtimeContext(instance.processor(), longBlock.getData());
    };
    EXPECT_DEATH(processLong(), "RealtimeSanitizer");
    // Grown outside a real-time context, the same length is clean from then on.
    longBlock.getData().numSamples = 2048;
    instance.processor().process(longBlock.getData());
    processLong();
}

#else

TEST(RealtimeSanitizer, LongerMonoBlockGrowsTheScratchOnce)
{
    Instance instance(1, 48000.0, 256);
    Host::ProcessBlock longBlock(1, 2048, 48000.0);
    AllocationCount first, second;
    {
        CountAllocations counting(first);
        longBlock.process(instance.processor(), 2048);
    }
    {
        CountAllocations counting(second);
        longBlock.process(instance.processor(), 2048);
    }
    EXPECT_GT(first.allocations, 0);
    EXPECT_EQ(second.allocations, 0);
}

#endif

} // namespace
} // namespace Tolvane::Test
