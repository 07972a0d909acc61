// Rows in view: the iterator, the row rebuild and the queries over the rows.
#include <algorithm>
#include <bit>
#include <emmintrin.h>
#include <mutex>
#include <set>
#include <vector>

#include "document/TQRDoc.h"
#include "document/TqrFormat.h"
#include "platform/Threads.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/n2k/N2KDictionary.h"

namespace Velmora {

// Settings of one row rebuild, read once before walking the elements, in
// the form that tests an element with few branches.
struct RowTest {
    uint32_t first = 0;                // element index range, inclusive
    uint32_t last = UINT32_MAX;
    bool showTimestamps = false;
    bool flagPass[16] = {};            // by direction | assembled << 2 | consumed << 3
    std::vector<uint64_t> pgnPass;     // bitmap of PGNs below 2^18 let through (PGN 0 always)
    const std::set<uint32_t>* enabledPgns = nullptr; // for larger PGNs, when the filter is on
    bool sourcePass[256] = {};
};

namespace {

constexpr uint32_t kBitmapPgns = 1u << 18;
// Elements per piece of a row rebuild that one thread takes at a time.
constexpr uint32_t kRefilterBlock = 1u << 16;
// Words of a load's row bits per piece that one thread turns into rows.
constexpr size_t kLoadRowWords = kRefilterBlock / 64;
// A load's rows list the elements out of view instead of those in it while
// at most one element in this many is out: a row is then found by a short
// search.
constexpr size_t kSparseRows = 64;

bool pgnPasses(const RowTest& t, uint32_t pgn)
{
    if (pgn < kBitmapPgns)
        return (t.pgnPass[pgn / 64] >> (pgn % 64)) & 1;
    return t.enabledPgns == nullptr || t.enabledPgns->count(pgn) != 0;
}

// For each nibble of row bits, the offsets of its set bits in order (the
// rest unused) and their count.
struct NibbleRows {
    __m128i offsets[16];
    uint8_t counts[16];
};
const NibbleRows kNibbleRows = [] {
    NibbleRows t{};
    for (unsigned m = 0; m < 16; ++m) {
        alignas(16) int32_t o[4] = {};
        unsigned n = 0;
        for (int b = 0; b < 4; ++b)
            if (m >> b & 1)
                o[n++] = b;
        t.offsets[m] = _mm_load_si128(reinterpret_cast<const __m128i*>(o));
        t.counts[m] = static_cast<uint8_t>(n);
    }
    return t;
}();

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
    if (row >= rows.size())
        return TQRElement();
    const uint32_t index = rows[row];
    return index < store.size() ? store.element(index) : TQRElement();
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

// Inline: a row rebuild calls it for every element.
[[gnu::always_inline]] inline bool TQRDoc::passes(uint32_t i, const ElementStore::Packed& p, const RowTest& t) const
{
    // Tests joined with & rather than taken one by one: kinds and flags vary
    // from element to element, and a mispredicted branch costs more than the
    // tests. Only the rare cases branch: tags, and PGNs stored apart.
    const bool ok = (i >= t.first) & (i <= t.last) & viewFlagsPass(p, t.flagPass, t.showTimestamps);
    const uint32_t w = ElementStore::lastWord(p);
    const uint32_t pgn = ElementStore::narrowPgnIn(w);
    bool pgnOk = (t.pgnPass[pgn / 64] >> (pgn % 64)) & 1;
    if (ElementStore::widePgnIn(w))
        pgnOk = pgnPasses(t, store.pgnOf(i, p));
    const bool n2k = (p.content == MV_N2K) | (p.container == MV_N2K);
    return ok & ((!n2k) | (pgnOk & t.sourcePass[ElementStore::sourceIn(w)]));
}

void TQRDoc::flagPassOf(const ViewFilterFlags& flags, bool (&pass)[16])
{
    for (unsigned bits = 0; bits < 16; ++bits) {
        const unsigned direction = bits & 3;
        const bool assembled = bits & 4, consumed = bits & 8;
        pass[bits] = !(assembled && !flags.showReassembledFastPackets()) && !(consumed && !flags.showFastPacketFrames()) &&
                     !(direction == Direction::Tx && flags.hideTx()) && !(direction == Direction::Rx && flags.hideRx());
    }
}

bool TQRDoc::takeLoadRows(const RowTest& t, const ViewFilterFlags& flags, uint32_t count)
{
    const std::optional<LoadRows> load = std::exchange(loadRows, std::nullopt);
    if (!load || load->count != count || load->words.size() * LoadRows::kWordsPerChunk * 64 < count ||
        load->flags.bits != flags.bits || t.first != 0 || t.last != UINT32_MAX)
        return false;
    // Every element's PGN and source has been seen: the filters let them all
    // through when every one seen is enabled (or none is seen).
    const TQRDocFilters& f = *docFilters;
    const PgnFilter& pgns = f.pgnFilter();
    const SourceFilter& sources = f.sourceFilter();
    if (!std::includes(pgns.enabled.begin(), pgns.enabled.end(), pgns.seen.begin(), pgns.seen.end()) ||
        !std::includes(sources.enabled.begin(), sources.enabled.end(), sources.seen.begin(), sources.seen.end()))
        return false;

    // Word k of the bits: element k * 64 on.
    const auto word = [chunks = load->words.data()](size_t k) {
        return reinterpret_cast<const uint64_t*>(chunks[k / LoadRows::kWordsPerChunk].data())[k % LoadRows::kWordsPerChunk];
    };
    const size_t whole = count / 64;
    const uint64_t lastMask = count % 64 ? (uint64_t(1) << (count % 64)) - 1 : 0;
    size_t w = 0;
    while (w < whole && word(w) == ~uint64_t(0))
        ++w;
    if (w == whole && (lastMask == 0 || (word(whole) & lastMask) == lastMask)) {
        rows.setIdentity(count);
        return true;
    }
    {
        // Few elements out of view, as a log mostly has: only those are
        // listed, when they number at most one in kSparseRows. Counted
        // first, up to one too many, so that a log with more of them lists
        // none and soon goes on the usual way.
        const auto outOfView = [&](size_t k) { return ~word(k) & (k < whole ? ~uint64_t(0) : lastMask); };
        // The word past the whole ones only when it holds elements.
        const size_t words = whole + (lastMask != 0 ? 1 : 0);
        const size_t most = count / kSparseRows;
        size_t outs = 0;
        for (size_t k = w; k < words && outs <= most; ++k)
            outs += static_cast<size_t>(std::popcount(outOfView(k)));
        if (outs <= most) {
            std::vector<uint32_t> left;
            left.reserve(outs);
            for (size_t k = w; k < words; ++k)
                for (uint64_t out = outOfView(k); out != 0; out &= out - 1)
                    left.push_back(static_cast<uint32_t>(k * 64 + static_cast<size_t>(std::countr_zero(out))));
            rows.setAllBut(count, left);
            return true;
        }
    }
    rows.allocate(count);
    uint32_t* const out = rows.rowsToFill();
    // Four elements at a time: the rows a nibble of bits gives, stored as one
    // vector, of which the set bits' count are kept. The vector's tail lands
    // on rows written next; a nibble of whole words never reaches past the
    // room for `count` rows, as no more rows come before it than elements.
    // Short of `limit` (another thread's rows) they are stored one by one.
    const __m128i four = _mm_set1_epi32(4);
    // The rows' memory is set up a window ahead, at most 64 KiB of rows.
    constexpr size_t kPreparedWords = (size_t(64) << 10) / sizeof(uint32_t) / 64;
    // The rows of whole words [from, to), from `row` on; where they end.
    auto fill = [&](size_t from, size_t to, uint32_t* row, const uint32_t* limit) {
        for (size_t k = from; k < to; ++k) {
            if ((k - from) % kPreparedWords == 0)
                rows.prepare(static_cast<size_t>(row - out), kPreparedWords * 64);
            uint64_t bits = word(k);
            __m128i at = _mm_set1_epi32(static_cast<int>(k * 64));
            for (unsigned q = 0; q < 16; ++q, bits >>= 4) {
                const unsigned nibble = bits & 15;
                if (limit - row >= 4) [[likely]] {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm_add_epi32(at, kNibbleRows.offsets[nibble]));
                    row += kNibbleRows.counts[nibble];
                } else {
                    for (unsigned b = 0; b < 4; ++b)
                        if ((nibble >> b) & 1)
                            *row++ = static_cast<uint32_t>(k * 64 + q * 4 + b);
                }
                at = _mm_add_epi32(at, four);
            }
        }
        return row;
    };
    const unsigned threads = loadThreads();
    const size_t blocks = (whole + kLoadRowWords - 1) / kLoadRowWords;
    uint32_t* row = out;
    if (threads == 1 || blocks < 2) {
        row = fill(0, whole, out, out + count);
    } else {
        // Counted first, so that every block of words fills its own part of
        // the rows on whichever core takes it.
        std::vector<size_t> firstRow(blocks + 1, 0);
        for (size_t b = 0; b < blocks; ++b) {
            size_t n = 0;
            for (size_t k = b * kLoadRowWords; k < std::min(whole, (b + 1) * kLoadRowWords); ++k)
                n += static_cast<size_t>(std::popcount(word(k)));
            firstRow[b + 1] = firstRow[b] + n;
        }
        Platform::parallelFor(threads, blocks, [&](size_t b) {
            // The last block's vectors may run on into the room past the rows.
            const uint32_t* limit = b + 1 < blocks ? out + firstRow[b + 1] : out + count;
            fill(b * kLoadRowWords, std::min(whole, (b + 1) * kLoadRowWords), out + firstRow[b], limit);
        });
        row = out + firstRow[blocks];
    }
    if (lastMask != 0) {
        uint64_t bits = word(whole) & lastMask;
        const uint32_t base = static_cast<uint32_t>(whole * 64);
        while (bits != 0) {
            *row++ = base + static_cast<uint32_t>(std::countr_zero(bits));
            bits &= bits - 1;
        }
    }
    rows.truncate(static_cast<size_t>(row - rows.rowsToFill()));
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
    const ViewFilterFlags flags = f.viewFlags();

