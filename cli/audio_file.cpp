/*
 * Reads audio files into interleaved float blocks and writes them through a temporary file, with
 * two implementations of the same classes chosen at compile time: the built-in WAV code under
 * TOLVANE_WAV_ONLY, libsndfile otherwise. To write, a file name and bit depth first become an
 * OutputFormat, which then goes to the writer's open; blocks follow, and commit closes the file
 * and moves it to its destination. A writer destroyed without a commit leaves the destination
 * alone and drops the temporary file. Failures come back as false with a message that names the
 * path, or as -1 from the libsndfile reader's read.
 */
#include "audio_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace Tolvane::Cli {

namespace fs = std::filesystem;

namespace {

// Both builds run this before opening, so a missing file or a folder gets a plain message of its
// own instead of a decoder's complaint.
bool checkInputPath(const std::string& path, std::string& error)
{
    // Passing an error_code keeps the filesystem calls from throwing. A path whose status cannot
    // be found out counts as not existing in the first test, and as no folder in the second.
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        error = "input file not found: " + path;
        return false;
    }
    if (fs::is_directory(path, ec)) {
        error = "input is a folder, not an audio file: " + path;
        return false;
    }
    return true;
}

// Gives the last extension with its dot: "Mix.Final.WAV" yields ".wav". A name without one yields
// an empty string, which no format matches.
std::string lowerExtension(const std::string& path)
{
    std::string extension = fs::path(path).extension().string();
    // The lambda takes an unsigned char because tolower is defined only for that range and EOF; a
    // byte of a UTF-8 name may be negative as a plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Only ever raises `largest`, so the peak carries over from one written block to the next.
void trackPeak(const float* interleaved, int64_t frames, int32_t channels, float& largest)
{
    const auto count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    for (size_t i = 0; i < count; ++i) {
        const float magnitude = std::abs(interleaved[i]);
        if (magnitude > largest) // NaN never is
            largest = magnitude;
    }
}

} // namespace

#if defined(TOLVANE_WAV_ONLY)

bool AudioReader::open(const std::string& path, std::string& error)
{
    if (!checkInputPath(path, error))
        return false;
    // The WAV reader's reason is collected apart, so the path and this build's limit can be put
    // around it.
    std::string reason;
    if (!wav.open(path, reason)) {
        error = "cannot read " + path + ": " + reason + " (this build of tolvane reads WAV files only)";
        return false;
    }
    channelCount = wav.channels();
    rate = wav.sampleRate();
    frameCount = wav.frames();
    promisedFrameCount = wav.promisedFrames();
    return true;
}

AudioReader::~AudioReader() = default;

int64_t AudioReader::read(float* interleaved, int64_t frames)
{
    return wav.read(interleaved, frames);
}

bool outputFormatFor(const std::string& path, int bits, OutputFormat& format, std::string& error)
{
    const std::string extension = lowerExtension(path);
    // These are the extensions the libsndfile build accepts besides .wav. They get their own
    // message, which tells the user that the build is the obstacle and not a mistyped name.
    if (extension == ".flac" || extension == ".aif" || extension == ".aiff" || extension == ".ogg") {
        error = path + ": this build of tolvane writes WAV files only: name the output .wav";
        return false;
    }
    if (extension != ".wav") {
        error = "cannot tell the output format from '" + path + "': use .wav";
        return false;
    }
    // 0 stands for the default, 32-bit float. The depth is expected to be one of the documented
    // values, since whatever is not 16 or 24 takes the float encoding.
    const int shownBits = bits == 0 ? 32 : bits;
    const WavEncoding encoding = shownBits == 16   ? WavEncoding::kInt16
                                 : shownBits == 24 ? WavEncoding::kInt24
                                                   : WavEncoding::kFloat32;
    // The encoding travels as an int because the same field holds a libsndfile code in the other
    // build; AudioWriter::open casts it back.
    format.format = static_cast<int>(encoding);
    format.bits = shownBits;
    format.integer = encoding != WavEncoding::kFloat32;
    format.description = std::to_string(shownBits);
    format.description += encoding == WavEncoding::kFloat32 ? "-bit float wav" : "-bit wav";
    return true;
}

