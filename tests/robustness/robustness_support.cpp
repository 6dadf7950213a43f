/*
 * Drives one audio processor through its host lifecycle and feeds it repeatable random input. The
 * constructor initialises, configures and activates the processor; callers then queue parameter
 * changes and noise in the shared process block before each process call, and read its outputs
 * afterwards. Random values come from the caller's generator, so the order of calls decides what
 * each block receives.
 */
#include "robustness_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace Tolvane::Test {

// The block is sized once for the larger of the two limits: maxBlock 1 with capacity 512 gives 512
// frames, while the processor is told 1.
Instance::Instance(int32_t channels, double sampleRate, int32_t maxBlock, int32_t capacity)
    : fx(new FxProcessor),
      processBlock(std::make_unique<Host::ProcessBlock>(2, std::max(maxBlock, capacity), sampleRate))
{
    EXPECT_EQ(fx->initialize(nullptr), kResultOk);
    EXPECT_TRUE(configure(channels, sampleRate, maxBlock));
    EXPECT_EQ(fx->setActive(true), kResultOk);
}

Instance::~Instance()
{
    fx->setActive(false);
    fx->terminate();
    fx->release();
}

bool Instance::configure(int32_t channels, double sampleRate, int32_t maxBlock)
{
    SpeakerArrangement input = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    SpeakerArrangement output = input;
    if (fx->setBusArrangements(&input, 1, &output, 1) != kResultOk)
        return false;
    ProcessSetup setup{kRealtime, kSample32, maxBlock, sampleRate};
    if (fx->setupProcessing(setup) != kResultOk)
        return false;
    // The processor has already accepted the setup here, but the block and the stored layout keep
    // their previous values.
    if (maxBlock > processBlock->getMaxBlockSize())
        return false;
    processBlock->getData().inputs[0].numChannels = channels;
    processBlock->getData().outputs[0].numChannels = channels;
    numChannels = channels;
    maxBlockSize = maxBlock;
    return true;
}

bool Instance::reconfigure(int32_t channels, double sampleRate, int32_t maxBlock)
{
    fx->setActive(false);
    const bool configured = configure(channels, sampleRate, maxBlock);
    // Activation comes first in the condition so that it runs even when configuring failed.
    return fx->setActive(true) == kResultOk && configured;
}

tresult Instance::process(int32_t numSamples)
{
    ProcessData& data = processBlock->getData();
    data.numSamples = numSamples;
    data.outputs[0].silenceFlags = 0;
    const tresult result = processInRealtimeContext(*fx, data);
    // Without this, the next block would replay these changes.
    processBlock->inputChanges().clear();
    return result;
}

double randomNormalized(std::mt19937& random, bool allowOutOfRange)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // With the flag off, the short circuit skips this draw, so the same seed yields a different
    // sequence.
    if (allowOutOfRange && random() % 16 == 0) {
        constexpr double kOdd[] = {-0.5, 1.5, -1e300, 1e300, NAN, INFINITY, -INFINITY, -0.0};
        return kOdd[random() % 8];
    }
    // The ends of the range now and then: switches, list limits, extreme settings.
    switch (random() % 8) {
    case 0: return 0.0;
    case 1: return 1.0;
    default: return unit(random);
    }
}

void addRandomSettings(Host::ProcessBlock& block, std::mt19937& random, bool allowOutOfRange)
{
    for (int32_t id : exposedParamIds())
        block.addChange(static_cast<ParamID>(id), randomNormalized(random, allowOutOfRange));
}

void addEveryEffectOn(Host::ProcessBlock& block)
{
    for (int32_t id : onSwitchIds())
        block.addChange(id, 1.0);
    for (int32_t id : mixSwitchIds())
        block.addChange(id, 0.6);
}

void fillInput(Host::ProcessBlock& block, int32_t numSamples, std::mt19937& random, float level)
{
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Drawn once per call, for all channels: level 1 peaks at 8 in a burst, and level 0 stays
    // silent.
    const float burst = random() % 32 == 0 ? 8.0f : 1.0f;
    for (int32_t c = 0; c < block.getChannels(); ++c) {
        float* in = block.input(c);
        for (int32_t i = 0; i < numSamples; ++i)
            in[i] = level * burst * noise(random);
    }
}

} // namespace Tolvane::Test
