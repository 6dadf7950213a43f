#pragma once

// Pictures of what settings do (tolvane plot) and of a render (tolvane render --plot), drawn
// with Cairo as PNG or SVG. The numbers come from measure.h.

#include <string>
#include <vector>

#include "measure.h"
#include "session.h"

namespace Tolvane::Cli {

struct PlotOptions {
    std::string title; // what is measured (a preset's name, the settings); empty for the defaults
    double levelDb = -12.0;
    int width = 1200;
    int height = 600;
};

// Measures the settings and writes OUT: a picture (.png, .svg) of the magnitude response, the
// transfer curve and the impulse response's decay, or the numbers (.csv). Nothing is written
// when anything fails.
bool plotSettings(Session& session, const std::vector<ParameterSetting>& settings, const PlotOptions& options,
                  const std::string& outPath, std::string& error);

// Checks before any work that a picture (.png, .svg) can be written there; false, with `error`,
// when not.
bool checkPicturePath(const std::string& picturePath, std::string& error);

// The waveform and spectrogram of a render's input and output side by side (.png, .svg).
bool plotRender(const std::string& inPath, const std::string& outPath, const std::string& picturePath,
                std::string& error);

} // namespace Tolvane::Cli
