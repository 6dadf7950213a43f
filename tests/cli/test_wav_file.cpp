// The built-in WAV reader and writer that the Windows tolvane uses in place of libsndfile, and
// the WAV-only audio-file layer over them. In the Linux build they are also checked against
// libsndfile: the same samples from the files it writes, the same files from the samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "audio_file.h"
#include "wav_file.h"

#if defined(TOLVANE_TEST_WITH_SNDFILE)
#include <sndfile.h>
#endif

namespace Tolvane::Test {
namespace {

namespace fs = std::filesystem;
using Cli::WavEncoding;
using Cli::WavReader;
using Cli::WavWriter;
using Bytes = std::vector<unsigned char>;

// A folder of the running test's own, emptied first.
fs::path scratchFolder()
{
    // current_test_info returns null while no test runs, so call this from a test body. Suite and
    // test name go into the folder's name, which keeps tests out of each other's files. Calling it
    // again in the same test deletes what the first call's folder held.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path folder =
        fs::temp_directory_path() / (std::string("tolvane-wav-") + info->test_suite_name() + "-" + info->name());
    std::error_code ec;
    // The error code overload reports trouble through ec instead of throwing. Creating the folder
    // on the next line does throw when it fails, so a test does not go on without its folder.
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    return folder;
}

// Truncating matters because tests write case after case to one path: a shorter case must not keep
// the tail of the longer one before it.
void writeBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stream buffer iterators take the bytes raw, whitespace included. A file that cannot be opened
// comes back as an empty vector, not as an error.
Bytes readBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Low byte first, as RIFF stores its numbers. Bits above the sixteenth are dropped, so a negative
// sample cast to uint32_t keeps its two's complement form: -32768 arrives as 0xFFFF8000 and is
// stored as 00 80.
void put16(Bytes& bytes, uint32_t value)
{
    bytes.push_back(static_cast<unsigned char>(value));
    bytes.push_back(static_cast<unsigned char>(value >> 8));
}

// The low half goes first, which with put16 gives full little-endian order: 0x80000000 is stored
// as 00 00 00 80.
void put32(Bytes& bytes, uint32_t value)
{
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

// A chunk with its declared size (the body's own unless given) and the pad byte of odd bodies.
Bytes chunk(const char* id, const Bytes& body, int64_t declaredSize = -1)
{
    // Four characters are copied whatever the string's length, so an id has to have at least four;
    // that is why the format chunk's id is spelled with a trailing space.
    Bytes bytes(id, id + 4);
    // The parameter is 64 bits wide so that -1 can mean "the body's own size" while 0xFFFFFFFF,
    // the streaming placeholder, still passes through as a size to declare.
    put32(bytes, static_cast<uint32_t>(declaredSize < 0 ? static_cast<int64_t>(body.size()) : declaredSize));
    bytes.insert(bytes.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets. The pad follows the bytes really present, not the
    // declared size, and is not counted in the size field.
    if (body.size() & 1)
        bytes.push_back(0);
    return bytes;
}

// Builds the 16-byte plain format chunk body. Nothing is checked or corrected, so that tests can
// pass contradictory values. The byte rate is derived, for example 44100 * 4 = 176400, and simply
// wraps when the product passes 32 bits.
Bytes formatBody(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t blockAlign, uint32_t bits)
{
    Bytes body;
    put16(body, tag);
    put16(body, channels);
    put32(body, rate);
    put32(body, rate * blockAlign);
    put16(body, blockAlign);
    put16(body, bits);
    return body;
}

// The 16 plain bytes, then 2 for the extension size and 22 of extension, 40 in all. The 22 are
// valid bits (2), channel mask (4) and the GUID (16), whose first two bytes carry the format tag
// that a plain chunk has at its start.
Bytes extensibleBody(uint32_t channels, uint32_t blockAlign, uint32_t bits, uint32_t subFormat, bool knownGuid = true)
{
    Bytes body = formatBody(0xFFFE, channels, 48000, blockAlign, bits);
    put16(body, 22);   // extension size
    put16(body, bits); // valid bits
    put32(body, 0);    // channel mask
    put16(body, subFormat);
    // The rest of the GUID after the tag. With knownGuid false just the last byte differs, so a
    // reader that looked at the tag alone would wrongly accept the chunk.
    const unsigned char tail[14] = {
        0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, static_cast<unsigned char>(knownGuid ? 0x71 : 0x72)};
    body.insert(body.end(), tail, tail + 14);
    return body;
}

// Wraps chunks in the 12-byte file header. The size field counts the form type and the chunks but
// not the first 8 bytes, and it always gives the bytes really there, even when a chunk inside
// declares more.
Bytes riff(const std::vector<Bytes>& chunks, const char* magic = "RIFF", const char* form = "WAVE")
{
    Bytes body(form, form + 4);
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes bytes(magic, magic + 4);
    put32(bytes, static_cast<uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// The body of an RF64 ds64 chunk: RIFF size, data size, frame count, an empty table.
Bytes ds64Body(uint64_t dataBytes, uint64_t frames)
{
    // Each 64-bit value is stored as two 32-bit halves, low half first, then comes the table's
    // length of 0: 28 bytes in total. The RIFF size is left at 0, so a file built with it opens
    // only if the reader does not insist on that field.
    Bytes body;
    for (uint64_t value : {uint64_t(0), dataBytes, frames}) {
        put32(body, static_cast<uint32_t>(value));
        put32(body, static_cast<uint32_t>(value >> 32));
    }
    put32(body, 0);
    return body;
}

// Interleaved samples as 16-bit little-endian. Values outside 16 bits would lose their upper bits
// in put16.
Bytes pcm16(std::initializer_list<int> samples)
{
    Bytes bytes;
    for (int s : samples)
        put16(bytes, static_cast<uint32_t>(s));
    return bytes;
}

// Reads until the reader returns 0. The count is in frames, so it is multiplied by the channels,
// and just that part of the buffer is appended: the last block is usually short and still holds
// old samples behind its end. The reader must be open, since the buffer is sized from its channel
// count.
std::vector<float> readAll(WavReader& reader, int64_t block = 257)
{
    std::vector<float> samples;
    std::vector<float> buffer(static_cast<size_t>(block * reader.channels()));
    while (const int64_t n = reader.read(buffer.data(), block))
        samples.insert(samples.end(), buffer.begin(), buffer.begin() + n * reader.channels());
    return samples;
}

// Noise a little past full scale, with the values that conversions get wrong.
std::vector<float> testSignal(int32_t channels, int64_t frames, bool withNaN)
{
    // The seed is fixed, so equal arguments give equal samples and a failure repeats. Whether NaN
    // is asked for changes sample 9 and nothing else.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.2f, 1.2f);
    std::vector<float> samples(static_cast<size_t>(channels * frames));
    for (float& s : samples)
        s = noise(random);
    const float specials[] = {-1.0f,
                              1.0f,
                              0.99999994f,
                              -0.99999994f,
                              0.0f,
                              -0.0f,
                              1e-30f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    // The nine special values take indices 0 to 8 of the interleaved samples and the NaN takes
    // index 9, so a signal needs at least ten samples over all its channels. In stereo the first
    // frame is -1 on the left and 1 on the right.
    std::copy(std::begin(specials), std::end(specials), samples.begin());
    if (withNaN)
        samples[9] = std::numeric_limits<float>::quiet_NaN();
    return samples;
}

// Comparing with == would call 0.0 and -0.0 equal and a NaN different from itself. Comparing the
// bytes does the reverse, which is what a lossless round trip needs.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// One file and what the reader should make of it. The expected samples may be just the first few;
// an empty list leaves the sample values unchecked but not their number.
struct ReadCase {
    const char* name;
    Bytes bytes;
    int32_t channels; // 0: the file must be refused
    int64_t frames;
    std::vector<float> samples; // expected interleaved samples, if given
    int64_t promised = -1;      // the frames the header promises, if more than `frames`
};

// Each case's bytes go to disk and through the reader, which must either refuse them with a
// message or report the right channels, frames and promised frames and then deliver exactly that
// many samples.
TEST(WavFile, HeaderCases)
{
    const Bytes fmt16 = chunk("fmt ", formatBody(1, 2, 44100, 4, 16));
    // Twelve bytes at a block alignment of 4 are three stereo frames; in a mono 16-bit file the
    // same chunk makes six.
    const Bytes data3 = chunk("data", pcm16({0, 16384, -32768, 32767, -1, 1}));
    // 8-bit WAV is unsigned with silence at 128, so the expected values are (0 - 128) / 128 = -1,
    // then 0, then 127/128. Three bytes also make the chunk end on a pad byte.
    Bytes u8Data = {0, 128, 255};
    Bytes i32Data;
    // The two ends of the 32-bit range. 0x7FFFFFFF / 2^31 lies closer to 1 than a float can tell
    // apart, so it is expected as exactly 1.0f.
    put32(i32Data, 0x80000000u);
    put32(i32Data, 0x7FFFFFFFu);
    Bytes f64Data(16);
    const double f64Values[] = {0.5, -0.25};
    // Copies the doubles in the machine's own byte order, which matches the file format on
    // little-endian hosts.
    std::memcpy(f64Data.data(), f64Values, sizeof(f64Values));
    Bytes paddedInt24; // 24 valid bits in 32-bit containers
    // The sample sits in the top 24 bits of its container, so the value is taken against the full
    // 32-bit scale: 0x40000000 / 2^31 = 0.5.
    put32(paddedInt24, 0x40000000u);

    // Some expected counts, worked out. The cut-off file holds 8 bytes, 2 frames of 4, but
    // declares 1000, so it promises 250. The half frame case has 6 bytes, 1.5 frames, and yields
    // 1. A ds64 naming 4 bytes limits a file with 8 to 1 frame, while one naming 2^30 bytes
    // promises 2^28 frames and yields the single one present.
    const std::vector<ReadCase> cases = {
        {"plain 16-bit stereo",
         riff({fmt16, data3}),
         2,
         3,
         {0.0f, 0.5f, -1.0f, 32767.0f / 32768, -1.0f / 32768, 1.0f / 32768}},
        {"data size past the end of the file (a cut-off file)",
         riff({fmt16, chunk("data", pcm16({1, 2, 3, 4}), 1000)}),
         2,
         2,
         {},
         250},
        {"streaming placeholder size", riff({fmt16, chunk("data", pcm16({1, 2}), 0xFFFFFFFF)}), 2, 1, {}},
        {"half a frame at the end", riff({fmt16, chunk("data", pcm16({1, 2, 3}))}), 2, 1, {}},
        {"odd chunk before the format", riff({chunk("LIST", {1, 2, 3}), fmt16, data3}), 2, 3, {}},
        {"data before the format", riff({data3, chunk("junk", {}), fmt16}), 2, 3, {0.0f, 0.5f, -1.0f}},
        {"long format chunk",
         riff({chunk("fmt ",
                     [] {
                         Bytes b = formatBody(1, 1, 8000, 2, 16);
                         // Stretches the 16 bytes to 50 with filler. For plain PCM the extra bytes
                         // mean nothing, and the reader has to step over them to reach the data
                         // chunk.
                         b.resize(50, 9);
                         return b;
                     }()),
               data3}),
         1,
         6,
         {}},
        {"8-bit unsigned",
         riff({chunk("fmt ", formatBody(1, 1, 8000, 1, 8)), chunk("data", u8Data)}),
         1,
         3,
         {-1.0f, 0.0f, 127.0f / 128}},
        {"32-bit integer",
         riff({chunk("fmt ", formatBody(1, 1, 8000, 4, 32)), chunk("data", i32Data)}),
         1,
         2,
         {-1.0f, 1.0f}},
        {"64-bit float",
         riff({chunk("fmt ", formatBody(3, 1, 8000, 8, 64)), chunk("data", f64Data)}),
         1,
         2,
         {0.5f, -0.25f}},
        {"extensible PCM in 32-bit containers",
         riff({chunk("fmt ", extensibleBody(1, 4, 32, 1)), chunk("data", paddedInt24)}),
         1,
         1,
         {0.5f}},
        {"empty file", {}, 0, 0, {}},
        {"big-endian RIFX", riff({fmt16, data3}, "RIFX"), 0, 0, {}},
        {"RF64 with its data size in ds64",
         riff({chunk("ds64", ds64Body(12, 3)), fmt16, chunk("data", pcm16({0, 16384, -32768, 32767, -1, 1}), 0xFFFFFFFF)},
              "RF64"),
         2, 3, {0.0f, 0.5f, -1.0f, 32767.0f / 32768, -1.0f / 32768, 1.0f / 32768}},
        {"RF64 whose ds64 names less data", riff({chunk("ds64", ds64Body(4, 1)), fmt16, chunk("data", pcm16({0, 16384, -32768, 32767}), 0xFFFFFFFF)}, "RF64"),
         2, 1, {0.0f, 0.5f}},
        {"RF64 whose ds64 names more data than the file holds",
         riff({chunk("ds64", ds64Body(1u << 30, 1u << 28)), fmt16, chunk("data", pcm16({0, 16384}), 0xFFFFFFFF)}, "RF64"), 2, 1,
         {0.0f, 0.5f}, 1 << 28},
        {"RF64 with a short ds64", riff({chunk("ds64", Bytes(8, 0)), fmt16, data3}, "RF64"), 0, 0, {}},
        {"RF64 without ds64, data sized plainly", riff({fmt16, data3}, "RF64"), 2, 3, {}},
        {"another RIFF form", riff({fmt16, data3}, "RIFF", "AVI "), 0, 0, {}},
        {"no format chunk", riff({data3}), 0, 0, {}},
        {"no data chunk", riff({fmt16}), 0, 0, {}},
        {"short format chunk", riff({chunk("fmt ", Bytes(14, 1)), data3}), 0, 0, {}},
        {"format chunk cut off",
         [&] {
             // The whole file is 12 + 8 + 16 = 36 bytes. Dropping 6 leaves 10 of the 16 format
             // bytes that the chunk still declares.
             const Bytes b = riff({fmt16});
             return Bytes(b.begin(), b.end() - 6);
         }(),
         0,
         0,
         {}},
        {"ADPCM", riff({chunk("fmt ", formatBody(2, 2, 44100, 4, 16)), data3}), 0, 0, {}},
        {"unknown extensible GUID", riff({chunk("fmt ", extensibleBody(1, 2, 16, 1, false)), data3}), 0, 0, {}},
        {"short extensible chunk", riff({chunk("fmt ", formatBody(0xFFFE, 1, 8000, 2, 16)), data3}), 0, 0, {}},
        {"no channels", riff({chunk("fmt ", formatBody(1, 0, 44100, 4, 16)), data3}), 0, 0, {}},
        {"too many channels", riff({chunk("fmt ", formatBody(1, 2000, 44100, 4000, 16)), data3}), 0, 0, {}},
        {"no sample rate", riff({chunk("fmt ", formatBody(1, 2, 0, 4, 16)), data3}), 0, 0, {}},
        {"sample rate past int32", riff({chunk("fmt ", formatBody(1, 2, 0x80000000u, 4, 16)), data3}), 0, 0, {}},
        {"block alignment not a multiple of channels",
         riff({chunk("fmt ", formatBody(1, 2, 44100, 3, 16)), data3}),
         0,
         0,
         {}},
        {"zero block alignment", riff({chunk("fmt ", formatBody(1, 2, 44100, 0, 16)), data3}), 0, 0, {}},
        {"16 bits in a 4-byte container", riff({chunk("fmt ", formatBody(1, 2, 44100, 8, 16)), data3}), 0, 0, {}},
        {"16-bit float", riff({chunk("fmt ", formatBody(3, 2, 44100, 4, 16)), data3}), 0, 0, {}},
        {"5-byte PCM", riff({chunk("fmt ", formatBody(1, 1, 44100, 5, 40)), data3}), 0, 0, {}},
    };
    const fs::path folder = scratchFolder();
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / "case.wav";
        writeBytes(path, c.bytes);
        WavReader reader;
        std::string error;
        const bool opened = reader.open(path.string(), error);
        // Zero channels marks a file to be refused. There is nothing to read after a refusal, but
        // the reader must have given a reason.
        if (c.channels == 0) {
            EXPECT_FALSE(opened);
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_TRUE(opened) << error;
        EXPECT_EQ(reader.channels(), c.channels);
        EXPECT_EQ(reader.frames(), c.frames);
        // A streaming writer's placeholder size promises nothing; a size past the data does.
        EXPECT_EQ(reader.promisedFrames(), c.promised < 0 ? c.frames : c.promised);
        const std::vector<float> samples = readAll(reader);
        EXPECT_EQ(static_cast<int64_t>(samples.size()), c.frames * c.channels);
        // Both bounds are needed: the expected list may be shorter than the file, and a reader
        // that delivered too few samples must fail the count check above without an index past its
        // vector.
        for (size_t i = 0; i < c.samples.size() && i < samples.size(); ++i)
            EXPECT_EQ(samples[i], c.samples[i]) << "sample " << i;
    }
}

// Looks for the part of each message that tells the user what is wrong. The RIFX file has no
// chunks at all, so its byte order has to be reported rather than the missing format; an unknown
// format is named by its tag in four hex digits.
TEST(WavFile, RefusalsSayWhy)
{
    const fs::path folder = scratchFolder();
    const struct {
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {riff({}, "RIFX"), "big-endian"},
        {riff({chunk("ds64", Bytes(4, 0))}, "RF64"), "RF64 size chunk is damaged"},
        {Bytes{'f', 'L', 'a', 'C', 0, 0, 0, 0, 0, 0, 0, 0}, "not a WAV file"},
        {riff({chunk("fmt ", formatBody(0x55, 2, 44100, 4, 16)), chunk("data", {})}), "format 0x0055"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        writeBytes(folder / "x.wav", c.bytes);
        WavReader reader;
        std::string error;
        EXPECT_FALSE(reader.open((folder / "x.wav").string(), error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// The step also selects the comparison: above zero allows rounding by that much, zero demands
// identical bits.
struct EncodingCase {
    WavEncoding encoding;
    float step; // one least significant bit; 0 for float
};

// Sends the signal through writer and reader in blocks that do not line up: written as 1000 and
// 4001 frames, read 333 at a time, which is 15 full blocks and a last one of 6. State carried
// wrongly from one block to the next would show as a shifted or missing sample.
TEST(WavFile, WritesAndReadsBackEveryOutputEncoding)
{
    const fs::path folder = scratchFolder();
    const EncodingCase encodings[] = {
        {WavEncoding::kInt16, 1.0f / 32768}, {WavEncoding::kInt24, 1.0f / 8388608}, {WavEncoding::kFloat32, 0.0f}};
    for (const EncodingCase& e : encodings) {
        for (int32_t channels : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message()
                         << "encoding " << static_cast<int>(e.encoding) << ", " << channels << " channels");
            // An odd frame count, so 24-bit mono ends on a pad byte.
            const int64_t frames = 5001;
            const std::vector<float> signal = testSignal(channels, frames, true);
            const fs::path path = folder / "out.wav";
            WavWriter writer;
            std::string error;
            ASSERT_TRUE(writer.open(path.string(), e.encoding, channels, 96000.0, error)) << error;
            ASSERT_TRUE(writer.write(signal.data(), 1000, error)) << error;
            // Counts are in frames but the pointer moves in samples, hence the factor of channels
            // on the offset.
            ASSERT_TRUE(writer.write(signal.data() + 1000 * channels, frames - 1000, error)) << error;
            ASSERT_TRUE(writer.finish(error)) << error;

            WavReader reader;
            ASSERT_TRUE(reader.open(path.string(), error)) << error;
            EXPECT_EQ(reader.encoding(), e.encoding);
            EXPECT_EQ(reader.channels(), channels);
            EXPECT_EQ(reader.sampleRate(), 96000.0);
            ASSERT_EQ(reader.frames(), frames);
            const std::vector<float> back = readAll(reader, 333);
            ASSERT_EQ(back.size(), signal.size());
            for (size_t i = 0; i < signal.size(); ++i) {
                // Float files must keep everything, including infinities, negative zero, NaN and
                // values past full scale. Integer files cannot hold NaN and store silence for it;
                // it is picked out before the clamp because a comparison against NaN could not
                // pass.
                if (e.step == 0.0f) {
                    ASSERT_TRUE(sameBits(back[i], signal[i])) << "sample " << i;
                } else if (std::isnan(signal[i])) {
                    ASSERT_EQ(back[i], 0.0f);
                } else {
                    // Clipped to full scale, then within one step of the value.
                    const float clipped = std::clamp(signal[i], -1.0f, 1.0f - e.step);
                    ASSERT_NEAR(back[i], clipped, e.step) << "sample " << i << " was " << signal[i];
                }
            }
        }
    }
}

// Refused in turn: an encoding the writer does not offer, no channels, a zero and a NaN sample
// rate, and a folder that does not exist, which the writer does not create. One writer goes
// through all of them, so the last two checks also show that a failed open leaves nothing open,
// and that even a write of no frames then fails.
TEST(WavFile, WriterRefusesWhatWavCannotHold)
{
    const fs::path folder = scratchFolder();
    WavWriter writer;
    std::string error;
    EXPECT_FALSE(writer.open((folder / "a.wav").string(), WavEncoding::kInt32, 2, 48000.0, error));
    EXPECT_FALSE(writer.open((folder / "b.wav").string(), WavEncoding::kInt16, 0, 48000.0, error));
    EXPECT_FALSE(writer.open((folder / "c.wav").string(), WavEncoding::kInt16, 2, 0.0, error));
    EXPECT_FALSE(writer.open((folder / "d.wav").string(), WavEncoding::kInt16, 2, std::nan(""), error));
    EXPECT_FALSE(writer.open((folder / "no-such-folder" / "e.wav").string(), WavEncoding::kInt16, 2, 48000.0, error));
    EXPECT_FALSE(writer.write(nullptr, 0, error)) << "nothing open";
    EXPECT_FALSE(writer.finish(error)) << "nothing open";
}

// Damaged copies of good files: whatever the bytes, opening and reading stay inside the file
// and inside the caller's buffer (run under AddressSanitizer in the Linux sanitizer build).
TEST(WavFile, DamagedFilesNeverReadOutside)
{
    const fs::path folder = scratchFolder();
    std::vector<Bytes> originals;
    for (const auto& [encoding, channels] :
         {std::pair{WavEncoding::kInt16, 2}, std::pair{WavEncoding::kInt24, 1}, std::pair{WavEncoding::kFloat32, 2}}) {
        WavWriter writer;
        std::string error;
        const std::vector<float> signal = testSignal(channels, 300, false);
        ASSERT_TRUE(writer.open((folder / "original.wav").string(), encoding, channels, 44100.0, error));
        ASSERT_TRUE(writer.write(signal.data(), 300, error));
        ASSERT_TRUE(writer.finish(error));
        originals.push_back(readBytes(folder / "original.wav"));
    }
    // A hand-made extensible file beside the writer's own: 32-bit float in two channels, so 800
    // bytes are 100 frames of 8.
    originals.push_back(riff({chunk("fmt ", extensibleBody(2, 8, 32, 3)), chunk("data", Bytes(800, 0x3F))}));

    // With a fixed seed, a failing round damages the same bytes when the test is run again.
    std::mt19937 random(11);
    const int64_t block = 64;
    for (int round = 0; round < 1000; ++round) {
        // Every round starts from an undamaged copy, taking the four originals in turn, so damage
        // does not pile up.
        Bytes bytes = originals[static_cast<size_t>(round) % originals.size()];
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < changes; ++k) {
            // Mostly the header, where the sizes and the format live.
            const size_t limit = random() % 4 ? std::min<size_t>(bytes.size(), 80) : bytes.size();
            // Three draws in four stay within the first 80 bytes. The value is drawn before the
            // position, since C++17 evaluates the right side of an assignment first; that keeps
            // the sequence the same across compilers.
            bytes[random() % limit] = static_cast<unsigned char>(random());
        }
        // One round in four is also cut to a random length between 0 and one byte less than it
        // had, so an empty file can occur.
        if (random() % 4 == 0)
            bytes.resize(random() % bytes.size());
        const fs::path path = folder / "damaged.wav";
        writeBytes(path, bytes);
        WavReader reader;
        std::string error;
        // Refusing a damaged file is as good an outcome as opening it, provided there is a
        // message.
        if (!reader.open(path.string(), error)) {
            ASSERT_FALSE(error.empty());
            continue;
        }
        ASSERT_GE(reader.channels(), 1);
        // The channel limit also bounds the buffer allocated below to 64 * 1024 samples, however
        // wild the damaged header is.
        ASSERT_LE(reader.channels(), 1024);
        ASSERT_GE(reader.sampleRate(), 1.0);
        // A sample takes at least one byte in the file, so more samples than bytes would mean the
        // frame count came from a damaged size field and not from the data present.
        ASSERT_LE(reader.frames() * reader.channels(), static_cast<int64_t>(bytes.size()));
        std::vector<float> buffer(static_cast<size_t>(block * reader.channels()));
        int64_t total = 0;
        // No single read may exceed the block, which is the buffer's capacity, and the reads
        // together must add up to the frame count announced at opening.
        while (const int64_t n = reader.read(buffer.data(), block)) {
            ASSERT_LE(n, block);
            total += n;
        }
        EXPECT_EQ(total, reader.frames());
    }
}

#if defined(TOLVANE_TEST_WITH_SNDFILE)

struct SndfileFormat {
    const char* name;
    int format;
};

constexpr SndfileFormat kSndfileFormats[] = {
    {"WAV 8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},      {"WAV 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"WAV 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24},     {"WAV 32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
    {"WAV float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},       {"WAV double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
    {"WAVEX 16-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16}, {"WAVEX 24-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
    {"WAVEX float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},   {"RF64 16-bit", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    {"RF64 24-bit", SF_FORMAT_RF64 | SF_FORMAT_PCM_24},   {"RF64 float", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
};

// Writes through libsndfile's own float conversion. Returns false if the file cannot be opened,
// takes fewer frames than given, or fails to close.
bool sndfileWrite(const fs::path& path, int format, int32_t channels, int rate, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    // The test signal goes past full scale, and without clipping libsndfile's integer conversion
    // can wrap such samples round to the opposite sign.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    const bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    // Closing comes first in the condition so that the handle is released even when the write
    // failed.
    return sf_close(file) == 0 && ok;
}

std::vector<float> sndfileRead(const fs::path& path, SF_INFO& info)
{
    // libsndfile expects the format field to be zero when a file is opened for reading, so
    // whatever the caller left there is cleared. If opening fails the result is empty.
    info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// The expectation is what libsndfile reads back, not the original signal. Losses from writing 8 or
// 16 bits are then the same on both sides, and what remains is the reader's conversion to float,
// compared to the bit.
TEST(WavFile, ReadsWhatLibsndfileWritesSampleForSample)
{
    const fs::path folder = scratchFolder();
    for (const SndfileFormat& format : kSndfileFormats) {
        for (int32_t channels : {1, 2, 6}) {
            SCOPED_TRACE(testing::Message() << format.name << ", " << channels << " channels");
            const fs::path path = folder / "sndfile.wav";
            ASSERT_TRUE(sndfileWrite(path, format.format, channels, 44100, testSignal(channels, 2001, false)));
            SF_INFO info;
            const std::vector<float> expected = sndfileRead(path, info);
            WavReader reader;
            std::string error;
            ASSERT_TRUE(reader.open(path.string(), error)) << error;
            EXPECT_EQ(reader.channels(), info.channels);
            EXPECT_EQ(reader.sampleRate(), info.samplerate);
            EXPECT_EQ(reader.frames(), info.frames);
            const std::vector<float> samples = readAll(reader);
            ASSERT_EQ(samples.size(), expected.size());
            for (size_t i = 0; i < samples.size(); ++i)
                ASSERT_TRUE(sameBits(samples[i], expected[i]))
                    << "sample " << i << ": " << samples[i] << " vs " << expected[i];
        }
    }
}

// The integers both builds write: what the Quantizer makes of the samples, given to libsndfile
// left-justified (as the Linux tolvane does), in the RF64 form downgraded to WAV.
bool sndfileWriteQuantized(const fs::path& path, int subtype, int32_t channels, int rate,
                           const std::vector<float>& samples, bool dither, bool rf64 = true)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | subtype;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Lets libsndfile turn the file back into ordinary WAV on closing if it stayed small enough.
    // It is set before the first samples are written.
    if (rf64)
        sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    bool ok = false;
    if (subtype == SF_FORMAT_FLOAT) {
        ok = sf_writef_float(file, samples.data(), frames) == frames;
    } else {
        const int bits = subtype == SF_FORMAT_PCM_16 ? 16 : 24;
        Cli::Quantizer quantizer(bits, dither);
        std::vector<int32_t> integers;
        // Moves the integer to the top of 32 bits, where libsndfile takes its value from, so it
        // has nothing left to round. For 16 bits, -1 becomes 0xFFFF0000 and is stored as -1 again.
        // The shift is done unsigned because shifting a negative number left is undefined before
        // C++20.
        for (float s : samples)
            integers.push_back(static_cast<int32_t>(static_cast<uint32_t>(quantizer(s)) << (32 - bits)));
        ok = sf_writef_int(file, integers.data(), frames) == frames;
    }
    return sf_close(file) == 0 && ok;
}

// Compares the integer files byte for byte, header included, and then every file by what
// libsndfile reads from it. Float files are held to the second check alone.
TEST(WavFile, WritesWhatLibsndfileWrites)
{
    const fs::path folder = scratchFolder();
    const struct {
        WavEncoding encoding;
        int subtype;
        bool dither;
        bool sameBytes; // float files differ by libsndfile's PEAK chunk
    } encodings[] = {{WavEncoding::kInt16, SF_FORMAT_PCM_16, false, true},
                     {WavEncoding::kInt16, SF_FORMAT_PCM_16, true, true},
                     {WavEncoding::kInt24, SF_FORMAT_PCM_24, false, true},
                     {WavEncoding::kFloat32, SF_FORMAT_FLOAT, false, false}};
    for (const auto& e : encodings) {
        for (int32_t channels : {1, 2}) {
            SCOPED_TRACE(testing::Message()
                         << "subtype " << e.subtype << (e.dither ? " dithered, " : ", ") << channels << " channels");
            const std::vector<float> signal = testSignal(channels, 4000, false);
            ASSERT_TRUE(sndfileWriteQuantized(folder / "theirs.wav", e.subtype, channels, 48000, signal, e.dither));
            WavWriter writer;
            std::string error;
            ASSERT_TRUE(writer.open((folder / "ours.wav").string(), e.encoding, channels, 48000.0, error, e.dither));
            ASSERT_TRUE(writer.write(signal.data(), 4000, error));
            ASSERT_TRUE(writer.finish(error));

            if (e.sameBytes) {
                EXPECT_EQ(readBytes(folder / "ours.wav"), readBytes(folder / "theirs.wav"));
            }
            SF_INFO theirsInfo, oursInfo;
            const std::vector<float> theirs = sndfileRead(folder / "theirs.wav", theirsInfo);
            const std::vector<float> ours = sndfileRead(folder / "ours.wav", oursInfo);
            EXPECT_EQ(oursInfo.format, theirsInfo.format);
            // Equal formats were checked on the line before, so this settles for both files that
            // they are in the extensible form.
            EXPECT_EQ(oursInfo.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAVEX);
            EXPECT_EQ(oursInfo.channels, channels);
            EXPECT_EQ(oursInfo.samplerate, 48000);
            ASSERT_EQ(ours.size(), theirs.size());
            for (size_t i = 0; i < ours.size(); ++i)
                ASSERT_TRUE(sameBits(ours[i], theirs[i])) << "sample " << i << " from " << signal[i];
        }
    }
}

#endif

// Past the size a RIFF file can state, the writer switches to RF64 (a lowered threshold shows
// the form in a small file); the reader, and libsndfile where the test has it, read it back.
TEST(WavFile, WritesRf64PastTheThreshold)
{
    const fs::path folder = scratchFolder();
    for (const auto& [encoding, bits] : {std::pair{WavEncoding::kInt16, 16}, std::pair{WavEncoding::kInt24, 24},
                                         std::pair{WavEncoding::kFloat32, 32}}) {
        SCOPED_TRACE(bits);
        const std::vector<float> signal = testSignal(2, 3001, false);
        std::string error;
        const fs::path riffPath = folder / "riff.wav";
        const fs::path rf64Path = folder / "rf64.wav";
        for (const fs::path& path : {riffPath, rf64Path}) {
            WavWriter writer;
            // The threshold is set before opening, and for one of the two files. Even the smallest
            // case, 3001 frames of 4 bytes, has 12004 bytes of samples and passes 1000 easily.
            if (path == rf64Path)
                writer.setRf64Threshold(1000);
            ASSERT_TRUE(writer.open(path.string(), encoding, 2, 44100.0, error));
            ASSERT_TRUE(writer.write(signal.data(), 3001, error));
            ASSERT_TRUE(writer.finish(error));
        }
        // Within the loop this name hides the helper function riff.
        const Bytes riff = readBytes(riffPath);
        const Bytes rf64 = readBytes(rf64Path);
        // Equal sizes show that switching to RF64 adds no bytes: the ds64 chunk has to fit in room
        // that the plain form occupies as well, or the samples could not start at byte 112 in
        // both.
        ASSERT_EQ(rf64.size(), riff.size());
        EXPECT_EQ(std::string(riff.begin(), riff.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(rf64.begin(), rf64.begin() + 4), "RF64");
        EXPECT_EQ(std::string(rf64.begin() + 12, rf64.begin() + 16), "ds64");
        // The same samples at the same offset.
        EXPECT_TRUE(std::equal(riff.begin() + 112, riff.end(), rf64.begin() + 112));

        WavReader reader;
        ASSERT_TRUE(reader.open(rf64Path.string(), error)) << error;
        EXPECT_EQ(reader.frames(), 3001);
        const std::vector<float> ours = readAll(reader);
        WavReader riffReader;
        ASSERT_TRUE(riffReader.open(riffPath.string(), error)) << error;
        const std::vector<float> plain = readAll(riffReader);
        ASSERT_EQ(ours.size(), plain.size());
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_TRUE(sameBits(ours[i], plain[i])) << "sample " << i;
#if defined(TOLVANE_TEST_WITH_SNDFILE)
        SF_INFO info;
        const std::vector<float> theirs = sndfileRead(rf64Path, info);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
        EXPECT_EQ(info.frames, 3001);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_TRUE(sameBits(ours[i], theirs[i])) << "sample " << i;
#endif
    }
}

// 16-bit samples are dithered only when asked, 24-bit ones never; both rounded as the
// Quantizer rounds (the Linux build's integers too).
TEST(WavFile, IntegersAreTheQuantizers)
{
    const fs::path folder = scratchFolder();
    // Asking for dither at 24 bits is one of the four cases, to show that the request has no
    // effect there.
    for (const auto& [encoding, dither] :
         {std::pair{WavEncoding::kInt16, false}, std::pair{WavEncoding::kInt16, true},
          std::pair{WavEncoding::kInt24, false}, std::pair{WavEncoding::kInt24, true}}) {
        const int bits = encoding == WavEncoding::kInt16 ? 16 : 24;
        SCOPED_TRACE(testing::Message() << bits << (dither ? " bits, dither asked for" : " bits"));
        const std::vector<float> signal = testSignal(2, 2000, true);
        WavWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open((folder / "q.wav").string(), encoding, 2, 48000.0, error, dither));
        ASSERT_TRUE(writer.write(signal.data(), 2000, error));
        const int64_t clipped = writer.clipped();
        ASSERT_TRUE(writer.finish(error));
        // The reference run. It must see the same samples in the same order as the writer did, and
        // its clip count is comparable only after the loop has passed all of them.
        Cli::Quantizer quantizer(bits, dither && bits == 16);
        const Bytes bytes = readBytes(folder / "q.wav");
        const size_t width = static_cast<size_t>(bits / 8);
        for (size_t i = 0; i < signal.size(); ++i) {
            const int32_t expected = quantizer(signal[i]);
            // Samples begin at byte 112 of the writer's files and are 2 or 3 bytes wide,
            // interleaved without gaps.
            const unsigned char* p = bytes.data() + 112 + i * width;
            int32_t value = p[0] | (p[1] << 8) | (width == 3 ? p[2] << 16 : 0);
            // Restores the sign. A 24-bit value is shifted up until its top bit is the sign bit
            // and back down: 0xFFFFFF becomes 0xFFFFFF00 and then -1. For 16 bits the cast does
            // it: 0x8000 becomes -32768.
            value = width == 3 ? (value << 8) >> 8 : static_cast<int16_t>(value);
            ASSERT_EQ(value, expected) << "sample " << i << " from " << signal[i];
        }
        EXPECT_EQ(clipped, quantizer.clipped());
        EXPECT_GT(clipped, 0) << "the signal reaches past full scale";
    }
}

// The audio-file layer of WAV-only builds: what tolvane.exe tells its user.
TEST(WavOnlyAudioFile, OutputFormatFollowsTheExtension)
{
    // A bit depth of 0 leaves the choice to the program, which takes 32-bit float. The extension's
    // case does not matter. Refusals come in two kinds: formats it knows but this build cannot
    // write, and names that tell it nothing, among them mp3 and no extension at all.
    const struct {
        const char* path;
        int bits;
        bool ok;
        const char* text; // description, or part of the error
    } cases[] = {
        {"out.wav", 0, true, "32-bit float wav"},
        {"OUT.WAV", 16, true, "16-bit wav"},
        {"out.wav", 24, true, "24-bit wav"},
        {"out.wav", 32, true, "32-bit float wav"},
        {"out.flac", 0, false, "WAV files only"},
        {"out.aiff", 16, false, "WAV files only"},
        {"out.ogg", 0, false, "WAV files only"},
        {"out.mp3", 0, false, "cannot tell the output format"},
        {"out", 0, false, "cannot tell the output format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Cli::OutputFormat format;
        std::string error;
        ASSERT_EQ(Cli::outputFormatFor(c.path, c.bits, format, error), c.ok) << error;
        EXPECT_NE((c.ok ? format.description : error).find(c.text), std::string::npos);
    }
}

TEST(WavOnlyAudioFile, ReaderSaysWhatACutOffHeaderPromises)
{
    // Two frames of 16-bit stereo there, a data chunk that says 1000 bytes (250 frames).
    const fs::path path = scratchFolder() / "cut.wav";
    // The false size stands in the data chunk alone; the RIFF header states the bytes really
    // present. The promised frames therefore have to come from the chunk.
    writeBytes(path, riff({chunk("fmt ", formatBody(1, 2, 44100, 4, 16)), chunk("data", pcm16({1, 2, 3, 4}), 1000)}));
    Cli::AudioReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(path.string(), error)) << error;
    EXPECT_EQ(reader.frames(), 2);
    EXPECT_EQ(reader.promisedFrames(), 250);
}

// Each message must fit its cause, since a missing file, a folder and a file of another format all
// end in a failed open. The FLAC file really exists, so that its content or name is what gets
// refused and not its absence.
TEST(WavOnlyAudioFile, ReaderNamesTheFileAndTheReason)
{
    const fs::path folder = scratchFolder();
    writeBytes(folder / "song.flac", Bytes{'f', 'L', 'a', 'C', 0, 0, 0, 34, 0, 0, 0, 0, 0, 0});
    const struct {
        fs::path path;
        const char* text;
    } cases[] = {
        {folder / "missing.wav", "input file not found"},
        {folder, "is a folder"},
        {folder / "song.flac", "reads WAV files only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Cli::AudioReader reader;
        std::string error;
        EXPECT_FALSE(reader.open(c.path.string(), error));
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
}

TEST(WavOnlyAudioFile, WriterLeavesTheOutputOnlyWhenCommitted)
{
    const fs::path folder = scratchFolder();
    const fs::path out = folder / "out.wav";
    Cli::OutputFormat format;
    std::string error;
    ASSERT_TRUE(Cli::outputFormatFor(out.string(), 16, format, error));
    const std::vector<float> signal = testSignal(2, 100, false);
    {
        // The inner scope destroys the writer without a commit, which has to happen before the
        // folder is examined.
        Cli::AudioWriter writer;
        ASSERT_TRUE(writer.open(out.string(), format, 2, 44100.0, error)) << error;
        ASSERT_TRUE(writer.write(signal.data(), 100, error));
    }
    EXPECT_TRUE(fs::is_empty(folder)) << "an abandoned write leaves nothing behind";

    // Committed twice to the same name: the second replaces the first.
    for (int64_t frames : {100, 40}) {
        Cli::AudioWriter writer;
        ASSERT_TRUE(writer.open(out.string(), format, 2, 44100.0, error)) << error;
        ASSERT_TRUE(writer.write(signal.data(), frames, error));
        ASSERT_TRUE(writer.commit(error)) << error;
        // The writer is still alive here, so the file must be complete under its final name once
        // commit returns, without waiting for the destructor.
        Cli::AudioReader reader;
        ASSERT_TRUE(reader.open(out.string(), error)) << error;
        EXPECT_EQ(reader.frames(), frames);
        EXPECT_EQ(reader.channels(), 2);
    }
    // Counts the folder's entries: one means that no working file stayed behind beside the
    // finished output.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

} // namespace
} // namespace Tolvane::Test
