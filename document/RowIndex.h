#pragma once
// The element index of every row a document shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Files.h"

namespace Velmora {

// Element indexes in ascending order, one per row. When every element is in
// view no array is kept: row i is element i. When nearly every one is, only
// the few left out are kept (see setAllBut): a log's rows then cost a few
// bytes per element left out instead of four per row.
class RowIndex {
public:
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    uint32_t operator[](size_t i) const
    {
        if (identity)
            return static_cast<uint32_t>(i);
        if (!sparse)
            return reinterpret_cast<const uint32_t*>(mem.data())[i];
        // Row i is element i plus the elements left out before it: those
        // whose rank (element less the ones left out before it) is i or less.
        const size_t block = i >> kBlockShift;
        const uint32_t* ranks = reinterpret_cast<const uint32_t*>(mem.data());
        const uint32_t* before = ranks + rankCount;
        const uint32_t lo = before[block];
        const uint32_t hi = before[block + 1];
        if (lo == hi)
            return static_cast<uint32_t>(i + lo);
        return static_cast<uint32_t>(i + static_cast<size_t>(std::upper_bound(ranks + lo, ranks + hi, i) - ranks));
    }
    // f(row, element) for the rows [from, to) in turn, below size(): each
    // in a step, without the search operator[] makes for a row of a sparse
    // list. One loop for each form, so that its state stays in registers.
    template <class F>
    void forEach(size_t from, size_t to, F&& f) const
    {
        if (from >= to)
            return;
        if (identity) {
            for (size_t row = from; row < to; ++row)
                f(row, static_cast<uint32_t>(row));
            return;
        }
        if (!sparse) {
            const uint32_t* listed = reinterpret_cast<const uint32_t*>(mem.data());
            for (size_t row = from; row < to; ++row)
                f(row, listed[row]);
            return;
        }
        uint32_t element = (*this)[from];
        // As many are left out before the first row as its element lies past
        // it: the next one to pass over is the first whose rank lies past it.
        const uint32_t* rank = reinterpret_cast<const uint32_t*>(mem.data()) + (element - from);
        const uint32_t* const ranksEnd = reinterpret_cast<const uint32_t*>(mem.data()) + rankCount;
        size_t nextRank = rank != ranksEnd ? *rank : SIZE_MAX;
        for (size_t row = from; row < to; ++row, ++element) {
            while (nextRank <= row) {
                ++element;
                ++rank;
                nextRank = rank != ranksEnd ? *rank : SIZE_MAX;
            }
            f(row, element);
        }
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
    // Every one of count elements is a row but those listed, in ascending
    // order and below count.
    void setAllBut(size_t count, const std::vector<uint32_t>& left)
    {
        clear();
        sparse = true;
        n = count - left.size();
        // The rank of each element left out: rows come before it. Those
        // after the last row change no row and are not kept (the ranks only
        // grow, so they are the last ones).
        rankCount = 0;
        while (rankCount < left.size() && left[rankCount] - rankCount < n)
            ++rankCount;
        // Per block of rows, how many elements are left out before its
        // first row, and one entry past the last block: what the search
        // for a row of the block is narrowed to.
        const size_t blocks = (n >> kBlockShift) + 1;
        // Pages of their own, as a row array's: given back whole when the
        // rows are rebuilt.
        mem = Platform::PageBuffer((rankCount + blocks + 1) * sizeof(uint32_t));
        uint32_t* const ranks = reinterpret_cast<uint32_t*>(mem.data());
        uint32_t* const before = ranks + rankCount;
        for (size_t k = 0; k < rankCount; ++k)
            ranks[k] = static_cast<uint32_t>(left[k] - k);
        size_t k = 0;
        for (size_t b = 0; b < blocks; ++b) {
            while (k < rankCount && ranks[k] <= (b << kBlockShift))
                ++k;
            before[b] = static_cast<uint32_t>(k);
        }
        before[blocks] = static_cast<uint32_t>(rankCount);
    }
    void clear()
    {
        mem.reset();
        n = 0;
        identity = false;
        sparse = false;
        rankCount = 0;
    }

private:
    static constexpr unsigned kBlockShift = 8;

    Platform::PageBuffer mem;
    size_t n = 0;
    bool identity = false;
    bool sparse = false;
    // With sparse, mem holds the ranks of the elements left out, ascending
    // (equal for neighbours), then the table of blocks (see setAllBut).
    size_t rankCount = 0;
};

} // namespace Velmora