bool AudioWriter::open(const std::string& path, const OutputFormat& format, int32_t channels, double sampleRate,
                       const WriteOptions& options, std::string& error)
{
    finalPath = resolveOutputPath(path);
    outputFormat = format;
    writeOptions = options;
    channelCount = channels;
    // The temporary file has its owner before it is opened for writing, so a failed open still
    // gets cleaned up when the writer is destroyed.
    temporary = std::make_unique<TemporaryFile>(finalPath);
    std::string reason;
    if (!wav.open(temporary->path(), static_cast<WavEncoding>(format.format), channels, sampleRate, reason,
                  options.dither)) {
        error = "cannot write beside " + path + ": " + reason;
        return false;
    }
    return true;
}

AudioWriter::~AudioWriter()
{
    wav.close(); // Windows removes no open file
    temporary.reset();
}

int64_t AudioWriter::clipped() const
{
    return wav.clipped();
}

bool AudioWriter::write(const float* interleaved, int64_t frames, std::string& error, float* asWritten)
{
    // The peak is taken from the samples as given, before the encoder can clip or round them.
    trackPeak(interleaved, frames, channelCount, largest);
    // This build measures no loudness; the samples as given stand for what is written.
    if (asWritten)
        std::copy(interleaved, interleaved + frames * channelCount, asWritten);
    std::string reason;
    if (!wav.write(interleaved, frames, reason)) {
        error = "writing " + finalPath + " failed: " + reason;
        return false;
    }
    return true;
}

// Needs a successful open before it, since `temporary` is null until then. The WAV data has to be
// finished before the file takes its final name; when finishing fails, the function returns early
// and the destination stays as it was.
bool AudioWriter::commit(std::string& error)
{
    std::string reason;
    if (!wav.finish(reason)) {
        error = "finishing " + finalPath + " failed: " + reason;
        return false;
    }
    return temporary->commit(writeOptions.noClobber, error);
}

#else

namespace {

// The body of the file's first chunk of that id, as libsndfile read it from the header; empty
// when there is none.
std::vector<unsigned char> chunkData(SNDFILE* file, const char* id)
{
    SF_CHUNK_INFO wanted{};
    std::snprintf(wanted.id, sizeof(wanted.id), "%s", id);
    wanted.id_size = static_cast<unsigned>(std::strlen(id));
    SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file, &wanted);
    SF_CHUNK_INFO found{};
    // A chunk over 1024 bytes counts as absent, which bounds the allocation below whatever size
    // the header states.
    if (!chunk || sf_get_chunk_size(chunk, &found) != SF_ERR_NO_ERROR || found.datalen == 0 || found.datalen > 1024)
        return {};
    // libsndfile copies the body into a buffer the caller supplies: the call above gave the size,
    // and this one fills at most `datalen` bytes.
    std::vector<unsigned char> data(found.datalen);
    found.data = data.data();
    return sf_get_chunk_data(chunk, &found) == SF_ERR_NO_ERROR ? data : std::vector<unsigned char>{};
}

