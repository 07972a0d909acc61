/*
 * Exercises TQRDoc as a store of elements and the row views built over it, with one test for each
 * concern. These cover field round trips, which bytes are copied and which referenced, counts by
 * group, view mode choice and time tags. Also covered are observers, reset, time sources, column
 * sets, a reader thread during row rebuilds, and the allocation cost of storing. Rows exist only
 * after refilter(), which maps visible rows to stored elements. Iterators, row walks and selection
 * all read through that mapping, so tests call refilter() before using rows.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

#include "document/TQRDoc.h"
#include "tests/support/AllocationCounter.h"

using namespace Velmora;

namespace {

using Bytes = std::vector<uint8_t>;

// An element over bytes that go away after adding: the document copies them.
void add(TQRDoc& doc, uint8_t container, uint8_t content, Bytes bytes, uint32_t time = 0,
         uint32_t pgn = 0, uint8_t source = 255, uint8_t direction = 0, uint16_t flags = 0)
{
    // After addElement the caller's bytes are overwritten with 0xEE, so any later check that still
    // reads the original values shows the document kept its own copy.
    TQRElement e(time, ElementVariant(container, content, flags), false, bytes.data(), bytes.size());
    e.setPgn(pgn);
    e.setSource(source);
    e.setDirection(direction);
    doc.addElement(std::move(e));
    std::fill(bytes.begin(), bytes.end(), 0xEE);
}

// Shorthand for an element whose container and content are the same kind, with a one-byte payload
// by default.
void add(TQRDoc& doc, uint8_t kind, Bytes bytes = {0x42})
{
    add(doc, kind, kind, std::move(bytes));
}

// Records every iterator passed to onElementSelected, in order, so a test can count calls per
// observer and inspect the selected row.
struct RecordingObserver : ITQRDocObserver {
    void onElementSelected(TQRDocIterator it) override { calls.push_back(it); }
    std::vector<TQRDocIterator> calls;
};

} // namespace

// On an empty document, reads past the end return defaults instead of failing: an element with
// null data and source 255, and a timestamp of 0.
TEST(TQRDocModel, EmptyDocument)
{
    TQRDoc doc;
    doc.refilter();
    EXPECT_EQ(doc.viewMode(), ViewMode::Generic);
    EXPECT_EQ(doc.rowCount(), 0u);
    EXPECT_FALSE(doc.begin() != doc.end());
    EXPECT_FALSE(doc.iteratorAt(0).valid());
    EXPECT_FALSE(doc.elementIndexAt(0).has_value());
    TQRElement e = *doc.iteratorAt(3);
    EXPECT_EQ(e.data(), nullptr);
    EXPECT_EQ(e.source(), 255);
    EXPECT_EQ(doc.iteratorAt(3).timestamp().value(), 0u);
}

TEST(TQRDocModel, StoredElementsKeepEveryField)
{
    TQRDoc doc;
    struct Case {
        uint8_t container, content;
        uint16_t flags;
        uint32_t pgn;
        uint8_t source, direction;
        bool assembled, consumed;
    } cases[] = {
        {0x50, 0x71, 0, 130306, 35, Direction::Tx, false, true},
        {0x50, 0x50, 0, 129029, 12, Direction::Rx, true, false},
        {0x20, 0x20, 9, 0, 255, Direction::None, false, false},    // sentence flags
        {0x20, 0x48, 2, 0, 255, Direction::Rx, false, false},
        {0x50, 0x50, 0, 0x1FFFFFFF, 1, 0, false, false},          // PGN beyond 18 bits
        {0x20, 0x20, 0xFFFF, 126992, 7, 0, true, true},            // flags and PGN together
        {0x60, 0x60, 0, 0, 0, 0, false, false},
    };
    uint32_t time = 1000;
    for (const auto& c : cases) {
        Bytes bytes = {c.container, c.content, uint8_t(time)};
        TQRElement e(time++, ElementVariant(c.container, c.content, c.flags), true, bytes.data(), bytes.size());
        e.setPgn(c.pgn);
        e.setSource(c.source);
        e.setDirection(c.direction);
        e.setAssembled(c.assembled);
        e.setConsumed(c.consumed);
        doc.addElement(std::make_unique<TQRElement>(std::move(e)));
    }
    ASSERT_EQ(doc.elementCount(), std::size(cases));
    time = 1000;
    for (uint32_t i = 0; i < std::size(cases); ++i, ++time) {
        const auto& c = cases[i];
        TQRElement e = doc.elementAt(i);
        EXPECT_EQ(e.time(), time) << i;
        EXPECT_EQ(e.variant(), ElementVariant(c.container, c.content, c.flags)) << i;
        EXPECT_EQ(e.pgn(), c.pgn) << i;
        EXPECT_EQ(e.source(), c.source) << i;
        EXPECT_EQ(e.direction(), c.direction) << i;
        EXPECT_EQ(e.assembled(), c.assembled) << i;
        EXPECT_EQ(e.consumed(), c.consumed) << i;
        // Stored elements report that they do not own their data: the bytes sit in the document's
        // storage and the element only points at them.
        EXPECT_FALSE(e.ownsData()) << i;
        ASSERT_EQ(e.length(), 3) << i;
        EXPECT_EQ(Bytes(e.data(), e.data() + 3), (Bytes {c.container, c.content, uint8_t(time)})) << i;
    }
    // An index past the last element gives an element of length 0.
    EXPECT_EQ(doc.elementAt(99).length(), 0);

    // A row's bytes and kinds read without its element, as the element has
    // them, and rows past the last not given.
    doc.refilter();
    ASSERT_GT(doc.rowCount(), 2u);
    std::vector<TQRDocIterator::RowBytes> rows;
    // The count asked for exceeds the rows left, and the walk stops at the last row. Row numbers
    // come in consecutively from the iterator's position, which the first check inside the
    // callback relies on.
    doc.iteratorAt(0).forEachRowBytes(doc.rowCount() + 3, [&](uint64_t row, const TQRDocIterator::RowBytes& bytes) {
        EXPECT_EQ(row, rows.size());
        rows.push_back(bytes);
    });
    ASSERT_EQ(rows.size(), doc.rowCount());
    for (uint64_t row = 0; row < rows.size(); ++row) {
        const TQRElement e = doc.iteratorAt(row).element();
        EXPECT_EQ(rows[row].data, e.data()) << row;
        EXPECT_EQ(rows[row].length, e.length()) << row;
        EXPECT_EQ(rows[row].container, e.variant().container) << row;
        EXPECT_EQ(rows[row].content, e.variant().content) << row;
        EXPECT_EQ(rows[row].consumed, e.consumed()) << row;
        EXPECT_EQ(rows[row].carriesN2k(), e.carriesN2k()) << row;
        EXPECT_EQ(rows[row].carriedInSentence(), e.variant().carriedInSentence()) << row;
        EXPECT_EQ(rows[row].flags, e.variant().flags) << row;
        EXPECT_EQ(rows[row].time, e.time()) << row;
        // kindsAndBytes() rebuilds an element from the row's fields alone: time, variant, data
        // pointer, length and the consumed flag. The result still points at the document's bytes
        // rather than owning them.
        const TQRElement kinds = rows[row].kindsAndBytes();
        EXPECT_EQ(kinds.time(), e.time()) << row;
        EXPECT_EQ(kinds.variant(), e.variant()) << row;
        EXPECT_EQ(kinds.data(), e.data()) << row;
        EXPECT_EQ(kinds.length(), e.length()) << row;
        EXPECT_EQ(kinds.consumed(), e.consumed()) << row;
        EXPECT_FALSE(kinds.ownsData()) << row;
    }
    // A consumed CAN packet carries no message of its own; a sentence that
    // carries another kind is told apart from a plain one.
    const TQRDocIterator::RowBytes consumedPacket{nullptr, 0, 0x50, 0x71, true, 0};
    const TQRDocIterator::RowBytes packet{nullptr, 0, 0x50, 0x71, false, 0};
    const TQRDocIterator::RowBytes carried{nullptr, 0, 0x20, 0x48, false, 2};
    const TQRDocIterator::RowBytes sentence{nullptr, 0, 0x20, 0x20, false, 9};
    EXPECT_FALSE(consumedPacket.carriesN2k());
    EXPECT_TRUE(packet.carriesN2k());
    EXPECT_TRUE(carried.carriedInSentence());
    EXPECT_FALSE(sentence.carriedInSentence());

    // The same rows visited from a row past the first, and none past the
    // last or without a document.
    std::vector<uint64_t> visited;
    doc.iteratorAt(1).forEachRowBytes(doc.rowCount() + 3, [&](uint64_t row, const TQRDocIterator::RowBytes& bytes) {
        visited.push_back(row);
        EXPECT_EQ(bytes.data, rows[row].data) << row;
        EXPECT_EQ(bytes.length, rows[row].length) << row;
        EXPECT_EQ(bytes.container, rows[row].container) << row;
        EXPECT_EQ(bytes.content, rows[row].content) << row;
        EXPECT_EQ(bytes.consumed, rows[row].consumed) << row;
        EXPECT_EQ(bytes.flags, rows[row].flags) << row;
        EXPECT_EQ(bytes.time, rows[row].time) << row;
    });
    ASSERT_EQ(visited.size(), doc.rowCount() - 1);
    for (uint64_t i = 0; i < visited.size(); ++i)
        EXPECT_EQ(visited[i], i + 1);
    auto never = [](uint64_t, const TQRDocIterator::RowBytes&) { ADD_FAILURE() << "no row to visit"; };
    // A position equal to rowCount is past the end, and a default iterator has no document;
    // neither visits any row.
    doc.iteratorAt(doc.rowCount()).forEachRowBytes(4, never);
    TQRDocIterator().forEachRowBytes(4, never);
}

TEST(TQRDocModel, ElementsInTheFileBufferAreReferencedOthersCopied)
{
    char path[] = "/tmp/velmora-model-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Eighteen bytes are written: a 13-byte sentence ending in CR LF, then hello. The elements
    // below point into doc.data(), the buffer readDocument filled from this file.
    ASSERT_EQ(write(fd, "$GPGGA,1*00\r\nhello", 18), 18);
    close(fd);
    TQRDoc doc;
    doc.readDocument(path);
    unlink(path);

    // An element over the first 13 bytes of doc.data() is kept as a pointer into that buffer, and
    // the check further down compares the addresses.
    doc.addElement(TQRElement(0, ElementVariant(0x20), false, doc.data(), 13));
    // This element over hello is expected to come back with the same text at a different address
    // than doc.data() + 13.
    doc.addElement(TQRElement(0, ElementVariant(0x61), true, doc.data() + 13, 5));
    uint8_t transient[] = {1, 2, 3};
    doc.addElement(TQRElement(0, ElementVariant(0x60), false, transient, 3));
    // The caller's array is changed after adding, yet the element still reads 1, so those bytes
    // were copied.
    transient[0] = 99;

    EXPECT_EQ(doc.elementAt(0).data(), doc.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(doc.elementAt(1).data()), 5), "hello");
    EXPECT_NE(doc.elementAt(1).data(), doc.data() + 13);
    EXPECT_EQ(doc.elementAt(2).data()[0], 1);
}

// The last element added has container 0x44 and content 0xFE and is counted but not stored. As the
// inline comment says, the two MDT kinds count in both the mdt and ktfJxc groups.
TEST(TQRDocModel, CountersByGroupAndHiddenElements)
{
    TQRDoc doc;
    for (uint8_t kind : {0x10, 0x20, 0x20, 0x30, 0x45, 0x46, 0x50, 0x71, 0x70, 0x60, 0x61, 0x00})
        add(doc, kind);
    add(doc, 0x44, 0xFE, {1});
    GroupCounts c = doc.groupCounts();
    EXPECT_EQ(c.nmea0183, 2u);
    EXPECT_EQ(c.ktfJxc, 4u); // 0x30, both MDT kinds, the hidden one
    EXPECT_EQ(c.mdt, 2u);
    EXPECT_EQ(c.nmea2000, 1u);
    EXPECT_EQ(c.canPacket, 2u);
    EXPECT_EQ(c.other, 3u);
    EXPECT_EQ(doc.elementCount(), 12u); // the hidden one is not stored
    EXPECT_TRUE(doc.hasMdtData());
}

// Ties and all-zero counts give Generic. In these cases the sixth count, however large, never
// picks a mode itself.
TEST(TQRDocModel, ViewModeVote)
{
    struct Case {
        GroupCounts counts;
        uint32_t mode;
    } cases[] = {
        {{40, 60, 0, 0, 0, 0}, ViewMode::Nmea2000},
        {{50, 50, 0, 0, 0, 0}, ViewMode::Generic},
        {{0, 0, 30, 0, 0, 40}, ViewMode::KtfJxc},
        {{0, 0, 0, 0, 0, 0}, ViewMode::Generic},
        {{60, 40, 0, 0, 0, 0}, ViewMode::Nmea0183},
        {{0, 0, 10, 30, 0, 40}, ViewMode::CanPacket},
        {{0, 0, 10, 10, 5, 80}, ViewMode::Generic},
    };
    for (const auto& c : cases)
        EXPECT_EQ(viewModeFor(c.counts), c.mode);
}

// Eleven tags are added, and only the first ten are kept, so the last one kept is 10.
TEST(TQRDocModel, KeepsTheFirstTenTimeTags)
{
    TQRDoc doc;
    for (uint64_t i = 1; i <= 11; ++i)
        doc.addTimeTag(TimeTicks(i));
    auto tags = doc.timeTags();
    ASSERT_EQ(tags.size(), 10u);
    EXPECT_EQ(tags.back().value(), 10u);
}

// Adding the same observer twice registers it once, and a null observer is ignored, so a sees
// exactly one call per selection.
TEST(TQRDocModel, ObserversRegisterOnceAndGetTheRow)
{
    TQRDoc doc;
    RecordingObserver a, b;
    doc.addObserver(&a);
    doc.addObserver(&a);
    doc.addObserver(nullptr);
    doc.addObserver(&b);

    // Selection notifies observers even when there are no rows, passing an invalid iterator.
    doc.selectRow(0); // no rows: an iterator without a document
    ASSERT_EQ(a.calls.size(), 1u);
    EXPECT_FALSE(a.calls[0].valid());

    add(doc, 0x61);
    add(doc, 0x60);
    doc.refilter();
    doc.selectRow(1);
    ASSERT_EQ(a.calls.size(), 2u);
    EXPECT_TRUE(a.calls[1].valid());
    // The iterator carries the selected row, here row 1, which is the second element added,
    // content 0x60.
    EXPECT_EQ(a.calls[1].position(), 1u);
    EXPECT_EQ((*a.calls[1]).variant().content, 0x60);
    EXPECT_EQ(b.calls.size(), 2u);

    // After removal, a receives nothing more while b keeps being called.
    doc.removeObserver(&a);
    doc.selectRow(0);
    EXPECT_EQ(a.calls.size(), 2u);
    EXPECT_EQ(b.calls.size(), 3u);
}

TEST(TQRDocModel, ResetClearsEverything)
{
    TQRDoc doc;
    add(doc, 0x50);
    doc.addTimeTag(TimeTicks(5));
    doc.filters()->pgnFilter().noteSeen(127250);
    doc.refilter();
    doc.rebuildColumns();
    auto oldFilters = doc.filters();
    // reset() empties elements, rows, tags, counts and columns. It also replaces the filter object
    // with a new one, a different pointer whose seen PGN set is empty.
    doc.reset();
    EXPECT_EQ(doc.elementCount(), 0u);
    EXPECT_EQ(doc.rowCount(), 0u);
    EXPECT_TRUE(doc.timeTags().empty());
    EXPECT_EQ(doc.groupCounts().nmea2000, 0u);
    EXPECT_EQ(doc.columns().columnCount(), 0u);
    EXPECT_NE(doc.filters(), oldFilters);
    EXPECT_TRUE(doc.filters()->pgnFilter().seen.empty());
}

TEST(TimeSources, RelativeAndClockSources)
{
    TQRDoc doc;
    doc.buildTimeSources();
    // Without time tags only the zero-offset source exists. An id out of range gives the
    // invalid-id name, and selecting it leaves the selection at 0.
    EXPECT_EQ(doc.timeSourceCount(), 1u);
    EXPECT_EQ(doc.timeSourceName(0), "Zero Offset (default)");
    EXPECT_EQ(doc.timeSourceName(1), "Invalid Time Source ID");
    doc.selectTimeSource(1);
    EXPECT_EQ(doc.selectedTimeSource(), 0u);

    const uint64_t t = 133485408000000000ull; // 2024-01-01 00:00:00 UTC
    doc.addTimeTag(TimeTicks(t));
    doc.addTimeTag(TimeTicks(t + 50'000'000));
    add(doc, 0x61, 0x61, {'a'}, 1500);
    doc.refilter();
    doc.buildTimeSources();
    ASSERT_EQ(doc.timeSourceCount(), 2u);
    EXPECT_EQ(doc.timeSourceName(1), "00:00:00.000");
    // Under the zero-offset source, element time 1500 ms becomes 15,000,000 ticks, at 10,000 ticks
    // per millisecond. Under source 1 the same row is offset by t.
    EXPECT_EQ(doc.begin().timestamp().value(), 15'000'000u);
    doc.selectTimeSource(1);
    EXPECT_EQ(doc.begin().timestamp().value(), t + 15'000'000);

    // Rebuilding the sources goes back to source 0.
    doc.reset();
    doc.buildTimeSources();
    EXPECT_EQ(doc.selectedTimeSource(), 0u);
}

TEST(ColumnSets, ByViewMode)
{
    ColumnSet set;
    set.fillForViewMode(ViewMode::CanPacket);
    // CanPacket mode gives ten columns. Indexes past the end give width 0 and empty names from
    // both columnName and nameOf.
    EXPECT_EQ(set.columnCount(), 10u);
    EXPECT_EQ(set.columnName(3), "Data");
    EXPECT_EQ(set.columnWidth(3), 50u);
    EXPECT_EQ(set.columnWidth(10), 0u);
    EXPECT_EQ(set.columnName(10), "");
    EXPECT_EQ(set.nameOf(10), "");

    struct Case {
        uint32_t mode;
        uint64_t count;
        const char* last;
    } cases[] = {{0, 4, "Data"}, {1, 10, "Data"}, {2, 7, "Data"}, {3, 11, "Data"}, {4, 10, "Size"}, {9, 4, "Data"}};
    for (const auto& c : cases) {
        set.fillForViewMode(c.mode);
        EXPECT_EQ(set.columnCount(), c.count) << c.mode;
        EXPECT_EQ(set.columnName(c.count - 1), c.last) << c.mode;
        EXPECT_EQ(set.columnName(0), "Line") << c.mode;
    }
    // After adding another Line column with width 99, column 0 keeps its width of 6.
    set.addColumn("Line", 99);
    EXPECT_EQ(set.columnWidth(0), 6u);
    set.clear();
    set.addColumn("X", 3);
    EXPECT_EQ(set.columnName(0), "X");
}

TEST(TQRDocModel, ReaderThreadWhileRowsAreRebuilt)
{
    TQRDoc doc;
    // 2000 elements: every third is content 0x60, the rest 0x61, and the directions alternate
    // between 1 and 2. Each element has a one-byte payload.
    for (int i = 0; i < 2000; ++i)
        add(doc, i % 3 == 0 ? 0x60 : 0x61, i % 3 == 0 ? 0x60 : 0x61, {uint8_t(i)}, uint32_t(i), 0, 255,
            uint8_t(i % 2 + 1));
    doc.refilter();
    std::atomic<bool> stop {false};
    std::atomic<uint64_t> seen {0};
    std::atomic<int> passes {0};
    std::thread reader([&] {
        while (!stop) {
            for (auto it = doc.begin(), end = doc.end(); it != end; ++it) {
                TQRElement e = *it;
                // Every element has length 1, so seen counts the reads that returned a real
                // element rather than a default one.
                if (e.length() == 1)
                    ++seen;
            }
            ++passes;
        }
    });
    // Fifty rounds at least, and on until the reader has gone through the
    // rows twice meanwhile: on a busy machine it may start late. The last
    // round hides Tx.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0;; ++round) {
        // Even rounds apply 0x02 and odd rounds 0x02 | 0x04. The loop breaks only on an odd round,
        // so the last flags applied include 0x04.
        doc.applyViewFilterFlags(ViewFilterFlags(round % 2 ? 0x02 | 0x04 : 0x02));
        if (round >= 49 && round % 2 == 1 && (passes >= 2 || std::chrono::steady_clock::now() > deadline))
            break;
    }
    stop = true;
    reader.join();
    EXPECT_GT(seen.load(), 0u);
    EXPECT_EQ(doc.rowCount(), 1000u); // the last round hid Tx
}

// 20000 elements alternate between two kinds, each over the same 40-byte buffer that must be
// copied. The counter has to stay below 10 through all the adds and the refilter, so storage
// cannot grow element by element.
TEST(TQRDocModel, StoringElementsAllocatesNothingPerElement)
{
    TQRDoc doc;
    uint8_t transient[40] = {};
    Velmora::Test::AllocationCounter allocations;
    for (uint32_t i = 0; i < 20000; ++i) {
        bool sentence = i % 2;
        TQRElement e(i, ElementVariant(sentence ? 0x20 : 0x50, sentence ? 0x20 : 0x71, sentence ? i % 3 : 0), false,
                     transient, sizeof transient);
        e.setPgn(sentence ? 0 : 127250);
        doc.addElement(std::move(e));
    }
    doc.refilter();
    EXPECT_LT(allocations.count(), 10u);
    EXPECT_EQ(doc.rowCount(), 20000u);
}
