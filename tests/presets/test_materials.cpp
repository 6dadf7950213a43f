#include "test_materials.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "support/run_command.h"
#include "support/temporary_folder.h"

namespace Tolvane::Test {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBeat = 0.5; // seconds, 120 BPM

struct Rng {
    uint32_t state;
    double next() // -1 to 1
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

// A mono signal to a centred stereo one at the material's peak, with its DC offset.
Material finish(const std::string& name, const std::vector<double>& mono)
{
    double peak = 0.0;
    for (double v : mono)
        peak = std::max(peak, std::abs(v));
    const double scale = peak > 0.0 ? std::pow(10.0, kMaterialPeakDb / 20.0) / peak : 0.0;
    const double dc = std::pow(10.0, kMaterialDcDb / 20.0);
    Material material{name, std::vector<float>(mono.size() * 2)};
    for (size_t i = 0; i < mono.size(); ++i)
        material.samples[2 * i] = material.samples[2 * i + 1] = static_cast<float>(mono[i] * scale + dc);
    return material;
}

void addKick(std::vector<double>& out, double at)
{
    const auto start = static_cast<size_t>(at * kMaterialRate);
    double phase = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(0.6 * kMaterialRate) && start + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kMaterialRate;
        phase += 2.0 * kPi * (48.0 + 110.0 * std::exp(-t / 0.03)) / kMaterialRate;
        out[start + i] += std::sin(phase) * std::exp(-t / 0.22) * std::min(1.0, t / 0.001);
    }
}

void addSnare(std::vector<double>& out, double at, Rng& rng)
{
    const auto start = static_cast<size_t>(at * kMaterialRate);
    double lowPassed = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(0.4 * kMaterialRate) && start + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kMaterialRate;
        lowPassed += 0.35 * (rng.next() - lowPassed);
        const double body = 0.5 * std::sin(2.0 * kPi * 185.0 * t) * std::exp(-t / 0.06);
        out[start + i] += (0.55 * lowPassed * std::exp(-t / 0.11) + body) * std::min(1.0, t / 0.0005);
    }
}

void addHat(std::vector<double>& out, double at, double decay, double level, Rng& rng)
{
    const auto start = static_cast<size_t>(at * kMaterialRate);
    double previous = 0.0, previous2 = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(8.0 * decay * kMaterialRate) && start + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kMaterialRate;
        const double noise = rng.next();
        // A second difference: white noise tilted up by 12 dB per octave, as metal sounds.
        const double bright = noise - 2.0 * previous + previous2;
        previous2 = previous;
        previous = noise;
        out[start + i] += level * 0.25 * bright * std::exp(-t / decay);
    }
}

// A note of `partials` harmonics with amplitudes `amplitude(k)`, band-limited below 20 kHz, with
// a piano-like envelope: a fast attack, an exponential decay, a short release at its end.
template <typename Amplitude>
void addNote(std::vector<double>& out, double at, double length, double hz, double level, double decay,
             Amplitude amplitude)
{
    const auto start = static_cast<size_t>(at * kMaterialRate);
    const auto frames = static_cast<size_t>((length + 0.08) * kMaterialRate);
    for (size_t i = 0; i < frames && start + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kMaterialRate;
        double envelope = std::min(1.0, t / 0.004) * std::exp(-t / decay);
        if (t > length)
            envelope *= std::max(0.0, 1.0 - (t - length) / 0.08);
        double sum = 0.0;
        for (int k = 1; k * hz < 20000.0 && k <= 40; ++k)
            sum += amplitude(k) * std::sin(2.0 * kPi * k * hz * t);
        out[start + i] += level * envelope * sum;
    }
}

double midiHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Windowed-sinc resampling of a mono signal from `fromRate` to the material's rate.
std::vector<double> resample(const std::vector<float>& in, double fromRate)
{
    const double ratio = fromRate / kMaterialRate;
    const auto frames = static_cast<size_t>(static_cast<double>(in.size()) / ratio);
    constexpr int kTaps = 24;
    const double cutoff = 0.45; // of the lower rate, in cycles per input sample
    std::vector<double> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double position = static_cast<double>(i) * ratio;
        const auto centre = static_cast<int64_t>(position);
        double sum = 0.0;
        for (int64_t k = centre - kTaps + 1; k <= centre + kTaps; ++k) {
            if (k < 0 || k >= static_cast<int64_t>(in.size()))
                continue;
            const double x = position - static_cast<double>(k);
            const double sinc = x == 0.0 ? 1.0 : std::sin(2.0 * kPi * cutoff * x) / (kPi * x);
            const double window = 0.5 + 0.5 * std::cos(kPi * x / kTaps);
            sum += in[static_cast<size_t>(k)] * (x == 0.0 ? 2.0 * cutoff : sinc) * window;
        }
        out[i] = sum;
    }
    return out;
}

} // namespace

Material drumLoop()
{
    std::vector<double> mono(static_cast<size_t>(8 * kBeat * kMaterialRate + 0.5 * kMaterialRate));
    Rng rng{2024};
    for (int bar = 0; bar < 2; ++bar) {
        const double at = bar * 4 * kBeat;
        addKick(mono, at);
        addKick(mono, at + 2 * kBeat);
        if (bar == 1)
            addKick(mono, at + 2.5 * kBeat);
        addSnare(mono, at + kBeat, rng);
        addSnare(mono, at + 3 * kBeat, rng);
        for (int eighth = 0; eighth < 8; ++eighth) {
            const bool open = eighth == 7;
            addHat(mono, at + eighth * kBeat / 2, open ? 0.12 : 0.025, eighth % 2 == 0 ? 1.0 : 0.6, rng);
        }
    }
    return finish("drum loop", mono);
}

Material chordsAndBass()
{
    std::vector<double> mono(static_cast<size_t>(8.5 * kMaterialRate));
    // C, A minor, F, G: root notes and the chord tones above them.
    const int roots[4] = {48, 45, 41, 43};
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {57, 60, 65}, {59, 62, 67}};
    auto saw = [](int k) { return 1.0 / k; };
    auto organ = [](int k) { return k == 1 ? 1.0 : k == 2 ? 0.5 : k == 3 ? 0.35 : k == 4 ? 0.2 : k == 6 ? 0.1 : 0.0; };
    for (int bar = 0; bar < 4; ++bar) {
        const double at = bar * 2.0;
        for (int n = 0; n < 3; ++n) {
            addNote(mono, at, 1.9, midiHz(chords[bar][n]), 0.12, 0.9, saw);
            addNote(mono, at + 1.0, 0.9, midiHz(chords[bar][n] + 12), 0.07, 0.5, organ);
        }
        for (int eighth = 0; eighth < 4; ++eighth)
            addNote(mono, at + eighth * 0.5, 0.4, midiHz(roots[bar] - 12 + (eighth == 3 ? 7 : 0)), 0.3, 0.35,
                    [](int k) { return k <= 8 ? 1.0 / (k * k) + 0.3 / k : 0.0; });
    }
    return finish("chords and bass", mono);
}

Material speech(std::string& error)
{
    TemporaryFolder folder("tolvane-speech");
    const std::filesystem::path wav = folder.path / "speech.wav";
    const CommandResult spoken =
        runCommand("espeak-ng -v en -s 150 -w '" + wav.string() +
                   "' 'The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore, "
                   "and the shells she sells are surely sea shells.' 2>&1");
    if (spoken.exitCode != 0) {
        error = "espeak-ng could not be run (Debian package espeak-ng): " + spoken.output;
        return {"speech", {}};
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (!file || info.channels != 1 || info.frames <= 0) {
        if (file)
            sf_close(file);
        error = "espeak-ng wrote no readable mono file";
        return {"speech", {}};
    }
    std::vector<float> mono(static_cast<size_t>(info.frames));
    sf_readf_float(file, mono.data(), info.frames);
    sf_close(file);
    std::vector<double> at48k = resample(mono, info.samplerate);
    at48k.resize(at48k.size() + static_cast<size_t>(0.3 * kMaterialRate), 0.0);
    return finish("speech", at48k);
}

} // namespace Tolvane::Test
