// Minutes of audio through the whole chain: every parameter (chain slots included, so any order
// and repeated effects) changing at random every 32 to 4096 samples, random block sizes, and
// random layouts and sample rates through setupProcessing. Every output sample is finite, the
// audio path allocates nothing and the memory held after a setup never grows, and a decaying
// tail costs no more than loud audio (no denormal slowdown).
//   TOLVANE_SOAK_SECONDS   seconds of automated audio (default 60; the nightly run uses 600+)
//   TOLVANE_SOAK_SEED      random seed (default 1)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "public.sdk/source/common/memorystream.h"
#include "robustness_support.h"

namespace Tolvane::Test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

struct Layout {
    int32_t channels;
    double sampleRate;
    int32_t maxBlock;
};

constexpr Layout kLayouts[] = {
    {2, 44100.0, 512},   {2, 48000.0, 1024}, {1, 48000.0, 256},  {2, 96000.0, 4096}, {1, 22050.0, 64},
    {2, 192000.0, 2048}, {2, 8000.0, 333},   {1, 88200.0, 1024}, {2, 44100.0, 4096}, {1, 11025.0, 4096},
};
constexpr int32_t kCapacity = 4096;

// Per-block cost is compared as medians of windows of this many blocks.
constexpr size_t kWindowBlocks = 32;
constexpr int32_t kTailBlock = 256;
// Denormals in a decaying tail cost ten times and more where they are not flushed; medians of
// short windows on a shared machine wander by more than a factor of two (2.003 has been seen).
constexpr double kMaxTailCostRatio = 4.0;

