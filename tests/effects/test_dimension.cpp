#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;
using namespace ParamId;

// The dimension written the plain way, as the reference for the optimised effect: both lines written first, then the
// four taps in order, then the two outputs.
class ReferenceDimension : ReferenceLines {
  public:
    void prepare(double rate)
    {
        fs = rate;
        sizeLines(rate, 0.05, 8);
    }
    void reset() { clearLines(); }
    void process(float* left, float* right, int32_t n, const FxParamValues& v)
    {
        if (v[kDimensionOn] < 0.5)
            return;
        static constexpr double kBase[4] = {0.0071, 0.0113, 0.0137, 0.0173};
        const double size = v[kDimensionSize];
        const double mix = v[kDimensionMix];
        const double m = size * 0.048 + 0.012;
        const double g = size * 1.6 + 0.4;
        const auto length = static_cast<int32_t>(lines[0].size());
        for (int32_t i = 0; i < n; ++i) {
            phase += 0.11 / fs;
            if (phase >= 1.0)
                phase -= 1.0;
            const float xL = left[i];
            const float xR = right[i];
            lines[0][static_cast<size_t>(write)] = xL;
            lines[1][static_cast<size_t>(write)] = xR;
            float tap[4];
            for (int t = 0; t < 4; ++t) {
                const double s = std::sin(t * 1.5707963267948966 + 6.283185307179586 * phase);
                const double d = std::min((s * kBase[t] * m + kBase[t] * g) * fs, double(length - 3));
                tap[t] = referenceRead(lines[t % 2], write, d);
            }
            const float halfL = (tap[0] - tap[3]) * 0.5f;
            const float halfR = (tap[1] - tap[2]) * 0.5f;
            left[i] = static_cast<float>(xL + halfL * mix * 0.9);
            right[i] = static_cast<float>(xR + halfR * mix * 0.9);
            write = (write + 1) % length;
        }
    }

  private:
    double fs = 44100.0;
    double phase = 0.0; // survives reset and prepare
};

TEST(Dimension, MatchesReferenceThroughBypassResetAndPrepare)
{
    const SwitchingCase cases[] = {
        {"defaults", {}},
        {"largest, full mix", {{kDimensionSize, 1}, {kDimensionMix, 1}}},
        {"smallest, light mix", {{kDimensionSize, 0}, {kDimensionMix, 0.3}}},
        {"size beyond the line", {{kDimensionSize, 5}}},
        // Taps under one sample read the slot just written.
        {"delays under one sample", {{kDimensionSize, -0.2496}, {kDimensionMix, 1}}},
        {"negative delays", {{kDimensionSize, -10}}},
        {"two slots", {{kDimensionSize, 0.8}, {kDimensionMix, 0.7}}, 2},
    };
    const SwitchingRun run = {.onSeconds = 0.5,
                              .preparedSeconds = 0.3,
                              .newRateFrom44k = 22050.0,
                              .newRateFrom96k = 384000.0,
                              .vectorMath = true};
    expectMatchesThroughSwitching<ReferenceDimension>(FxType::kDimension, kDimensionOn, run, cases);
}

// No feedback: once the input has been silent for the longest tap (tap 3 at the top of its
// swing, plus one sample for the interpolation) both outputs are exactly silent.
TEST(Dimension, ExactlySilentAfterTheLongestTap)
{
    for (const double rate : {44100.0, 96000.0}) {
        for (const double size : {0.0, 0.5, 1.0}) {
            SCOPED_TRACE(std::to_string(rate) + ", size " + std::to_string(size));
            EngineUnderTest t(rate, {{kDimensionOn, 1}, {kDimensionSize, size}, {kDimensionMix, 1}});
            const auto loud = static_cast<size_t>(0.2 * rate);
            Stereo s = makeNoise(loud + static_cast<size_t>(0.1 * rate), 2);
            std::fill(s.left.begin() + loud, s.left.end(), 0.0f);
            std::fill(s.right.begin() + loud, s.right.end(), 0.0f);
            t.run(FxType::kDimension, s);
            const double longest = 0.0173 * (size * 1.6 + 0.4 + size * 0.048 + 0.012) * rate;
            const auto silentFrom = loud + static_cast<size_t>(std::ceil(longest)) + 1;
            bool tail = false;
            for (size_t i = loud; i < loud + static_cast<size_t>(0.9 * longest); ++i)
                tail = tail || s.left[i] != 0.0f;
            EXPECT_TRUE(tail);
            for (size_t i = silentFrom; i < s.size(); ++i) {
                ASSERT_EQ(s.left[i], 0.0f) << i;
                ASSERT_EQ(s.right[i], 0.0f) << i;
            }
        }
    }
}

// Each output adds the difference of two differently delayed taps, so a mono input comes
// out wide.
TEST(Dimension, MonoInputComesOutWide)
{
    EngineUnderTest t(44100.0, {{kDimensionOn, 1}, {kDimensionSize, 0.5}, {kDimensionMix, 1}});
    Stereo s = makeMonoNoise(20000, 7);
    t.run(FxType::kDimension, s);
    double side = 0.0;
    for (size_t i = 2000; i < s.size(); ++i)
        side += std::abs(double(s.left[i]) - s.right[i]);
    EXPECT_GT(side / 18000.0, 0.2);
}

} // namespace
} // namespace Tolvane