// The frames the header promises, where it says so apart from the data libsndfile found (which
// it counts in info.frames); 0 where it says nothing more. A streaming writer's placeholder
// sizes (0 or 0xFFFFFFFF in a plain WAV file) promise nothing.
int64_t promisedFramesOf(SNDFILE* file, const SF_INFO& info)
{
    // Lists the subtypes whose samples have a fixed size. With another one, such as a compressed
    // subtype, bytesPerSample and blockAlign stay 0, which the WAV and RF64 cases take as no
    // promise.
    static constexpr std::pair<int, int> kBytesPerSample[] = {
        {SF_FORMAT_PCM_S8, 1}, {SF_FORMAT_PCM_U8, 1}, {SF_FORMAT_PCM_16, 2},
        {SF_FORMAT_PCM_24, 3}, {SF_FORMAT_PCM_32, 4}, {SF_FORMAT_FLOAT, 4},
        {SF_FORMAT_DOUBLE, 8}, {SF_FORMAT_ULAW, 1},   {SF_FORMAT_ALAW, 1}};
    // Reads `count` little-endian bytes from the highest down: 34 12 (hex) gives 0x12, then
    // 0x1234. The caller must make sure that `at + count` lies within the vector.
    const auto le = [](const std::vector<unsigned char>& bytes, size_t at, size_t count) {
        uint64_t value = 0;
        for (size_t i = count; i-- > 0;)
            value = value << 8 | bytes[at + i];
        return value;
    };
    int bytesPerSample = 0;
    for (const auto& [subtype, bytes] : kBytesPerSample)
        if ((info.format & SF_FORMAT_SUBMASK) == subtype)
            bytesPerSample = bytes;
    // The bytes in one frame: 24-bit stereo gives 3 * 2 = 6, so a data chunk of 600 bytes promises
    // 100 frames.
    const auto blockAlign = static_cast<uint64_t>(bytesPerSample) * static_cast<uint64_t>(info.channels);
    switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX: {
        // Only the chunk's size is asked for. chunkData would copy the body as well, and it turns
        // away anything over 1024 bytes, as audio data nearly always is.
        SF_CHUNK_INFO wanted{};
        std::snprintf(wanted.id, sizeof(wanted.id), "data");
        wanted.id_size = 4;
        SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file, &wanted);
        SF_CHUNK_INFO data{};
        if (blockAlign == 0 || !chunk || sf_get_chunk_size(chunk, &data) != SF_ERR_NO_ERROR ||
            data.datalen == 0xFFFFFFFFu)
            return 0;
        return static_cast<int64_t>(data.datalen / blockAlign);
    }
    case SF_FORMAT_RF64: {
        // In ds64 the 64-bit data size follows the 64-bit RIFF size, so it starts at byte 8 and
        // the chunk must hold at least 16 bytes.
        const std::vector<unsigned char> ds64 = chunkData(file, "ds64");
        return blockAlign && ds64.size() >= 16 ? static_cast<int64_t>(le(ds64, 8, 8) / blockAlign) : 0;
    }
    case SF_FORMAT_AIFF: {
        // COMM: channels (2 bytes), then the frame count, big-endian.
        const std::vector<unsigned char> comm = chunkData(file, "COMM");
        // Each byte is widened before its shift, as a high byte of 0x80 or more would not fit a
        // signed int. The bytes 00 08 CA 00 give 576000 frames.
        return comm.size() >= 6 ? static_cast<int64_t>(uint64_t(comm[2]) << 24 | uint64_t(comm[3]) << 16 |
                                                       uint64_t(comm[4]) << 8 | comm[5])
                                : 0;
    }
    // With 0 here, promisedFrames() falls back on the frames found, since it returns the larger of
    // the two.
    default: return 0;
    }
}

} // namespace

bool AudioReader::open(const std::string& path, std::string& error)
{
    if (!checkInputPath(path, error))
        return false;
    // libsndfile expects a zeroed format field when it opens a file for reading, and fills in the
    // rest itself.
    info = SF_INFO{};
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        // A failed sf_open leaves no handle to ask, so the text is fetched with a null one, which
        // stands for the last failed open.
        error = "cannot read " + path + ": " + sf_strerror(nullptr) +
                " (supported: WAV, FLAC, AIFF, OGG and the other formats libsndfile reads)";
        return false;
    }
    // Lengths in seconds are frames divided by the rate, so a rate of 0 must not get through. The
    // handle is already held in `file`, and the destructor closes it after this failure too.
    if (info.channels < 1 || info.samplerate < 1) {
        error = "cannot read " + path + ": no audio channels or no sample rate";
        return false;
    }
    channelCount = info.channels;
    rate = info.samplerate;
    frameCount = info.frames;
    promisedFrameCount = promisedFramesOf(file, info);
    return true;
}

AudioReader::~AudioReader()
{
    if (file)
        sf_close(file);
}

int64_t AudioReader::read(float* interleaved, int64_t frames)
{
    // Counts in frames, so the buffer needs room for `frames` times the channel count. A short
    // positive count is passed on as it is; the error check applies only once nothing more is
    // read.
    const sf_count_t read = sf_readf_float(file, interleaved, frames);
    // Nothing read is the end of the file, or a read error that must not pass for the end.
    if (read <= 0 && sf_error(file) != SF_ERR_NO_ERROR)
        return -1;
    return read;
}

