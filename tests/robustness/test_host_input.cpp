// What a host sets up, however odd: a sample rate that is no audio rate is refused cleanly (no
// exception, no buffers sized from it) and the processor stays usable; any announced maximum
// block size is taken.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "robustness_support.h"

namespace Tolvane::Test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(HostInput, SampleRatesThatAreNoAudioRateAreRefused)
{
    Instance instance(2, 48000.0, 256);
    FxProcessor& processor = instance.processor();
    processor.setActive(false);
    for (double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity(), 1.0e10, 3.0e9, 1.0e300}) {
        SCOPED_TRACE(rate);
        ProcessSetup setup{kRealtime, kSample32, 256, rate};
        EXPECT_EQ(processor.setupProcessing(setup), kResultFalse);
    }
    // The last rate taken still holds, and so does everything sized for it.
    EXPECT_EQ(processor.getTailSamples(), 3u * 48000u);
    for (double rate : {1.0, 8000.0, 384000.0, 10.0e6}) {
        SCOPED_TRACE(rate);
        ProcessSetup setup{kRealtime, kSample32, 256, rate};
        EXPECT_EQ(processor.setupProcessing(setup), kResultOk);
    }
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(processor.setupProcessing(setup), kResultOk);
    ASSERT_EQ(processor.setActive(true), kResultOk);
    std::mt19937 random(1);
    addEveryEffectOn(instance.block());
    fillInput(instance.block(), 256, random);
    ASSERT_EQ(instance.process(256), kResultOk);
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_TRUE(std::isfinite(instance.block().output(0)[i]));
}

TEST(HostInput, AnyAnnouncedMaximumBlockSize)
{
    for (int32_t channels : {2, 1}) {
        for (int32_t maxBlock : {std::numeric_limits<int32_t>::min(), -1, 0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, maximum " << maxBlock);
            Instance instance(channels, 44100.0, 1, 512);
            ProcessSetup setup{kRealtime, kSample32, maxBlock, 44100.0};
            instance.processor().setActive(false);
            ASSERT_EQ(instance.processor().setupProcessing(setup), kResultOk);
            instance.processor().setActive(true);
            std::mt19937 random(2);
            addEveryEffectOn(instance.block());
            // Blocks longer than announced: stereo takes them as they are, mono grows its scratch.
            for (int32_t n : {1, 512, 7}) {
                fillInput(instance.block(), n, random);
                ASSERT_EQ(instance.block().process(instance.processor(), n), kResultOk);
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_TRUE(std::isfinite(instance.block().output(0)[i]));
            }
        }
    }
}

} // namespace
} // namespace Tolvane::Test
