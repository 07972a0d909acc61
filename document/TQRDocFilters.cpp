/*
 * Keeps track of the PGNs and source addresses a document has met, which of them are enabled, and
 * a display list rebuilt only when marked dirty. It also holds the view flags and an inclusive
 * element index range. hasChanges and clearChanges combine the change state of the flags, both
 * filters and the range.
 */
#include "document/TQRDocFilters.h"

#include "protocol/n2k/N2KDictionary.h"

namespace Velmora {

bool isSingleFramePgn(uint32_t pgn)
{
    return N2KPgnInfo(pgn).isSingleFrame();
}

PgnFilter::PgnFilter() = default;

bool PgnFilter::noteSeen(uint32_t pgn)
{
    // PGNs below 2^18 are checked in the bitmap first, and a repeat returns false without touching
    // the sets. Larger PGNs always reach the set insert and mark the list dirty.
    if (pgn < kBitmapPgns) {
        if (notedPages.data() == nullptr)
            notedPages = Platform::PageBuffer(kBitmapPgns / 8);
        uint64_t* noted = reinterpret_cast<uint64_t*>(notedPages.data());
        uint64_t bit = uint64_t(1) << (pgn % 64);
        if (noted[pgn / 64] & bit)
            return false;
        noted[pgn / 64] |= bit;
    }
    bool isNew = seen.insert(pgn).second;
    enabled.insert(pgn);
    dirty = true;
    return isNew;
}

bool PgnFilter::refreshList()
{
    if (!dirty)
        return false;
    list.clear();
    for (uint32_t pgn : seen)
        if (listFastPackets || isSingleFramePgn(pgn))
            list.push_back(pgn);
    dirty = false;
    return true;
}

void PgnFilter::selectAll()
{
    enabled = seen;
    dirty = true;
}

bool SourceFilter::noteSeen(uint8_t source)
{
    // Four words cover all 256 sources. For example, source 130 is word 2, bit 2.
    uint64_t bit = uint64_t(1) << (source % 64);
    if (noted[source / 64] & bit)
        return false;
    noted[source / 64] |= bit;
    bool isNew = seen.insert(source).second;
    enabled.insert(source);
    dirty = true;
    return isNew;
}

bool SourceFilter::refreshList()
{
    if (!dirty)
        return false;
    list.assign(seen.begin(), seen.end());
    dirty = false;
    return true;
}

void SourceFilter::selectAll()
{
    enabled = seen;
    dirty = true;
}

void TQRDocFilters::setViewFlags(const ViewFilterFlags& newFlags)
{
    // Equal bits leave every change mark as it was.
    if (flags.bits != newFlags.bits) {
        flags.bits = newFlags.bits;
        flags.changed = true;
        changed = true;
    }
}

bool TQRDocFilters::hasChanges() const
{
    return changed || flags.isChanged() || pgns.dirty || sources.dirty;
}

void TQRDocFilters::clearChanges()
{
    changed = false;
    flags.clearChanged();
    pgns.dirty = false;
    sources.dirty = false;
}

void TQRDocFilters::setRangeStart(uint32_t index)
{
    // A start past the current end drops the end. With the end at 10, setRangeStart(12) leaves
    // only the start set.
    if (rangeEndSet && rangeEndIndex < index)
        rangeEndSet = false;
    rangeStartIndex = index;
    rangeStartSet = true;
    changed = true;
}

void TQRDocFilters::setRangeEnd(uint32_t index)
{
    // An end before the current start drops the start.
    if (rangeStartSet && rangeStartIndex > index)
        rangeStartSet = false;
    rangeEndIndex = index;
    rangeEndSet = true;
    changed = true;
}

void TQRDocFilters::clearRange()
{
    // Nothing is marked changed when neither end was set.
    if (rangeStartSet || rangeEndSet) {
        rangeStartSet = false;
        rangeEndSet = false;
        changed = true;
    }
}

void TQRDocFilters::clearRangeStart()
{
    if (rangeStartSet) {
        rangeStartSet = false;
        changed = true;
    }
}

void TQRDocFilters::clearRangeEnd()
{
    if (rangeEndSet) {
        rangeEndSet = false;
        changed = true;
    }
}

} // namespace Velmora
