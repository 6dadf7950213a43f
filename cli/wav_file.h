#pragma once

// A small WAV reader and writer for builds without libsndfile (the Windows build). Reads
// PCM (8-bit unsigned, 16, 24 and 32-bit signed) and IEEE float (32 and 64-bit) data, plain
// or WAVE_FORMAT_EXTENSIBLE, RIFF or RF64, any channel count; writes 16 or 24-bit PCM or
// 32-bit float in the layout libsndfile's RF64 writer gives with its automatic downgrade: a
// WAVE_FORMAT_EXTENSIBLE format chunk, and a plain RIFF file while the file fits in 4 GiB, an
// RF64 file (EBU Tech 3306) beyond. Integer samples are rounded (16-bit ones dithered where
// asked for) by the same Quantizer as the Linux build's output. Every header field is checked
// against the file's real size, so no input byte sequence makes it read outside the file or
// allocate more than one block of samples.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quantizer.h"

namespace Tolvane::Cli {

enum class WavEncoding { kUnsigned8, kInt16, kInt24, kInt32, kFloat32, kFloat64 };

class WavReader {
  public:
    WavReader() = default;
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;
    ~WavReader();

    // False, with `error` set (a reason without the file name), for anything that is not a
    // readable WAV file.
    bool open(const std::string& path, std::string& error);

    int32_t channels() const { return channelCount; }
    double sampleRate() const { return rate; }
    int64_t frames() const { return frameCount; }
    // The frames the data chunk's size (or, in RF64, the ds64 chunk's) promises: more than
    // frames() when the file is cut off before its data ends. A streaming writer's placeholder
    // size (0xFFFFFFFF in a plain WAV file) promises nothing: frames().
    int64_t promisedFrames() const { return promisedFrameCount; }
    WavEncoding encoding() const { return sampleEncoding; }
    // Reads up to `frames` interleaved frames as floats in [-1, 1) (float data as stored);
    // returns how many were read, 0 at the end or after a read error.
    int64_t read(float* interleaved, int64_t frames);

  private:
    std::FILE* file = nullptr;
    int32_t channelCount = 0;
    double rate = 0.0;
    int64_t frameCount = 0;
    int64_t promisedFrameCount = 0;
    int64_t framesLeft = 0;
    int32_t bytesPerSample = 0;
    WavEncoding sampleEncoding = WavEncoding::kInt16;
    std::vector<unsigned char> raw;
};

class WavWriter {
  public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter() { close(); }

    // kInt16, kInt24 or kFloat32; false, with `error`, if the file cannot be created. `dither`
    // adds TPDF dither to 16-bit samples before they are rounded.
    bool open(const std::string& path, WavEncoding encoding, int32_t channels, double sampleRate, std::string& error,
              bool dither = false);
    // Integer encodings round (see Quantizer), clip samples outside [-1, 1) and write NaN as 0;
    // float is stored as is.
    bool write(const float* interleaved, int64_t frames, std::string& error);
    // Fills in the sizes (the RF64 form where the file passes the threshold) and closes the file.
    bool finish(std::string& error);
    // Closes the file without finishing it.
    void close();
    // Integer samples clipped so far.
    int64_t clipped() const { return quantizer.clipped(); }
    // The file length from which the RF64 form is written: 4 GiB - 1 byte, as libsndfile's (tests
    // lower it to see the RF64 form in a small file).
    void setRf64Threshold(uint64_t bytes) { rf64Threshold = bytes; }

  private:
    // The 112-byte header for the data written so far, in the RIFF or the RF64 form.
    void writeHeader(unsigned char* header, bool rf64, uint64_t fileBytes) const;

    std::FILE* file = nullptr;
    WavEncoding sampleEncoding = WavEncoding::kFloat32;
    int32_t channelCount = 0;
    int32_t bytesPerSample = 0;
    uint32_t sampleRateValue = 0;
    uint64_t dataBytes = 0;
    uint64_t rf64Threshold = 0xFFFFFFFFull;
    Quantizer quantizer;
    std::vector<unsigned char> raw;
};

} // namespace Tolvane::Cli
