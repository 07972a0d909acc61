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
    const ElementStore& store = owner->store;
    const uint32_t stored = store.size();
    for (uint64_t row = pos; row < last; ++row, ++to) {
        const uint32_t index = owner->rows[row];
        if (index >= stored) {
            *to = RowBytes{}; // as the empty element
            continue;
        }
        const ElementStore::Packed& p = store.at(index);
        if (ElementStore::hasWidePgn(p)) [[unlikely]] {
            // Its flags are kept apart.
            const TQRElement e = store.element(index);
            *to = RowBytes{e.data(),           e.length(), e.variant().container, e.variant().content,
                           e.consumed(),       e.variant().flags, e.time()};
            continue;
        }
        *to = RowBytes{store.bytesOf(p), p.length, p.container, p.content, bool(p.consumed),
                       ElementStore::flagsInPlace(p), p.time};
    }
}

} // namespace Velmora