bool outputFormatFor(const std::string& path, int bits, OutputFormat& format, std::string& error)
{
    const std::string extension = lowerExtension(path);
    // Turns the depth into a libsndfile subtype, with 0 replaced by the extension's default. A
    // result of 0 means that the format cannot hold the depth.
    const auto pcm = [&](int defaultBits, bool floatAllowed) -> int {
        const int b = bits == 0 ? defaultBits : bits;
        if (b == 16)
            return SF_FORMAT_PCM_16;
        if (b == 24)
            return SF_FORMAT_PCM_24;
        if (b == 32 && floatAllowed)
            return SF_FORMAT_FLOAT;
        return 0;
    };
    int subtype = 0;
    if (extension == ".wav") {
        // RF64, downgraded to a plain WAV file when it fits (see AudioWriter).
        subtype = pcm(32, true);
        format.format = SF_FORMAT_RF64 | subtype;
    } else if (extension == ".aif" || extension == ".aiff") {
        subtype = pcm(32, true);
        format.format = SF_FORMAT_AIFF | subtype;
    } else if (extension == ".flac") {
        subtype = pcm(24, false);
        format.format = SF_FORMAT_FLAC | subtype;
    } else if (extension == ".ogg") {
        // Vorbis has no sample depth, so `bits` plays no part for this extension.
        subtype = SF_FORMAT_VORBIS;
        format.format = SF_FORMAT_OGG | subtype;
    } else {
        error = "cannot tell the output format from '" + path + "': use .wav, .flac, .aiff or .ogg";
        return false;
    }
    // Of the documented depths, only 32 bits for FLAC arrives here as 0: its call to `pcm` does
    // not allow float.
    if (subtype == 0) {
        error = path + ": FLAC holds 16 or 24 bits, not " + std::to_string(bits) + " (use --bits 16 or 24)";
        return false;
    }
    // Float and Vorbis both end up as 32 bits and not integer, which makes AudioWriter::write hand
    // libsndfile the floats without quantizing them.
    format.integer = subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24;
    format.bits = subtype == SF_FORMAT_PCM_16 ? 16 : subtype == SF_FORMAT_PCM_24 ? 24 : 32;
    if (extension == ".ogg") {
        format.description = "Ogg Vorbis";
    } else {
        const int shownBits = bits == 0 ? (extension == ".flac" ? 24 : 32) : bits;
        format.description = std::to_string(shownBits);
        format.description += subtype == SF_FORMAT_FLOAT ? "-bit float " : "-bit ";
        // Starts at index 1 to leave out the dot: ".flac" with 0 bits reads "24-bit flac", and
        // ".wav" reads "32-bit float wav".
        format.description.append(extension, 1, std::string::npos);
    }
    return true;
}

