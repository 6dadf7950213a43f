// The reverberation time estimator behind `tolvane plot`, on synthetic impulse responses of
// known decay: noise under an exponential envelope, with and without a noise floor.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "reverb_time.h"

namespace Tolvane::Test {
namespace {

using Cli::ReverbTime;
using Cli::reverbTime;

constexpr double kRate = 48000.0;

// Gaussian noise whose power falls 60 dB in `t60` seconds, for `seconds`, over a floor of
// steady noise `floorDb` below the decay's start (none when 0), after `delaySeconds` of floor
// alone.
std::vector<float> decayingNoise(double t60, double seconds, double floorDb, double delaySeconds = 0.0,
                                 unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const auto frames = static_cast<size_t>(seconds * kRate);
    const auto delay = static_cast<size_t>(delaySeconds * kRate);
    const double floorGain = floorDb < 0.0 ? std::pow(10.0, floorDb / 20.0) : 0.0;
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i - std::min(i, delay)) / kRate;
        const double decay = i >= delay ? std::pow(10.0, -3.0 * t / t60) : 0.0; // -60 dB at t60 (amplitude)
        samples[i] = static_cast<float>(0.5 * (decay * gauss(random) + floorGain * gauss(random)));
    }
    return samples;
}

TEST(ReverbTime, MeasuresKnownDecaysWithinTwoPercent)
{
    struct Case {
        double t60;
        double floorDb; // 0: no floor
        const char* label;
    };
    const Case cases[] = {
        {0.5, 0.0, "T30"},   {2.0, 0.0, "T30"},   {8.0, 0.0, "T30"},   // clean, cut at 90 dB of decay
        {0.5, -60.0, "T30"}, {2.0, -60.0, "T30"}, {8.0, -60.0, "T30"}, // a floor 60 dB down: room for T30
        {0.5, -40.0, "T20"}, {2.0, -40.0, "T20"}, {8.0, -40.0, "T20"}, // 40 dB down: only for T20
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "T60 " << c.t60 << " s, floor " << c.floorDb << " dB");
        const std::vector<float> samples = decayingNoise(c.t60, 1.5 * c.t60, c.floorDb);
        const ReverbTime measured = reverbTime(samples, kRate);
        ASSERT_TRUE(measured.measured) << measured.reason;
        EXPECT_NEAR(measured.seconds, c.t60, 0.02 * c.t60);
        EXPECT_EQ(measured.label, c.label);
        EXPECT_EQ(measured.fitTopDb, -5.0);
        EXPECT_EQ(measured.fitBottomDb, std::string(c.label) == "T30" ? -35.0 : -25.0);
        // The fit starts 5 dB of decay in and spans 30 (or 20) dB of it: 1/12 (1/3) of T60.
        const double span = (measured.fitTopDb - measured.fitBottomDb) / 60.0 * c.t60;
        EXPECT_NEAR(measured.fitEndSeconds - measured.fitStartSeconds, span, 0.05 * span);
        // The fitted line, as a level, lies on the decay: the noise's power at its start is
        // 0.25 (-6 dB) and falls 60 dB in T60.
        EXPECT_NEAR(measured.fitStartDb, -6.02 - 60.0 * measured.fitStartSeconds / c.t60, 0.5);
        EXPECT_NEAR(measured.fitEndDb - measured.fitStartDb, measured.fitBottomDb - measured.fitTopDb, 0.5);
        if (c.floorDb < 0.0) {
            EXPECT_NEAR(measured.noiseFloorDb, -6.02 + c.floorDb, 1.0);
            // The integral stops where the decay meets the floor, well before the end.
            EXPECT_NEAR(measured.truncationSeconds, -c.floorDb / 60.0 * c.t60, 0.1 * c.t60);
        }
    }
}

TEST(ReverbTime, StartsAtTheResponseAndIgnoresADirectSpike)
{
    // A pre-delay of floor alone, then a loud dry click before the decay: the fit still reads
    // the decay's own slope. At 80 the click holds 79 % of the energy, more than the fit's top
    // 5 dB, as a reverb's dry impulse does at a low Mix: the decay is measured from after it.
    for (const float click : {4.0f, 80.0f}) {
        SCOPED_TRACE(click);
        std::vector<float> samples = decayingNoise(2.0, 4.0, -70.0, 0.25, 7);
        samples[static_cast<size_t>(0.25 * kRate)] = click;
        const ReverbTime measured = reverbTime(samples, kRate);
        ASSERT_TRUE(measured.measured) << measured.reason;
        EXPECT_NEAR(measured.seconds, 2.0, 0.04);
        EXPECT_GT(measured.fitStartSeconds, 0.25);
    }
}

TEST(ReverbTime, SaysWhyWhereThereIsNothingToMeasure)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
        const char* reason;
    };
    std::vector<float> click(48000, 0.0f);
    click[0] = 0.25f;
    const Case cases[] = {
        {"silence", std::vector<float>(48000, 0.0f), "no response"},
        {"empty", {}, "no response"},
        {"a click and silence", click, "no decay"},
        {"steady noise", decayingNoise(1e9, 1.0, 0.0), "dB above the noise"},
        {"a decay of 20 dB into its floor", decayingNoise(2.0, 3.0, -25.0), "the decay reaches only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReverbTime measured = reverbTime(c.samples, kRate);
        EXPECT_FALSE(measured.measured) << measured.seconds;
        EXPECT_NE(measured.reason.find(c.reason), std::string::npos) << measured.reason;
    }
}

} // namespace
} // namespace Tolvane::Test
