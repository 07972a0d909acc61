#pragma once
// The element index of every row a document shows.
#include <cstddef>
#include <cstdint>

#include "platform/Files.h"

namespace Velmora {

// Element indexes in ascending order, one per row. When every element is in
// view no array is kept: row i is element i.
class RowIndex {
public:
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    uint32_t operator[](size_t i) const
    {
        return identity ? static_cast<uint32_t>(i) : reinterpret_cast<const uint32_t*>(mem.data())[i];
    }
    // Room for count rows, to be filled in ascending order through rowsToFill.
    void allocate(size_t count)
    {
        clear();
        mem = Platform::PageBuffer(count * sizeof(uint32_t));
        n = count;
    }
    uint32_t* rowsToFill() { return reinterpret_cast<uint32_t*>(mem.data()); }
    // The memory of rows [first, first + count) set up at once, just before
    // they are filled (see Platform::PageBuffer::prepare).
    void prepare(size_t first, size_t count) { mem.prepare(first * sizeof(uint32_t), count * sizeof(uint32_t)); }
    // Keeps the first count rows of those allocated; the memory of the rest goes back.
    void truncate(size_t count)
    {
        n = count;
        mem.discardAfter(count * sizeof(uint32_t));
    }
    // Every one of count elements is a row.
    void setIdentity(size_t count)
    {
        clear();
        identity = true;
        n = count;
    }
    void clear()
    {
        mem.reset();
        n = 0;
        identity = false;
    }

private:
    Platform::PageBuffer mem;
    size_t n = 0;
    bool identity = false;
};

} // namespace Velmora
