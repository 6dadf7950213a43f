// The processor as a host drives it: buses, setup, parameter queues, block shapes.

#include <cmath>
#include <cstring>
#include <limits>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "module_fixture.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace Tolvane::Test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Acts as a host: it negotiates buses, sets up a rate and block size, starts the plug-in, queues
// parameter changes and passes audio, then checks return codes, output samples and the saved
// state. RunningPlugin supplies a started instance with a matching ProcessBlock, while tests that
// need an unusual setup go through createPlugin, setChannels, setup and start in that order.
// Several tests empty the chain first, because by default its first slot holds an effect, and then
// compare the output exactly with the input or with a gain computed alongside. Parameter values
// are read back through the bytes of the state.
struct ArrangementCase {
    const char* name;
    std::vector<SpeakerArrangement> inputs;
    std::vector<SpeakerArrangement> outputs;
    bool accepted;
};

TEST(Processor, AcceptsOnlySymmetricStereoOrMono)
{
    const ArrangementCase cases[] = {
        {"stereo", {SpeakerArr::kStereo}, {SpeakerArr::kStereo}, true},
        {"mono", {SpeakerArr::kMono}, {SpeakerArr::kMono}, true},
        {"mono to stereo", {SpeakerArr::kMono}, {SpeakerArr::kStereo}, false},
        {"stereo to mono", {SpeakerArr::kStereo}, {SpeakerArr::kMono}, false},
        {"two inputs", {SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo}, false},
        {"5.1", {SpeakerArr::k51}, {SpeakerArr::k51}, false},
        {"empty", {SpeakerArr::kEmpty}, {SpeakerArr::kEmpty}, false},
        {"none", {}, {}, false},
    };
    auto plugin = createPlugin();
    IAudioProcessor* processor = plugin->getProcessor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from mono so a refusal visibly keeps the layout it had.
        ASSERT_TRUE(plugin->setChannels(1));
        // setBusArrangements takes pointers to non-const arrays, so each const case is copied
        // before its data is passed.
        auto inputs = c.inputs;
        auto outputs = c.outputs;
        const tresult result = processor->setBusArrangements(inputs.data(), static_cast<int32>(inputs.size()),
                                                             outputs.data(), static_cast<int32>(outputs.size()));
        // A refused layout answers kResultFalse, and the two queries below must then still report
        // mono.
        EXPECT_EQ(result, c.accepted ? kResultOk : kResultFalse);
        SpeakerArrangement in = 0, out = 0;
        ASSERT_EQ(processor->getBusArrangement(kInput, 0, in), kResultOk);
        ASSERT_EQ(processor->getBusArrangement(kOutput, 0, out), kResultOk);
        // The first element is read for accepted cases alone, so the empty lists of the "none"
        // case are never indexed.
        EXPECT_EQ(in, c.accepted ? c.inputs[0] : SpeakerArr::kMono);
        EXPECT_EQ(out, c.accepted ? c.outputs[0] : SpeakerArr::kMono);
    }
}

TEST(Processor, BusesExistOnlyWhileInitialised)
{
    Vst::HostApplication context; // outlives the plug-in, which keeps it until terminate
    // The component arrives already initialised, which is why its buses can be counted straight
    // away.
    auto plugin = createPlugin();
    IComponent* component = plugin->getComponent();
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);
    BusInfo info{};
    ASSERT_EQ(component->getBusInfo(kAudio, kInput, 0, info), kResultOk);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.name)), u"Stereo In");
    ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, info), kResultOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.name)), u"Stereo Out");

    // A second initialize is refused and adds nothing.
    EXPECT_NE(component->initialize(static_cast<IHostApplication*>(&context)), kResultOk);
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);

    // Terminated: no buses, so no layout can be accepted; initialised again: stereo again.
    ASSERT_EQ(component->terminate(), kResultOk);
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
    EXPECT_FALSE(plugin->setChannels(2));
    // After terminate the plug-in needs a host context again, so the same one is passed in.
    ASSERT_EQ(component->initialize(static_cast<IHostApplication*>(&context)), kResultOk);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_TRUE(plugin->setChannels(2));
}

