#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "platform/Files.h"

namespace Velmora {

// A growing array of plain values in memory straight from the system, so
// that the pieces' records go back to it as soon as the parse ends, instead
// of lingering in the allocator while the rows are built.
template <class T>
class PageArray {
public:
    // Kept as the end of the values and of the memory: adding a value is a
    // compare and a step, without an index to scale.
    size_t size() const { return static_cast<size_t>(tail - data()); }
    bool empty() const { return tail == data(); }
    T* data() { return reinterpret_cast<T*>(mem.data()); }
    const T* data() const { return reinterpret_cast<const T*>(mem.data()); }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T& back() { return tail[-1]; }
    void clear() { tail = data(); }
    T& emplace_back() { return *new (place(1)) T(); }
    // One more value, not set: the caller sets every field of it.
    void append(const T* values, size_t n) { std::memcpy(place(n), values, n * sizeof(T)); }
    // Whether a value added now needs more memory first (makeRoom), and the
    // value added after that test.
    bool full() const { return tail == limit; }
    [[gnu::noinline]] void makeRoom() { grow(1); }
    T& appendInRoom() { return *tail++; }
    // append for bytes: 8 to 16 of them, a CAN packet's, in two words that
    // may overlap, without a call.
    void appendBytes(const uint8_t* bytes, size_t n)
    {
        static_assert(sizeof(T) == 1);
        uint8_t* to = reinterpret_cast<uint8_t*>(place(n));
        if (n >= 8 && n <= 16) {
            std::memcpy(to, bytes, 8);
            std::memcpy(to + n - 8, bytes + n - 8, 8);
        } else {
            std::memcpy(to, bytes, n);
        }
    }

    // appendBytes after a word of four bytes, in one step.
    void appendWordAndBytes(uint32_t word, const uint8_t* bytes, size_t n)
    {
        static_assert(sizeof(T) == 1);
        uint8_t* to = reinterpret_cast<uint8_t*>(place(sizeof word + n));
        std::memcpy(to, &word, sizeof word);
        to += sizeof word;
        if (n >= 8 && n <= 16) {
            std::memcpy(to, bytes, 8);
            std::memcpy(to + n - 8, bytes + n - 8, 8);
        } else {
            std::memcpy(to, bytes, n);
        }
    }

private:
    // Room for n more values at the end, taken.
    T* place(size_t n)
    {
        const uintptr_t end = reinterpret_cast<uintptr_t>(tail) + n * sizeof(T);
        if (end > reinterpret_cast<uintptr_t>(limit))
            grow(n);
        T* at = tail;
        tail += n;
        return at;
    }
    // Out of line: the callers that add one value at a time keep their
    // registers for their own work. The first memory is a page, which a
    // small log's piece seldom outgrows; it doubles from there.
    [[gnu::noinline]] void grow(size_t more)
    {
        const size_t count = size();
        const size_t n = count + more;
        Platform::PageBuffer bigger(std::max<size_t>(n * sizeof(T), std::max<size_t>(2 * mem.size(), 4 << 10)));
        if (count > 0)
            std::memcpy(bigger.data(), mem.data(), count * sizeof(T));
        mem = std::move(bigger);
        tail = data() + count;
        limit = data() + mem.size() / sizeof(T);
    }

    Platform::PageBuffer mem;
    T* tail = nullptr;
    T* limit = nullptr;
};

} // namespace Velmora
