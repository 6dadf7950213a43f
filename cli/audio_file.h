#pragma once

// Audio files through libsndfile (or, in builds with TOLVANE_WAV_ONLY, the built-in WAV
// reader and writer): whole-file reading in blocks, and writing to a temporary file that is
// renamed over the destination only when everything succeeded.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output_file.h"
#include "quantizer.h"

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
    // The frames the file's header promises: more than frames() when its data ends before the
    // header says (a cut-off file; libsndfile and the WAV reader read what is there), else
    // frames(). WAV and RF64 (the data chunk's size), AIFF (the COMM chunk's frame count) and
    // formats whose header libsndfile takes its frame count from (FLAC).
    int64_t promisedFrames() const { return std::max(frameCount, promisedFrameCount); }
    // Reads up to `frames` interleaved frames; returns how many were read (0 at the end, -1 on
    // a read error).
    int64_t read(float* interleaved, int64_t frames);

  private:
    int32_t channelCount = 0;
    double rate = 0.0;
    int64_t frameCount = 0;
    int64_t promisedFrameCount = 0;
#if defined(TOLVANE_WAV_ONLY)
    WavReader wav;
#else
    SNDFILE* file = nullptr;
    SF_INFO info{};
#endif
};

struct OutputFormat {
    int format = 0; // libsndfile major format | subtype (a WavEncoding in WAV-only builds)
    int bits = 32;  // 16 or 24 for integer samples; 32 for float (and Ogg Vorbis)
    bool integer = false;
    std::string description;
};

struct WriteOptions {
    bool dither = true;     // TPDF dither on 16-bit output
    bool noClobber = false; // never replace an existing file
};

// The format a file name's extension names (.wav, .flac, .aif/.aiff, .ogg; WAV-only builds
// .wav alone) at the given bit depth (16, 24 or 32; 0 for the format's default). False, with
// `error`, otherwise.
bool outputFormatFor(const std::string& path, int bits, OutputFormat& format, std::string& error);

// WAV output is written as libsndfile's RF64 with automatic downgrade: a plain RIFF WAV file
// (with a WAVE_FORMAT_EXTENSIBLE format chunk) while it fits in 4 GiB, RF64 beyond. Integer
// samples go through a Quantizer (rounded; 16-bit dithered unless asked not to). No time stamp
// is written, so the same render gives the same bytes (Ogg Vorbis aside: every Ogg stream gets
// a random serial number).
class AudioWriter {
  public:
    // Opens a temporary file beside `path` (beside its target, if it is a symbolic link);
    // `commit` renames it to there.
    bool open(const std::string& path, const OutputFormat& format, int32_t channels, double sampleRate,
              const WriteOptions& options, std::string& error);
    bool open(const std::string& path, const OutputFormat& format, int32_t channels, double sampleRate,
              std::string& error)
    {
        return open(path, format, channels, sampleRate, WriteOptions{}, error);
    }
    ~AudioWriter(); // removes the temporary file unless committed

    // `asWritten`, when given, receives the samples as the file holds them (after clipping,
    // rounding and dither for integer formats), as floats with full scale at 1.
    bool write(const float* interleaved, int64_t frames, std::string& error, float* asWritten = nullptr);
    bool commit(std::string& error);

    // The largest magnitude written (before quantization), and the integer samples clipped.
    float peak() const { return largest; }
    int64_t clipped() const;

  private:
#if defined(TOLVANE_WAV_ONLY)
    WavWriter wav;
#else
    SNDFILE* file = nullptr;
    Quantizer quantizer;
    std::vector<int32_t> integers;
#endif
    OutputFormat outputFormat;
    WriteOptions writeOptions;
    int32_t channelCount = 0;
    float largest = 0.0f;
    std::string finalPath;
    std::unique_ptr<TemporaryFile> temporary;
};

// "PATH: its header promises 12.00 s (576000 frames) but its data ends after ...": the warning
// `render` and `analyze` give for a cut-off file.
std::string truncationText(const std::string& path, int64_t promisedFrames, int64_t frames, double sampleRate);

} // namespace Tolvane::Cli
