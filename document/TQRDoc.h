#pragma once
// The in-memory log document: its file, elements, rows, filters, columns and time sources.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "document/ColumnSet.h"
#include "document/DocLock.h"
#include "document/ElementStore.h"
#include "document/ProgressCallback.h"
#include "document/RowIndex.h"
#include "document/TQRDocFilters.h"
#include "document/TQRElement.h"
#include "document/TqrFormat.h"
#include "document/TimeSources.h"
#include "protocol/core/HotInline.h"
#include "document/ViewFilterFlags.h"
#include "platform/Files.h"
#include "protocol/core/Logger.h"

namespace Velmora {

// Largest log file a document reads.
constexpr uint64_t kMaxDocumentSize = 999'999'999;

// What the list view shows, chosen by the element kinds that dominate a log.
namespace ViewMode {
constexpr uint32_t Generic = 0;
constexpr uint32_t Nmea2000 = 1;
constexpr uint32_t Nmea0183 = 2;
constexpr uint32_t KtfJxc = 3;
constexpr uint32_t CanPacket = 4;
} // namespace ViewMode

// Stored elements by the group of their content kind. Log tags count in none;
// hidden elements count in ktfJxc although they are not stored; mdt counts the
// MDT kinds in addition to their group.
struct GroupCounts {
    uint32_t nmea0183 = 0;
    uint32_t nmea2000 = 0;
    uint32_t ktfJxc = 0;
    uint32_t canPacket = 0;
    uint32_t mdt = 0;
    uint32_t other = 0;
};

// The view mode a parse chooses from the counts.
uint32_t viewModeFor(const GroupCounts& counts);

// How loading and the row rebuild split their work across threads. The
// results never depend on it; tests force small pieces and many threads to
// check that.
struct LoadOptions {
    unsigned threads = 0;    // 0: Platform::workerThreads()
    uint64_t pieceBytes = 0; // bytes of the file per piece of work; 0: chosen from the size and threads
    uint32_t rowBlock = 0;   // elements per piece of a row rebuild; 0: the default
};

class TQRDoc;

// A position in a document's rows. Dereferencing gives the row's element, or
// the empty element for a position outside the rows or an iterator without a
// document.
class TQRDocIterator {
public:
    TQRDocIterator() = default;
    TQRDocIterator(uint64_t position, const TQRDoc* doc) : pos(position), owner(doc) {}

    bool operator==(const TQRDocIterator& other) const { return pos == other.pos && owner == other.owner; }
    bool operator!=(const TQRDocIterator& other) const { return !(*this == other); }
    TQRElement operator*() const { return element(); }
    TQRElement element() const;
    // The bytes and kinds of a row without its time and flags: what a walk's
    // first look at a row reads (see forEachRowBytes).
    struct RowFrame {
        const uint8_t* data = nullptr;
        uint16_t length = 0;
        uint8_t container = 0;
        uint8_t content = 0;
        bool consumed = false;
        bool carriesN2k() const { return TQRElement::carriesN2k(content, consumed); }
        bool carriedInSentence() const { return ElementVariant(container, content, 0).carriedInSentence(); }
    };
    // What a walk that sorts rows by their message's bytes reads of a row,
    // without making its element.
    struct RowBytes : RowFrame {
        uint16_t flags = 0;
        uint32_t time = 0;
        // An element of the row's time, kinds and bytes only (no PGN or
        // source): enough to view its message, with no lock taken again.
        TQRElement kindsAndBytes() const
        {
            TQRElement e(time, ElementVariant(container, content, flags), false, data, length);
            e.setConsumed(consumed);
            return e;
        }
    };
    // Calls visit(row, bytes) with the RowBytes of the `count` rows from this
    // one (fewer past the last row), in order, each made as its turn comes,
    // all under one lock: for walks over many rows on several threads. The
    // visit must not use the document.
    template <class Visit>
    void forEachRowBytes(uint64_t count, Visit&& visit) const;
    // The same, but passBy(frame) looks at each row's RowFrame first and
    // tells the rows the walk passes by: visit is called for the others only.
    // A walk that passes most rows by, with passBy inlined, pays little more
    // than the row loop.
    template <class PassBy, class Visit>
    void forEachRowBytes(uint64_t count, PassBy&& passBy, Visit&& visit) const;
    TQRDocIterator& operator++()
    {
        if (owner)
            ++pos;
        return *this;
    }

