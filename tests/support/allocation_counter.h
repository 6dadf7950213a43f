#pragma once

// Counts every operator new in the process, a loaded plug-in's included, while armed. The
// program that links allocation_counter.cpp replaces the global operator new and delete.

#include <functional>

namespace Tolvane::Test {

// The number of allocations `work` made.
long allocationsDuring(const std::function<void()>& work);

} // namespace Tolvane::Test
