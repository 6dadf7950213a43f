// The default chain with every effect switched on, end to end through the module.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "module_fixture.h"

namespace Tolvane::Test {
namespace {

using namespace Steinberg::Vst;

// "On" switches to On; Heat, Chorus, Delay and Reverb need their mixes raised.
void switchEveryEffectOn(Host::ProcessBlock& block)
{
    for (int32_t id : onSwitchIds())
        block.addChange(id, 1.0);
    for (int32_t id : mixSwitchIds())
        block.addChange(id, 0.5);
}

TEST(FullChain, EveryEffectOnRendersThroughTheModule)
{
    for (int32_t channels : {2, 1}) {
        SCOPED_TRACE(channels);
        RunningPlugin running(channels, 44100.0, 512);
        auto& block = running.block;
        switchEveryEffectOn(block);

        double inputEnergy = 0.0, outputEnergy = 0.0, difference = 0.0;
        for (int round = 0; round < 200; ++round) {
            for (int32_t c = 0; c < channels; ++c)
                for (int32_t i = 0; i < 512; ++i) {
                    const float t = static_cast<float>(round * 512 + i) / 44100.0f;
                    block.input(c)[i] = 0.3f * std::sin(2.0f * 3.14159265f * (220.0f + 110.0f * c) * t) *
                                        (round % 20 < 10 ? 1.0f : 0.0f);
                }
            ASSERT_EQ(block.process(*running.plugin->getProcessor(), 512), Steinberg::kResultOk);
            for (int32_t c = 0; c < channels; ++c)
                for (int32_t i = 0; i < 512; ++i) {
                    const float out = block.output(c)[i];
                    ASSERT_TRUE(std::isfinite(out)) << "round " << round << " sample " << i;
                    inputEnergy += double(block.input(c)[i]) * block.input(c)[i];
                    outputEnergy += double(out) * out;
                    difference += std::abs(double(out) - block.input(c)[i]);
                }
        }
        EXPECT_GT(outputEnergy, 0.01 * inputEnergy); // not silent
        EXPECT_GT(difference, 1.0);                  // and not the input
    }
}

// Where the host's buffers sit and how it cuts the audio into blocks.
struct Placement {
    const char* name;
    int32_t floatsPastBoundary; // of a 64-byte boundary, for the first sample
    bool inPlace;               // input and output the same buffers
    std::vector<int32_t> blocks;
};

// One second at 48 kHz through a fresh instance with every effect on, laid out as `placement`
// says; each block's pointers move on through the buffers, so blocks start at every alignment.
std::vector<std::vector<float>> renderEveryEffectOn(int32_t channels, const Placement& placement)
{
    constexpr size_t kFrames = 48000;
    RunningPlugin running(channels, 48000.0, 512);
    auto& block = running.block;
    switchEveryEffectOn(block);

    std::vector<std::vector<float>> storage(2 * static_cast<size_t>(channels), std::vector<float>(kFrames + 32));
    const auto place = [&](std::vector<float>& buffer) {
        const auto address = reinterpret_cast<uintptr_t>(buffer.data());
        return reinterpret_cast<float*>((address + 63) & ~uintptr_t{63}) + placement.floatsPastBoundary;
    };
    float* in[2] = {};
    float* out[2] = {};
    for (int32_t c = 0; c < channels; ++c) {
        in[c] = place(storage[static_cast<size_t>(c)]);
        out[c] = placement.inPlace ? in[c] : place(storage[static_cast<size_t>(channels + c)]);
        for (size_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / 48000.0;
            in[c][i] = static_cast<float>(0.3 * std::sin(6.283185307179586 * (220.0 + 110.0 * c) * t) +
                                          0.05 * std::sin(0.37 * static_cast<double>(i * i % 9973)));
        }
    }

    AudioBusBuffers inputBus = block.getData().inputs[0];
    AudioBusBuffers outputBus = block.getData().outputs[0];
    float* inputPointers[2] = {};
    float* outputPointers[2] = {};
    inputBus.channelBuffers32 = inputPointers;
    outputBus.channelBuffers32 = outputPointers;
    block.getData().inputs = &inputBus;
    block.getData().outputs = &outputBus;
    size_t done = 0;
    for (size_t k = 0; done < kFrames; ++k) {
        const auto n =
            std::min<size_t>(static_cast<size_t>(placement.blocks[k % placement.blocks.size()]), kFrames - done);
        for (int32_t c = 0; c < channels; ++c) {
            inputPointers[c] = in[c] + done;
            outputPointers[c] = out[c] + done;
        }
        EXPECT_EQ(block.process(*running.plugin->getProcessor(), static_cast<int32_t>(n)), Steinberg::kResultOk);
        done += n;
    }
    std::vector<std::vector<float>> result;
    for (int32_t c = 0; c < channels; ++c)
        result.emplace_back(out[c], out[c] + kFrames);
    return result;
}

// The vectorised paths load and store at any address and take blocks of any length up to the
// announced maximum: the placement of the buffers never changes a bit of the sound, and the
// cut into blocks at most moves where the Flanger's LFO rotations restart from exact values
// (within float rounding).
TEST(FullChain, BufferPlacementAndBlockSizesLeaveTheSoundAsItIs)
{
    const Placement reference = {"aligned, separate, 512-frame blocks", 0, false, {512}};
    const Placement sameBlocks[] = {
        {"one float past the boundary", 1, false, {512}},
        {"three floats past, in place", 3, true, {512}},
        {"aligned, in place", 0, true, {512}},
    };
    const Placement otherBlocks[] = {
        {"blocks of 1 to 512, two floats past, in place", 2, true, {1, 7, 64, 333, 512, 2, 100, 511}},
        {"blocks of 3, aligned", 0, false, {3}},
    };
    for (const int32_t channels : {2, 1}) {
        SCOPED_TRACE(channels);
        const auto expected = renderEveryEffectOn(channels, reference);
        for (const Placement& placement : sameBlocks) {
            SCOPED_TRACE(placement.name);
            EXPECT_EQ(renderEveryEffectOn(channels, placement), expected);
        }
        for (const Placement& placement : otherBlocks) {
            SCOPED_TRACE(placement.name);
            const auto actual = renderEveryEffectOn(channels, placement);
            double worst = 0.0;
            for (size_t c = 0; c < expected.size(); ++c)
                for (size_t i = 0; i < expected[c].size(); ++i)
                    worst = std::max(worst, std::abs(static_cast<double>(actual[c][i]) - expected[c][i]));
            EXPECT_LE(worst, 1e-6);
        }
    }
}

} // namespace
} // namespace Tolvane::Test
