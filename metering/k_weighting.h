#pragma once

// BS.1770's K filter, two channels side by side: a high shelf (+4 dB above about 1.7 kHz, the
// head's effect) and then a second-order high-pass near 38 Hz (the revised low-frequency B
// curve). Both are designed from their analog prototypes for any sample rate; at 48 kHz they
// give the standard's published coefficients.

#include <cmath>
#include <numbers>

#include "dsp/simd.h"

namespace Tolvane::Metering {

using Simd::StereoDouble;

// One biquad in direct form I over a stereo pair. The feedback waits only on one multiply and
// one subtraction per sample (a transposed form waits on three operations): the loop runs at
// the speed of that recursion.
struct StereoBiquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    StereoDouble x1 = StereoDouble(0.0), x2 = StereoDouble(0.0);
    StereoDouble y1 = StereoDouble(0.0), y2 = StereoDouble(0.0);

    StereoDouble process(const StereoDouble& x) noexcept
    {
        const StereoDouble ahead =
            StereoDouble(b0) * x + StereoDouble(b1) * x1 + StereoDouble(b2) * x2 - StereoDouble(a2) * y2;
        const StereoDouble y = ahead - StereoDouble(a1) * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // A state decaying in silence reaches the subnormal range after some seconds, where every
    // operation costs a hundred times more; far below anything audible it is cleared instead.
    void clearTinyState() noexcept
    {
        constexpr double kTiny = 1e-30;
        const StereoDouble tiny(kTiny);
        const StereoDouble zero(0.0);
        for (StereoDouble* v : {&x1, &x2, &y1, &y2})
            *v = Simd::select(Simd::abs(*v) < tiny, zero, *v);
    }
};

struct KWeighting {
    StereoBiquad shelf;
    StereoBiquad highPass;

    explicit KWeighting(double sampleRate) noexcept
    {
        // The shelf's analog prototype: centre, gain (dB) and Q, and the exponent that sets
        // its mid-band gain between 0 dB and the full boost.
        constexpr double kShelfHz = 1681.974450955533;
        constexpr double kShelfGainDb = 3.999843853973347;
        constexpr double kShelfQ = 0.7071752369554196;
        constexpr double kShelfMidExponent = 0.4996667741545416;
        const double k = std::tan(std::numbers::pi * kShelfHz / sampleRate);
        const double vh = std::pow(10.0, kShelfGainDb / 20.0);
        const double vb = std::pow(vh, kShelfMidExponent);
        const double a0 = 1.0 + k / kShelfQ + k * k;
        shelf.b0 = (vh + vb * k / kShelfQ + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / kShelfQ + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / kShelfQ + k * k) / a0;

        // The high-pass: its numerator stays 1, -2, 1 (unity gain at the top, as published).
        constexpr double kHighPassHz = 38.13547087602444;
        constexpr double kHighPassQ = 0.5003270373238773;
        const double kh = std::tan(std::numbers::pi * kHighPassHz / sampleRate);
        const double h0 = 1.0 + kh / kHighPassQ + kh * kh;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (kh * kh - 1.0) / h0;
        highPass.a2 = (1.0 - kh / kHighPassQ + kh * kh) / h0;
    }

    StereoDouble process(const StereoDouble& x) noexcept { return highPass.process(shelf.process(x)); }

    void clearTinyState() noexcept
    {
        shelf.clearTinyState();
        highPass.clearTinyState();
    }
};

} // namespace Tolvane::Metering
