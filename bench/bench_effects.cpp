// Times each effect alone, the whole chain, and the whole chain through the loaded module, at
// 48 kHz stereo. Every case copies a block of a prepared test signal into its working buffers and
// processes it; "CopyOnly" times that copy alone, "EmptyChain" adds the engine's Output stage.
// Counters: frame_time (thread CPU time per stereo frame) and audio_seconds (seconds of audio per
// second of CPU time: the realtime factor).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "bench_signal.h"
#include "effect_switches.h"
#include "engine/catalogue.h"
#include "engine/fx_engine.h"
#include "params/fx_type.h"

#ifdef TOLVANE_BUNDLE_PATH
#include "module.h"
#include "plugin.h"
#endif

namespace Tolvane::Bench {
namespace {

// Enough audio before timing for the glides and envelopes to settle.
constexpr int32_t kWarmUpFrames = 48000;

// The module runs with denormals flushed and the effects carry no guards of their own, so every
// case runs that way; the previous mode comes back afterwards.
class FlushDenormals {
  public:
#if defined(__SSE__)
    FlushDenormals() : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | kFlushMask);
    }
    ~FlushDenormals()
    {
        _mm_setcsr(saved);
    }

  private:
    static constexpr unsigned int kFlushMask = 0x8040; // flush-to-zero and denormals-are-zero
    unsigned int saved;
#endif
};

// Cycles through the test signal a block at a time: copies the block into `left`/`right`, then
// runs `work`. Reports per-iteration counters from the thread's CPU time.
template <typename Work>
void timeBlocks(benchmark::State& state, float* left, float* right, int32_t blockSize, Work&& work)
{
    const StereoSignal& signal = testSignal();
    const FlushDenormals flush;
    int32_t position = 0;
    auto nextBlock = [&] {
        std::copy_n(signal.left.data() + position, blockSize, left);
        std::copy_n(signal.right.data() + position, blockSize, right);
        work();
        position = (position + blockSize) % kSignalFrames;
    };
    for (int32_t done = 0; done < kWarmUpFrames; done += blockSize)
        nextBlock();
    for (auto _ : state) {
        nextBlock();
        benchmark::ClobberMemory();
    }

    // Both are rates over the run's CPU time, scaled by the iteration count, so they hold per block.
    // Seconds per frame, inverted from frames per second; the console shows it as e.g. "152.3ns".
    using benchmark::Counter;
    state.counters["frame_time"] =
        Counter(static_cast<double>(blockSize), Counter::kIsIterationInvariantRate | Counter::kInvert);
    // Seconds of audio per second of CPU time, the realtime factor (shown with a "/s").
    state.counters["audio_seconds"] = Counter(blockSize / kSampleRate, Counter::kIsIterationInvariantRate);
}

// The catalogue's default chain: slot k holds its default entry.
std::vector<FxType> defaultChain()
{
    std::vector<FxType> chain;
    for (int32_t slot = 0; slot < kNumChainSlots; ++slot)
        chain.push_back(static_cast<FxType>(paramSpecFor(kFirstChainSlotId + slot).defaultValue));
    return chain;
}

// Fills the first slots with `chain` and the rest with Empty, switches every entry of the chain
// on and applies `extra`; everything else keeps its catalogue default.
void configure(FxEngine& engine, const std::vector<FxType>& chain, const std::vector<Setting>& extra)
{
    for (int32_t slot = 0; slot < kNumChainSlots; ++slot) {
        const bool used = slot < static_cast<int32_t>(chain.size());
        engine.values[kFirstChainSlotId + slot] = used ? static_cast<double>(chain[static_cast<size_t>(slot)]) : 0.0;
    }
    for (FxType type : chain) {
        const Setting on = switchOn(type);
        engine.values[on.id] = on.plain;
    }
    for (const Setting& setting : extra)
        engine.values[setting.id] = setting.plain;
}

void benchCopyOnly(benchmark::State& state, int32_t blockSize)
{
    std::vector<float> left(static_cast<size_t>(blockSize)), right(static_cast<size_t>(blockSize));
    timeBlocks(state, left.data(), right.data(), blockSize, [] {});
}

