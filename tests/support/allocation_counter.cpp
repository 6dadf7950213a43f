#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace {

std::atomic<bool> countingArmed{false};
std::atomic<long> allocations{0};
thread_local Tolvane::Test::AllocationCount* armedCount = nullptr;

int64_t usableSize(void* p) noexcept
{
#ifdef _WIN32
    return static_cast<int64_t>(_msize(p));
#else
    return static_cast<int64_t>(malloc_usable_size(p));
#endif
}

void* countedAllocation(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    if (countingArmed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (Tolvane::Test::AllocationCount* count = armedCount) {
        ++count->allocations;
        count->allocatedBytes += usableSize(p);
    }
    return p;
}

void countedFree(void* p) noexcept
{
    if (!p)
        return;
    if (Tolvane::Test::AllocationCount* count = armedCount)
        count->freedBytes += usableSize(p);
    std::free(p);
}

} // namespace

void* operator new(std::size_t size)
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocation(size);
}
void operator delete(void* p) noexcept
{
    countedFree(p);
}
void operator delete[](void* p) noexcept
{
    countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    countedFree(p);
}

namespace Tolvane::Test {

long allocationsDuring(const std::function<void()>& work)
{
    allocations = 0;
    countingArmed = true;
    work();
    countingArmed = false;
    return allocations.load();
}

void armAllocationCount(AllocationCount* count) noexcept
{
    armedCount = count;
}

} // namespace Tolvane::Test