    uint64_t position() const { return pos; }
    bool valid() const { return owner != nullptr; }
    const TQRDoc* document() const { return owner; }
    // The element's time, plus the selected time source's base; 0 without a document.
    TimeTicks timestamp() const;

private:
    // The RowBytes of the element of a row, under the document's index lock.
    static RowBytes elementBytesLocked(const TQRDoc& doc, uint32_t index);
    // The same through a reader of the document's store, for walks.
    static RowBytes elementBytesLocked(const TQRDoc& doc, const ElementStore::Reader& store, uint32_t index);

    uint64_t pos = 0;
    const TQRDoc* owner = nullptr;
};

// Told when the user selects a row.
class ITQRDocObserver {
public:
    virtual ~ITQRDocObserver() = default;
    virtual void onElementSelected(TQRDocIterator it) = 0;
};

// The in-memory log document: the file's bytes, the parsed elements, the rows
// in view, the filters, view mode, columns, time sources and observers.
//
// Locks: indexLock (rows, filters pointer) is taken before elementLock
// (elements, observers, logger, buffer, size, path). Elements are added only
// while the document loads, before any other thread reaches it; afterwards they
// never change, so row access reads them under indexLock alone.
class TQRDoc {
public:
    using iterator = TQRDocIterator;

    TQRDoc();
    virtual ~TQRDoc();
    TQRDoc(const TQRDoc&) = delete;
    TQRDoc& operator=(const TQRDoc&) = delete;

    // ---- The file ----

    // Reads the whole file into the buffer (after a reset). Throws DesktopErr
    // -198 (cannot open or read), -193 (empty) or -180 (too large).
    void readDocument(const char* path);
    // The file buffer: size() bytes followed by a NUL; null before a read.
    uint8_t* data();
    uint64_t size() const;
    std::string path() const;
    std::string fileName() const;
    LoggerPtr logger() const;
    void setLogger(LoggerPtr logger);

    // ---- Loading ----

    // Reads, parses and sets the time sources. Exceptions pass to the caller:
    // a failed read leaves the document reset; a failed or cancelled parse
    // leaves the elements added so far and no rows.
    void load(const char* path, ProgressCallback progress);
    // Parses the buffer that readDocument filled, builds the rows, view mode and columns.
    void parse(ProgressCallback progress);
    void reset();
    void setLoadOptions(const LoadOptions& options) { loadOptions = options; }
    const LoadOptions& options() const { return loadOptions; }
    // Threads that loading and the row rebuild use.
    unsigned loadThreads() const;

    // ---- Elements ----

    // Stores the element: its bytes are referenced when they lie in the file
    // buffer and copied into the document otherwise, so the given element may
    // reference bytes that go away afterwards. Hidden elements are only counted.
    void addElement(TQRElement&& element);
    void addElement(std::unique_ptr<TQRElement> element);
    // The same for a batch, under one lock.
    void addElements(std::span<TQRElement> elements);
    // Keeps the first 10 time tags.
    void addTimeTag(TimeTicks t);

    uint32_t elementCount() const;
    // The element at an element index (not a row); the empty element outside.
    TQRElement elementAt(uint32_t index) const;
    GroupCounts groupCounts() const;
    uint32_t viewMode() const { return mode.load(); }
    std::vector<TimeTicks> timeTags() const;

    // ---- Rows ----

    uint32_t rowCount() const;
    iterator begin() const { return iterator(0, this); }
    iterator end() const;
    iterator iteratorAt(uint64_t row) const;
    std::optional<uint32_t> elementIndexAt(uint32_t row) const;

    // ---- Observers ----

