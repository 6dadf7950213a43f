#pragma once

// The material the factory presets are measured on, made by the tests themselves: a drum loop,
// a chord and bass part and a spoken phrase, each a centred stereo signal at 48 kHz peaking at
// -3 dBFS and carrying a -48 dBFS DC offset, as real recordings often do.

#include <string>
#include <vector>

namespace Tolvane::Test {

struct Material {
    std::string name;
    std::vector<float> samples; // interleaved stereo at kMaterialRate
};

constexpr double kMaterialRate = 48000.0;
constexpr double kMaterialPeakDb = -3.0;
constexpr double kMaterialDcDb = -48.0;

// Kick, snare and hi-hats: two bars at 120 BPM.
Material drumLoop();
// Saw and organ-like chords over a bass line, each note with a piano-like envelope.
Material chordsAndBass();
// A phrase spoken by espeak-ng (Debian's espeak-ng), resampled to 48 kHz; empty samples and
// `error` when espeak-ng cannot be run.
Material speech(std::string& error);

} // namespace Tolvane::Test
