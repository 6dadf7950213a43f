#pragma once

// Audio files through libsndfile: whole-file reading in blocks, and writing to a temporary
// file that is renamed over the destination only when everything succeeded.

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Tolvane::Cli {

class AudioReader {
  public:
    // False, with `error` set, for a missing, unreadable or unsupported file.
    bool open(const std::string& path, std::string& error);
    ~AudioReader();

    int32_t channels() const { return info.channels; }
    double sampleRate() const { return info.samplerate; }
    int64_t frames() const { return info.frames; }
    // Reads up to `frames` interleaved frames; returns how many were read (0 at the end).
    int64_t read(float* interleaved, int64_t frames);

  private:
    SNDFILE* file = nullptr;
    SF_INFO info{};
};

struct OutputFormat {
    int format = 0; // libsndfile major format | subtype
    std::string description;
};

// The format a file name's extension names (.wav, .flac, .aif/.aiff, .ogg) at the given bit
// depth (16, 24 or 32; 0 for the format's default). False, with `error`, otherwise.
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
    SNDFILE* file = nullptr;
    std::string finalPath;
    std::string temporaryPath;
    bool committed = false;
};

} // namespace Tolvane::Cli
