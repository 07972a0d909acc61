/*
 * Replaces the global operator new and delete in every form for the whole test program. Each new
 * form adds one to a per-thread counter and then takes memory from malloc or aligned_alloc. Each
 * delete form hands the block to free. An AllocationCounter records the counter when it is built
 * or reset, and count() returns how far the calling thread's counter has moved since then.
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {

// Kept per thread, so allocations made on other threads never show in a counter.
thread_local size_t allocations = 0;

void* countedAlloc(std::size_t size)
{
    ++allocations;
    // A zero-byte request must still return a distinct non-null pointer, so one byte is asked of
    // malloc.
    if (size == 0)
        size = 1;
    void* p = std::malloc(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* countedAlignedAlloc(std::size_t size, std::align_val_t align)
{
    ++allocations;
    const std::size_t a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment: size 10 at alignment 16
    // rounds to 16, and size 0 becomes 16 through the next check.
    std::size_t rounded = (size + a - 1) / a * a;
    if (rounded == 0)
        rounded = a;
    void* p = std::aligned_alloc(a, rounded);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t size)
{
    return countedAlloc(size);
}

void* operator new[](std::size_t size)
{
    return countedAlloc(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms are still counted; they turn bad_alloc into a null return.
    try {
        return countedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return countedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t align)
{
    return countedAlignedAlloc(size, align);
}

void* operator new[](std::size_t size, std::align_val_t align)
{
    return countedAlignedAlloc(size, align);
}

// Blocks from malloc and aligned_alloc are both released with free, so every delete form, sized or
// aligned, does the same.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace Velmora::Test {

AllocationCounter::AllocationCounter() : start(allocations) {}
AllocationCounter::~AllocationCounter() = default;

size_t AllocationCounter::count() const
{
    // Read on the calling thread; reset() moves the baseline up to the current count.
    return allocations - start;
}

void AllocationCounter::reset()
{
    start = allocations;
}

} // namespace Velmora::Test
