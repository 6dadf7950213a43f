#pragma once

// `tolvane render` of one audio file to another: the input read, rendered through an opened
// plug-in (render.h), measured, and written in the chosen format, replacing the output only
// when complete. Shared by the tolvane program and the Python module, so both write the same
// bits.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio_file.h"
#include "render.h"
#include "session.h"
#include "loudness_meter.h"

namespace Tolvane::Cli {

// The program's exit statuses; an interrupted render returns the signal's (128 + its number).
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Takes a warning's text (tolvane prints it, Python warns with it).
using Warn = std::function<void(const std::string&)>;

// The options of `tolvane render` that shape the file written.
struct FileRenderOptions {
    int bits = 0;                 // 16, 24 or 32; 0: the format's default
    int32_t block = 512;          // frames a block
    double tailSeconds = -1.0;    // negative: auto
    double maxTailSeconds = 60.0; // the auto tail's limit
    bool meter = true;            // the input's and the output's loudness and true peak, for the summary
    bool noDither = false;
    bool noClobber = false;
    bool matchLoudness = false;
    int32_t channels = 0; // 1 or 2; 0: as the input
    Warn warn = [](const std::string&) {};
};

// What a render to a file did, for its summary.
struct RenderResult {
    RenderStats stats;
    OutputFormat format;
    double sampleRate = 0.0;
    double wallSeconds = 0.0;
    float peak = 0.0f;
    int64_t clipped = 0;
    std::string unmeasured; // why the loudness was not measured; empty when it was
    Metering::LoudnessFigures input;  // the input as the plug-in received it (after --channels)
    Metering::LoudnessFigures output; // the output as written (after --match-loudness)
    std::optional<double> matchGainDb;
};

// "-3.2 dBFS"; silence is "-inf dBFS".
std::string decibelsText(float peak);
// "-23.0 LUFS"; silence is "-inf LUFS".
std::string levelText(double value, const char* unit);

// Renders `frames` from `source` through the session's plug-in to `outPath`. Prints nothing;
// warnings go to options.warn, a failure returns its exit status with `error`.
// The warning for an auto tail cut at its limit: "the output was still above -96 dBFS after the
// 60 s tail limit; the tail ends there (--tail SECONDS renders a longer one)".
std::string tailCutText(double limitSeconds, const std::string& longer);

int renderToFile(Session& session, const FileRenderOptions& options, int32_t channels, double sampleRate,
                 int64_t frames, const FrameSource& source, const std::string& outPath,
                 const std::vector<ParameterSetting>& settings, bool progress, RenderResult& result,
                 std::string& error);

// The second line of a render's summary: the input's and the output's loudness (EBU R128).
std::string loudnessLine(const RenderResult& r);
// The third line of a render's summary: level, clipping and speed.
std::string levelAndSpeed(const RenderResult& r);

// Checks an input before anything is rendered: readable, mono or stereo.
bool openInput(AudioReader& reader, const std::string& inPath, std::string& error);
// "6.94 s (333120 frames)": a length in seconds and in frames.
std::string lengthText(int64_t frames, double sampleRate);
// A warning when the input's data ended before its header said (a file cut off in copying or
// writing): both lengths. True when it warned.
bool warnIfCutShort(const std::string& inPath, const AudioReader& reader, int64_t framesRead, const Warn& warn);

// One input to one output through `session` (opened, preset loaded); the summary text of a
// success in `summary`, whether the input was cut short of what its header says, and what the
// render did in `result`.
int renderFile(Session& session, const FileRenderOptions& options, const std::string& inPath,
               const std::string& outPath, const std::vector<ParameterSetting>& settings, bool progress,
               std::string& summary, bool& cutShort, std::string& error, RenderResult* result = nullptr);

} // namespace Tolvane::Cli
