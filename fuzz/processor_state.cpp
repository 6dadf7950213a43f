// FxProcessor::setState with any bytes: the answer the format calls for, the entries read
// before a break applied and nothing else, every engine value inside its row's range, a saved
// state that loads back to the same bytes, and a block that comes out finite.

#include <cmath>
#include <map>

#include "engine/catalogue.h"
#include "fuzz_support.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "processor.h"
#include "public.sdk/source/common/memorystream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Tolvane;
using namespace Tolvane::Fuzz;

namespace {

// Serves both as the largest block given to setupProcessing and as the length of the two channel
// buffers, so the block processed below fits both.
constexpr int32 kBlock = 64;

// Copies the saved bytes out before the stream and its memory go away. The braces pick the
// vector's iterator-pair constructor, since a pointer does not convert to a byte.
std::vector<uint8_t> saveState(FxProcessor& processor)
{
    MemoryStream stream;
    FUZZ_CHECK(processor.getState(&stream) == kResultOk);
    return {stream.getData(), stream.getData() + stream.getSize()};
}

tresult loadState(FxProcessor& processor, const uint8_t* data, size_t size)
{
    MemoryStream stream(const_cast<uint8_t*>(data), static_cast<TSize>(size));
    return processor.setState(&stream);
}

// One processor serves all inputs: it is initialised, then set up for 64 samples at 48 kHz, then
// saved once so that each input can start from the same default state.
struct Fixture {
    FxProcessor* processor = new FxProcessor;
    std::vector<uint8_t> defaults;
    float left[kBlock] = {};
    float right[kBlock] = {};

    Fixture()
    {
        FUZZ_CHECK(processor->initialize(nullptr) == kResultOk);
        ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
        FUZZ_CHECK(processor->setupProcessing(setup) == kResultOk);
        defaults = saveState(*processor);
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture;
    return *f;
}

void processOneBlock(FxProcessor& processor, float* left, float* right)
{
    for (int32 i = 0; i < kBlock; ++i) {
        left[i] = 0.8f * std::sin(0.07f * static_cast<float>(i));
        // Full-scale negative spikes at every seventh sample (0, 7, up to 63) over a constant
        // 0.25, against a plain sine on the left.
        right[i] = i % 7 == 0 ? -1.0f : 0.25f;
    }
    float* channels[2] = {left, right};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = kBlock;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &bus;
    // Input and output are the same bus, so the block is processed in place and the finite check
    // reads what the processor wrote.
    data.outputs = &bus;
    FUZZ_CHECK(processor.process(data) == kResultOk);
    for (int32 i = 0; i < kBlock; ++i)
        FUZZ_CHECK(std::isfinite(left[i]) && std::isfinite(right[i]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture& f = fixture();
    FxProcessor& processor = *f.processor;
    // Puts the parameters back to their defaults, which the expectations below rely on for ids the
    // input does not mention.
    FUZZ_CHECK(loadState(processor, f.defaults.data(), f.defaults.size()) == kResultOk);
    processor.setActive(true);

    const ParsedState parsed = parseState(data, size);
    const tresult result = loadState(processor, data, size);
    // A stream that breaks off must answer kResultFalse, yet the entries read before the break
    // still have to apply, as the loop over the ids checks.
    FUZZ_CHECK(result == (parsed.complete ? kResultOk : kResultFalse));

    // The values the stream should have left: the last entry read for each exposed id.
    std::map<int32_t, double> expected;
    for (const StateEntry& entry : parsed.entries)
        if (exposedParamIndex(entry.id) >= 0)
            expected[entry.id] = entry.value;

    const std::vector<uint8_t> saved = saveState(processor);
    const ParsedState back = parseState(saved.data(), saved.size());
    FUZZ_CHECK(back.complete && saved.size() == 992 && back.version == 1 && back.count == kNumExposedParams);
    const std::vector<int32_t>& ids = exposedParamIds();
    const FxEngine& engine = processor.getEngine();
    for (size_t i = 0; i < ids.size(); ++i) {
        const int32_t id = ids[i];
        const FxParamSpec& param = paramSpecFor(id);
        // Entries must be saved in the order of exposedParamIds, so the same index serves both
        // lists.
        FUZZ_CHECK(back.entries[i].id == id);
        const auto found = expected.find(id);
        const double normalized = found != expected.end() ? found->second : param.plainToNormalized(param.defaultValue);
        FUZZ_CHECK(sameBits(back.entries[i].value, normalized));
        if (id == kOutputParamId) {
            // The output row is checked as a linear gain: 10^-1.2 is about 0.063, or -24 dB, and
            // 10^0.6 is about 3.98, or +12 dB. The factors leave one part in a million for
            // rounding.
            const double target = engine.outputGainTarget;
            FUZZ_CHECK(target >= std::pow(10.0, -1.2) * 0.999999 && target <= std::pow(10.0, 0.6) * 1.000001);
        } else {
            const double plain = engine.values[id];
            FUZZ_CHECK(plain >= param.minValue && plain <= param.maxValue);
        }
    }

    // Saved, loaded, saved again: the same bytes.
    FUZZ_CHECK(loadState(processor, saved.data(), saved.size()) == kResultOk);
    FUZZ_CHECK(saveState(processor) == saved);

    processOneBlock(processor, f.left, f.right);
    return 0;
}
