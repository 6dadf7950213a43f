#pragma once

#include <cstdint>

namespace Tolvane {

// Slightly below 2*pi on purpose: every coefficient design uses this exact constant.
inline constexpr double kTwoPi = 6.28318530717958;
// The Q of a maximally flat (Butterworth) second-order section, 1/sqrt(2), rounded to four places
// as every design that asks for one uses it (the EQ's shelves, the Distortion's tone filter, the
// OTT's crossovers).
inline constexpr double kButterworthQ = 0.7071;

enum BiquadMode : int32_t {
    kLowShelf = 0,
    kPeak = 1,
    kHighShelf = 2,
    kLowPass = 3,
    kHighPass = 4,
    kBandPass = 5, // constant 0 dB peak gain
    kNotch = 6,
};

// One second-order section for a stereo signal: shared coefficients (already divided
// by a0), per-channel state, transposed direct form II in double precision.
struct Biquad {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double z1[2] = {0.0, 0.0};
    double z2[2] = {0.0, 0.0};

    double process(double x, int channel) noexcept
    {
        const double y = b0 * x + z1[channel];
        z1[channel] = b1 * x - a1 * y + z2[channel];
        z2[channel] = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept
    {
        z1[0] = z1[1] = 0.0;
        z2[0] = z2[1] = 0.0;
    }
};

// Cookbook design. The frequency is clamped to [10 Hz, 0.45 * sampleRate], Q is floored
// at 0.05 and every mode (shelves included) uses alpha = sin(w0) * 0.5 / Q. Only the
// coefficients change: a running filter continues from its state. Unknown modes design
// the peaking filter.
void designBiquad(Biquad& biquad, int32_t mode, double frequencyHz, double q, double gainDb,
                  double sampleRate) noexcept;

} // namespace Tolvane
