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
    for (uint64_t row = pos; row < last; ++row)
        out.push_back(owner->rowElementLocked(row));
}

} // namespace Velmora
