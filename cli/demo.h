#pragma once

// Built-in demonstration material and settings, so the plug-in can be heard without a file.

#include <string>
#include <vector>

namespace Tolvane::Cli {

inline constexpr double kDemoSampleRate = 48000.0;
inline constexpr double kDemoSeconds = 8.0;

// Eight seconds of stereo, interleaved: a drum pattern at 120 BPM, a minor chord and, in the
// second half, a rising sine sweep.
std::vector<float> demoMaterial();

// The demo's settings, as a user would type them: several effects switched on.
const std::vector<std::string>& demoSettings();

} // namespace Tolvane::Cli