    PgnFilter& pgns = f.pgnFilter();
    bool wantFastPackets = flags.showFastPacketFrames() || flags.showReassembledFastPackets();
    if (wantFastPackets != pgns.listFastPackets) {
        pgns.listFastPackets = wantFastPackets;
        pgns.markDirty();
        pgns.refreshList();
    }

    if (f.isRangeStartSet())
        t.first = f.rangeStart();
    if (f.isRangeEndSet())
        t.last = f.rangeEnd();
    t.showTimestamps = flags.showTimestamps();
    flagPassOf(flags, t.flagPass);
    // The rows worked out while the load stored the elements need no PGN
    // bitmap nor source table: set up only when the elements are walked.
    if (takeLoadRows(t, flags, count))
        return;

    // An empty seen set lets every PGN (and every source) through; PGN 0 and
    // source 255 mean none and are never filtered out.
    const bool pgnFilterOn = !pgns.seen.empty();
    t.pgnPass.assign(kBitmapPgns / 64, pgnFilterOn ? 0 : ~uint64_t(0));
    if (pgnFilterOn) {
        t.enabledPgns = &pgns.enabled;
        t.pgnPass[0] |= 1;
        for (uint32_t pgn : pgns.enabled)
            if (pgn < kBitmapPgns)
                t.pgnPass[pgn / 64] |= uint64_t(1) << (pgn % 64);
    }
    const SourceFilter& sources = f.sourceFilter();
    const bool sourceFilterOn = !sources.seen.empty();
    for (unsigned s = 0; s < 256; ++s)
        t.sourcePass[s] = !sourceFilterOn || s == TQRElement::kNoSource;
    for (uint8_t s : sources.enabled)
        t.sourcePass[s] = true;

