#pragma once

// The material the factory presets are measured on, made by the tests themselves: a drum loop,
// a chord and bass part, a spoken phrase, a low-end mix and a dense kit, each a centred stereo signal at 48 kHz peaking
// at -3 dBFS and carrying a -48 dBFS DC offset, as real recordings often do.

#include <string>
#include <vector>

namespace Tolvane::Test {

struct Material {
    std::string name;
    std::vector<float> samples; // interleaved stereo at kMaterialRate
    // Measured for the low end and the true peak only: the low-end mix and the dense kit, whose
    // loudness a vocal preset's low cut or a compressor's grip changes by design, and whose sub-bass
    // a band-limited preset cannot take 20 dB down.
    bool lowEndAndPeaksOnly = false;
};

constexpr double kMaterialRate = 48000.0;
constexpr double kMaterialPeakDb = -3.0;
constexpr double kMaterialDcDb = -48.0;

// Kick, snare and hi-hats: two bars at 120 BPM.
Material drumLoop();
// Saw and organ-like chords over a bass line, each note with a piano-like envelope.
Material chordsAndBass();
// Low content as a mix carries it: a kick with a 50 Hz fundamental, a bass line down to E1
// (41.2 Hz), electric-piano chords above, and turntable rumble below 20 Hz.
Material lowEnd();
// A dense acoustic-style kit at full velocity: sixteenth hats, kick and snare on every beat's
// subdivisions, tom fills, and crash and ride cymbals ringing over each other.
Material denseDrums();
// A phrase spoken by espeak-ng (Debian's espeak-ng), resampled to 48 kHz; empty samples and
// `error` when espeak-ng cannot be run.
Material speech(std::string& error);

} // namespace Tolvane::Test