    void addObserver(ITQRDocObserver* observer);
    void removeObserver(ITQRDocObserver* observer);
    // Calls every observer with the row's iterator, on this thread, without a lock held.
    void selectRow(uint32_t row);

    // ---- Filters ----

    // The document's filters themselves (shared), which the parser and the
    // filter pane edit; replaced at every reset.
    std::shared_ptr<TQRDocFilters> filters() const;
    void applyViewFilterFlags(const ViewFilterFlags& flags);
    void applyFilterChanges();
    void refilter();
    void setTimeRangeStart(uint32_t index);
    void setTimeRangeEnd(uint32_t index);
    void clearTimeRange();
    void clearTimeRangeStart();
    void clearTimeRangeEnd();
    bool isTimeRangeStartSet() const;
    bool isTimeRangeEndSet() const;

    // ---- Time sources ----

    // Source 0 (relative times) and, when the file had a time tag, the first one;
    // source 0 selected. Loading calls it after the parse.
    void buildTimeSources();
    uint64_t timeSourceCount() const;
    uint64_t selectedTimeSource() const { return selectedSource.load(); }
    void selectTimeSource(uint64_t index);
    std::string timeSourceName(uint64_t index) const;
    // Base ticks added to element times by the selected source (0 for source 0).
    TimeTicks selectedTimeBase() const;

    // ---- Columns ----

    const ColumnSet& columns() const { return columnSet; }
    void rebuildColumns();

    // ---- Queries over the rows in view ----

    // Distinct sources other than 255, ascending.
    std::vector<uint8_t> sourceAddresses() const;
    // Sources of NMEA 2000 position messages (PGNs 129025 and 129029), ascending.
    std::vector<uint8_t> positionSources() const;
    // Source -> system instance of the NAME in its last ISO Address Claim.
    std::map<uint8_t, uint8_t> systemInstancesBySource() const;
    std::vector<uint32_t> selectedPgns();
    bool hasSelectedPgns();
    bool hasMdtData() const { return counters.mdt.load() != 0; }

private:
    friend class TQRDocIterator;
    friend class TQRDocParser; // stores the elements it parsed in batches

    // Adds one element of a content kind to the counts of its group.
    static void countInto(GroupCounts& counts, uint8_t content);
    void addCounts(const GroupCounts& counts);
    // Adds perKind[k] elements of each content kind k.
    void addKindCounts(const uint32_t* perKind);
    // Under elementLock: keeps the first 10 time tags.
    void keepTimeTagLocked(TimeTicks t);

    struct AtomicCounts {
        std::atomic<uint32_t> nmea0183 {0}, nmea2000 {0}, ktfJxc {0}, canPacket {0}, mdt {0}, other {0};
    };

    void appendLocked(const TQRElement& element);
    // Under indexLock: the element of a row, or the empty element.
    TQRElement rowElementLocked(uint64_t row) const;
    bool passes(uint32_t index, const ElementStore::Packed& p, const struct RowTest& test) const;
    // The part of the row test that the view flags make: flagPass by
    // direction | assembled << 2 | consumed << 3, and the time tags.
    bool viewFlagsPass(const ElementStore::Packed& p, const bool (&flagPass)[16], bool showTimestamps) const
    {
        const bool ok = (p.content != MV_HIDDEN) & flagPass[ElementStore::rowFlagsIn(ElementStore::lastWord(p))];
        if (p.content == MV_TQR && !showTimestamps && p.length != 0 && store.bytesOf(p)[0] == TqrTag::TimeUtc)
            return false;
        return ok;
    }
    // Which of direction | assembled << 2 | consumed << 3 the flags let through.
    static void flagPassOf(const ViewFilterFlags& flags, bool (&pass)[16]);
    // Under indexLock: the rows from what a load worked out, when they are
    // the rows the test gives; false, with nothing changed, when they may not be.
    bool takeLoadRows(const struct RowTest& test, const ViewFilterFlags& flags, uint32_t count);
    void changeRange(const std::function<void(TQRDocFilters&)>& change);

