// Reading an audio file in the command-line host (AudioReader, as `tolvane render` reads its
// input) with any bytes: libsndfile either refuses the file, which comes back as a message, or
// gives a channel count and rate, and reading it to the end in the render's blocks stays inside
// the buffer and ends.

#include "audio_file.h"
#include "fuzz_files.h"

using namespace Tolvane;
using namespace Tolvane::Fuzz;

namespace {

constexpr int64_t kBlockFrames = 512;
// More than any input of the fuzz runs can hold; reaching it means the reader never ends.
constexpr int64_t kMaxFrames = int64_t{1} << 26;
constexpr size_t kFence = 256;
constexpr double kFenceValue = -1234.5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = writeInputFile(data, size, "input");
    Cli::AudioReader reader;
    std::string error;
    if (!reader.open(path, error)) {
        FUZZ_CHECK(error.rfind("cannot read ", 0) == 0);
        return 0;
    }
    FUZZ_CHECK(reader.channels() >= 1 && reader.sampleRate() >= 1.0);
    // The render refuses more than two channels before reading any audio.
    if (reader.channels() > 2)
        return 0;
    // libsndfile is not instrumented: a fence after the block shows a write past its end.
    const size_t samples = static_cast<size_t>(kBlockFrames * reader.channels());
    std::vector<float> block(samples + kFence, kFenceValue);
    int64_t total = 0;
    while (true) {
        const int64_t frames = reader.read(block.data(), kBlockFrames);
        FUZZ_CHECK(frames >= 0 && frames <= kBlockFrames);
        for (size_t i = samples; i < block.size(); ++i)
            FUZZ_CHECK(block[i] == static_cast<float>(kFenceValue));
        if (frames == 0)
            break;
        total += frames;
        FUZZ_CHECK(total < kMaxFrames);
    }
    return 0;
}
