// Test material and comparison for the render check of the Windows build:
//   tolvane_wav_compare make OUT.wav CHANNELS RATE BITS SECONDS
//   tolvane_wav_compare compare A.wav B.wav TOLERANCE
// `make` writes a deterministic mix (a chord with a tremolo, a sweep, noise bursts, clicks and
// a quiet stretch for the tails); `compare` prints the largest sample difference and fails when
// the files differ in shape or the difference exceeds the tolerance.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "wav_file.h"

using namespace Tolvane::Cli;

namespace {

constexpr double kPi = 3.14159265358979323846;

int make(const std::string& path, int32_t channels, double rate, int bits, double seconds)
{
    const auto frames = static_cast<int64_t>(rate * seconds);
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    uint32_t noise = 12345;
    double sweepPhase = 0.0;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The last quarter is silent but for one click, so delays and reverbs ring out.
        const bool quiet = t > seconds * 0.75;
        const double tremolo = 0.5 + 0.5 * std::sin(2.0 * kPi * 3.0 * t);
        const double chord =
            0.2 *
            (std::sin(2.0 * kPi * 220.0 * t) + std::sin(2.0 * kPi * 277.18 * t) + std::sin(2.0 * kPi * 329.63 * t)) *
            tremolo;
        sweepPhase += 2.0 * kPi * (40.0 + 8000.0 * t / seconds) / rate;
        const double sweep = 0.25 * std::sin(sweepPhase);
        for (int32_t c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double white = static_cast<double>(noise) / 2147483648.0 - 1.0;
            const bool burst = std::fmod(t + 0.1 * c, 0.5) < 0.05;
            const bool click = i % static_cast<int64_t>(rate * 0.37) == static_cast<int64_t>(c * 17);
            double value = quiet ? 0.0 : chord + (c % 2 ? -sweep : sweep) + (burst ? 0.3 * white : 0.0);
            if (click)
                value += 0.9;
            samples[static_cast<size_t>(i * channels + c)] = static_cast<float>(value * 0.8);
        }
    }
    const WavEncoding encoding = bits == 16   ? WavEncoding::kInt16
                                 : bits == 24 ? WavEncoding::kInt24
                                              : WavEncoding::kFloat32;
    WavWriter writer;
    std::string error;
    if (!writer.open(path, encoding, channels, rate, error) || !writer.write(samples.data(), frames, error) ||
        !writer.finish(error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    return 0;
}

bool readAll(const std::string& path, WavReader& reader, std::vector<float>& samples)
{
    std::string error;
    if (!reader.open(path, error)) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    samples.resize(static_cast<size_t>(reader.frames() * reader.channels()));
    return reader.read(samples.data(), reader.frames()) == reader.frames();
}

int compare(const std::string& pathA, const std::string& pathB, double tolerance)
{
    WavReader a, b;
    std::vector<float> samplesA, samplesB;
    if (!readAll(pathA, a, samplesA) || !readAll(pathB, b, samplesB))
        return 2;
    if (a.channels() != b.channels() || a.sampleRate() != b.sampleRate() || a.frames() != b.frames()) {
        std::printf("shapes differ: %d channels at %.0f Hz, %lld frames against %d channels at %.0f Hz, %lld frames\n",
                    a.channels(), a.sampleRate(), static_cast<long long>(a.frames()), b.channels(), b.sampleRate(),
                    static_cast<long long>(b.frames()));
        return 1;
    }
    double largest = 0.0;
    double peak = 0.0;
    size_t at = 0;
    bool finite = true;
    for (size_t i = 0; i < samplesA.size(); ++i) {
        finite = finite && std::isfinite(samplesA[i]) && std::isfinite(samplesB[i]);
        const double difference = std::fabs(static_cast<double>(samplesA[i]) - samplesB[i]);
        peak = std::fmax(peak, std::fabs(samplesA[i]));
        if (difference > largest) {
            largest = difference;
            at = i;
        }
    }
    const auto channels = static_cast<size_t>(a.channels());
    std::printf("largest difference %.3g (frame %zu, channel %zu) over %lld frames x %d channels, peak %.3f%s\n",
                largest, at / channels, at % channels, static_cast<long long>(a.frames()), a.channels(), peak,
                finite ? "" : ", NOT FINITE");
    return finite && largest <= tolerance ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "make" && argc == 7)
        return make(argv[2], std::atoi(argv[3]), std::atof(argv[4]), std::atoi(argv[5]), std::atof(argv[6]));
    if (command == "compare" && argc == 5)
        return compare(argv[2], argv[3], std::atof(argv[4]));
    std::fprintf(stderr, "usage: %s make OUT.wav CHANNELS RATE BITS SECONDS | compare A.wav B.wav TOLERANCE\n",
                 argc > 0 ? argv[0] : "tolvane_wav_compare");
    return 2;
}
