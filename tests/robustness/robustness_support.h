#pragma once

// Shared by the robustness suites: the allocation counter armed per thread (tests/support), the
// processor driven directly (linked from the static libraries) with the host library's process
// blocks, random settings, and the thread CPU clock.

#include <time.h>

#include <cstdint>
#include <random>
#include <vector>

#include "allocation_counter.h"
#include "engine/catalogue.h"
#include "every_effect.h"
#include "params/fx_type.h"
#include "plugin.h"
#include "processor.h"

// [[clang::nonblocking]] makes a function a real-time context for RealtimeSanitizer: in an
// -fsanitize=realtime build every allocation, lock or system call made inside it, however
// deep, is reported. Elsewhere it changes nothing.
#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define TOLVANE_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#ifndef TOLVANE_NONBLOCKING
#define TOLVANE_NONBLOCKING
#endif

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#define TOLVANE_RTSAN_ACTIVE 1
#endif
#endif

namespace Tolvane::Test {

// The whole process path as a real-time context.
inline Steinberg::tresult processInRealtimeContext(Steinberg::Vst::IAudioProcessor& processor,
                                                   Steinberg::Vst::ProcessData& data) TOLVANE_NONBLOCKING
{
    return processor.process(data);
}

inline double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// One processor as a host holds it: initialised, arranged, set up and active. Its process block
// holds two channels of `capacity` frames whatever the layout, so reconfiguring allocates nothing
// on the test's side.
class Instance {
  public:
    Instance(int32_t channels, double sampleRate, int32_t maxBlock, int32_t capacity = 0);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    FxProcessor& processor() { return *fx; }
    Host::ProcessBlock& block() { return *processBlock; }
    int32_t channels() const { return numChannels; }
    int32_t maxBlock() const { return maxBlockSize; }

    // Deactivates, changes the layout and setup, activates again (the host's order); maxBlock
    // up to the capacity.
    bool reconfigure(int32_t channels, double sampleRate, int32_t maxBlock);
    // Processes numSamples of the block's input in a real-time context, then empties the
    // parameter queues (outside it, as the host's own bookkeeping).
    Steinberg::tresult process(int32_t numSamples);

  private:
    bool configure(int32_t channels, double sampleRate, int32_t maxBlock);

    FxProcessor* fx = nullptr;
    std::unique_ptr<Host::ProcessBlock> processBlock;
    int32_t numChannels = 0;
    int32_t maxBlockSize = 0;
};

// A random normalized value for an exposed id: mostly inside [0, 1], now and then the values a
// careless host might send (outside the range, not a number).
double randomNormalized(std::mt19937& random, bool allowOutOfRange);

// Every exposed parameter set at random in the next block.
void addRandomSettings(Host::ProcessBlock& block, std::mt19937& random, bool allowOutOfRange);

// Every effect switched on with audible mixes.
void addEveryEffectOn(Host::ProcessBlock& block);

// Noise with now and then a loud burst, finite throughout.
void fillInput(Host::ProcessBlock& block, int32_t numSamples, std::mt19937& random, float level = 1.0f);

} // namespace Tolvane::Test
