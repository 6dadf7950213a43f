/*
 * Turns a filter mode, frequency, Q and gain into the five coefficients that Biquad::process runs
 * on. The inputs are first limited and reduced to the shared terms a, cosW0 and alpha, then the
 * mode picks a numerator and denominator, and the last step scales both so that a0 becomes 1. Just
 * the two shelves and the peak use the gain.
 */
#include "dsp/biquad.h"

#include <cmath>

namespace Tolvane {

void designBiquad(Biquad& biquad, int32_t mode, double frequencyHz, double q, double gainDb, double sampleRate) noexcept
{
    // Square root of the linear gain, since the boosted band ends up at a * a: 20 dB gives a =
    // 3.162 and a gain of 10. At 0 dB a is 1, and the shelf and peak numerators equal their
    // denominators.
    const double a = std::pow(10.0, gainDb * 0.025);
    double frequency = frequencyHz;
    // At 48000 Hz the upper limit is 21600 Hz, which keeps w0 below pi and sin(w0) positive.
    if (frequency > 0.45 * sampleRate)
        frequency = 0.45 * sampleRate;
    else if (frequency < 10.0)
        frequency = 10.0;
    const double w0 = frequency * kTwoPi / sampleRate;
    const double cosW0 = std::cos(w0);
    const double alpha = std::sin(w0) * (0.5 / (q < 0.05 ? 0.05 : q));

    double b0, b1, b2, a0, a1, a2;
    switch (mode) {
    case kLowShelf: {
        const double twoSqrtAAlpha = 2.0 * std::sqrt(a) * alpha;
        b0 = a * ((a + 1.0) - (a - 1.0) * cosW0 + twoSqrtAAlpha);
        b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW0);
        b2 = a * ((a + 1.0) - (a - 1.0) * cosW0 - twoSqrtAAlpha);
        a0 = (a + 1.0) + (a - 1.0) * cosW0 + twoSqrtAAlpha;
        a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cosW0);
        a2 = (a + 1.0) + (a - 1.0) * cosW0 - twoSqrtAAlpha;
        break;
    }
    case kHighShelf: {
        const double twoSqrtAAlpha = 2.0 * std::sqrt(a) * alpha;
        b0 = a * ((a + 1.0) + (a - 1.0) * cosW0 + twoSqrtAAlpha);
        b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW0);
        b2 = a * ((a + 1.0) + (a - 1.0) * cosW0 - twoSqrtAAlpha);
        a0 = (a + 1.0) - (a - 1.0) * cosW0 + twoSqrtAAlpha;
        a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cosW0);
        a2 = (a + 1.0) - (a - 1.0) * cosW0 - twoSqrtAAlpha;
        break;
    }
    case kLowPass:
        b0 = (1.0 - cosW0) * 0.5;
        b1 = 1.0 - cosW0;
        b2 = (1.0 - cosW0) * 0.5;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cosW0;
        a2 = 1.0 - alpha;
        break;
    case kHighPass:
        b0 = (1.0 + cosW0) * 0.5;
        b1 = -(1.0 + cosW0);
        b2 = (1.0 + cosW0) * 0.5;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cosW0;
        a2 = 1.0 - alpha;
        break;
    case kBandPass:
        b0 = alpha;
        b1 = 0.0;
        b2 = -alpha;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cosW0;
        a2 = 1.0 - alpha;
        break;
    case kNotch:
        b0 = 1.0;
        b1 = -2.0 * cosW0;
        b2 = 1.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cosW0;
        a2 = 1.0 - alpha;
        break;
    case kPeak:
    default:
        b0 = 1.0 + alpha * a;
        b1 = -2.0 * cosW0;
        b2 = 1.0 - alpha * a;
        a0 = 1.0 + alpha / a;
        a1 = -2.0 * cosW0;
        a2 = 1.0 - alpha / a;
        break;
    }

    // With a and alpha positive, a0 is above zero in every mode.
    const double inverseA0 = 1.0 / a0;
    biquad.b0 = b0 * inverseA0;
    biquad.b1 = b1 * inverseA0;
    biquad.b2 = b2 * inverseA0;
    biquad.a1 = a1 * inverseA0;
    biquad.a2 = a2 * inverseA0;
}

} // namespace Tolvane