TEST(Processor, SampleSizesLatencyAndTail)
{
    auto plugin = createPlugin();
    IAudioProcessor* processor = plugin->getProcessor();
    EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(processor->getLatencySamples(), 0u);
    // Before any setup the tail is three seconds at 44100 Hz, that is 132300 samples.
    EXPECT_EQ(processor->getTailSamples(), 3u * 44100u);

    ProcessSetup setup{kRealtime, kSample64, 512, 96000.0};
    EXPECT_EQ(processor->setupProcessing(setup), kResultFalse);
    // Refused, yet prepared for the rate.
    EXPECT_EQ(processor->getTailSamples(), 3u * 96000u);

    // The fractional rate shows where rounding happens: 3 * 22050.7 is 66152.1, which truncates to
    // 66152, while truncating the rate first would give 66150.
    setup = {kRealtime, kSample32, 512, 22050.7};
    EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(processor->getTailSamples(), static_cast<uint32>(3.0 * 22050.7));
    EXPECT_EQ(processor->setProcessing(true), kNotImplemented);

    // FUnknownPtr asks the processor for the interface and is null if it isn't supported, hence
    // the check before use.
    FUnknownPtr<IProcessContextRequirements> requirements(processor);
    ASSERT_TRUE(requirements);
    EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);
}

// Fills n samples with a sine that stays within plus or minus scale. Counting from i + 1 makes the
// first sample nonzero, so even a block of one sample carries signal.
void fillRamp(float* samples, int32_t n, float scale)
{
    for (int32_t i = 0; i < n; ++i)
        samples[i] = scale * std::sin(0.01f * static_cast<float>(i + 1));
}

TEST(Processor, EmptyChainPassesStereoAndMonoBitExact)
{
    for (int32_t channels : {2, 1}) {
        SCOPED_TRACE(channels);
        RunningPlugin running(channels);
        auto& block = running.block;
        emptyChain(block);
        // The channels differ in sign and size, so swapped or mixed channels would fail the
        // comparison.
        for (int32_t c = 0; c < channels; ++c)
            fillRamp(block.input(c), 512, c == 0 ? 0.5f : -0.25f);
        ASSERT_EQ(block.process(*running.plugin->getProcessor(), 512), kResultOk);
        // memcmp compares bits, so even a zero with the wrong sign would count as a difference.
        // This holds because the gain starts at exactly 1 and Output defaults to 0 dB.
        for (int32_t c = 0; c < channels; ++c)
            EXPECT_EQ(std::memcmp(block.input(c), block.output(c), 512 * sizeof(float)), 0);
        EXPECT_EQ(block.getData().outputs[0].silenceFlags, 0u);
    }
}

TEST(Processor, InPlaceBuffersAreProcessedWithoutCopy)
{
    RunningPlugin running;
    auto& block = running.block;
    emptyChain(block);
    block.addChange(kOutputId, 0.0); // -24 dB target: the gain glides down from 1
    auto& bus = block.getData().outputs[0];
    std::vector<float> left(256, 1.0f), right(256, -1.0f);
    float* shared[2] = {left.data(), right.data()};
    // Both descriptions are copied from the block's own output bus, so they keep its channel
    // count, and only the channel list is replaced. Input and output then name the same memory.
    AudioBusBuffers input = bus;
    input.channelBuffers32 = shared;
    AudioBusBuffers output = bus;
    output.channelBuffers32 = shared;
    block.getData().inputs = &input;
    block.getData().outputs = &output;
    ASSERT_EQ(block.process(*running.plugin->getProcessor(), 256), kResultOk);
    // -24 dB is 10^(-24/20), about 0.0631. The gain moves before the first sample is scaled, so
    // that sample is already 1 - 0.9369 * 0.002, about 0.99813.
    const double target = std::pow(10.0, -1.2);
    const float first = static_cast<float>(1.0 + (target - 1.0) * 0.002);
    EXPECT_EQ(left[0], first);
    EXPECT_EQ(right[0], -first);
    EXPECT_LT(left[255], left[0]);
}

TEST(Processor, OnlyTheLastPointOfAQueueCounts)
{
    RunningPlugin running;
    auto& block = running.block;
    // Receives the queue's index and then each point's index; the calls require it, but the values
    // are not used.
    int32 index = 0;
    IParamValueQueue* queue = block.inputChanges().addParameterData(ParamId::kChorusMix, index);
    ASSERT_NE(queue, nullptr);
    queue->addPoint(0, 0.9, index);
    queue->addPoint(100, 0.1, index);
    queue->addPoint(300, 0.25, index);
    block.addChange(12, 0.7); // in the catalogue's range of ids, but not exposed
    block.addChange(5000, 0.7);
    ASSERT_EQ(block.process(*running.plugin->getProcessor(), 512), kResultOk);

    const auto bytes = stateOf(*running.plugin);
    ASSERT_EQ(bytes.size(), kStateSize);
    // The state is an 8-byte header followed by 12-byte entries, a 4-byte id and then an 8-byte
    // value. The values are not aligned for a double, so they are copied out with memcpy. With the
    // size checked above, an extra entry for an unknown id can't slip in.
    for (size_t offset = 8; offset < bytes.size(); offset += 12) {
        int32 id;
        double value;
        std::memcpy(&id, &bytes[offset], 4);
        std::memcpy(&value, &bytes[offset + 4], 8);
        EXPECT_NE(id, 12);
        if (id == ParamId::kChorusMix) {
            EXPECT_EQ(value, 0.25);
        }
    }
}

