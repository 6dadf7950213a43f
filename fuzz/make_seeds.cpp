// Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/: states, typed texts,
// presets and small audio files of every kind the targets take. Run once by hand when the
// formats change (scripts/fuzz.sh does not run it); the files are kept in the repository.
//   build-fuzz/fuzz/tolvane_fuzz_seeds fuzz/corpus

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controller.h"
#include "engine/catalogue.h"
#include "params/fx_type.h"
#include "plugin_ids.h"
#include "processor.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Tolvane;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The normalized "FX Chain" value that selects the Delay.
constexpr double kDelayEntry = static_cast<double>(FxType::kDelay) / (kNumFxTypes - 1);

// Creates missing parent folders first, since opening a stream does not, and replaces a file of
// the same name. Binary mode keeps the bytes from being altered where line ends are translated.
void writeFile(const fs::path& path, const Bytes& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds a state stream by appending raw values in memory order: an int32 version, an int32 count,
// then 12 bytes per entry (int32 id, 8-byte double), the layout parseState copies back out. The
// count is whatever the caller passes and is not compared with the entries, which is what allows
// the malformed seeds below.
struct StateBuilder {
    Bytes bytes;
    StateBuilder& int32(int32_t v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    StateBuilder& entry(int32_t id, double value)
    {
        int32(id);
        // Copying the raw bytes preserves NaN, the infinities and the sign of -0.0.
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + 8);
        return *this;
    }
};

// The callback is a plain function pointer, so the lambdas passed in cannot capture. The count
// written is kNumExposedParams while the entries follow exposedParamIds(), so the two must agree
// for the stream to be complete.
Bytes fullState(double (*valueOf)(size_t index, const FxParamSpec& param))
{
    StateBuilder b;
    b.int32(1).int32(kNumExposedParams);
    const auto& ids = exposedParamIds();
    for (size_t i = 0; i < ids.size(); ++i)
        b.entry(ids[i], valueOf(i, paramSpecFor(ids[i])));
    return b.bytes;
}

void writeStates(const fs::path& folder)
{
    writeFile(folder / "defaults",
              fullState([](size_t, const FxParamSpec& s) { return s.plainToNormalized(s.defaultValue); }));
    writeFile(folder / "all-zero", fullState([](size_t, const FxParamSpec&) { return 0.0; }));
    writeFile(folder / "all-one", fullState([](size_t, const FxParamSpec&) { return 1.0; }));
    // The eight values repeat by position. The controller target expects 1.5, INFINITY and 1e308
    // to end up as 1, and -0.5, -INFINITY and NAN as 0; NAN gets there because it fails the test
    // value >= 0.0.
    writeFile(folder / "out-of-range", fullState([](size_t i, const FxParamSpec&) {
                  const double values[] = {1.5, -0.5, NAN, INFINITY, -INFINITY, 1e308, -0.0, 0.5};
                  return values[i % 8];
              }));
    Bytes truncated = fullState([](size_t i, const FxParamSpec&) { return (i % 13) / 13.0; });
    // 75 bytes: the header, five whole entries and 7 of the sixth one's 12 bytes. parseState keeps
    // the five and reports the stream as incomplete.
    truncated.resize(8 + 12 * 5 + 7);
    writeFile(folder / "truncated", truncated);
    // Eight bytes with a count of 0: parseState calls this complete, with no entries.
    writeFile(folder / "header-only", StateBuilder().int32(1).int32(0).bytes);
    // With a count of -3 parseState's loop never runs, so the stream is complete and the entry
    // after the header is ignored.
    writeFile(folder / "negative-count", StateBuilder().int32(7).int32(-3).entry(ParamId::kChorusMix, 0.5).bytes);
    // The count matches the six entries. Ids that are not exposed must change nothing, and
    // kFxChain1 appears twice: in the controller target's map the later value, kDelayEntry,
    // replaces 0.5.
    writeFile(folder / "foreign-ids", StateBuilder()
                                          .int32(1)
                                          .int32(6)
                                          .entry(12, 0.3)
                                          .entry(500, 0.1)
                                          .entry(-1, 0.2)
                                          .entry(ParamId::kOutput, 1.0)
                                          .entry(ParamId::kFxChain1, 0.5)
                                          .entry(ParamId::kFxChain1, kDelayEntry)
                                          .bytes);
}

// Writes one byte for the parameter's index among the exposed ones, then the text as UTF-16 units,
// low byte first: u"On" becomes the index, 4F 00 6E 00. The index is narrowed to 8 bits, so it has
// to stay below 256.
void writeText(const fs::path& folder, const char* name, int32_t id, const std::u16string& text)
{
    Bytes bytes{static_cast<uint8_t>(exposedParamIndex(id))};
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    writeFile(folder / name, bytes);
}

void writeTexts(const fs::path& folder)
{
    writeText(folder, "output-db", ParamId::kOutput, u"-6.0 dB");
    writeText(folder, "split-khz", ParamId::kHeatSplitMidHigh, u"1.50 kHz");
    writeText(folder, "delay-ms", ParamId::kDelayTime, u"250 ms");
    writeText(folder, "eq-q", ParamId::kEqMidWidth, u"Q 2");
    writeText(folder, "phaser-percent", ParamId::kPhaserFeedback, u"-50%");
    writeText(folder, "switch-name", ParamId::kEqOn, u"On");
    writeText(folder, "type-name", ParamId::kDistortionType, u"Hard clip");
    writeText(folder, "chain-name", ParamId::kFxChain5, u"Dimension");
    // In C number syntax 0x1p3 is 8, so the final x is what remains as a unit; the two texts after
    // this one try the spellings of infinity and NaN.
    writeText(folder, "hex-float", ParamId::kBitcrusherDownsample, u"0x1p3x");
    writeText(folder, "infinity", ParamId::kFxFilterCutoff, u"inf kHz");
    writeText(folder, "not-a-number", ParamId::kCompressorRatio, u"nan:1");
    writeText(folder, "exponent", ParamId::kCompressorAttack, u"1e-3 s");
    writeText(folder, "bits", ParamId::kBitcrusherBits, u"+12");
    // The micro sign is stored as B5 00 and U+4E2D as 2D 4E, so this text also has a unit whose
    // high byte is not zero.
    writeText(folder, "wide-units", ParamId::kHeatSplitLowMid, u"220 \u00b5Hz \u4e2d");
    // 80 nines are about 1e80: finite as a double, but beyond the range of a float.
    writeText(folder, "long", ParamId::kOutput, std::u16string(80, u'9'));
}

Bytes presetOf(FxProcessor& processor, FxController& controller)
{
    MemoryStream stream;
    if (!PresetFile::savePreset(&stream, kProcessorUID, &processor, &controller))
        std::fprintf(stderr, "savePreset failed\n");
    // The braces select the vector's iterator-pair constructor, which copies the stream's bytes
    // before the local stream goes away.
    return {stream.getData(), stream.getData() + stream.getSize()};
}

void writePresets(const fs::path& folder)
{
    auto* processor = new FxProcessor;
    auto* controller = new FxController;
    processor->initialize(nullptr);
    controller->initialize(nullptr);
    writeFile(folder / "defaults.vstpreset", presetOf(*processor, *controller));
    Bytes state = StateBuilder()
                      .int32(1)
                      .int32(3)
                      .entry(ParamId::kDelayMix, 0.35)
                      .entry(ParamId::kDelayTime, 0.2)
                      .entry(ParamId::kFxChain2, kDelayEntry)
                      .bytes;
    // The stream works on the vector's own memory without taking ownership, so state must outlive
    // it.
    MemoryStream stream(state.data(), static_cast<TSize>(state.size()));
    processor->setState(&stream);
    writeFile(folder / "slapback.vstpreset", presetOf(*processor, *controller));
    // Only the component's chunk, written from a stream.
    MemoryStream out;
    // A second stream over the same bytes starts at position 0, wherever setState left the first
    // one.
    MemoryStream component(state.data(), static_cast<TSize>(state.size()));
    PresetFile::savePreset(&out, kProcessorUID, &component, nullptr);
    writeFile(folder / "component-only.vstpreset", {out.getData(), out.getData() + out.getSize()});
    // terminate pairs with the initialize calls above and has to come before release, which gives
    // up the reference held since new.
    processor->terminate();
    controller->terminate();
    processor->release();
    controller->release();
}

void writeAudio(const fs::path& path, int format, int channels, int rate, int frames)
{
    fs::create_directories(path.parent_path());
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // No handle exists after a failed open, so sf_strerror takes null to get the reason. The
    // remaining files are still written.
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
        return;
    }
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    // The phase advances per sample, not per frame, so the interleaved channels differ from each
    // other. The peak of 0.5 stays clear of clipping in the integer formats.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::sin(0.3f * static_cast<float>(i));
    // Takes a count of frames, not samples: libsndfile reads frames * channels floats from the
    // buffer.
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
}

void writeAudioFiles(const fs::path& folder)
{
    writeAudio(folder / "pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 32);
    writeAudio(folder / "pcm24-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 44100, 32);
    writeAudio(folder / "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 96000, 16);
    // Three channels: the audio file target opens this one, then returns before reading, because
    // it goes on with at most two.
    writeAudio(folder / "extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 3, 22050, 8);
    writeAudio(folder / "ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000, 32);
    writeAudio(folder / "adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 8000, 64);
    writeAudio(folder / "pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, 16);
    writeAudio(folder / "double.au", SF_FORMAT_AU | SF_FORMAT_DOUBLE, 1, 32000, 16);
    writeAudio(folder / "pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000, 64);
    writeAudio(folder / "vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 8000, 64);
    writeAudio(folder / "alac.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 1, 44100, 64);
    writeAudio(folder / "pcm8.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_U8, 2, 11025, 16);
    writeAudio(folder / "rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1, 48000, 16);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path root(argv[1]);
    // Both state targets parse the same stream format, so they start from identical seeds.
    writeStates(root / "processor_state");
    writeStates(root / "controller_state");
    writeTexts(root / "parameter_text");
    writePresets(root / "preset_load");
    writeAudioFiles(root / "audio_file");
    return 0;
}
