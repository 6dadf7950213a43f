/*
 * Pins the decibel conversions, the smoothing coefficient and the two smoothers to computed
 * values. followEnvelope and smoothGain update the caller's state in place as input + (state -
 * input) * coefficient, so a smaller coefficient moves faster.
 */
#include <gtest/gtest.h>

#include "dsp/dynamics.h"

namespace Tolvane {
namespace {

TEST(Dynamics, DecibelConversionsFloorSilenceAt180)
{
    EXPECT_EQ(gainToDb(0.0), -180.0);
    EXPECT_EQ(gainToDb(-1.0), -180.0);
    EXPECT_DOUBLE_EQ(dbToGain(-180.0), 1e-9);
    EXPECT_DOUBLE_EQ(gainToDb(0.5), 20.0 * std::log10(0.5));
    EXPECT_DOUBLE_EQ(dbToGain(6.0), std::pow(10.0, 0.3));
}

TEST(Dynamics, SmoothingCoefIsOnePoleDecayPerSample)
{
    // 0.01 s at 48000 Hz is 480 samples, after which a step's remaining distance has shrunk to
    // 1/e.
    EXPECT_DOUBLE_EQ(smoothingCoef(0.01, 48000.0), std::exp(-1.0 / 480.0));
}

// Rising input attacks, falling input releases; a rising gain releases, a falling one attacks.
TEST(Dynamics, FollowerAndGainPickTheCoefficientByDirection)
{
    // The coefficients differ, so picking the wrong one shows: an envelope rising from 0 to 1
    // reaches 0.75 with attack but 0.25 with release.
    constexpr double kAttack = 0.25;
    constexpr double kRelease = 0.75;
    struct Case {
        const char* name;
        bool gain;
        double state;
        double input;
        double expected;
    };
    const Case cases[] = {
        {"envelope rises with attack", false, 0.0, 1.0, 1.0 + (0.0 - 1.0) * kAttack},
        {"envelope falls with release", false, 1.0, 0.0, 0.0 + (1.0 - 0.0) * kRelease},
        {"envelope holds when equal", false, 0.5, 0.5, 0.5},
        {"gain falls with attack", true, 0.0, -12.0, -12.0 + (0.0 + 12.0) * kAttack},
        {"gain recovers with release", true, -12.0, 0.0, 0.0 + (-12.0 - 0.0) * kRelease},
        {"gain holds when equal", true, -6.0, -6.0, -6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double state = c.state;
        if (c.gain)
            smoothGain(state, c.input, kAttack, kRelease);
        else
            followEnvelope(state, c.input, kAttack, kRelease);
        EXPECT_EQ(state, c.expected);
    }
}

} // namespace
} // namespace Tolvane
