#include "demo.h"

#include <cmath>
#include <cstdint>

namespace Tolvane::Cli {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBeatSeconds = 0.5; // 120 BPM

// A small deterministic noise source, so every demo render is identical.
struct Noise {
    uint32_t state = 22222;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

} // namespace

std::vector<float> demoMaterial()
{
    const auto frames = static_cast<size_t>(kDemoSampleRate * kDemoSeconds);
    std::vector<float> out(frames * 2, 0.0f);
    Noise noise;
    double sweepPhase = 0.0;
    double hatState = 0.0;
    const double chord[] = {220.0, 261.63, 329.63, 440.0};

    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kDemoSampleRate;
        const double beat = std::fmod(t, kBeatSeconds);
        const int beatIndex = static_cast<int>(t / kBeatSeconds);
        const double white = noise.next();

        // Kick on every beat: a falling sine with a fast decay.
        const double kickFrequency = 50.0 + 100.0 * std::exp(-beat * 30.0);
        const double kick = std::sin(2.0 * kPi * kickFrequency * beat) * std::exp(-beat * 9.0);
        // Snare on beats 2 and 4: noise and a body tone.
        const double snare = beatIndex % 2 == 1
                                 ? (0.6 * white + 0.4 * std::sin(2.0 * kPi * 185.0 * beat)) * std::exp(-beat * 22.0)
                                 : 0.0;
        // Hi-hat on eighths: high-passed noise.
        const double eighth = std::fmod(t, kBeatSeconds / 2.0);
        hatState = 0.6 * hatState + 0.4 * white;
        const double hat = (white - hatState) * std::exp(-eighth * 60.0);

        // The chord: soft saw-like partials with a slow swell.
        double pad = 0.0;
        for (double f : chord)
            for (int k = 1; k <= 4; ++k)
                pad += std::sin(2.0 * kPi * f * k * t) / (k * 4.0);
        pad *= 0.12 * (1.0 - std::exp(-t * 1.5));

        // The sweep in the second half, 200 Hz to 4 kHz.
        double sweep = 0.0;
        if (t >= kDemoSeconds / 2.0) {
            const double u = (t - kDemoSeconds / 2.0) / (kDemoSeconds / 2.0);
            sweepPhase += 2.0 * kPi * 200.0 * std::pow(20.0, u) / kDemoSampleRate;
            sweep = 0.15 * std::sin(sweepPhase) * std::sin(kPi * u);
        }

        const double left = 0.5 * kick + 0.25 * snare + 0.08 * hat + pad * 1.1 + sweep * 0.7;
        const double right = 0.5 * kick + 0.25 * snare + 0.12 * hat + pad * 0.9 + sweep * 1.0;
        out[2 * i] = static_cast<float>(left);
        out[2 * i + 1] = static_cast<float>(right);
    }
    return out;
}

const std::vector<std::string>& demoSettings()
{
    static const std::vector<std::string> settings = {
        "Heat Mix=35%",  "EQ On=On",       "EQ High Gain=3 dB", "Compressor On=On",
        "Phaser On=On",  "Phaser Mix=40%", "Chorus Mix=25%",    "Delay Time=250 ms",
        "Delay Mix=20%", "Reverb Mix=20%", "Reverb Size=70%",   "Output=-3 dB",
    };
    return settings;
}

} // namespace Tolvane::Cli
