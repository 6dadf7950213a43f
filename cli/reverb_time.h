#pragma once

// The reverberation time of an impulse response as room acousticians measure it (ISO 3382-1):
// the Schroeder backward integral of the response's energy, a least-squares straight line
// fitted to it from -5 to -35 dB (T30) or, where the noise floor leaves too little room for
// that, from -5 to -25 dB (T20), extrapolated to a 60 dB decay. Plain functions over samples,
// kept apart from the plug-in and the drawing.

#include <string>
#include <vector>

namespace Tolvane::Cli {

struct ReverbTime {
    bool measured = false;
    double seconds = 0.0; // the fitted slope extrapolated to 60 dB
    // The fit range on the Schroeder curve, dB below the response's total energy: -5 and -35
    // (T30) or -5 and -25 (T20).
    double fitTopDb = -5.0;
    double fitBottomDb = -35.0;
    // Where the Schroeder curve crosses them, seconds from the first sample.
    double fitStartSeconds = 0.0;
    double fitEndSeconds = 0.0;
    // The fitted line as the level of the response's mean power (10 log10 of the mean square,
    // the unit of a decay drawn as RMS in windows) at the fit's two ends: for an exponential
    // decay it lies on the windowed RMS curve.
    double fitStartDb = 0.0;
    double fitEndDb = 0.0;
    // The noise floor the decay ran into (mean power, dB) and where the fitted decay meets it:
    // the integral stops there, and the energy the decay would still have had beyond it is
    // added (Lundeby's correction). The end of the response when no floor was found.
    double noiseFloorDb = 0.0;
    double truncationSeconds = 0.0;
    // "T30" or "T20"; when nothing was measured, why ("no decay", "only 18 dB above the noise").
    std::string label;
    std::string reason;
};

// From the samples of one impulse response.
ReverbTime reverbTime(const std::vector<float>& samples, double sampleRate);
// From its power, sample by sample (the square of each sample, or their mean over channels).
ReverbTime reverbTimeOfPower(const std::vector<double>& power, double sampleRate);

} // namespace Tolvane::Cli