    // Walks [begin, end) a run of elements that lie together at a time.
    auto walk = [&](uint32_t begin, uint32_t end, auto&& onElement) {
        for (uint32_t i = begin; i < end;) {
            const uint32_t n = std::min(end - i, store.runFrom(i));
            const ElementStore::Packed* p = &store.at(i);
            for (uint32_t k = 0; k < n; ++k)
                onElement(i + k, p[k]);
            i += n;
        }
    };
    const unsigned threads = loadThreads();
    if (threads == 1) {
        // One pass. While every element passes no row is written: when all
        // do, the rows need no memory at all.
        uint32_t first = 0;
        while (first < count && passes(first, store.at(first), t))
            ++first;
        if (first == count) {
            rows.setIdentity(count);
            return;
        }
        rows.allocate(count);
        uint32_t* row = rows.rowsToFill();
        for (uint32_t i = 0; i < first; ++i)
            *row++ = i;
        // Every index written and kept when its element passes: no branch to mispredict.
        walk(first + 1, count, [&](uint32_t i, const ElementStore::Packed& p) {
            *row = i;
            row += passes(i, p, t);
        });
        rows.truncate(static_cast<size_t>(row - rows.rowsToFill()));
        return;
    }

    // Counted first, block by block on every core, so that the rows are
    // allocated once at their exact size and each block fills its own part.
    const size_t block = loadOptions.rowBlock > 0 ? loadOptions.rowBlock : kRefilterBlock;
    const size_t blocks = (size_t(count) + block - 1) / block;
    std::vector<uint32_t> firstRow(blocks + 1, 0);
    auto eachBlock = [&](auto&& onPassing) {
        Platform::parallelFor(threads, blocks, [&](size_t b) {
            const uint32_t begin = static_cast<uint32_t>(b * block);
            const uint32_t end = static_cast<uint32_t>(std::min<size_t>(count, begin + block));
            onPassing(b, begin, end);
        });
    };
    eachBlock([&](size_t b, uint32_t begin, uint32_t end) {
        uint32_t passing = 0;
        walk(begin, end, [&](uint32_t i, const ElementStore::Packed& p) { passing += passes(i, p, t); });
        firstRow[b + 1] = passing;
    });
    for (size_t b = 0; b < blocks; ++b)
        firstRow[b + 1] += firstRow[b];
    const uint32_t passing = firstRow[blocks];
    if (passing == count) {
        rows.setIdentity(count);
        return;
    }
    rows.allocate(passing);
    uint32_t* out = rows.rowsToFill();
    eachBlock([&](size_t b, uint32_t begin, uint32_t end) {
        uint32_t* row = out + firstRow[b];
        uint32_t* const limit = out + firstRow[b + 1];
        // Written whenever there is room, and kept when the element passes:
        // the only branch is one that is always taken until the block is full.
        walk(begin, end, [&](uint32_t i, const ElementStore::Packed& p) {
            if (row < limit)
                *row = i;
            row += passes(i, p, t);
        });
    });
}

// ---- Queries ----

std::vector<uint8_t> TQRDoc::sourceAddresses() const
{
    bool present[256] = {};
    {
        std::shared_lock guard(indexLock);
        rows.forEach(0, rows.size(), [&](size_t, uint32_t index) {
            if (index < store.size())
                present[store.at(index).source] = true;
        });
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
        rows.forEach(0, rows.size(), [&](size_t, uint32_t index) {
            if (index < store.size() && decodeN2kHeader(store.element(index), msg) &&
                (msg.pgn == 129025 || msg.pgn == 129029))
                present[msg.source] = true;
        });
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
    VelmBuf unwrapped;
    rows.forEach(0, rows.size(), [&](size_t, uint32_t index) {
        if (index >= store.size())
            return;
        TQRElement e = store.element(index);
        uint32_t pgn = 0, length = 0;
        uint8_t source = 255;
        const uint8_t* data = nullptr;
        if (e.variant().content == MV_CANPACKET95) {
            // The packet the row shows, also when a "!PVMQB" sentence carried it.
            const VelmBufView bytes = shownMessageBytes(e, unwrapped);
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
    });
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
