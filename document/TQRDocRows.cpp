// Rows in view: the iterator, the row rebuild and the queries over the rows.
#include <algorithm>
#include <mutex>
#include <set>

#include "document/TQRDoc.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/n2k/N2KDictionary.h"

namespace Velmora {

// Settings of one row rebuild, read once before walking the elements.
struct RowTest {
    ViewFilterFlags flags;
    bool rangeStartSet = false;
    bool rangeEndSet = false;
    uint32_t rangeStart = 0;
    uint32_t rangeEnd = 0;
    bool pgnFilterOn = false;    // the seen PGN set is not empty
    bool sourceFilterOn = false; // the seen source set is not empty
    std::vector<uint64_t> pgnEnabled; // bitmap of enabled PGNs below 2^18
    const std::set<uint32_t>* enabledPgns = nullptr;
    uint64_t sourceEnabled[4] = {};
};

namespace {

constexpr uint32_t kBitmapPgns = 1u << 18;

bool pgnEnabled(const RowTest& t, uint32_t pgn)
{
    if (pgn < kBitmapPgns)
        return (t.pgnEnabled[pgn / 64] >> (pgn % 64)) & 1;
    return t.enabledPgns->count(pgn) != 0;
}

} // namespace

// ---- Iterator ----

TQRElement TQRDocIterator::element() const
{
    if (!owner)
        return TQRElement();
    std::shared_lock guard(owner->indexLock);
    return owner->rowElementLocked(pos);
}

TimeTicks TQRDocIterator::timestamp() const
{
    if (!owner)
        return TimeTicks(0);
    uint64_t ticks = element().timestamp().value();
    return TimeTicks(ticks + owner->selectedTimeBase().value());
}

TQRElement TQRDoc::rowElementLocked(uint64_t row) const
{
    if (row >= rows.size() || rows[row] >= store.size())
        return TQRElement();
    return store.element(rows[row]);
}

uint32_t TQRDoc::rowCount() const
{
    std::shared_lock guard(indexLock);
    return static_cast<uint32_t>(rows.size());
}

TQRDoc::iterator TQRDoc::end() const
{
    std::shared_lock guard(indexLock);
    return iterator(rows.size(), this);
}

TQRDoc::iterator TQRDoc::iteratorAt(uint64_t row) const
{
    std::shared_lock guard(indexLock);
    return iterator(row, rows.empty() ? nullptr : this);
}

std::optional<uint32_t> TQRDoc::elementIndexAt(uint32_t row) const
{
    std::shared_lock guard(indexLock);
    if (row >= rows.size())
        return std::nullopt;
    return rows[row];
}

// ---- Filters ----

std::shared_ptr<TQRDocFilters> TQRDoc::filters() const
{
    std::shared_lock guard(indexLock);
    return docFilters;
}

void TQRDoc::applyViewFilterFlags(const ViewFilterFlags& flags)
{
    std::shared_ptr<TQRDocFilters> f = filters();
    f->setViewFlags(flags);
    if (f->hasChanges()) {
        refilter();
        f->clearChanges();
    }
    rebuildColumns();
}

void TQRDoc::applyFilterChanges()
{
    std::shared_ptr<TQRDocFilters> f = filters();
    if (f->hasChanges()) {
        refilter();
        f->clearChanges();
    }
}

void TQRDoc::changeRange(const std::function<void(TQRDocFilters&)>& change)
{
    change(*filters());
    refilter();
}

void TQRDoc::setTimeRangeStart(uint32_t index)
{
    changeRange([index](TQRDocFilters& f) { f.setRangeStart(index); });
}

void TQRDoc::setTimeRangeEnd(uint32_t index)
{
    changeRange([index](TQRDocFilters& f) { f.setRangeEnd(index); });
}

void TQRDoc::clearTimeRange()
{
    changeRange([](TQRDocFilters& f) { f.clearRange(); });
}

void TQRDoc::clearTimeRangeStart()
{
    changeRange([](TQRDocFilters& f) { f.clearRangeStart(); });
}

void TQRDoc::clearTimeRangeEnd()
{
    changeRange([](TQRDocFilters& f) { f.clearRangeEnd(); });
}

bool TQRDoc::isTimeRangeStartSet() const
{
    std::shared_lock guard(indexLock);
    return docFilters->isRangeStartSet();
}

bool TQRDoc::isTimeRangeEndSet() const
{
    std::shared_lock guard(indexLock);
    return docFilters->isRangeEndSet();
}

bool TQRDoc::passes(uint32_t i, const ElementStore::Packed& p, const RowTest& t) const
{
    if ((t.rangeStartSet && i < t.rangeStart) || (t.rangeEndSet && i > t.rangeEnd))
        return false;
    if (!t.flags.showTimestamps() && p.content == MV_TQR && p.length != 0 && store.bytesOf(p)[0] == 3)
        return false;
    if (!t.flags.showReassembledFastPackets() && p.assembled)
        return false;
    if (!t.flags.showFastPacketFrames() && p.consumed)
        return false;
    if (p.content == MV_HIDDEN)
        return false;
    if ((t.flags.hideTx() && p.direction == Direction::Tx) || (t.flags.hideRx() && p.direction == Direction::Rx))
        return false;
    if (p.content == MV_N2K || p.container == MV_N2K) {
        // PGN 0 means none: like source 255, never filtered out.
        uint32_t pgn = store.pgnOf(i, p);
        if (t.pgnFilterOn && pgn != 0 && !pgnEnabled(t, pgn))
            return false;
        if (t.sourceFilterOn && p.source != 255 && !((t.sourceEnabled[p.source / 64] >> (p.source % 64)) & 1))
            return false;
    }
    return true;
}

void TQRDoc::refilter()
{
    std::unique_lock guard(indexLock);
    rows.clear(); // released first, so old and new rows never coexist
    const uint32_t count = store.size();
    if (count == 0)
        return;

    TQRDocFilters& f = *docFilters;
    RowTest t;
    t.flags = f.viewFlags();

    PgnFilter& pgns = f.pgnFilter();
    bool wantFastPackets = t.flags.showFastPacketFrames() || t.flags.showReassembledFastPackets();
    if (wantFastPackets != pgns.listFastPackets) {
        pgns.listFastPackets = wantFastPackets;
        pgns.markDirty();
        pgns.refreshList();
    }

    t.rangeStartSet = f.isRangeStartSet();
    t.rangeEndSet = f.isRangeEndSet();
    t.rangeStart = f.rangeStart();
    t.rangeEnd = f.rangeEnd();
    t.pgnFilterOn = !pgns.seen.empty();
    t.enabledPgns = &pgns.enabled;
    t.pgnEnabled.assign(kBitmapPgns / 64, 0);
    for (uint32_t pgn : pgns.enabled)
        if (pgn < kBitmapPgns)
            t.pgnEnabled[pgn / 64] |= uint64_t(1) << (pgn % 64);
    const SourceFilter& sources = f.sourceFilter();
    t.sourceFilterOn = !sources.seen.empty();
    for (uint8_t s : sources.enabled)
        t.sourceEnabled[s / 64] |= uint64_t(1) << (s % 64);

    // Counted first so that the rows are allocated once at their exact size.
    uint32_t passing = 0;
    for (uint32_t i = 0; i < count; ++i)
        passing += passes(i, store.at(i), t);
    if (passing == count) {
        rows.setIdentity(count);
        return;
    }
    rows.allocate(passing);
    for (uint32_t i = 0; i < count; ++i)
        if (passes(i, store.at(i), t))
            rows.push(i);
}

// ---- Queries ----

std::vector<uint8_t> TQRDoc::sourceAddresses() const
{
    bool present[256] = {};
    {
        std::shared_lock guard(indexLock);
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row] < store.size())
                present[store.at(rows[row]).source] = true;
    }
    std::vector<uint8_t> result;
    for (int s = 0; s < 255; ++s)
        if (present[s])
            result.push_back(static_cast<uint8_t>(s));
    return result;
}

