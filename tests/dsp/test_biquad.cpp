/*
 * Checks designBiquad and Biquad::process against known filter responses. design() fills a fresh
 * Biquad, and the tests then compare its five coefficients exactly, evaluate its transfer function
 * at one frequency through magnitude(), or run samples through process(). Exact comparison suits
 * requests that should reduce to the same clamped inputs, while computed responses get a small
 * tolerance. The two channels share coefficients but keep separate state in z1 and z2.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <random>

#include "dsp/biquad.h"

namespace Tolvane {
namespace {

// The clamp and Q-floor tests loop over this list, so a mode missing here is not covered by them.
constexpr int32_t kAllModes[] = {kLowShelf, kPeak, kHighShelf, kLowPass, kHighPass, kBandPass, kNotch};

Biquad design(int32_t mode, double hz, double q, double gainDb, double fs)
{
    Biquad b;
    designBiquad(b, mode, hz, q, gainDb, fs);
    return b;
}

// Exact equality on purpose: equal clamped inputs must give identical bits of design, not merely
// close ones. The running state is left out.
bool sameCoefficients(const Biquad& x, const Biquad& y)
{
    return x.b0 == y.b0 && x.b1 == y.b1 && x.b2 == y.b2 && x.a1 == y.a1 && x.a2 == y.a2;
}

// Magnitude of the designed response at `radiansPerSample`.
double magnitude(const Biquad& b, double radiansPerSample)
{
    // Here z1 is the unit delay e^(-jw), not the filter's state of the same name. At 0 radians it
    // is 1, so the result is (b0 + b1 + b2) / (1 + a1 + a2). The leading 1 in the denominator
    // means the coefficients are already divided by a0.
    const std::complex<double> z1 = std::polar(1.0, -radiansPerSample);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((b.b0 + b.b1 * z1 + b.b2 * z2) / (1.0 + b.a1 * z1 + b.a2 * z2));
}

TEST(Biquad, FrequencyIsClampedToTenHzAndFortyFivePercentOfTheRate)
{
    struct Clamp {
        double fs;
        double requested;
        double designed;
    };
    // The upper limits are 0.45 * fs: 44100 gives 19845, 32000 gives 14400 and 96000 gives 43200.
    for (const Clamp c : {Clamp{44100, 30000, 19845}, Clamp{44100, 5, 10}, Clamp{44100, -200, 10},
                          Clamp{32000, 16000, 14400}, Clamp{96000, 50000, 43200}}) {
        for (int32_t mode : kAllModes) {
            SCOPED_TRACE(testing::Message() << c.requested << " Hz at " << c.fs << ", mode " << mode);
            // The 4 dB gain keeps the shelves and the peak from collapsing to a pass-through,
            // where frequency would hardly matter.
            EXPECT_TRUE(
                sameCoefficients(design(mode, c.requested, 0.9, 4.0, c.fs), design(mode, c.designed, 0.9, 4.0, c.fs)));
        }
    }
    // Just inside the range nothing is clamped.
    EXPECT_FALSE(sameCoefficients(design(kLowPass, 19800, 0.7, 0, 44100), design(kLowPass, 19845, 0.7, 0, 44100)));
    EXPECT_FALSE(sameCoefficients(design(kLowPass, 10.5, 0.7, 0, 44100), design(kLowPass, 10, 0.7, 0, 44100)));
}

TEST(Biquad, QIsFlooredAtFiveHundredths)
{
    for (int32_t mode : kAllModes) {
        SCOPED_TRACE(mode);
        const Biquad floor = design(mode, 1000, 0.05, 6.0, 48000);
        for (double q : {0.0, 0.01, -2.0})
            EXPECT_TRUE(sameCoefficients(design(mode, 1000, q, 6.0, 48000), floor)) << q;
        // A value just above the floor must still change the design, which shows that the floor is
        // not set higher than 0.05.
        EXPECT_FALSE(sameCoefficients(design(mode, 1000, 0.06, 6.0, 48000), floor));
    }
}

TEST(Biquad, ZeroDecibelShelvesAndPeakPassUnchanged)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int32_t mode : {kLowShelf, kPeak, kHighShelf}) {
        for (double hz : {40.0, 1000.0, 15000.0}) {
            for (double q : {0.3, 0.7071, 8.0}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << hz << " Hz, Q " << q);
                Biquad b = design(mode, hz, q, 0.0, 44100);
                // At 0 dB the numerator equals the denominator, so the response is 1 at every
                // frequency. The tolerance leaves room for rounding only.
                EXPECT_NEAR(b.b0, 1.0, 1e-15);
                EXPECT_NEAR(b.b1, b.a1, 1e-15);
                EXPECT_NEAR(b.b2, b.a2, 1e-15);
                double worst = 0.0;
                for (int i = 0; i < 2000; ++i) {
                    const double x = noise(rng);
                    // i & 1 alternates the channels, so each one filters 1000 of the 2000 samples
                    // with its own state.
                    worst = std::max(worst, std::abs(b.process(x, i & 1) - x));
                }
                EXPECT_LT(worst, 1e-12);
            }
        }
    }
}

TEST(Biquad, UnknownModesDesignThePeak)
{
    // The gain is not zero, so a fallback to a flat response would not match.
    const Biquad peak = design(kPeak, 2500, 1.3, -7.5, 48000);
    for (int32_t mode : {7, -1, 100, INT_MIN, INT_MAX})
        EXPECT_TRUE(sameCoefficients(design(mode, 2500, 1.3, -7.5, 48000), peak)) << mode;
}

TEST(Biquad, ResponsesMatchTheCookbookShapes)
{
    const double fs = 48000.0;
    const double hz = 1200.0;
    const double w0 = hz * kTwoPi / fs;
    // Close enough to pi for the Nyquist rows, given the 1e-9 tolerance below.
    const double pi = 3.14159265358979;
    struct Response {
        const char* name;
        int32_t mode;
        double q;
        double gainDb;
        double at; // radians per sample
        double expected;
    };
    // 9 dB as an amplitude ratio, about 2.818. Half the gain in decibels is its square root, about
    // 1.679, and a cut of 9 dB is its reciprocal.
    const double g9 = std::pow(10.0, 9.0 / 20.0);
    const Response cases[] = {
        {"low pass peaks at Q at its corner", kLowPass, 2.5, 0, w0, 2.5},
        {"low pass passes DC", kLowPass, 2.5, 0, 0.0, 1.0},
        {"high pass peaks at Q at its corner", kHighPass, 0.7071, 0, w0, 0.7071},
        {"high pass passes Nyquist", kHighPass, 0.7071, 0, pi, 1.0},
        {"band pass rejects DC", kBandPass, 3.0, 0, 0.0, 0.0},
        {"notch removes its centre", kNotch, 1.0, 0, w0, 0.0},
        {"notch passes DC", kNotch, 1.0, 0, 0.0, 1.0},
        {"peak reaches its gain at the centre", kPeak, 2.0, 9.0, w0, g9},
        {"peak leaves DC alone", kPeak, 2.0, 9.0, 0.0, 1.0},
        {"low shelf lifts DC", kLowShelf, 0.7071, 9.0, 0.0, g9},
        {"low shelf gives half its gain at the corner", kLowShelf, 0.7071, 9.0, w0, std::sqrt(g9)},
        {"low shelf leaves Nyquist alone", kLowShelf, 0.7071, 9.0, pi, 1.0},
        {"high shelf lifts Nyquist", kHighShelf, 0.7071, -9.0, pi, 1.0 / g9},
        {"high shelf gives half its gain at the corner", kHighShelf, 0.7071, -9.0, w0, 1.0 / std::sqrt(g9)},
        {"high shelf leaves DC alone", kHighShelf, 0.7071, -9.0, 0.0, 1.0},
    };
    for (const Response& r : cases) {
        SCOPED_TRACE(r.name);
        EXPECT_NEAR(magnitude(design(r.mode, hz, r.q, r.gainDb, fs), r.at), r.expected, 1e-9);
    }
}

TEST(Biquad, BandPassPassesItsCentreAtUnityWhateverQ)
{
    const double fs = 48000.0;
    const double hz = 1000.0;
    const double w0 = hz * kTwoPi / fs; // the designer's own centre
    // 0.01 lies below the Q floor, so it runs as 0.05.
    for (double q : {0.01, 0.3, 1.0, 4.0, 20.0}) {
        SCOPED_TRACE(q);
        Biquad b = design(kBandPass, hz, q, 0.0, fs);
        double worst = 0.0;
        // The start-up transient dies away slowest at Q 20, so the run is long and only its last
        // 2000 samples are compared.
        for (int i = 0; i < 40000; ++i) {
            const double x = std::sin(w0 * i);
            const double left = b.process(x, 0);
            const double right = b.process(0.5 * x, 1);
            // At the centre a band pass has neither gain nor phase shift: once it has
            // settled the output is the input.
            if (i >= 38000)
                worst = std::max({worst, std::abs(left - x), std::abs(right - 0.5 * x)});
        }
        EXPECT_LT(worst, 1e-9);
    }
}

TEST(Biquad, RedesignKeepsTheRunningState)
{
    Biquad b = design(kLowPass, 800, 0.7071, 0, 44100);
    // The channels get different signals, so their states differ when the filter is redesigned.
    for (int i = 0; i < 100; ++i) {
        b.process(std::sin(0.1 * i), 0);
        b.process(std::cos(0.07 * i), 1);
    }
    const Biquad before = b;
    designBiquad(b, kHighPass, 3000, 2.0, 0, 44100);
    EXPECT_FALSE(sameCoefficients(b, before));
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(b.z1[c], before.z1[c]);
        EXPECT_EQ(b.z2[c], before.z2[c]);
    }
    // The next sample continues from that state under the new coefficients.
    const double y = b.process(0.25, 1);
    // The output is b0 * x plus the stored z1, so the old state enters unscaled. It is taken from
    // the copy because process() has already updated b.
    EXPECT_EQ(y, b.b0 * 0.25 + before.z1[1]);

    b.clear();
    EXPECT_EQ(b.z1[0] + b.z1[1] + b.z2[0] + b.z2[1], 0.0);
}

} // namespace
} // namespace Tolvane
