// Many instances at once: 64 processors, each with its own layout, rate and random settings,
// created, set up and processing together on two audio threads, then torn down. Each one's
// output is bit-identical to the same instance running alone (instances share nothing but
// constant data), and nothing leaks (LeakSanitizer in the ASan build).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "robustness_support.h"

namespace Tolvane::Test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32_t kInstances = 64;
constexpr double kSeconds = 0.25;

struct Plan {
    unsigned seed;
    int32_t channels;
    double sampleRate;
    int32_t maxBlock;
};

Plan planFor(int32_t index)
{
    std::mt19937 random(static_cast<unsigned>(1000 + index));
    constexpr double kRates[] = {22050.0, 44100.0, 48000.0, 96000.0};
    constexpr int32_t kBlocks[] = {64, 256, 512, 1024};
    return {static_cast<unsigned>(random()), 1 + static_cast<int32_t>(random() % 2), kRates[random() % 4],
            kBlocks[random() % 4]};
}

// One instance played from its plan: random settings at the start, a few parameters moved now
// and then, random block sizes; the output kept, channel after channel.
class Runner {
  public:
    explicit Runner(const Plan& plan)
        : plan(plan), random(plan.seed), instance(plan.channels, plan.sampleRate, plan.maxBlock),
          framesLeft(static_cast<int64_t>(kSeconds * plan.sampleRate))
    {
        output.reserve(static_cast<size_t>(framesLeft * plan.channels));
        addRandomSettings(instance.block(), random, false);
        addEveryEffectOn(instance.block());
    }

    bool done() const { return framesLeft <= 0; }

    void step()
    {
        const auto n =
            static_cast<int32_t>(std::min<int64_t>(framesLeft, 1 + random() % static_cast<unsigned>(plan.maxBlock)));
        if (random() % 4 == 0)
            instance.block().addChange(static_cast<ParamID>(exposedParamIds()[random() % exposedParamIds().size()]),
                                       randomNormalized(random, false));
        fillInput(instance.block(), n, random);
        if (instance.process(n) != kResultOk)
            failed = true;
        for (int32_t c = 0; c < plan.channels; ++c)
            output.insert(output.end(), instance.block().output(c), instance.block().output(c) + n);
        framesLeft -= n;
    }

    void runToEnd()
    {
        while (!done())
            step();
    }

    const std::vector<float>& result() const { return output; }
    bool hasFailed() const { return failed; }

  private:
    Plan plan;
    std::mt19937 random;
    Instance instance;
    int64_t framesLeft;
    std::vector<float> output;
    bool failed = false;
};

TEST(ManyInstances, SixtyFourAtOnceMatchEachAlone)
{
    std::vector<std::unique_ptr<Runner>> runners;
    for (int32_t i = 0; i < kInstances; ++i)
        runners.push_back(std::make_unique<Runner>(planFor(i)));

    // Two audio threads, each taking its half of the instances block by block in turn.
    auto audioThread = [&](int32_t first, int32_t last) {
        bool busy = true;
        while (busy) {
            busy = false;
            for (int32_t i = first; i < last; ++i) {
                if (!runners[i]->done()) {
                    runners[i]->step();
                    busy = true;
                }
            }
        }
    };
    std::thread a(audioThread, 0, kInstances / 2);
    std::thread b(audioThread, kInstances / 2, kInstances);
    a.join();
    b.join();

    for (int32_t i = 0; i < kInstances; ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(runners[i]->hasFailed());
        Runner alone(planFor(i));
        alone.runToEnd();
        const std::vector<float>& together = runners[i]->result();
        ASSERT_EQ(alone.result().size(), together.size());
        EXPECT_EQ(std::memcmp(alone.result().data(), together.data(), together.size() * sizeof(float)), 0);
    }
    runners.clear(); // torn down here; LeakSanitizer checks at exit
}

} // namespace
} // namespace Tolvane::Test
