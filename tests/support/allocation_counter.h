#pragma once

// Counts operator new and delete. The program that links allocation_counter.cpp replaces the
// global operator new and delete, so every allocation of the program is seen, and that of a
// plug-in it loads where the two share the C++ runtime (not a Windows module, which carries its
// own). Two ways to count, used alone or together:
//   allocationsDuring   every allocation of the process, any thread's, while `work` runs;
//   CountAllocations    this thread's allocations and their sizes, while the guard lives.

#include <cstdint>
#include <functional>

namespace Tolvane::Test {

// The number of allocations made, by any thread, while `work` ran.
long allocationsDuring(const std::function<void()>& work);

// What one thread allocated and freed while armed: allocations, and bytes as the C library
// gave them (the usable size of each block, at least what was asked for).
struct AllocationCount {
    int64_t allocations = 0;
    int64_t allocatedBytes = 0;
    int64_t freedBytes = 0;
};

// Arms `count` for this thread's allocations; null disarms.
void armAllocationCount(AllocationCount* count) noexcept;

// Arms a count for this thread for the guard's lifetime; counts add up over several guards.
class CountAllocations {
  public:
    explicit CountAllocations(AllocationCount& count) { armAllocationCount(&count); }
    ~CountAllocations() { armAllocationCount(nullptr); }
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;
};

} // namespace Tolvane::Test