namespace {

// libsndfile writes a PEAK chunk into float RF64 files whatever SFC_SET_ADD_PEAK_CHUNK says,
// and stamps it with the time: the stamp is set to 0 ("unknown"), so the same render gives the
// same bytes. Only the header's chunks before the data are looked at.
bool clearPeakTimestamp(const std::string& path)
{
    // "r+b" changes bytes in place; a "w" mode would empty the finished file.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file)
        return false;
    unsigned char header[12];
    bool ok = std::fread(header, 1, sizeof(header), file) == sizeof(header);
    // The file starts with 12 bytes: an id, a size and the form type. The first chunk header
    // follows them.
    long position = 12;
    while (ok) {
        unsigned char chunk[8];
        // Reaching the end of the file, the data chunk or an offset past 4096 stops the search
        // with `ok` still true, because a file without a PEAK chunk needs no change.
        if (std::fseek(file, position, SEEK_SET) != 0 || std::fread(chunk, 1, sizeof(chunk), file) != sizeof(chunk) ||
            std::memcmp(chunk, "data", 4) == 0 || position > 4096)
            break;
        const long size =
            static_cast<long>(chunk[4] | (chunk[5] << 8) | (chunk[6] << 16)) | (static_cast<long>(chunk[7]) << 24);
        if (std::memcmp(chunk, "PEAK", 4) == 0 && size >= 8) {
            const unsigned char zero[4] = {};
            // The stamp comes after the 8-byte chunk header and a 4-byte version, so a PEAK chunk
            // at 60 has it in bytes 72 to 75. The seek is also what C requires between reading and
            // writing the same stream.
            ok = std::fseek(file, position + 12, SEEK_SET) == 0 && std::fwrite(zero, 1, 4, file) == 4;
            break;
        }
        // Chunks are padded to an even length, and the size field leaves the pad byte out: a chunk
        // at 12 with 41 bytes is followed by one at 12 + 8 + 41 + 1 = 62.
        position += 8 + size + (size & 1);
    }
    // fclose comes first so that the file is closed whatever `ok` says, and its result counts
    // because buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

} // namespace

bool AudioWriter::open(const std::string& path, const OutputFormat& format, int32_t channels, double sampleRate,
                       const WriteOptions& options, std::string& error)
{
    finalPath = resolveOutputPath(path);
    outputFormat = format;
    writeOptions = options;
    channelCount = channels;
    // Dither is applied at 16 bits only. Float formats get a 16-bit quantizer as well, but `write`
    // does not use it for them.
    quantizer = Quantizer(format.integer ? format.bits : 16, options.dither && format.bits == 16);
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = static_cast<int>(sampleRate);
    info.format = format.format;
    // Checked before the temporary file is made, so an unsupported combination leaves nothing on
    // disk.
    if (!sf_format_check(&info)) {
        error = path + ": libsndfile cannot write " + format.description + " with " + std::to_string(channels) +
                " channels at " + std::to_string(info.samplerate) + " Hz";
        return false;
    }
    temporary = std::make_unique<TemporaryFile>(finalPath);
    file = sf_open(temporary->path().c_str(), SFM_WRITE, &info);
    if (!file) {
        error = "cannot write beside " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // No PEAK chunk (it carries a time stamp); RF64 becomes plain WAV while it fits in 4 GiB.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // The downgrade has to be requested before the first samples are written; libsndfile does not
    // take the command later.
    if ((format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return true;
}

AudioWriter::~AudioWriter()
{
    // `commit` sets `file` to null, so this closes only the handle of a writer that was given up
    // before then. As in the WAV build, the handle goes before the temporary file.
    if (file)
        sf_close(file);
    temporary.reset();
}

int64_t AudioWriter::clipped() const
{
    return quantizer.clipped();
}

bool AudioWriter::write(const float* interleaved, int64_t frames, std::string& error, float* asWritten)
{
    trackPeak(interleaved, frames, channelCount, largest);
    sf_count_t written = 0;
    const auto count = static_cast<size_t>(frames) * static_cast<size_t>(channelCount);
    if (outputFormat.integer) {
        // Our own rounding and dither; libsndfile takes the integers left-justified in 32 bits,
        // whose low bits it drops exactly.
        const int shift = 32 - outputFormat.bits;
        // 2^(bits - 1), which is 32768 at 16 bits: a stored value of 16384 comes back in
        // `asWritten` as 0.5.
        const float fullScale = std::ldexp(1.0f, outputFormat.bits - 1);
        // The buffer is a member so that its memory is reused from block to block.
        integers.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const int32_t value = quantizer(interleaved[i]);
            // The shift is done unsigned because shifting a negative int left is undefined before
            // C++20. At 16 bits, -1 becomes 0xFFFF0000, which is -65536 as a signed value.
            integers[i] = static_cast<int32_t>(static_cast<uint32_t>(value) << shift);
            if (asWritten)
                asWritten[i] = static_cast<float>(value) / fullScale;
        }
        written = sf_writef_int(file, integers.data(), frames);
    } else {
        written = sf_writef_float(file, interleaved, frames);
        if (asWritten)
            std::copy(interleaved, interleaved + count, asWritten);
    }
    // libsndfile reports the frames it took, so any count other than the one asked for is a failed
    // write.
    if (written != frames) {
        error = "writing " + finalPath + " failed: " + sf_strerror(file);
        return false;
    }
    return true;
}

bool AudioWriter::commit(std::string& error)
{
    // Closing completes the header and can fail, so the result is checked. `file` is cleared at
    // once, even after a failure, or the destructor would close the handle a second time; with the
    // handle gone, the message comes from the error number.
    const int closed = sf_close(file);
    file = nullptr;
    if (closed != 0) {
        error = "finishing " + finalPath + " failed: " + sf_error_number(closed);
        return false;
    }
    // Has to run after the close, when the header is final, and before the rename, so the
    // destination never shows the stamp. The test is on the format asked for, so files that were
    // downgraded to plain WAV are covered too.
    if ((outputFormat.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 && !clearPeakTimestamp(temporary->path())) {
        error = "finishing " + finalPath + " failed: its header cannot be rewritten";
        return false;
    }
    return temporary->commit(writeOptions.noClobber, error);
}

#endif

std::string truncationText(const std::string& path, int64_t promisedFrames, int64_t frames, double sampleRate)
{
    // Formats both lengths alike: 576000 frames at 48000 Hz read "12.00 s (576000 frames)". The
    // rate must not be 0.
    const auto length = [sampleRate](int64_t n) {
        char text[64];
        std::snprintf(text, sizeof(text), "%.2f s (%lld frames)", static_cast<double>(n) / sampleRate,
                      static_cast<long long>(n));
        return std::string(text);
    };
    return path + ": its header promises " + length(promisedFrames) + " but its data ends after " + length(frames) +
           "; the file is cut short, and only the data that is there is read";
}

} // namespace Tolvane::Cli
