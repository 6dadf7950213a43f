#pragma once

#include <cstddef>
#include <cstdint>

namespace Tolvane::Bench {

// What one processor instance holds, from counting every heap allocation and release.
struct InstanceMemory {
    bool measured = false;
    size_t processorObjectBytes = 0; // sizeof(FxProcessor), the FxEngine inside it included
    size_t engineObjectBytes = 0;    // sizeof(FxEngine)
    long long creationHeapBytes = 0; // held after construction and initialize, the object itself included
    long long setupHeapBytes = 0;    // held from setupProcessing on: the effect buffers for the rate
};

// A fresh FxProcessor is created, initialised and set up for `sampleRate` and `maxBlockLength`.
InstanceMemory measureInstanceMemory(double sampleRate, int32_t maxBlockLength);

} // namespace Tolvane::Bench