void benchEngine(benchmark::State& state, const std::vector<FxType>& chain, const std::vector<Setting>& extra,
                 int32_t blockSize)
{
    auto engine = std::make_unique<FxEngine>();
    engine->prepare(kSampleRate);
    configure(*engine, chain, extra);
    std::vector<float> left(static_cast<size_t>(blockSize)), right(static_cast<size_t>(blockSize));
    timeBlocks(state, left.data(), right.data(), blockSize,
               [&] { engine->process(left.data(), right.data(), blockSize); });
}

#ifdef TOLVANE_BUNDLE_PATH

// Loaded once for the whole run, as a host keeps a module loaded.
const Host::Module* tolvaneModule(std::string& error)
{
    static std::string loadError;
    static const std::unique_ptr<Host::Module> module = Host::Module::load(TOLVANE_BUNDLE_PATH, loadError);
    error = loadError;
    return module.get();
}

// The default chain with every effect on, through the module as a host drives it: the block's
// parameter changes, the copy from input to output buffers, the engine. With `automateOutput`
// every block also carries one Output automation point, alternating between two values.
void benchModule(benchmark::State& state, int32_t blockSize, bool automateOutput)
{
    std::string error;
    const Host::Module* module = tolvaneModule(error);
    std::unique_ptr<Host::Plugin> plugin = module ? Host::Plugin::create(*module, error) : nullptr;
    if (!plugin || !plugin->setChannels(2) || !plugin->setup(kSampleRate, blockSize) || !plugin->start()) {
        state.SkipWithError(("cannot run " TOLVANE_BUNDLE_PATH ": " + error).c_str());
        return;
    }
    Host::ProcessBlock block(2, blockSize, kSampleRate);
    for (FxType type : defaultChain()) {
        const Setting on = switchOn(type);
        block.addChange(static_cast<Steinberg::Vst::ParamID>(on.id), paramSpecFor(on.id).plainToNormalized(on.plain));
    }

    Steinberg::Vst::IAudioProcessor& processor = *plugin->getProcessor();
    const FxParamSpec& output = paramSpecFor(kOutputParamId);
    const double outputValues[2] = {output.plainToNormalized(-0.5), output.plainToNormalized(0.0)};
    int32_t blockCount = 0;
    timeBlocks(state, block.input(0), block.input(1), blockSize, [&] {
        if (automateOutput)
            block.addChange(kOutputParamId, outputValues[++blockCount & 1]);
        block.process(processor, blockSize);
    });
}

#endif

void registerBenchmarks()
{
    const std::vector<FxType> fullChain = defaultChain();
    const auto addEngine = [](const std::string& name, std::vector<FxType> chain, std::vector<Setting> extra,
                              int32_t blockSize) {
        benchmark::RegisterBenchmark(("Engine/" + name + "/" + std::to_string(blockSize)).c_str(),
                                     [=](benchmark::State& state) { benchEngine(state, chain, extra, blockSize); });
    };

    for (int32_t blockSize : {512, 64})
        benchmark::RegisterBenchmark(("CopyOnly/" + std::to_string(blockSize)).c_str(),
                                     [=](benchmark::State& state) { benchCopyOnly(state, blockSize); });
    for (int32_t type = 1; type < kNumFxTypes; ++type)
        addEngine(kFxChainNames[type], {static_cast<FxType>(type)}, {}, 512);
    addEngine("EQ_bands_in_use", {FxType::kEq}, kEqBandsInUse, 512);
    for (int32_t blockSize : {512, 64}) {
        addEngine("EmptyChain", {}, {}, blockSize);
        addEngine("FullChain", fullChain, {}, blockSize);
    }

#ifdef TOLVANE_BUNDLE_PATH
    struct ModuleCase {
        int32_t blockSize;
        bool automateOutput;
    };
    for (const ModuleCase c : {ModuleCase{512, false}, ModuleCase{64, false}, ModuleCase{512, true}}) {
        const std::string name =
            "Module/FullChain/" + std::to_string(c.blockSize) + (c.automateOutput ? "/automated" : "");
        benchmark::RegisterBenchmark(
            name.c_str(), [=](benchmark::State& state) { benchModule(state, c.blockSize, c.automateOutput); });
    }
#endif
}

} // namespace
} // namespace Tolvane::Bench

int main(int argc, char** argv)
{
    Tolvane::Bench::registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
