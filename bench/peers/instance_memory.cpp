/*
 * Replaces the program's global operator new and delete so that heap use can be tallied, then uses
 * the tally to size one FxProcessor. Every replaced form funnels into allocate or release, which
 * adjust a shared atomic total by malloc's own block size while a flag is up.
 * measureInstanceMemory raises the flag, takes one reading after creation and one after setup, and
 * lowers it before teardown. The replacement operators act for the whole program, measuring or
 * not.
 */
#include "instance_memory.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#ifdef TOLVANE_HAS_PROCESSOR
#include "processor.h"
#endif

namespace {

// Counted only while a measurement runs; the bytes are what malloc holds for each block.
std::atomic<bool> counting{false};
std::atomic<long long> liveBytes{0};

void* allocate(std::size_t size, std::size_t alignment) noexcept
{
    // operator new must give a non-null pointer even for zero bytes, while malloc(0) may return
    // null and would then look like exhaustion.
    if (size == 0)
        size = 1;
    // aligned_alloc is given a size rounded up to a multiple of the alignment: 100 bytes at 64
    // become (100 + 63) / 64 * 64 = 128.
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size)
                  : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p && counting.load(std::memory_order_relaxed))
        liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment)
{
    void* p = allocate(size, alignment);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void release(void* p) noexcept
{
    // The block size has to be read before free, after which the pointer is dead. A block
    // allocated before counting began still subtracts when freed during it.
    if (p && counting.load(std::memory_order_relaxed))
        liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

} // namespace

void* operator new(std::size_t size)
{
    return allocateOrThrow(size, kPlain);
}
void* operator new[](std::size_t size)
{
    return allocateOrThrow(size, kPlain);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
// The language calls the nothrow forms of delete when a constructor throws inside a matching
// nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
// The size and alignment arguments can be ignored, since free takes blocks from both malloc and
// aligned_alloc.
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}

namespace Tolvane::Bench {

#ifdef TOLVANE_HAS_PROCESSOR

InstanceMemory measureInstanceMemory(double sampleRate, int32_t maxBlockLength)
{
    using namespace Steinberg;
    InstanceMemory result;
    result.processorObjectBytes = sizeof(FxProcessor);
    result.engineObjectBytes = sizeof(FxEngine);

    // The total is zeroed before the flag goes up, and the flag goes up before new, so the
    // object's own block is included.
    liveBytes = 0;
    counting = true;
    auto* processor = new FxProcessor;
    const bool initialised = processor->initialize(nullptr) == kResultOk;
    // Reading and zeroing in one step makes the second figure cover only what setup adds or frees.
    result.creationHeapBytes = liveBytes.exchange(0);

    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, maxBlockLength, sampleRate};
    // If initialize failed, setupProcessing is skipped and measured stays false.
    const bool setUp = initialised && processor->setupProcessing(setup) == kResultOk;
    result.setupHeapBytes = liveBytes.load();
    counting = false;

    processor->terminate();
    processor->release();
    result.measured = setUp;
    return result;
}

#else

// Without the processor the result keeps its defaults, so callers tell this case by measured being
// false.
InstanceMemory measureInstanceMemory(double, int32_t)
{
    return {};
}

#endif

} // namespace Tolvane::Bench
