#pragma once
// Counts heap allocations made by the current thread while a counter is alive.
// Linking this file replaces the global operator new of the test program.
#include <cstddef>

namespace Velmora::Test {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations since construction (or the last reset).
    size_t count() const;
    void reset();

private:
    size_t start;
};

} // namespace Velmora::Test
