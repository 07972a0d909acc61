/*
 * Tests single loads of logs built with LogWriter, checking what TQRDoc holds afterwards. Each
 * test writes bytes to a temporary file through Loaded, which attaches a recording logger and
 * loads with a callback that never cancels, then queries elements, rows, filters, time sources,
 * view mode and columns. Rows depend on the view flags and PGN filter applied after the load, so
 * each query follows the applyViewFilterFlags or applyFilterChanges call it tests. Cancel and
 * error tests call load directly to catch DesktopErr and check what the document keeps.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "document/TQRDocScanner.h"
#include "protocol/core/DesktopErr.h"
#include "tests/support/LogWriter.h"
#include "tests/support/RecordingLogger.h"

using namespace Velmora;
using namespace Velmora::Test;

namespace {

// Progress callback for loads that must run to the end: returning false stops a load with code
// -485, as the cancel test shows.
bool always(uint64_t, uint64_t)
{
    return true;
}

const Bytes kData8 = {1, 2, 3, 4, 5, 6, 7, 8};
// Time tags are written relative to this file time; 10'000'000 ticks come out as 1000 in element
// times.
constexpr uint64_t T = someFileTime;

// Every kind of record once, with two time tags and a direction change.
Bytes mixedLog()
{
    // The trailing numbers are the element indices each record yields; direction tags yield none.
    LogWriter w;
    w.version();                                          // 0
    w.timeTag(T);                                         // 1
    w.direction(0);                                       // Rx from here
    w.ktfTag(ktf95(100, {127250, 1}, kData8));            // 2
    Bytes payload(20);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(0x30 + i);
    // Twenty bytes need three frames: each frame is an element of its own, and the reassembled
    // packet follows them as element 6.
    for (const Bytes& f : fastPacketFrames(150, {129029, 2}, 1, payload))
        w.ktfTag(f);                                      // 3, 4, 5 and the packet 6
    w.direction(1);                                       // Tx from here
    // Raw frame traffic, rebuilt into one stored message rather than kept as bytes.
    w.frame(ktf93({127488, 3}, 5000, kData8));            // 7
    w.sentence("$GPGLL,4916.45,N,12311.12,W,225444,A");   // 8
    w.canAscii(5200, false, canIdOf({130312, 4, 255, 5}), kData8); // 9
    w.timeTag(T + 2 * 10'000'000);                        // 10
    w.raw("hello");                                       // 11
    return w.bytes();
}

// Everything one load needs, kept together so the file and logger live as long as the document; a
// load error escapes the constructor as DesktopErr.
struct Loaded {
    TempFile file;
    TQRDoc doc;
    std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();

    explicit Loaded(const Bytes& bytes)
    {
        file.write(bytes);
        doc.setLogger(log);
        doc.load(file.path().c_str(), always);
    }
};

// Valid only for rows below rowCount, where elementIndexAt has a value to dereference.
std::vector<uint32_t> rowsOf(const TQRDoc& doc)
{
    std::vector<uint32_t> out;
    for (uint32_t r = 0; r < doc.rowCount(); ++r)
        out.push_back(*doc.elementIndexAt(r));
    return out;
}

} // namespace

TEST(Load, MixedLogElementsKindsAndTimes)
{
    Loaded l(mixedLog());
    TQRDoc& doc = l.doc;
    ASSERT_EQ(doc.elementCount(), 12u);

    // A container of 0 skips the kind check. Times follow the clocks: the 16-bit reading 150 lies
    // 50 after 100; the 32-bit reading 5000 is that clock's first and keeps 50; the CAN line's
    // 5200 on the same clock adds 200, giving 250.
    struct Expect {
        uint8_t container, content;
        uint32_t time;
        uint8_t direction;
        uint32_t pgn;
        uint8_t source;
        bool consumed, assembled;
    } expect[] = {
        {0x10, 0x10, 0, 0, 0, 255, false, false},
        {0x10, 0x10, 0, 0, 0, 255, false, false},
        {0x50, 0x71, 0, Direction::Rx, 127250, 1, false, false},
        {0x50, 0x71, 50, Direction::Rx, 129029, 2, true, false},
        {0x50, 0x71, 50, Direction::Rx, 129029, 2, true, false},
        {0x50, 0x71, 50, Direction::Rx, 129029, 2, true, false},
        {0, 0, 50, Direction::Rx, 129029, 2, false, true}, // kind as the pool's message types
        {0x50, 0x50, 50, Direction::Tx, 127488, 3, false, false},
        {0x20, 0x20, 50, Direction::Tx, 0, 255, false, false},
        {0x50, 0x71, 250, Direction::Tx, 130312, 4, false, false},
        {0x10, 0x10, 2000, Direction::Tx, 0, 255, false, false},
        {0x61, 0x61, 2000, Direction::Tx, 0, 255, false, false},
    };
    for (uint32_t i = 0; i < std::size(expect); ++i) {
        const Expect& x = expect[i];
        TQRElement e = doc.elementAt(i);
        if (x.container != 0) {
            EXPECT_EQ(e.variant().container, x.container) << i;
            EXPECT_EQ(e.variant().content, x.content) << i;
        }
        EXPECT_EQ(e.time(), x.time) << i;
        EXPECT_EQ(e.direction(), x.direction) << i;
        EXPECT_EQ(e.pgn(), x.pgn) << i;
        EXPECT_EQ(e.source(), x.source) << i;
        EXPECT_EQ(e.consumed(), x.consumed) << i;
        EXPECT_EQ(e.assembled(), x.assembled) << i;
    }
    // The packet holds the 20 bytes sent in three frames.
    EXPECT_GE(doc.elementAt(6).length(), 20);

    TQRElement sentence = doc.elementAt(8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sentence.data()), sentence.length()),
              nmeaSentence("$GPGLL,4916.45,N,12311.12,W,225444,A"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(doc.elementAt(11).data()), 5), "hello");
    // Messages rebuilt from raw traffic are stored whole.
    TQRElement rebuilt = doc.elementAt(7);
    EXPECT_EQ(Bytes(rebuilt.data(), rebuilt.data() + rebuilt.length()), ktf93({127488, 3}, 5000, kData8));
    TQRElement fromLine = doc.elementAt(9);
    // The CAN line is stored as 16 bytes, its eight data bytes in the second half.
    ASSERT_EQ(fromLine.length(), 16);
    EXPECT_EQ(Bytes(fromLine.data() + 8, fromLine.data() + 16), kData8);

    // CAN packets lead this mix, so that view and its ten columns are chosen.
    EXPECT_EQ(doc.viewMode(), ViewMode::CanPacket);
    EXPECT_EQ(doc.columns().columnCount(), 10u);
    EXPECT_TRUE(l.log->has(0, "Number elements = 12"));
    EXPECT_TRUE(l.log->has(0, "Number timestamps = 2"));
    EXPECT_TRUE(l.log->has(0, "TQR file \"log.tqr\": reading started"));
}

TEST(Load, ViewFlagsChooseTheRows)
{
    Loaded l(mixedLog());
    TQRDoc& doc = l.doc;
    // Defaults: no time tags, no frames taken into fast packets.
    EXPECT_EQ(rowsOf(doc), (std::vector<uint32_t> {0, 2, 6, 7, 8, 9, 11}));
    struct Case {
        uint32_t bits;
        std::vector<uint32_t> rows;
    } cases[] = {
        {0x01 | 0x02 | 0x10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {0x01, {0, 2, 3, 4, 5, 7, 8, 9, 11}},
        {0x02 | 0x04, {0, 2, 6}},
        {0x02 | 0x08, {0, 7, 8, 9, 11}},
    };
    // Each case sets the whole flag value; for example 0x01 alone shows frames 3 to 5 in place of
    // packet 6.
    for (const auto& c : cases) {
        doc.applyViewFilterFlags(ViewFilterFlags(c.bits));
        EXPECT_EQ(rowsOf(doc), c.rows) << c.bits;
    }

    doc.applyViewFilterFlags(ViewFilterFlags());
    auto f = doc.filters();
    EXPECT_EQ(f->pgnFilter().seen, (std::set<uint32_t> {127250, 127488, 129029, 130312}));
    EXPECT_EQ(f->sourceFilter().seen, (std::set<uint8_t> {1, 2, 3, 4}));
    // With 129029 disabled only packet 6 drops, since its frames are hidden already.
    f->pgnFilter().enabled.erase(129029);
    f->pgnFilter().markDirty();
    doc.applyFilterChanges();
    EXPECT_EQ(rowsOf(doc), (std::vector<uint32_t> {0, 2, 7, 8, 9, 11}));
}

// Few elements out of view among many: the load's rows skip exactly those,
// as a rebuild of the rows does.
TEST(Load, RowsSkipTheFewElementsOutOfView)
{
    // Time tags, out of view by default, at these elements; sentences at the others.
    const std::vector<uint32_t> tags = {1, 256, 257, 258, 520, 600};
    LogWriter w;
    w.version(); // 0
    // k steps through tags in order, so the list must stay ascending.
    for (uint32_t e = 1, k = 0; e <= 600; ++e) {
        if (k < tags.size() && tags[k] == e) {
            w.timeTag(T + uint64_t(k) * 10'000'000);
            ++k;
        } else {
            w.sentence("$GPGLL,4916.45,N,12311.12,W,225444,A");
        }
    }
    Loaded l(w.bytes());
    TQRDoc& doc = l.doc;
    ASSERT_EQ(doc.elementCount(), 601u);
    // 601 elements less the six hidden time tags.
    ASSERT_EQ(doc.rowCount(), 595u);
    // Each row lies past as many skipped tags as sit before it: row 255 passes tags 1, 256, 257
    // and 258 to land on element 259; row 516 passes those and 520 to reach 521.
    const std::pair<uint32_t, uint32_t> probes[] = {{0, 0},     {1, 2},     {254, 255}, {255, 259},
                                                    {515, 519}, {516, 521}, {594, 599}};
    for (const auto& [row, element] : probes)
        EXPECT_EQ(*doc.elementIndexAt(row), element) << "row " << row;
    // One past the last row has no element.
    EXPECT_FALSE(doc.elementIndexAt(595).has_value());
    const std::vector<uint32_t> loaded = rowsOf(doc);
    // Shown and hidden again: the rows rebuilt from the elements.
    doc.applyViewFilterFlags(ViewFilterFlags(0x01 | 0x02 | 0x10));
    EXPECT_EQ(doc.rowCount(), 601u);
    doc.applyViewFilterFlags(ViewFilterFlags());
    EXPECT_EQ(rowsOf(doc), loaded);
}

TEST(Load, TimeSources)
{
    Loaded l(mixedLog());
    TQRDoc& doc = l.doc;
    // Source 0 gives times from the start of the log; source 1 adds the first time tag's file
    // time.
    ASSERT_EQ(doc.timeSourceCount(), 2u);
    EXPECT_EQ(doc.timeSourceName(1), "00:00:00.000"); // the first time tag: 2024-01-01 00:00:00 UTC
    TQRDoc::iterator last = doc.iteratorAt(doc.rowCount() - 1);
    EXPECT_EQ(last.timestamp().value(), 2000u * 10000);
    doc.selectTimeSource(1);
    EXPECT_EQ(last.timestamp().value(), T + 2000u * 10000);
    EXPECT_EQ(formatTimeTicks(last.timestamp(), "hh:mm:ss.ddd"), "00:00:02.000");

    LogWriter w;
    w.version().raw("abc");
    Loaded plain(w.bytes());
    // Without any time tag only the relative source exists, and the load logs that.
    EXPECT_EQ(plain.doc.timeSourceCount(), 1u);
    EXPECT_TRUE(plain.log->has(0, "No timestamps found in TQR file \"log.tqr\""));

    // A first time tag in the afternoon names its source by its time of day.
    LogWriter afternoon;
    // 13 h 14 min 15 s and 678 ms is 47,655,678 ms after T, named by its time of day.
    afternoon.timeTag(T + ((13 * 60 + 14) * 60 + 15) * 1000 * ticksPerMs + 678 * ticksPerMs).raw("abc");
    Loaded later(afternoon.bytes());
    ASSERT_EQ(later.doc.timeSourceCount(), 2u);
    EXPECT_EQ(later.doc.timeSourceName(1), "13:14:15.678");
}

TEST(Load, ViewModeFollowsTheDominantKind)
{
    LogWriter sentences;
    for (int i = 0; i < 5; ++i)
        sentences.sentence("$GPGLL,4916.45,N,12311.12,W,225444,A");
    sentences.ktfTag(ktf95(0, {127250, 1}, kData8));
    // Five sentences outweigh one message, so the NMEA 0183 view with its seven columns is chosen.
    Loaded a(sentences.bytes());
    EXPECT_EQ(a.doc.viewMode(), ViewMode::Nmea0183);
    EXPECT_EQ(a.doc.columns().columnCount(), 7u);

    LogWriter n2k;
    for (int i = 0; i < 5; ++i)
        n2k.frame(ktf93({127250, 1}, uint32_t(i), kData8));
    Loaded b(n2k.bytes());
    EXPECT_EQ(b.doc.viewMode(), ViewMode::Nmea2000);
}

TEST(Load, AFileOfTimeTagsOnlyShowsThemInTheGenericView)
{
    LogWriter tags;
    tags.timeTag(T).timeTag(T + 1000 * ticksPerMs).timeTag(T + 2500 * ticksPerMs);
    Loaded l(tags.bytes());
    EXPECT_EQ(l.doc.viewMode(), ViewMode::Generic);
    const ColumnSet& columns = l.doc.columns();
    ASSERT_EQ(columns.columnCount(), 4u);
    EXPECT_EQ(columns.columnName(0), "Line");
    EXPECT_EQ(columns.columnName(1), "Timestamp");
    EXPECT_EQ(columns.columnName(2), "Type");
    EXPECT_EQ(columns.columnName(3), "Data");
    EXPECT_EQ(l.doc.timeSourceCount(), 2u);
    // The tags are rows only while time tags are shown.
    EXPECT_EQ(l.doc.rowCount(), 0u);
    l.doc.applyViewFilterFlags(ViewFilterFlags(ViewFilterFlags::Default | ViewFilterFlags::Timestamps));
    ASSERT_EQ(l.doc.rowCount(), 3u);
    // The third tag lies 2500 ms after the first, which sets time zero.
    EXPECT_EQ(l.doc.iteratorAt(2).timestamp().value(), 2500u * ticksPerMs);
}

TEST(Load, CancelStopsWithUserCancelledAndTheDocumentLoadsAgain)
{
    LogWriter many;
    for (int i = 0; i < 2100; ++i)
        many.version();
    LogWriter raw;
    raw.raw(std::string(3 << 20, 'A')); // one raw segment: progress by bytes
    // The callback refuses at its first report for both files, so each load must stop at once.
    for (const Bytes& bytes : {many.bytes(), raw.bytes()}) {
        TempFile file;
        file.write(bytes);
        TQRDoc doc;
        int calls = 0;
        try {
            doc.load(file.path().c_str(), [&calls](uint64_t done, uint64_t total) {
                ++calls;
                EXPECT_LE(done, total);
                return false;
            });
            ADD_FAILURE() << "not cancelled";
        } catch (const DesktopErr& e) {
            EXPECT_EQ(e.code, -485);
            EXPECT_EQ(e.message, "User cancelled load");
        }
        // Exactly one report is made before the load stops, and no rows are left.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(doc.rowCount(), 0u);

        // A cancelled document must load the same file again normally.
        doc.load(file.path().c_str(), always);
        EXPECT_GT(doc.rowCount(), 0u);
    }
}

TEST(Load, CopiedMessagesStayIntactWhereverTheyAreStored)
{
    // Few escapes leave little spare room at the end of the buffer: most
    // copies go to the document's own storage, the rest into that room.
    for (int tags : {0, 1, 40}) {
        LogWriter w;
        for (int i = 0; i < tags; ++i)
            w.version();
        std::vector<Bytes> messages;
        for (int i = 0; i < 300; ++i) {
            // The 0x1B, 0x10 pair sits inside every message, so each is escaped in the file and
            // must come back byte for byte.
            Bytes data = {uint8_t(i), 0x1B, 0x10, uint8_t(i >> 8), 5, 6, 7, uint8_t(0xFF - i)};
            messages.push_back(ktf93({127488, uint8_t(i % 200)}, uint32_t(i), data));
            w.frame(messages.back());
        }
        Loaded l(w.bytes());
        // Each version tag is one element ahead of the messages.
        ASSERT_EQ(l.doc.elementCount(), uint32_t(tags) + messages.size()) << tags;
        for (size_t i = 0; i < messages.size(); ++i) {
            TQRElement e = l.doc.elementAt(uint32_t(tags + i));
            ASSERT_EQ(Bytes(e.data(), e.data() + e.length()), messages[i]) << tags << " " << i;
        }
    }
}

TEST(Load, FileErrorsLeaveTheDocumentReset)
{
    TempFile file;
    file.write({});
    TQRDoc doc;
    try {
        doc.load(file.path().c_str(), always);
        ADD_FAILURE() << "empty file loaded";
    } catch (const DesktopErr& e) {
        // An empty file is refused with -193 and the document keeps no elements or rows.
        EXPECT_EQ(e.code, -193);
    }
    EXPECT_EQ(doc.elementCount(), 0u);
    EXPECT_EQ(doc.rowCount(), 0u);
}
