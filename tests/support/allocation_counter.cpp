#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> countingArmed{false};
std::atomic<long> allocations{0};

void* countedAllocation(std::size_t size)
{
    if (countingArmed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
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
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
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

} // namespace Tolvane::Test