std::vector<uint8_t> TQRDoc::positionSources() const
{
    bool present[256] = {};
    {
        std::shared_lock guard(indexLock);
        N2KMsg_s msg;
        for (size_t row = 0; row < rows.size(); ++row) {
            uint32_t index = rows[row];
            if (index >= store.size())
                continue;
            if (decodeN2kHeader(store.element(index), msg) && (msg.pgn == 129025 || msg.pgn == 129029))
                present[msg.source] = true;
        }
    }
    std::vector<uint8_t> result;
    for (int s = 0; s < 256; ++s)
        if (present[s])
            result.push_back(static_cast<uint8_t>(s));
    return result;
}

std::map<uint8_t, uint8_t> TQRDoc::systemInstancesBySource() const
{
    std::map<uint8_t, uint8_t> result;
    std::shared_lock guard(indexLock);
    N2KMsg_s msg;
    for (size_t row = 0; row < rows.size(); ++row) {
        uint32_t index = rows[row];
        if (index >= store.size())
            continue;
        TQRElement e = store.element(index);
        uint32_t pgn = 0, length = 0;
        uint8_t source = 255;
        const uint8_t* data = nullptr;
        if (e.variant().content == MV_CANPACKET95) {
            const VelmBufView bytes = e.bytes();
            pgn = ktf95Pgn(bytes);
            length = ktf95DataLength(bytes);
            source = ktf95Source(bytes);
            data = ktf95Data(bytes);
        } else if (decodeN2kHeader(e, msg)) {
            pgn = msg.pgn;
            length = msg.dataLength;
            source = msg.source;
            data = msg.data;
        }
        if (pgn == kIsoAddressClaimPgn && length == 8 && source != TQRElement::kNoSource)
            result[source] = data[kSystemInstanceByte] & kSystemInstanceMask;
    }
    return result;
}

std::vector<uint32_t> TQRDoc::selectedPgns()
{
    std::shared_ptr<TQRDocFilters> f = filters();
    PgnFilter& pgns = f->pgnFilter();
    pgns.markDirty();
    pgns.refreshList();
    if (pgns.seen.empty())
        return pgns.list;
    std::vector<uint32_t> result;
    for (uint32_t pgn : pgns.list)
        if (pgns.enabled.count(pgn))
            result.push_back(pgn);
    return result;
}

bool TQRDoc::hasSelectedPgns()
{
    std::shared_ptr<TQRDocFilters> f = filters();
    PgnFilter& pgns = f->pgnFilter();
    pgns.markDirty();
    pgns.refreshList();
    if (pgns.list.empty())
        return false;
    if (pgns.seen.empty())
        return true;
    return std::any_of(pgns.list.begin(), pgns.list.end(), [&](uint32_t pgn) { return pgns.enabled.count(pgn) != 0; });
}

} // namespace Velmora
