// The default chain with every effect switched on, end to end through the module.

#include <cmath>

#include "module_fixture.h"

namespace Tolvane::Test {
namespace {

using namespace Steinberg::Vst;

TEST(FullChain, EveryEffectOnRendersThroughTheModule)
{
    for (int32_t channels : {2, 1}) {
        SCOPED_TRACE(channels);
        RunningPlugin running(channels, 44100.0, 512);
        auto& block = running.block;
        // "On" switches to On; Heat, Chorus, Delay and Reverb need their mixes raised.
        for (ParamID id : {106u, 111u, 115u, 123u, 128u, 135u, 141u, 147u, 153u})
            block.addChange(id, 1.0);
        for (ParamID id : {57u, 46u, 49u, 51u})
            block.addChange(id, 0.5);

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

} // namespace
} // namespace Tolvane::Test
