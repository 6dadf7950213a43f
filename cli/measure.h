#pragma once

// What a plug-in's settings do to audio, measured through the plug-in as a host runs it: the
// numbers behind `tolvane plot`, kept apart from the drawing so they can be checked.

#include <string>
#include <vector>

#include "reverb_time.h"
#include "session.h"

namespace Tolvane::Cli {

struct CurvePoint {
    double x = 0.0;
    double y = 0.0;
};

struct Measurement {
    double sampleRate = 0.0;
    double levelDb = 0.0;             // the level of the sweep and the impulse, dBFS
    std::vector<CurvePoint> response; // frequency (Hz) against gain (dB), 20 Hz to 20 kHz
    std::vector<CurvePoint> transfer; // input level against output level of a 1 kHz sine (dBFS)
    std::vector<CurvePoint> decay;    // time (s) against the impulse response's level (dBFS, 10 ms RMS)
    // The reverberation time of the impulse response (its power averaged over the channels),
    // T30 or T20 from its Schroeder integral (reverb_time.h); its fitted line is in the units
    // of `decay`.
    ReverbTime reverberation;
};

struct MeasureOptions {
    double sampleRate = 48000.0;
    double levelDb = -12.0;
};

// Settles the plug-in at the settings as a render does (settle() in session.h), clears its audio
// history (setActive false, then true) before each of the three measurements so every setting
// holds from the first sample, and measures. The same signal feeds every input channel; the response
// is read on the first output channel, the levels over all of them.
bool measure(Session& session, const std::vector<ParameterSetting>& settings, const MeasureOptions& options,
             Measurement& result, std::string& error);

// "--level" as dBFS, from -96 to 0.
bool parseLevel(const std::string& text, double& levelDb, std::string& error);

} // namespace Tolvane::Cli