    std::vector<ITQRDocObserver*> observers;
    mutable DocLock elementLock;
    mutable DocLock indexLock;
    std::atomic<uint32_t> mode {ViewMode::Generic};
    AtomicCounts counters;
    ColumnSet columnSet;
    std::shared_ptr<TQRDocFilters> docFilters;

    ElementStore store;
    RowIndex rows;
    // What a load worked out of the rows as it stored the elements: bit i is
    // set when element i passes the view flags `flags` (range, PGNs and
    // sources aside), in words kept per store chunk (none spans two). Every
    // element's PGN and source is one the filters have seen. The row rebuild
    // right after the load takes it, when the filters still let through what
    // it assumed.
    struct LoadRows {
        static constexpr size_t kWordsPerChunk = ElementStore::kChunkElements / 64;
        std::vector<Platform::PageBuffer> words; // kWordsPerChunk uint64_t each
        ViewFilterFlags flags;
        uint32_t count = 0;
    };
    std::optional<LoadRows> loadRows;
    std::vector<TimeTicks> keptTimeTags;
    std::atomic<uint64_t> selectedSource {0};
    std::vector<TimeTicks> timeSources;

    LoadOptions loadOptions;
    LoggerPtr logger_;
    std::string path_;
    Platform::PageBuffer buffer_;
    uint64_t size_ = 0;
};

inline TQRDocIterator::RowBytes TQRDocIterator::elementBytesLocked(const TQRDoc& doc, uint32_t index)
{
    return elementBytesLocked(doc, doc.store.reader(), index);
}

VELMORA_HOT_INLINE inline TQRDocIterator::RowBytes
TQRDocIterator::elementBytesLocked(const TQRDoc& doc, const ElementStore::Reader& store, uint32_t index)
{
    if (index >= store.size())
        return RowBytes{}; // as the empty element
    const ElementStore::Packed& p = store.at(index);
    if (ElementStore::hasWidePgn(p)) [[unlikely]] {
        // Its flags are kept apart.
        const TQRElement e = doc.store.element(index);
        return RowBytes{{e.data(), e.length(), e.variant().container, e.variant().content, e.consumed()},
                        e.variant().flags,
                        e.time()};
    }
    return RowBytes{{store.bytesOf(p), p.length, p.container, p.content, bool(p.consumed)},
                    ElementStore::flagsInPlace(p),
                    p.time};
}

template <class Visit>
void TQRDocIterator::forEachRowBytes(uint64_t count, Visit&& visit) const
{
    forEachRowBytes(count, [](const RowFrame&) { return false; }, visit);
}

template <class PassBy, class Visit>
void TQRDocIterator::forEachRowBytes(uint64_t count, PassBy&& passBy, Visit&& visit) const
{
    if (!owner)
        return;
    std::shared_lock guard(owner->indexLock);
    const uint64_t rows = owner->rows.size();
    const uint64_t last = pos < rows ? pos + std::min(count, rows - pos) : pos;
    // One row, inlined into the row loop: a call per row, its state read
    // back from memory each time, cost more than a row passed by.
    struct Row {
        const TQRDoc& doc;
        const ElementStore::Reader store;
        PassBy& passBy;
        Visit& visit;
        VELMORA_HOT_INLINE void operator()(uint64_t row, uint32_t index) const
        {
            // The time and flags are read only for a row visited.
            if (index < store.size()) {
                const ElementStore::Packed& p = store.at(index);
                if (!ElementStore::hasWidePgn(p)) [[likely]] {
                    const RowFrame frame{store.bytesOf(p), p.length, p.container, p.content, bool(p.consumed)};
                    if (!passBy(frame))
                        visit(row, RowBytes{frame, ElementStore::flagsInPlace(p), p.time});
                    return;
                }
            }
            const RowBytes bytes = elementBytesLocked(doc, store, index);
            if (!passBy(static_cast<const RowFrame&>(bytes)))
                visit(row, bytes);
        }
    };
    // Row after row: a sparse list of rows gives each in a step.
    owner->rows.forEach(pos, last, Row{*owner, owner->store.reader(), passBy, visit});
}

} // namespace Velmora
