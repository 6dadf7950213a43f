#pragma once

// Audio files through libsndfile (or, in builds with TOLVANE_WAV_ONLY, the built-in WAV
// reader and writer): whole-file reading in blocks, and writing to a temporary file that is
// renamed over the destination only when everything succeeded.

#include <cstdint>
#include <string>
#include <vector>

#if defined(TOLVANE_WAV_ONLY)
#include "wav_file.h"
#else
#include <sndfile.h>
#endif

namespace Tolvane::Cli {

class AudioReader {
  public:
    // False, with `error` set, for a missing, unreadable or unsupported file.
    bool open(const std::string& path, std::string& error);
    ~AudioReader();

    int32_t channels() const { return channelCount; }
    double sampleRate() const { return rate; }
    int64_t frames() const { return frameCount; }
    // Reads up to `frames` interleaved frames; returns how many were read (0 at the end, -1 on
    // a read error).
    int64_t read(float* interleaved, int64_t frames);

  private:
    int32_t channelCount = 0;
    double rate = 0.0;
    int64_t frameCount = 0;
#if defined(TOLVANE_WAV_ONLY)
    WavReader wav;
#else
    SNDFILE* file = nullptr;
    SF_INFO info{};
#endif
};

struct OutputFormat {
    int format = 0; // libsndfile major format | subtype (a WavEncoding in WAV-only builds)
    std::string description;
};

// The format a file name's extension names (.wav, .flac, .aif/.aiff, .ogg; WAV-only builds
// .wav alone) at the given bit depth (16, 24 or 32; 0 for the format's default). False, with
// `error`, otherwise.
bool outputFormatFor(const std::string& path, int bits, OutputFormat& format, std::string& error);

class AudioWriter {
  public:
    // Opens a temporary file beside `path`; `commit` renames it to `path`.
    bool open(const std::string& path, const OutputFormat& format, int32_t channels, double sampleRate,
              std::string& error);
    ~AudioWriter(); // removes the temporary file unless committed

    bool write(const float* interleaved, int64_t frames, std::string& error);
    bool commit(std::string& error);

  private:
#if defined(TOLVANE_WAV_ONLY)
    WavWriter wav;
#else
    SNDFILE* file = nullptr;
#endif
    std::string finalPath;
    std::string temporaryPath;
    bool committed = false;
};

} // namespace Tolvane::Cli