double envNumber(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtod(text, nullptr) : fallback;
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

struct SoakFigures {
    double audioSeconds = 0.0;
    double cpuSeconds = 0.0;
    int64_t blocks = 0;
    int64_t changes = 0;
    int32_t setups = 0;
    double worstTailRatio = 0.0;
};

class Soak {
  public:
    explicit Soak(unsigned seed)
        : random(seed), instance(2, 48000.0, 1024, kCapacity), twin(2, 48000.0, 1024, kCapacity)
    {
    }

    // Every layout once: the most memory the processor holds after any setup.
    void learnMemoryCeiling()
    {
        for (const Layout& layout : kLayouts) {
            setUp(layout);
            ceiling = std::max(ceiling, held());
        }
    }

    void setUp(const Layout& layout)
    {
        {
            CountAllocations counting(setupMemory);
            ASSERT_TRUE(instance.reconfigure(layout.channels, layout.sampleRate, layout.maxBlock));
        }
        ++figures.setups;
        current = layout;
    }

    int64_t held() const { return setupMemory.allocatedBytes - setupMemory.freedBytes; }

    void scene(double seconds)
    {
        setUp(kLayouts[random() % std::size(kLayouts)]);
        ASSERT_LE(held(), ceiling) << "memory grew after setupProcessing";
        std::vector<int64_t> countdown(exposedParamIds().size());
        for (int64_t& c : countdown)
            c = nextChangeIn();

        auto framesLeft = static_cast<int64_t>(seconds * current.sampleRate);
        while (framesLeft > 0) {
            const int32_t n = blockSize(framesLeft);
            for (size_t k = 0; k < countdown.size(); ++k) {
                countdown[k] -= std::max(n, 1);
                if (countdown[k] <= 0) {
                    instance.block().addChange(static_cast<ParamID>(exposedParamIds()[k]),
                                               randomNormalized(random, true));
                    countdown[k] = nextChangeIn();
                    ++figures.changes;
                }
            }
            fillInput(instance.block(), n, random, random() % 8 == 0 ? 0.0f : 1.0f);
            runBlock(n);
            if (testing::Test::HasFailure())
                return;
            framesLeft -= std::max(n, 1);
        }
        checkTailCost(std::min(seconds, 2.0));
    }

    void checkAllocations() const { EXPECT_EQ(processMemory.allocations, 0) << "the audio path allocated"; }
    const SoakFigures& result() const { return figures; }

  private:
    int64_t nextChangeIn() { return 32 + static_cast<int64_t>(random() % (4096 - 32 + 1)); }

    int32_t blockSize(int64_t framesLeft)
    {
        int32_t n = 0;
        switch (random() % 16) {
        case 0: n = 0; break; // parameter changes alone
        case 1: n = current.maxBlock; break;
        case 2: n = 1; break;
        default: n = 1 + static_cast<int32_t>(random() % static_cast<unsigned>(current.maxBlock)); break;
        }
        return static_cast<int32_t>(std::min<int64_t>(n, framesLeft));
    }

    double runBlock(int32_t n)
    {
        const double start = threadCpuSeconds();
        {
            CountAllocations counting(processMemory);
            EXPECT_EQ(instance.process(n), kResultOk);
        }
        const double cost = threadCpuSeconds() - start;
        figures.cpuSeconds += cost;
        figures.audioSeconds += n / current.sampleRate;
        ++figures.blocks;
        for (int32_t c = 0; c < current.channels; ++c) {
            const float* out = instance.block().output(c);
            for (int32_t i = 0; i < n; ++i)
                if (!std::isfinite(out[i])) {
                    ADD_FAILURE() << "sample " << i << " of channel " << c << " is " << out[i] << " at "
                                  << current.sampleRate << " Hz after " << figures.audioSeconds << " s";
                    return cost;
                }
        }
        return cost;
    }

    // With the settings as they are: loud noise, then silence while every tail decays. The silent
    // windows must cost at most kMaxTailCostRatio times the loud ones, as medians of their blocks. A twin instance
    // with the same settings plays loud noise block by block in turn throughout, and each window
    // is measured against it, so a busy machine's changing load and the two instances' different
    // places in memory do not count.
    void checkTailCost(double tailSeconds)
    {
        ASSERT_TRUE(twin.reconfigure(current.channels, current.sampleRate, current.maxBlock));
        MemoryStream state;
        ASSERT_EQ(instance.processor().getState(&state), kResultOk);
        state.seek(0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(twin.processor().setState(&state), kResultOk);

        const int32_t n = std::min(kTailBlock, current.maxBlock);
        std::vector<double> own, twins;
        // One block of each, in turn: this instance's input is loud or silent, the twin's loud.
        auto measure = [&](float level) {
            fillInput(instance.block(), n, random, level);
            own.push_back(runBlock(n));
            fillInput(twin.block(), n, random);
            const double start = threadCpuSeconds();
            twin.process(n);
            twins.push_back(threadCpuSeconds() - start);
        };
        for (size_t b = 0; b < 2 * kWindowBlocks; ++b)
            measure(1.0f);
        const double loudAgainstTwin = median(own) / median(twins);
        own.clear();
        twins.clear();

        const auto tailBlocks = static_cast<size_t>(tailSeconds * current.sampleRate / n);
        for (size_t b = 0; b < tailBlocks; ++b) {
            measure(0.0f);
            if (own.size() == kWindowBlocks) {
                const double ratio = median(own) / median(twins) / loudAgainstTwin;
                figures.worstTailRatio = std::max(figures.worstTailRatio, ratio);
                EXPECT_LE(ratio, kMaxTailCostRatio)
                    << "a decaying tail costs " << ratio << " times loud audio at " << current.sampleRate << " Hz";
                own.clear();
                twins.clear();
            }
        }
    }

    std::mt19937 random;
    Instance instance;
    Instance twin;
    Layout current{2, 48000.0, 1024};
    AllocationCount setupMemory;
    AllocationCount processMemory;
    int64_t ceiling = 0;
    SoakFigures figures;
};

TEST(Soak, AutomationBlockSizesChainsAndSampleRates)
{
    const double seconds = envNumber("TOLVANE_SOAK_SECONDS", 60.0);
    const auto seed = static_cast<unsigned>(envNumber("TOLVANE_SOAK_SEED", 1.0));
    Soak soak(seed);
    soak.learnMemoryCeiling();
    std::mt19937 sceneRandom(seed + 1);
    double done = 0.0;
    while (done < seconds) {
        const double length = std::min(seconds - done, 2.0 + static_cast<double>(sceneRandom() % 7));
        soak.scene(length);
        if (testing::Test::HasFailure())
            break;
        done += length;
    }
    soak.checkAllocations();
    const SoakFigures& f = soak.result();
    std::printf("soak: %.0f s of audio in %lld blocks, %lld parameter changes, %d setups; %.1f s CPU "
                "(%.0fx real time); decaying tails cost at most %.2fx loud audio\n",
                f.audioSeconds, static_cast<long long>(f.blocks), static_cast<long long>(f.changes), f.setups,
                f.cpuSeconds, f.audioSeconds / f.cpuSeconds, f.worstTailRatio);
}

} // namespace
} // namespace Tolvane::Test
