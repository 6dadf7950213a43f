#include "audio_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <random>

namespace Tolvane::Cli {

namespace fs = std::filesystem;

namespace {

bool checkInputPath(const std::string& path, std::string& error)
{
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

std::string lowerExtension(const std::string& path)
{
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::string temporaryPathFor(const std::string& path)
{
    const fs::path target(path);
    std::random_device random;
    std::string name = ".";
    name += target.filename().string();
    name += ".tolvane-";
    name += std::to_string(random() % 1000000);
    name += ".tmp";
    return (target.parent_path() / name).string();
}

// The finished temporary file becomes the output only now, so a failed render never leaves one.
bool moveIntoPlace(const std::string& temporaryPath, const std::string& finalPath, std::string& error)
{
    std::error_code ec;
    fs::rename(temporaryPath, finalPath, ec);
    if (ec) {
        error = "cannot move the result to " + finalPath + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace

#if defined(TOLVANE_WAV_ONLY)

bool AudioReader::open(const std::string& path, std::string& error)
{
    if (!checkInputPath(path, error))
        return false;
    std::string reason;
    if (!wav.open(path, reason)) {
        error = "cannot read " + path + ": " + reason + " (this build of tolvane reads WAV files only)";
        return false;
    }
    channelCount = wav.channels();
    rate = wav.sampleRate();
    frameCount = wav.frames();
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
    if (extension == ".flac" || extension == ".aif" || extension == ".aiff" || extension == ".ogg") {
        error = "this build of tolvane writes WAV files only: name the output .wav";
        return false;
    }
    if (extension != ".wav") {
        error = "cannot tell the output format from '" + path + "': use .wav";
        return false;
    }
    const int shownBits = bits == 0 ? 32 : bits;
    const WavEncoding encoding = shownBits == 16   ? WavEncoding::kInt16
                                 : shownBits == 24 ? WavEncoding::kInt24
                                                   : WavEncoding::kFloat32;
    format.format = static_cast<int>(encoding);
    format.description = std::to_string(shownBits);
    format.description += encoding == WavEncoding::kFloat32 ? "-bit float wav" : "-bit wav";
    return true;
}

bool AudioWriter::open(const std::string& path, const OutputFormat& format, int32_t channels, double sampleRate,
                       std::string& error)
{
    finalPath = path;
    temporaryPath = temporaryPathFor(path);
    std::string reason;
    if (!wav.open(temporaryPath, static_cast<WavEncoding>(format.format), channels, sampleRate, reason)) {
        error = "cannot write beside " + path + ": " + reason;
        return false;
    }
    return true;
}

AudioWriter::~AudioWriter()
{
    if (!committed && !temporaryPath.empty()) {
        wav.close(); // Windows removes no open file
        std::error_code ec;
        fs::remove(temporaryPath, ec);
    }
}

bool AudioWriter::write(const float* interleaved, int64_t frames, std::string& error)
{
    std::string reason;
    if (!wav.write(interleaved, frames, reason)) {
        error = "writing " + finalPath + " failed: " + reason;
        return false;
    }
    return true;
}

bool AudioWriter::commit(std::string& error)
{
    std::string reason;
    if (!wav.finish(reason)) {
        error = "finishing " + finalPath + " failed: " + reason;
        return false;
    }
    if (!moveIntoPlace(temporaryPath, finalPath, error))
        return false;
    committed = true;
    return true;
}

#else

bool AudioReader::open(const std::string& path, std::string& error)
{
    if (!checkInputPath(path, error))
        return false;
    info = SF_INFO{};
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr) +
                " (supported: WAV, FLAC, AIFF, OGG and the other formats libsndfile reads)";
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        error = "cannot read " + path + ": no audio channels or no sample rate";
        return false;
    }
    channelCount = info.channels;
    rate = info.samplerate;
    frameCount = info.frames;
    return true;
}

AudioReader::~AudioReader()
{
    if (file)
        sf_close(file);
}

int64_t AudioReader::read(float* interleaved, int64_t frames)
{
    const sf_count_t read = sf_readf_float(file, interleaved, frames);
    // Nothing read is the end of the file, or a read error that must not pass for the end.
    if (read <= 0 && sf_error(file) != SF_ERR_NO_ERROR)
        return -1;
    return read;
}

bool outputFormatFor(const std::string& path, int bits, OutputFormat& format, std::string& error)
{
    const std::string extension = lowerExtension(path);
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
        subtype = pcm(32, true);
        format.format = SF_FORMAT_WAV | subtype;
    } else if (extension == ".aif" || extension == ".aiff") {
        subtype = pcm(32, true);
        format.format = SF_FORMAT_AIFF | subtype;
    } else if (extension == ".flac") {
        subtype = pcm(24, false);
        format.format = SF_FORMAT_FLAC | subtype;
    } else if (extension == ".ogg") {
        subtype = SF_FORMAT_VORBIS;
        format.format = SF_FORMAT_OGG | subtype;
    } else {
        error = "cannot tell the output format from '" + path + "': use .wav, .flac, .aiff or .ogg";
        return false;
    }
    if (subtype == 0) {
        error = "FLAC holds 16 or 24 bits, not " + std::to_string(bits) + " (use --bits 16 or 24)";
        return false;
    }
    if (extension == ".ogg") {
        format.description = "Ogg Vorbis";
    } else {
        const int shownBits = bits == 0 ? (extension == ".flac" ? 24 : 32) : bits;
        format.description = std::to_string(shownBits);
        format.description += subtype == SF_FORMAT_FLOAT ? "-bit float " : "-bit ";
        format.description.append(extension, 1, std::string::npos);
    }
    return true;
}

bool AudioWriter::open(const std::string& path, const OutputFormat& format, int32_t channels, double sampleRate,
                       std::string& error)
{
    finalPath = path;
    temporaryPath = temporaryPathFor(path);
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = static_cast<int>(sampleRate);
    info.format = format.format;
    if (!sf_format_check(&info)) {
        error = "libsndfile cannot write " + format.description + " with " + std::to_string(channels) +
                " channels at " + std::to_string(info.samplerate) + " Hz";
        return false;
    }
    file = sf_open(temporaryPath.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = "cannot write beside " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Float samples are written as they are; integer formats clip instead of wrapping.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

AudioWriter::~AudioWriter()
{
    if (file)
        sf_close(file);
    if (!committed && !temporaryPath.empty()) {
        std::error_code ec;
        fs::remove(temporaryPath, ec);
    }
}

bool AudioWriter::write(const float* interleaved, int64_t frames, std::string& error)
{
    if (sf_writef_float(file, interleaved, frames) != frames) {
        error = "writing " + finalPath + " failed: " + sf_strerror(file);
        return false;
    }
    return true;
}

bool AudioWriter::commit(std::string& error)
{
    if (sf_close(file) != 0) {
        file = nullptr;
        error = "finishing " + finalPath + " failed";
        return false;
    }
    file = nullptr;
    if (!moveIntoPlace(temporaryPath, finalPath, error))
        return false;
    committed = true;
    return true;
}

#endif

} // namespace Tolvane::Cli