TEST(Processor, OutputAutomationSetsTheGainTarget)
{
    struct Case {
        double normalized;
        double targetGain;
    };
    // The ends of the Output range are +12 dB, a gain of about 3.981, and -24 dB, about 0.0631.
    // Each case needs a fresh instance because the glide must start from 1.
    for (const Case c : {Case{1.0, std::pow(10.0, 0.6)}, Case{0.0, std::pow(10.0, -1.2)}}) {
        RunningPlugin running;
        auto& block = running.block;
        emptyChain(block);
        block.addChange(kOutputId, c.normalized);
        // With a constant input of 1 the output is the gain itself.
        std::fill_n(block.input(0), 512, 1.0f);
        std::fill_n(block.input(1), 512, 1.0f);
        ASSERT_EQ(block.process(*running.plugin->getProcessor(), 512), kResultOk);
        // The gain takes one 0.002 step per frame from 1 toward the target.
        double gain = 1.0;
        for (int i = 0; i < 512; ++i) {
            // The gain is kept in double and rounded to float just for the comparison;
            // accumulating in float would drift from the expected values. For the upper end the
            // first step gives 1 + 2.981 * 0.002, about 1.00596.
            gain += (c.targetGain - gain) * 0.002;
            ASSERT_EQ(block.output(0)[i], static_cast<float>(gain)) << i;
            ASSERT_EQ(block.output(1)[i], static_cast<float>(gain)) << i;
        }
    }
}

TEST(Processor, BlockShapesAHostMaySend)
{
    RunningPlugin running;
    auto& block = running.block;
    IAudioProcessor& processor = *running.plugin->getProcessor();
    ProcessData& data = block.getData();
    // 7 is a marker that shows whether process wrote to the output.
    std::fill_n(block.output(0), 512, 7.0f);

    // No samples: parameter changes apply, audio and silence flags stay untouched.
    data.outputs[0].silenceFlags = 3;
    block.addChange(kOutputId, 1.0);
    data.numSamples = 0;
    EXPECT_EQ(processor.process(data), kResultOk);
    EXPECT_EQ(data.outputs[0].silenceFlags, 3u);
    EXPECT_EQ(block.output(0)[0], 7.0f);
    double output = 0.0;
    // Output is the first entry of the state, so its value starts at byte 12, after the 8-byte
    // header and the 4-byte id.
    std::memcpy(&output, &stateOf(*running.plugin)[12], 8);
    EXPECT_EQ(output, 1.0);

    // No buses, no channels, null channel lists or null channels: nothing is touched.
    auto expectUntouched = [&](const char* what) {
        SCOPED_TRACE(what);
        // The saved data still has zero samples from the step above, so the length is set here;
        // otherwise each case would pass without testing its own condition.
        data.numSamples = 512;
        EXPECT_EQ(processor.process(data), kResultOk);
        EXPECT_EQ(block.output(0)[0], 7.0f);
    };
    // This copy is shallow: its bus pointers are shared with data. The cases below therefore
    // change a local copy of a bus and point data at it, since a write through the pointer would
    // survive the restore.
    ProcessData saved = data;
    data.numInputs = 0;
    expectUntouched("no input bus");
    data = saved;
    data.numOutputs = 0;
    expectUntouched("no output bus");
    data = saved;
    data.inputs = nullptr;
    expectUntouched("null input buses");
    data = saved;
    AudioBusBuffers noChannels = *data.outputs;
    noChannels.numChannels = 0;
    data.outputs = &noChannels;
    expectUntouched("no channels");
    data = saved;
    AudioBusBuffers nullList = *data.inputs;
    nullList.channelBuffers32 = nullptr;
    data.inputs = &nullList;
    expectUntouched("null channel list");
    data = saved;
    // The left channel is valid, so checking just the first pointer would not be enough.
    float* nullChannels[2] = {block.input(0), nullptr};
    AudioBusBuffers nullChannel = *data.inputs;
    nullChannel.channelBuffers32 = nullChannels;
    data.inputs = &nullChannel;
    expectUntouched("null right channel");
    data = saved;
    data.symbolicSampleSize = kSample64;
    expectUntouched("64-bit block");
    data = saved;
    // A missing change list means no automation, and the audio must still be processed. The marker
    // disappearing also shows that this setup does write output when nothing is missing.
    data.inputParameterChanges = nullptr;
    data.numSamples = 512;
    EXPECT_EQ(processor.process(data), kResultOk);
    EXPECT_NE(block.output(0)[0], 7.0f);
}

