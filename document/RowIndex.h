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
    // Room for count rows, to be filled by push in ascending order.
    void allocate(size_t count)
    {
        clear();
        mem = Platform::PageBuffer(count * sizeof(uint32_t));
    }
    void push(uint32_t index) { reinterpret_cast<uint32_t*>(mem.data())[n++] = index; }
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
