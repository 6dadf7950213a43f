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
constexpr double kBeat = 0.5;       // seconds, 120 BPM
constexpr double kDenseDrive = 1.6; // the dense kit's peak into its soft clipper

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
    Material material{name, std::vector<float>(mono.size() * 2), false};
    for (size_t i = 0; i < mono.size(); ++i)
        material.samples[2 * i] = material.samples[2 * i + 1] = static_cast<float>(mono[i] * scale + dc);
    return material;
}

// A kick whose pitch falls from `fundamental` + 110 Hz to `fundamental` within a few tens of ms.
void addKick(std::vector<double>& out, double at, double fundamental = 48.0)
{
    const auto start = static_cast<size_t>(at * kMaterialRate);
    double phase = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(0.6 * kMaterialRate) && start + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kMaterialRate;
        phase += 2.0 * kPi * (fundamental + 110.0 * std::exp(-t / 0.03)) / kMaterialRate;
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

// A tom: a sine falling a fifth to `hz`, with a short noise skin.
void addTom(std::vector<double>& out, double at, double hz, Rng& rng)
{
    const auto start = static_cast<size_t>(at * kMaterialRate);
    double phase = 0.0, lowPassed = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(0.7 * kMaterialRate) && start + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kMaterialRate;
        phase += 2.0 * kPi * hz * (1.0 + 0.5 * std::exp(-t / 0.04)) / kMaterialRate;
        lowPassed += 0.2 * (rng.next() - lowPassed);
        out[start + i] += (0.8 * std::sin(phase) * std::exp(-t / 0.18) + 0.4 * lowPassed * std::exp(-t / 0.03)) *
                          std::min(1.0, t / 0.0005);
    }
}

// A cymbal: bright noise and a few inharmonic partials ringing for `decay` seconds (a crash
// about 1 s, a ride a third of that with a clearer bell).
void addCymbal(std::vector<double>& out, double at, double decay, double bell, Rng& rng)
{
    const auto start = static_cast<size_t>(at * kMaterialRate);
    const double partials[4] = {2870.0, 4170.0, 5630.0, 7390.0};
    double previous = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(5.0 * decay * kMaterialRate) && start + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kMaterialRate;
        const double noise = rng.next();
        double ring = 0.0;
        for (double hz : partials)
            ring += std::sin(2.0 * kPi * hz * t + hz);
        out[start + i] +=
            (0.3 * (noise - previous) + 0.08 * bell * ring) * std::exp(-t / decay) * std::min(1.0, t / 0.001);
        previous = noise;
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

Material lowEnd()
{
    constexpr double kBar = 4 * kBeat;
    std::vector<double> music(static_cast<size_t>(4 * kBar * kMaterialRate + 0.5 * kMaterialRate));
    // E minor, C, G, D: the bass plays each bar's root on eighths, from E1 (41.2 Hz) up.
    const int roots[4] = {28, 36, 31, 38};
    const int chords[4][3] = {{55, 59, 64}, {55, 60, 64}, {55, 59, 62}, {54, 57, 62}};
    auto bass = [](int k) { return k <= 10 ? 1.0 / (k * k) + 0.2 / k : 0.0; };
    auto piano = [](int k) { return k <= 6 ? 1.0 / (k * k) : 0.0; };
    for (int bar = 0; bar < 4; ++bar) {
        const double at = bar * kBar;
        for (int beat = 0; beat < 4; ++beat)
            addKick(music, at + beat * kBeat, 50.0);
        for (int eighth = 0; eighth < 8; ++eighth)
            addNote(music, at + eighth * kBeat / 2, 0.22, midiHz(roots[bar] + (eighth == 6 ? 12 : 0)), 0.5, 0.3, bass);
        for (int n = 0; n < 3; ++n)
            addNote(music, at, kBar - 0.1, midiHz(chords[bar][n]), 0.08, 1.2, piano);
    }
    double power = 0.0;
    for (double v : music)
        power += v * v;
    const double musicRms = std::sqrt(power / static_cast<double>(music.size()));
    // Rumble: noise low-passed twice at 12 Hz, its slowest drift (below 3 Hz) taken out, set
    // 20 dB under the music.
    Rng rng{41};
    std::vector<double> rumble(music.size());
    double lowPassed = 0.0, lowPassed2 = 0.0, drift = 0.0, rumblePower = 0.0;
    const double a = 2.0 * kPi * 12.0 / kMaterialRate, slow = 2.0 * kPi * 3.0 / kMaterialRate;
    for (double& v : rumble) {
        lowPassed += a * (rng.next() - lowPassed);
        lowPassed2 += a * (lowPassed - lowPassed2);
        drift += slow * (lowPassed2 - drift);
        v = lowPassed2 - drift;
        rumblePower += v * v;
    }
    const double rumbleGain = 0.1 * musicRms / std::sqrt(rumblePower / static_cast<double>(rumble.size()) + 1e-30);
    for (size_t i = 0; i < music.size(); ++i)
        music[i] += rumbleGain * rumble[i];
    Material material = finish("low end", music);
    material.lowEndAndPeaksOnly = true;
    return material;
}

Material denseDrums()
{
    constexpr double kBar = 4 * kBeat;
    constexpr double kSixteenth = kBeat / 4;
    std::vector<double> mono(static_cast<size_t>(2 * kBar * kMaterialRate + 1.5 * kMaterialRate));
    Rng rng{7};
    // Every hit at full level: kicks on a busy sixteenth pattern, snares on 2 and 4 with
    // pickups, sixteenth hats, a ride on every eighth and crashes that overlap.
    const int kicks[] = {0, 3, 6, 8, 10, 11, 14};
    for (int bar = 0; bar < 2; ++bar) {
        const double at = bar * kBar;
        for (int k : kicks)
            addKick(mono, at + k * kSixteenth);
        for (int s : {4, 7, 12, 15})
            addSnare(mono, at + s * kSixteenth, rng);
        for (int h = 0; h < 16; ++h)
            addHat(mono, at + h * kSixteenth, 0.03, 1.0, rng);
        for (int e = 0; e < 8; ++e)
            addCymbal(mono, at + e * 2 * kSixteenth, 0.35, 1.0, rng);
        addCymbal(mono, at, 1.2, 0.5, rng);
        addCymbal(mono, at + 2 * kBeat, 1.2, 0.5, rng);
    }
    // A tom fill into a last crash over the end of the second bar.
    const double fill = kBar + 3 * kBeat;
    const double toms[4] = {196.0, 147.0, 110.0, 82.0};
    for (int t = 0; t < 4; ++t)
        addTom(mono, fill + t * kSixteenth, toms[t], rng);
    addCymbal(mono, 2 * kBar, 1.2, 0.5, rng);
    addKick(mono, 2 * kBar);
    // Mixed loud, as a finished loop is: the kit's peaks rounded off by a soft clipper, which
    // leaves the loop 9 dB below its peak in loudness (-12.2 LUFS) and its bright hits -2 dBTP.
    double peak = 0.0;
    for (double v : mono)
        peak = std::max(peak, std::abs(v));
    for (double& v : mono)
        v = std::tanh(kDenseDrive * v / peak);
    Material material = finish("dense drums", mono);
    material.lowEndAndPeaksOnly = true;
    return material;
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
