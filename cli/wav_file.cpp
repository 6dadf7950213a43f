/*
 * Reads WAV files as interleaved float samples and writes such samples as 16-bit, 24-bit or float
 * WAV files, in bounded passes through a raw byte buffer. On the reading side, open() walks the
 * chunks, checks the format and leaves the file at the first sample; read() then decodes from
 * there until the frames run out. On the writing side, open() puts down a header for an empty
 * file, write() appends samples and counts their bytes, and finish() goes back to fill in the
 * sizes, so a file is complete only after finish(). Multi-byte fields are built byte by byte, so
 * the host's byte order does not matter.
 */
#include "wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

namespace Tolvane::Cli {

namespace {

// Limits both reader and writer. With the widest sample, 8 bytes, a frame takes at most 8192
// bytes, which fits the 16-bit block alignment field, and one pass of 4096 frames takes 32 MiB.
constexpr int32_t kMaxChannels = 1024;
// Frames decoded per pass, so the raw buffer stays small whatever the caller asks for.
constexpr int64_t kFramesPerPass = 4096;
// The writer's header, the same length in its RIFF and RF64 forms: RIFF, JUNK (the room for
// ds64), fmt (WAVE_FORMAT_EXTENSIBLE), fact, data; or RF64, ds64, fmt, an empty PAD, data.
constexpr size_t kHeaderBytes = 112;

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE after its leading format tag.
constexpr unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Binary mode keeps Windows from translating newline bytes inside sample data. Opening for writing
// empties an existing file. Returns null on failure.
std::FILE* openFile(const std::string& path, bool forWriting)
{
#if defined(_WIN32)
    return _wfopen(std::filesystem::path(path).c_str(), forWriting ? L"wb" : L"rb");
#else
    return std::fopen(path.c_str(), forWriting ? "wb" : "rb");
#endif
}

// Uses the 64-bit seek calls because a plain fseek takes a long, which is 32 bits on Windows and
// would stop at 2 GiB.
bool seekTo(std::FILE* file, int64_t offset)
{
#if defined(_WIN32)
    return _fseeki64(file, offset, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// Leaves the file position at the end, so the caller must seek before it reads. A failure gives
// -1, which the reader's minimum-size test rejects along with files that are too short.
int64_t sizeOf(std::FILE* file)
{
#if defined(_WIN32)
    if (_fseeki64(file, 0, SEEK_END) != 0)
        return -1;
    return _ftelli64(file);
#else
    if (fseeko(file, 0, SEEK_END) != 0)
        return -1;
    return static_cast<int64_t>(ftello(file));
#endif
}

bool readExact(std::FILE* file, unsigned char* bytes, size_t count)
{
    return std::fread(bytes, 1, count, file) == count;
}

// The lowest byte comes first: 0x44 0xAC gives 0xAC44, which is 44100.
uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Keeps only the low 16 bits, so a negative sample converted to unsigned comes out in two's
// complement: -2 is stored as FE FF.
void putLe16(unsigned char* p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

void putLe32(unsigned char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

int32_t bytesOf(WavEncoding encoding)
{
    switch (encoding) {
    case WavEncoding::kUnsigned8: return 1;
    case WavEncoding::kInt16: return 2;
    case WavEncoding::kInt24: return 3;
    case WavEncoding::kInt32:
    case WavEncoding::kFloat32: return 4;
    case WavEncoding::kFloat64: return 8;
    }
    return 0;
}

// Integer samples scale by 2^-(bits-1), so full scale reads as [-1, 1).
void decode(const unsigned char* in, float* out, size_t count, WavEncoding encoding)
{
    switch (encoding) {
    // Eight-bit WAV samples are unsigned with silence at 128: 0 becomes -1, 128 becomes 0 and 255
    // becomes 127/128.
    case WavEncoding::kUnsigned8:
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(static_cast<int>(in[i]) - 128) * (1.0f / 128.0f);
        break;
    case WavEncoding::kInt16:
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(static_cast<int16_t>(le16(in + 2 * i))) * (1.0f / 32768.0f);
        break;
    case WavEncoding::kInt24:
        for (size_t i = 0; i < count; ++i) {
            // The three bytes go into the top of a 32-bit word, so that the shift right by 8
            // copies the sign down. Bytes 00 00 80 form 0x80000000, shift to -8388608 and scale to
            // -1.
            const unsigned char* p = in + 3 * i;
            const auto value =
                static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                     (static_cast<uint32_t>(p[2]) << 24)) >>
                8;
            out[i] = static_cast<float>(value) * (1.0f / 8388608.0f);
        }
        break;
    case WavEncoding::kInt32:
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(static_cast<int32_t>(le32(in + 4 * i))) * (1.0f / 2147483648.0f);
        break;
    // Float samples keep their exact bits and are not clamped, so values beyond full scale reach
    // the caller.
    case WavEncoding::kFloat32:
        for (size_t i = 0; i < count; ++i) {
            const uint32_t bits = le32(in + 4 * i);
            std::memcpy(&out[i], &bits, sizeof(float));
        }
        break;
    case WavEncoding::kFloat64:
        for (size_t i = 0; i < count; ++i) {
            const uint64_t bits = le32(in + 8 * i) | (static_cast<uint64_t>(le32(in + 8 * i + 4)) << 32);
            double value;
            std::memcpy(&value, &bits, sizeof(double));
            out[i] = static_cast<float>(value);
        }
        break;
    }
}

} // namespace

WavReader::~WavReader()
{
    if (file)
        std::fclose(file);
}

// The counts are cleared first and set again only after every check on the format has passed, so
// after a failure in those checks read() delivers no frames. A file from an earlier call is closed
// here.
bool WavReader::open(const std::string& path, std::string& error)
{
    if (file)
        std::fclose(file);
    channelCount = 0;
    rate = 0.0;
    frameCount = promisedFrameCount = framesLeft = 0;
    file = openFile(path, false);
    if (!file) {
        error = "the file cannot be opened";
        return false;
    }
    const int64_t fileSize = sizeOf(file);
    unsigned char header[12];
    if (fileSize < 12 || !seekTo(file, 0) || !readExact(file, header, sizeof(header))) {
        error = "not a WAV file (too short)";
        return false;
    }
    if (std::memcmp(header, "RIFX", 4) == 0) {
        error = "big-endian (RIFX) WAV files are not supported";
        return false;
    }
    const bool rf64 = std::memcmp(header, "RF64", 4) == 0;
    if ((!rf64 && std::memcmp(header, "RIFF", 4) != 0) || std::memcmp(header + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return false;
    }

    // Chunks in any order; the RIFF size is ignored in favour of the file's real size, since
    // writers that stream often leave it wrong.
    unsigned char format[40] = {};
    uint32_t formatSize = 0;
    bool haveFormat = false;
    bool haveData = false;
    int64_t dataOffset = 0;
    int64_t dataBytes = 0;
    int64_t promisedBytes = 0;
    int64_t position = 12;
    // RF64 (EBU Tech 3306): the data chunk's 64-bit size is in the ds64 chunk, which comes first.
    int64_t ds64DataBytes = -1;
    uint64_t ds64PromisedBytes = 0;
    // Stops as soon as both chunks are known, so later chunks are not looked at. The data may come
    // before the format, as long as its size leads to a next chunk within the file.
    while (position + 8 <= fileSize && !(haveFormat && haveData)) {
        unsigned char chunk[8];
        if (!seekTo(file, position) || !readExact(file, chunk, sizeof(chunk)))
            break;
        // Held in 64 bits so that adding a 32-bit size near its maximum to the position cannot
        // wrap.
        int64_t size = le32(chunk + 4);
        const int64_t body = position + 8;
        // The file position is just behind the chunk header here, so the chunk's body can be read
        // without another seek. The same holds for the format chunk below.
        if (rf64 && std::memcmp(chunk, "ds64", 4) == 0 && ds64DataBytes < 0) {
            unsigned char sizes[16];
            if (size < 16 || body + 16 > fileSize || !readExact(file, sizes, sizeof(sizes))) {
                error = "the RF64 size chunk is damaged";
                return false;
            }
            const uint64_t dataSize = le32(sizes + 8) | (static_cast<uint64_t>(le32(sizes + 12)) << 32);
            // Limited to the file size so the position arithmetic cannot overflow on a huge value;
            // the unlimited size is kept apart for the promised frame count.
            ds64DataBytes = static_cast<int64_t>(std::min<uint64_t>(dataSize, static_cast<uint64_t>(fileSize)));
            ds64PromisedBytes = dataSize;
        } else if (std::memcmp(chunk, "data", 4) == 0 && size == 0xFFFFFFFF && ds64DataBytes >= 0) {
            size = ds64DataBytes;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
            // Reads no more than the 40 bytes used below. A longer chunk is still skipped whole,
            // since the next position is reckoned from its full size.
            formatSize = static_cast<uint32_t>(std::min<int64_t>(size, sizeof(format)));
            if (formatSize < 16 || body + formatSize > fileSize || !readExact(file, format, formatSize)) {
                error = "the WAV format chunk is damaged";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
            // A data size past the end of the file (a cut-off file, or a streaming writer's
            // placeholder) means the rest of the file.
            dataOffset = body;
            dataBytes = std::min(size, fileSize - body);
            haveData = true;
            // Records what the header claims, before it is cut to the file's real length. A
            // placeholder size outside RF64 claims nothing, so the promised count then equals the
            // frames present.
            if (rf64 && le32(chunk + 4) == 0xFFFFFFFFu)
                promisedBytes =
                    static_cast<int64_t>(std::min<uint64_t>(ds64PromisedBytes, std::numeric_limits<int64_t>::max()));
            else if (le32(chunk + 4) != 0xFFFFFFFFu)
                promisedBytes = size;
        }
        // Chunks start at even offsets: a body of 9 bytes is followed by one pad byte that its
        // size does not count.
        position = body + size + (size & 1);
    }
    if (!haveFormat) {
        error = "the WAV file has no format chunk";
        return false;
    }
    if (!haveData) {
        error = rf64 && ds64DataBytes < 0 ? "the RF64 file has no size chunk (ds64) before its data"
                                          : "the WAV file has no data chunk";
        return false;
    }

    uint16_t tag = le16(format);
    const uint32_t channels = le16(format + 2);
    const uint32_t sampleRate = le32(format + 4);
    const uint32_t blockAlign = le16(format + 12);
    const uint32_t bits = le16(format + 14);
    // The extensible form keeps the real format tag in the first two bytes of its sub-format GUID,
    // at offset 24; the remaining 14 bytes must match the standard tail.
    if (tag == kFormatExtensible) {
        if (formatSize < 40 || std::memcmp(format + 26, kSubFormatTail, sizeof(kSubFormatTail)) != 0) {
            error = "unsupported WAVE_FORMAT_EXTENSIBLE sub-format";
            return false;
        }
        tag = le16(format + 24);
    }
    if (tag != kFormatPcm && tag != kFormatFloat) {
        char code[8];
        std::snprintf(code, sizeof(code), "0x%04X", static_cast<unsigned>(tag));
        error = std::string("unsupported WAV encoding (format ") + code + "): only PCM and float WAV files are read";
        return false;
    }
    if (channels < 1 || channels > kMaxChannels) {
        error = "the WAV file has " + std::to_string(channels) + " channels";
        return false;
    }
    if (sampleRate < 1 || sampleRate > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        error = "the WAV file has no valid sample rate";
        return false;
    }
    if (blockAlign == 0 || blockAlign % channels != 0) {
        error = "the WAV file's block alignment does not match its channels";
        return false;
    }
    // The width of a sample in the file, taken from the block alignment: 6 bytes for 2 channels
    // gives 3.
    const uint32_t bytes = blockAlign / channels;
    // The bit depth must need exactly this many bytes. Twenty bits in 3 bytes pass (more than 16,
    // at most 24) and are decoded as 24-bit; 16 bits in 3 bytes are refused.
    if (tag == kFormatPcm && bytes >= 1 && bytes <= 4 && bits > (bytes - 1) * 8 && bits <= bytes * 8) {
        static constexpr WavEncoding kPcm[] = {WavEncoding::kUnsigned8, WavEncoding::kInt16, WavEncoding::kInt24,
                                               WavEncoding::kInt32};
        sampleEncoding = kPcm[bytes - 1];
    } else if (tag == kFormatFloat && bytes == 4 && bits == 32) {
        sampleEncoding = WavEncoding::kFloat32;
    } else if (tag == kFormatFloat && bytes == 8 && bits == 64) {
        sampleEncoding = WavEncoding::kFloat64;
    } else {
        error = "unsupported WAV sample format (" + std::to_string(bits) + " bits in " + std::to_string(bytes) +
                " bytes, " + (tag == kFormatPcm ? "PCM" : "float") + ")";
        return false;
    }

    channelCount = static_cast<int32_t>(channels);
    rate = sampleRate;
    bytesPerSample = static_cast<int32_t>(bytes);
    // An incomplete last frame is dropped: 4003 bytes of 4-byte frames count as 1000 frames.
    frameCount = dataBytes / blockAlign;
    // Larger than the frame count when the file is cut off: a header that claims 4000 bytes over
    // 1000 present, at 4 bytes a frame, gives 1000 promised against 250 readable.
    promisedFrameCount = std::max(frameCount, promisedBytes / static_cast<int64_t>(blockAlign));
    framesLeft = frameCount;
    if (!seekTo(file, dataOffset)) {
        error = "the WAV file cannot be read";
        return false;
    }
    return true;
}

// Returns the number of frames delivered, fewer than asked at the end of the data and 0 from then
// on. The buffer must hold `frames` times the channel count.
int64_t WavReader::read(float* interleaved, int64_t frames)
{
    int64_t done = 0;
    const int64_t blockAlign = static_cast<int64_t>(channelCount) * bytesPerSample;
    while (file && done < frames && framesLeft > 0) {
        const int64_t wanted = std::min({frames - done, framesLeft, kFramesPerPass});
        raw.resize(static_cast<size_t>(wanted * blockAlign));
        // Whole frames only: if 4094 bytes arrive for 4-byte frames, 1023 are decoded and the
        // remaining 2 bytes are ignored.
        const auto got = static_cast<int64_t>(std::fread(raw.data(), 1, raw.size(), file)) / blockAlign;
        decode(raw.data(), interleaved + done * channelCount, static_cast<size_t>(got * channelCount), sampleEncoding);
        done += got;
        // A short read means the file shrank or failed under us: that is the end.
        framesLeft = got < wanted ? 0 : framesLeft - got;
    }
    return done;
}

// Closes without completing the header, whose sizes stay as they were for an empty file; finish()
// is the way to a complete one. Calling it again does nothing.
void WavWriter::close()
{
    if (file)
        std::fclose(file);
    file = nullptr;
}

bool WavWriter::open(const std::string& path, WavEncoding encoding, int32_t channels, double sampleRate,
                     std::string& error, bool dither)
{
    if (encoding != WavEncoding::kInt16 && encoding != WavEncoding::kInt24 && encoding != WavEncoding::kFloat32) {
        error = "WAV output is 16 or 24-bit PCM or 32-bit float";
        return false;
    }
    const int32_t bytes = bytesOf(encoding);
    // The comparison is negated so that a NaN sample rate is refused too.
    if (channels < 1 || channels > kMaxChannels || !(sampleRate >= 1.0) ||
        sampleRate > std::numeric_limits<int32_t>::max()) {
        error = "a WAV file cannot hold " + std::to_string(channels) + " channels at this sample rate";
        return false;
    }
    // Comes after the argument checks, so a refused call leaves a file already being written as it
    // was.
    close();
    file = openFile(path, true);
    if (!file) {
        error = "cannot create the file";
        return false;
    }
    sampleEncoding = encoding;
    channelCount = channels;
    bytesPerSample = bytes;
    dataBytes = 0;
    // The header stores whole hertz, so a fraction is cut off: 44100.5 becomes 44100.
    sampleRateValue = static_cast<uint32_t>(sampleRate);
    // A new quantizer for each file; dither is passed on only for 16-bit output, whatever the
    // caller asks.
    quantizer = Quantizer(bytes * 8, dither && encoding == WavEncoding::kInt16);

    // The header as it stands for an empty file; `finish` fills in the sizes.
    unsigned char header[kHeaderBytes];
    // Needs the encoding, channel count, rate and zero byte count set above, since the header is
    // built from them.
    writeHeader(header, false, 0);
    if (std::fwrite(header, 1, sizeof(header), file) != sizeof(header)) {
        error = "cannot write the WAV header";
        return false;
    }
    return true;
}

// Builds the whole header from the writer's fields. For 1000 stereo 16-bit frames, the data is
// 4000 bytes and the file 4112, so the RIFF size is 4104. The RF64 form needs a file size of at
// least 8, as it subtracts the 8 bytes unconditionally.
void WavWriter::writeHeader(unsigned char* header, bool rf64, uint64_t fileBytes) const
{
    // The zeros also serve as content: the JUNK body, the ds64 table length and the size of the
    // empty PAD chunk are not written separately.
    std::memset(header, 0, kHeaderBytes);
    const bool isFloat = sampleEncoding == WavEncoding::kFloat32;
    const auto blockAlign = static_cast<uint32_t>(channelCount * bytesPerSample);
    const uint64_t frames = blockAlign ? dataBytes / blockAlign : 0;
    const auto putLe64 = [](unsigned char* p, uint64_t value) {
        putLe32(p, static_cast<uint32_t>(value));
        putLe32(p + 4, static_cast<uint32_t>(value >> 32));
    };
    size_t at = 0;
    if (rf64) {
        std::memcpy(header, "RF64", 4);
        // In RF64 this value marks a 32-bit size as replaced by the 64-bit one in ds64; the data
        // size below uses it too.
        putLe32(header + 4, 0xFFFFFFFFu);
        std::memcpy(header + 8, "WAVEds64", 8);
        putLe32(header + 16, 28);
        putLe64(header + 20, fileBytes - 8);
        putLe64(header + 28, dataBytes);
        putLe64(header + 36, frames);
        at = 48; // the table length, 0, ends the chunk
    } else {
        std::memcpy(header, "RIFF", 4);
        // An empty file's header is written with a file size of 0, where the subtraction would
        // wrap around.
        putLe32(header + 4, static_cast<uint32_t>(fileBytes < 8 ? 0 : fileBytes - 8));
        std::memcpy(header + 8, "WAVEJUNK", 8);
        putLe32(header + 16, 24);
        at = 44;
    }
    std::memcpy(header + at, "fmt ", 4);
    unsigned char* format = header + at + 8;
    putLe32(header + at + 4, 40);
    putLe16(format, kFormatExtensible);
    putLe16(format + 2, static_cast<uint32_t>(channelCount));
    putLe32(format + 4, sampleRateValue);
    putLe32(format + 8, sampleRateValue * blockAlign);
    putLe16(format + 12, blockAlign);
    putLe16(format + 14, static_cast<uint32_t>(bytesPerSample * 8));
    // The bytes of the extension that follow this field: 40 less the 18 before them.
    putLe16(format + 16, 22);
    putLe16(format + 18, static_cast<uint32_t>(bytesPerSample * 8));
    // The speaker mask libsndfile writes: front centre for mono, front left and right for stereo.
    putLe32(format + 20, channelCount == 1 ? 0x4 : channelCount == 2 ? 0x3 : 0);
    putLe16(format + 24, isFloat ? kFormatFloat : kFormatPcm);
    std::memcpy(format + 26, kSubFormatTail, sizeof(kSubFormatTail));
    at += 48;
    // The chunk after the format makes up for the 4 bytes by which ds64 is longer than JUNK: 44 +
    // 48 + 12 and 48 + 48 + 8 both put the data header at 104. Samples therefore start at 112 in
    // either form, and the header can change form without moving them.
    if (rf64) {
        std::memcpy(header + at, "PAD ", 4);
        at += 8;
    } else {
        std::memcpy(header + at, "fact", 4);
        putLe32(header + at + 4, 4);
        // The field has 32 bits, so a larger frame count is held at its maximum.
        putLe32(header + at + 8, static_cast<uint32_t>(std::min<uint64_t>(frames, 0xFFFFFFFFu)));
        at += 12;
    }
    std::memcpy(header + at, "data", 4);
    putLe32(header + at + 4, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(dataBytes));
}

// Appends at the current position and can be called repeatedly. Zero frames write nothing and
// succeed.
bool WavWriter::write(const float* interleaved, int64_t frames, std::string& error)
{
    if (!file) {
        error = "the WAV file is not open";
        return false;
    }
    const int64_t blockAlign = static_cast<int64_t>(channelCount) * bytesPerSample;
    for (int64_t done = 0; done < frames;) {
        const int64_t count = std::min(frames - done, kFramesPerPass);
        const auto bytes = static_cast<uint64_t>(count * blockAlign);
        raw.resize(bytes);
        const float* in = interleaved + done * channelCount;
        const auto samples = static_cast<size_t>(count * channelCount);
        switch (sampleEncoding) {
        case WavEncoding::kInt16:
            for (size_t i = 0; i < samples; ++i)
                putLe16(raw.data() + 2 * i, static_cast<uint32_t>(quantizer(in[i])));
            break;
        // Stores the low three bytes of the two's complement value, so -1 becomes FF FF FF.
        case WavEncoding::kInt24:
            for (size_t i = 0; i < samples; ++i) {
                const auto value = static_cast<uint32_t>(quantizer(in[i]));
                raw[3 * i] = static_cast<unsigned char>(value);
                raw[3 * i + 1] = static_cast<unsigned char>(value >> 8);
                raw[3 * i + 2] = static_cast<unsigned char>(value >> 16);
            }
            break;
        // Only 32-bit float gets here, since open() refuses the other encodings. Samples are
        // stored bit for bit, without clamping.
        default:
            for (size_t i = 0; i < samples; ++i) {
                uint32_t bits;
                std::memcpy(&bits, &in[i], sizeof(float));
                putLe32(raw.data() + 4 * i, bits);
            }
            break;
        }
        if (std::fwrite(raw.data(), 1, raw.size(), file) != raw.size()) {
            error = "the disk refused the data";
            return false;
        }
        // Counted only after the whole pass is written, because finish() derives the header's
        // sizes and the pad byte from this sum.
        dataBytes += bytes;
        done += count;
    }
    return true;
}

bool WavWriter::finish(std::string& error)
{
    if (!file) {
        error = "the WAV file is not open";
        return false;
    }
    bool ok = true;
    // The pad byte must go out before the seek, while the position is still at the end of the
    // data. Three mono 24-bit frames make 9 data bytes and a file of 112 + 9 + 1 = 122; the data
    // size in the header stays 9.
    if (dataBytes & 1) {
        const unsigned char pad = 0;
        ok = std::fwrite(&pad, 1, 1, file) == 1;
    }
    const uint64_t fileBytes = kHeaderBytes + dataBytes + (dataBytes & 1);
    unsigned char header[kHeaderBytes];
    // The choice of form can wait until here because both headers have the same length and the
    // total size is now known.
    writeHeader(header, fileBytes >= rf64Threshold, fileBytes);
    ok = ok && seekTo(file, 0) && std::fwrite(header, 1, sizeof(header), file) == sizeof(header);
    // The close comes first in the expression so that it runs even after an earlier failure. Its
    // result counts, since buffered data may reach the disk only now.
    ok = std::fclose(file) == 0 && ok;
    file = nullptr;
    if (!ok)
        error = "the WAV file could not be completed";
    return ok;
}

} // namespace Tolvane::Cli
