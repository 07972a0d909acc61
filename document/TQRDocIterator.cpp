// Row walks that read many rows under one lock.
#include <algorithm>
#include <mutex>

#include "document/TQRDoc.h"

namespace Velmora {

void TQRDocIterator::elements(uint64_t count, std::vector<TQRElement>& out) const
{
    out.clear();
    if (!owner)
        return;
    std::shared_lock guard(owner->indexLock);
    const uint64_t rows = owner->rows.size();
    const uint64_t last = pos < rows ? pos + std::min(count, rows - pos) : pos;
    out.reserve(last - pos);
    // rowElementLocked without its row check: every row here is below last.
    const uint32_t stored = owner->store.size();
    for (uint64_t row = pos; row < last; ++row) {
        const uint32_t index = owner->rows[row];
        if (index < stored)
            out.push_back(owner->store.element(index));
        else
            out.emplace_back();
    }
}

void TQRDocIterator::rowBytes(uint64_t count, std::vector<RowBytes>& out) const
{
    if (!owner) {
        out.clear();
        return;
    }
    std::shared_lock guard(owner->indexLock);
    const uint64_t rows = owner->rows.size();
    const uint64_t last = pos < rows ? pos + std::min(count, rows - pos) : pos;
    // Every entry is written below: a vector of the same size as the last
    // block's is not cleared first.
    out.resize(last - pos);
    RowBytes* to = out.data();
    for (uint64_t row = pos; row < last; ++row, ++to)
        *to = rowBytesLocked(*owner, row);
}

} // namespace Velmora