TEST(Processor, VariableBlockSizesUpToTheMaximum)
{
    RunningPlugin running(2, 44100.0, 333);
    auto& block = running.block;
    IAudioProcessor& processor = *running.plugin->getProcessor();
    // Every effect on, so every effect sees odd block sizes.
    for (int32_t id : onSwitchIds())
        block.addChange(id, 1.0);
    for (int32_t id : mixSwitchIds())
        block.addChange(id, 0.5);
    // The lengths run 1, 18, 35 and so on up to 324, so block boundaries fall at uneven places in
    // the effects' buffers.
    for (int32_t n = 1; n <= 333; n += 17) {
        fillRamp(block.input(0), n, 0.8f);
        fillRamp(block.input(1), n, -0.8f);
        ASSERT_EQ(block.process(processor, n), kResultOk);
        for (int32_t i = 0; i < n; ++i)
            ASSERT_TRUE(std::isfinite(block.output(0)[i]) && std::isfinite(block.output(1)[i]));
    }
}

TEST(Processor, MonoBlockLongerThanAnnouncedIsProcessedInFull)
{
    auto plugin = createPlugin();
    ASSERT_TRUE(plugin->setChannels(1));
    // The plug-in is told 64 frames at most, while the block below brings 4096.
    ASSERT_TRUE(plugin->setup(48000.0, 64));
    ASSERT_TRUE(plugin->start());
    Host::ProcessBlock block(1, 4096, 48000.0);
    emptyChain(block);
    block.addChange(kOutputId, 0.0);
    std::fill_n(block.input(0), 4096, 1.0f);
    ASSERT_EQ(block.process(*plugin->getProcessor(), 4096), kResultOk);
    double gain = 1.0;
    const double target = std::pow(10.0, -1.2);
    // Checking each frame shows that the glide runs on past frame 64 without a gap, a repeat or a
    // restart.
    for (int i = 0; i < 4096; ++i) {
        gain += (target - gain) * 0.002;
        ASSERT_EQ(block.output(0)[i], static_cast<float>(gain)) << i;
    }
}

// Some hosts announce 2^31 - 1 as their largest block. The mono scratch is not sized to that
// (8 GiB zeroed in setupProcessing); mono blocks still come out exactly as they went in
// through an empty chain, and a long one is still processed in full.
TEST(Processor, AnAbsurdMaximumBlockIsNotPreallocated)
{
    auto plugin = createPlugin();
    ASSERT_TRUE(plugin->setChannels(1));
#ifdef __GLIBC__
    // Heap in use, the blocks malloc maps on their own included.
    const auto heapInUse = [] {
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    // Taken just before setup, so the difference counts what setup itself holds on to.
    const size_t heldBefore = heapInUse();
#endif
    ASSERT_TRUE(plugin->setup(48000.0, std::numeric_limits<int32>::max()));
#ifdef __GLIBC__
    // The limit is 64 MiB, far below the 8 GiB that 2^31 floats would take.
    EXPECT_LT(heapInUse() - heldBefore, size_t{64} << 20);
#endif
    ASSERT_TRUE(plugin->start());
    // The second length is 1049353 frames, not a round multiple, so a remainder left after
    // processing in equal pieces would show up.
    for (const int32 n : {4096, (1 << 20) + 777}) {
        Host::ProcessBlock block(1, n, 48000.0);
        emptyChain(block);
        fillRamp(block.input(0), n, 0.8f);
        ASSERT_EQ(block.process(*plugin->getProcessor(), n), kResultOk);
        ASSERT_EQ(std::memcmp(block.output(0), block.input(0), sizeof(float) * static_cast<size_t>(n)), 0) << n;
    }
}

TEST(Processor, RepeatedLifecycleCycles)
{
    // Declared before the plug-in so that it is destroyed after it.
    Vst::HostApplication context;
    auto plugin = createPlugin();
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (double rate : {44100.0, 96000.0}) {
            ASSERT_TRUE(plugin->setup(rate, 256));
            ASSERT_TRUE(plugin->start());
            Host::ProcessBlock block(2, 256, rate);
            ASSERT_EQ(block.process(*plugin->getProcessor(), 256), kResultOk);
            // Processing must stop before the next setup changes the rate, and before terminate
            // after the last one.
            plugin->stop();
        }
        // The first pass ends the initialisation made by createPlugin, later passes the one made
        // with this context.
        ASSERT_EQ(plugin->getComponent()->terminate(), kResultOk);
        ASSERT_EQ(plugin->getComponent()->initialize(static_cast<IHostApplication*>(&context)), kResultOk);
    }
}

} // namespace
} // namespace Tolvane::Test
