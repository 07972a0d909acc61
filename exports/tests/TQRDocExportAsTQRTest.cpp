#include <gtest/gtest.h>

#include "exports/ExportCodes.h"
#include "exports/TQRDocExportAsTQR.h"
#include "exports/tests/ExportTestSupport.h"
#include "protocol/core/DesktopErr.h"
#include "tests/support/Hex.h"

using namespace Velmora;
using ExportTest::Bytes;
using ExportTest::readFile;
using Velmora::Test::LogWriter;

namespace {

constexpr uint64_t kMs = Velmora::Test::ticksPerMs;
// A FILETIME whose low byte is the escape byte.
constexpr uint64_t kStart = (Velmora::Test::someFileTime & ~uint64_t(0xFF)) | 0x1B;

std::string text(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

const Bytes kA = Velmora::Test::ktf92({127250, 4, 255, 2}, {1, 1, 1, 1, 1, 1, 1, 0x1B});
const Bytes kB = Velmora::Test::ktf92({59904, 0x23, 0x07, 6}, {0x00, 0xEE, 0x00});
const Bytes kSentence = Velmora::Test::bytesOf("$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n");

// One row of a loaded document, as a reader sees it.
struct Row {
    uint8_t content;
    Bytes bytes;
    uint8_t direction;
    uint64_t time;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os)
{
    *os << "{kind " << int(r.content) << ", " << r.bytes.size() << " bytes, dir " << int(r.direction) << ", t "
        << r.time << "}";
}

// The rows of a document other than its time and version tags, with
// absolute times when it has a clock source.
std::vector<Row> rowsOf(TQRDoc& doc)
{
    if (doc.timeSourceCount() > 1)
        doc.selectTimeSource(1);
    std::vector<Row> rows;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const TQRElement e = it.element();
        if (e.variant().content == MV_TQR && e.length() > 0 && (e.data()[0] == 1 || e.data()[0] == 3))
            continue;
        rows.push_back({e.variant().content, Bytes(e.data(), e.data() + e.length()), e.direction(),
                        it.timestamp().value()});
    }
    return rows;
}

class ReExportTest : public ExportTest::DocFixture {
protected:
    bool reExport(TQRDoc& from, const std::string& path, ProgressCallback progress = {})
    {
        return TQRDocExportAsTQR(path, from.begin(), from.end()).exportDocument(logger, std::move(progress));
    }

    void load(TQRDoc& into, const std::string& path, uint32_t viewFlags = ViewFilterFlags::Default)
    {
        into.setLogger(std::make_shared<NullLogger>());
        into.load(path.c_str(), {});
        into.applyViewFilterFlags(ViewFilterFlags(viewFlags));
        into.refilter();
    }

    // Re-exports the rows of `source`, loads the file with the same view
    // flags and exports that again: the rows must come back as they were,
    // none counted as moved, and the second file must equal the first.
    void expectRoundTrip(TQRDoc& source, uint32_t viewFlags)
    {
        const std::vector<Row> sourceRows = rowsOf(source);
        const std::string first = dir.file("first.tqr");
        TQRDocExportAsTQR exporter(first, source.begin(), source.end());
        ASSERT_TRUE(exporter.exportDocument(logger, {}));
        EXPECT_EQ(exporter.movedRows(), 0u);
        EXPECT_EQ(exporter.changedRows(), 0u);
        TQRDoc reloaded;
        load(reloaded, first, viewFlags);
        EXPECT_EQ(rowsOf(reloaded), sourceRows);
        const std::string second = dir.file("second.tqr");
        ASSERT_TRUE(reExport(reloaded, second));
        EXPECT_EQ(readFile(second), readFile(first));
        for (const Velmora::Test::LogEntry& entry : logger->entries())
            EXPECT_EQ(entry.code, 0) << entry.text;
    }
};

} // namespace

TEST_F(ReExportTest, WritesTheRowsWithDirectionsAndAbsoluteTimes)
{
    doc.addTimeTag(TimeTicks(kStart));
    add(MV_TQR, {0x01, 0xEA, 0x03, 0x00, 0x00}, 0);
    add(MV_N2K, kA, 0, Direction::Rx, 0x30);
    add(MV_N2K, kB, 500, Direction::Tx, 0x30);
    add(MV_N183, kSentence, 1000, Direction::Tx);
    add(MV_TQR, Velmora::Test::bytesOf("\x02" "note"), 1000);
    add(MV_ASCII, Velmora::Test::bytesOf("hello"), 1500, Direction::Rx);
    add(MV_N2K, {}, 1600, Direction::Rx);
    done();
    // The relative source is selected; the file still gets clock times.
    ASSERT_EQ(doc.selectedTimeSource(), 0u);

    const std::string path = dir.file("log_modified.tqr");
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    EXPECT_TRUE(reExport(doc, path, [&](uint64_t done, uint64_t total) {
        calls.emplace_back(done, total);
        return true;
    }));
    const Bytes want = LogWriter()
                           .timeTag(kStart)
                           .version()
                           .direction(0).timeTag(kStart).ktfTag(kA)
                           .direction(1).timeTag(kStart + 500 * kMs).ktfTag(kB)
                           .timeTag(kStart + 1000 * kMs).raw(kSentence)
                           .direction(2).timeTag(kStart + 1000 * kMs).description("note")
                           .direction(0).timeTag(kStart + 1500 * kMs).raw(std::string_view("hello"))
                           .timeTag(kStart + 1600 * kMs)
                           .bytes();
    EXPECT_EQ(readFile(path), text(want));
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 7}, {7, 7}}));
    EXPECT_EQ(logger->entries(), (std::vector<Velmora::Test::LogEntry>{
                                     {0, "TQR Export: wrote 7 messages to \"" + path + "\""}}));
}

TEST_F(ReExportTest, WithoutAClockSourceTimesCountFromZero)
{
    add(MV_N2K, kA, 250, Direction::Rx);
    add(MV_N2K, kA, 750, Direction::Rx);
    done();
    const std::string path = dir.file("relative.tqr");
    EXPECT_TRUE(reExport(doc, path));
    EXPECT_EQ(readFile(path), text(LogWriter()
                                       .timeTag(250 * kMs)
                                       .version()
                                       .direction(0).timeTag(250 * kMs).ktfTag(kA)
                                       .timeTag(750 * kMs).ktfTag(kA)
                                       .bytes()));
}

TEST_F(ReExportTest, AnEmptyViewWritesTheHeadOnly)
{
    done();
    const std::string path = dir.file("empty.tqr");
    EXPECT_TRUE(reExport(doc, path));
    EXPECT_EQ(readFile(path), text(LogWriter().timeTag(0).version().bytes()));
    EXPECT_TRUE(logger->has(0, "TQR Export: wrote 0 messages to \"" + path + "\""));
}

TEST_F(ReExportTest, LoadsBackTheSameAndAgainWritesTheSameBytes)
{
    // A log of everything a gateway writes: frames with their own device
    // clocks (0x95, 0x93), a fast packet, sentences, a description, raw text
    // and direction changes, including back to no direction.
    const Velmora::Test::CanHeader rudder{127250, 4, 255, 2};
    const Velmora::Test::CanHeader gnss{129029, 0x31, 255, 3};
    Bytes fastPayload(20);
    for (size_t i = 0; i < fastPayload.size(); ++i)
        fastPayload[i] = static_cast<uint8_t>(0x40 + i);
    LogWriter log;
    log.timeTag(kStart).version().description("trip one");
    log.direction(0)
        .ktfTag(Velmora::Test::ktf95(1000, rudder, {1, 2, 3, 4, 5, 6, 7, 8}))
        .ktfTag(Velmora::Test::ktf95(1010, rudder, {1, 2, 3, 4, 5, 6, 7, 9}))
        .ktfTag(Velmora::Test::ktf93(rudder, 5000, {9, 9, 9, 9, 9, 9, 9, 9}))
        .ktfTag(Velmora::Test::ktf95(1040, rudder, {1, 2, 3, 4, 5, 6, 7, 10}));
    for (const Bytes& frame : Velmora::Test::fastPacketFrames(1050, gnss, 1, fastPayload))
        log.ktfTag(frame);
    log.timeTag(kStart + 2000 * kMs)
        .ktfTag(Velmora::Test::ktf93(rudder, 5300, {8, 8, 8, 8, 8, 8, 8, 8}))
        .direction(1)
        .ktfTag(kB)
        .sentence("GPGLL,4916.45,N,12311.12,W,225444,A")
        .direction(9)
        .raw(std::string_view("free text here "))
        .timeTag(kStart + 2500 * kMs)
        .direction(0)
        .ktfTag(Velmora::Test::ktf95(1100, rudder, {7, 7, 7, 7, 7, 7, 7, 7}));
    const std::string original = dir.file("original.tqr");
    log.save(original);

    TQRDoc source;
    load(source, original);
    const std::vector<Row> sourceRows = rowsOf(source);
    ASSERT_GE(sourceRows.size(), 11u);

    const std::string first = dir.file("first.tqr");
    ASSERT_TRUE(reExport(source, first));
    TQRDoc reloaded;
    load(reloaded, first);
    EXPECT_EQ(rowsOf(reloaded), sourceRows);

    const std::string second = dir.file("second.tqr");
    ASSERT_TRUE(reExport(reloaded, second));
    EXPECT_EQ(readFile(second), readFile(first));

    // With the logged fast-packet frames in view they go out as they were and
    // are reassembled again; the reassembled message is not written twice.
    const uint32_t both = ViewFilterFlags::FastPacketFrames | ViewFilterFlags::ReassembledFastPackets;
    TQRDoc framed;
    load(framed, original, both);
    const std::string third = dir.file("third.tqr");
    ASSERT_TRUE(reExport(framed, third));
    TQRDoc framedBack;
    load(framedBack, third, both);
    EXPECT_EQ(rowsOf(framedBack), rowsOf(framed));
}

// A CAN frame logged with a failed serial checksum stays one when loaded back:
// it feeds no fast packet and moves no clock.
TEST_F(ReExportTest, AFrameWhoseChecksumFailedLoadsBackAsOne)
{
    const Velmora::Test::CanHeader gnss{129029, 0x31, 255, 3};
    Bytes payload(20, 0x41);
    const std::vector<Bytes> frames = Velmora::Test::fastPacketFrames(1000, gnss, 1, payload);
    LogWriter log;
    log.timeTag(kStart).direction(0).verbatim(Velmora::Test::ktfFramedBadChecksum(frames[0]));
    for (size_t i = 1; i < frames.size(); ++i)
        log.ktfTag(frames[i]);
    const std::string original = dir.file("original.tqr");
    log.save(original);

    TQRDoc source;
    load(source, original, ViewFilterFlags::Default | ViewFilterFlags::FastPacketFrames);
    const std::vector<Row> sourceRows = rowsOf(source);
    ASSERT_FALSE(sourceRows.empty());
    EXPECT_EQ(sourceRows.front().content, MV_KTFXC);

    const std::string path = dir.file("again.tqr");
    ASSERT_TRUE(reExport(source, path));
    TQRDoc reloaded;
    load(reloaded, path, ViewFilterFlags::Default | ViewFilterFlags::FastPacketFrames);
    EXPECT_EQ(rowsOf(reloaded), sourceRows);
}

TEST_F(ReExportTest, AFilteredViewWritesOnlyItsRows)
{
    LogWriter log;
    log.timeTag(kStart).direction(0).ktfTag(kA).direction(1).ktfTag(kB).timeTag(kStart + 100 * kMs).ktfTag(kB);
    const std::string original = dir.file("original.tqr");
    log.save(original);
    TQRDoc source;
    load(source, original, ViewFilterFlags::Default | ViewFilterFlags::HideRx);
    const std::string path = dir.file("tx.tqr");
    ASSERT_TRUE(reExport(source, path));
    EXPECT_EQ(readFile(path), text(LogWriter()
                                       .timeTag(kStart)
                                       .version()
                                       .direction(1).timeTag(kStart).ktfTag(kB)
                                       .timeTag(kStart + 100 * kMs).ktfTag(kB)
                                       .bytes()));
}

TEST_F(ReExportTest, ACancelKeepsTheRowsWrittenAndAFailedWriteAnEarlierFile)
{
    for (uint32_t i = 0; i < 150; ++i)
        add(MV_N2K, kA, i * 10, Direction::Rx);
    done();
    const std::string path = dir.file("log_modified.tqr");
    std::ofstream(path, std::ios::binary) << "earlier";

    // A cancel keeps the rows written before it, as a whole log in place.
    EXPECT_FALSE(reExport(doc, path, [](uint64_t done, uint64_t) { return done < 100; }));
    EXPECT_EQ(logger->entries(), (std::vector<Velmora::Test::LogEntry>{{0, "TQR Export: cancelled by user at 100/150"}}));
    EXPECT_EQ(ExportTest::filesIn(dir.dir), (std::vector<std::string>{"log_modified.tqr"}));
    const std::vector<Row> all = rowsOf(doc);
    ASSERT_GE(all.size(), 100u);
    TQRDoc partial;
    load(partial, path);
    EXPECT_EQ(rowsOf(partial), std::vector<Row>(all.begin(), all.begin() + 100));

    std::ofstream(path, std::ios::binary | std::ios::trunc) << "earlier";
    logger->clear();
    {
        ExportTest::FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.active);
        EXPECT_FALSE(reExport(doc, path));
    }
    EXPECT_EQ(logger->entries(), (std::vector<Velmora::Test::LogEntry>{
                                     {ErrCode::Generic, "TQR Export: failed to write file \"" + path + "\""}}));
    EXPECT_EQ(readFile(path), "earlier");
    EXPECT_EQ(ExportTest::filesIn(dir.dir), (std::vector<std::string>{"log_modified.tqr"}));

    logger->clear();
    const std::string missing = dir.file("missing/log.tqr");
    EXPECT_FALSE(reExport(doc, missing));
    EXPECT_EQ(logger->entries(), (std::vector<Velmora::Test::LogEntry>{
                                     {ErrCode::CouldNotOpen, "TQR Export: failed to open file \"" + missing + "\""}}));
}

// A fast-packet frame hidden from view has moved the reader's clock by its
// own device clock; the rows after it keep their times only when the file
// carries that frame too.
TEST_F(ReExportTest, TimesComeBackAfterFramesHiddenFromView)
{
    const Velmora::Test::CanHeader rateOfTurn{127251, 0xCC, 255, 2};
    const Velmora::Test::CanHeader heading{127237, 0xAC, 255, 2};
    const Velmora::Test::CanHeader gnss{129029, 0x10, 255, 3};
    const Bytes rate1{0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
    const Bytes rate2{0xFF, 0x0A, 0x0F, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    // A one-frame fast packet between two single-frame packets, no time tag.
    LogWriter onePacket;
    onePacket.ktfTag(Velmora::Test::ktf95(0, rateOfTurn, rate1))
        .ktfTag(Velmora::Test::fastPacketFrames(100, heading, 5, {0x3C, 0xC0, 0x1F, 0xFF, 0x7F, 0xFF})[0])
        .ktfTag(Velmora::Test::ktf95(200, rateOfTurn, rate2));
    ASSERT_EQ(onePacket.bytes(),
              TestSupport::hex("1b0107950e0000cc13f109ff000000000000ff1b0a1b0107950e6400ac05f109a0063cc01fff7fff1b0a"
                               "1b0107950ec800cc13f109ff0a0f0000ffffff1b0a"));
    // A frame of a packet whose first frame was never logged, before a sentence.
    LogWriter strayFrame;
    strayFrame.ktfTag(Velmora::Test::ktf95(0, rateOfTurn, rate1))
        .ktfTag(Velmora::Test::fastPacketFrames(100, gnss, 1, Bytes(20, 0x41))[2])
        .sentence("GPGLL,4916.45,N,12311.12,W,225444,A")
        .ktfTag(Velmora::Test::ktf95(200, rateOfTurn, rate2));
    // The same frame after the last row: before a version tag, which the
    // writer leaves out, and at the end of the log.
    LogWriter strayBeforeTag;
    strayBeforeTag.ktfTag(Velmora::Test::ktf95(0, rateOfTurn, rate1))
        .ktfTag(Velmora::Test::fastPacketFrames(100, gnss, 1, Bytes(20, 0x41))[2])
        .version();
    LogWriter strayLast;
    strayLast.ktfTag(Velmora::Test::ktf95(0, rateOfTurn, rate1))
        .ktfTag(Velmora::Test::fastPacketFrames(100, gnss, 1, Bytes(20, 0x41))[2]);

    const struct {
        const char* name;
        LogWriter log;
        std::vector<uint64_t> times; // ms of the rows
        uint32_t strayFrames;        // elements of PGN 129029 the file written holds
    } cases[] = {
        {"one-frame fast packet", onePacket, {0, 100, 200}, 0},
        {"stray frame before a sentence", strayFrame, {0, 100, 200}, 1},
        {"stray frame before a version tag", strayBeforeTag, {0}, 1},
        {"stray frame last", strayLast, {0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = dir.file("original.tqr");
        c.log.save(original);
        TQRDoc source;
        load(source, original);
        std::vector<uint64_t> times;
        for (const Row& r : rowsOf(source))
            times.push_back(r.time / kMs);
        ASSERT_EQ(times, c.times);
        expectRoundTrip(source, ViewFilterFlags::Default);
        TQRDoc written;
        load(written, dir.file("first.tqr"));
        uint32_t stray = 0;
        for (uint32_t i = 0; i < written.elementCount(); ++i)
            stray += written.elementAt(i).pgn() == 129029;
        EXPECT_EQ(stray, c.strayFrames);
        logger->clear();
    }
}

// With the frames in view and the range starting inside a packet, the
// reassembled message cannot be rebuilt from the frames written: it is
// written itself.
TEST_F(ReExportTest, ARangeStartingInsideAPacketKeepsItsMessage)
{
    Bytes position(43);
    for (size_t i = 0; i < position.size(); ++i)
        position[i] = static_cast<uint8_t>(i);
    LogWriter log;
    log.timeTag(kStart).direction(0);
    for (const Bytes& frame : Velmora::Test::fastPacketFrames(1000, {129029, 0x10, 255, 3}, 1, position))
        log.ktfTag(frame);
    const std::string original = dir.file("original.tqr");
    log.save(original);

    const uint32_t flags = ViewFilterFlags::FastPacketFrames | ViewFilterFlags::ReassembledFastPackets;
    TQRDoc source;
    load(source, original, flags);
    source.setTimeRangeStart(3);
    const std::vector<Row> rows = rowsOf(source);
    ASSERT_EQ(rows.size(), 6u); // the last five frames and the message
    EXPECT_EQ(rows.back().content, MV_N2K);
    EXPECT_EQ(rows.back().bytes.size(), 13u + 43u);
    expectRoundTrip(source, flags);
    EXPECT_TRUE(logger->has(0, "TQR Export: wrote 6 messages to \"" + dir.file("first.tqr") + "\""));
}

// A range that ends on a packet's last frame leaves out the message after
// it, which the reader rebuilds from the frames all the same: the export
// says so.
TEST_F(ReExportTest, APacketPastTheRangeThatComesBackIsCounted)
{
    LogWriter log;
    log.timeTag(kStart).direction(0);
    for (const Bytes& frame : Velmora::Test::fastPacketFrames(1000, {129029, 0x10, 255, 3}, 1, Bytes(20, 0x41)))
        log.ktfTag(frame);
    const std::string original = dir.file("original.tqr");
    log.save(original);
    const uint32_t flags = ViewFilterFlags::FastPacketFrames | ViewFilterFlags::ReassembledFastPackets;
    TQRDoc source;
    load(source, original, flags);
    source.setTimeRangeEnd(3); // the three frames, not the message
    ASSERT_EQ(rowsOf(source).size(), 3u);

    const std::string path = dir.file("frames.tqr");
    TQRDocExportAsTQR exporter(path, source.begin(), source.end());
    ASSERT_TRUE(exporter.exportDocument(logger, {}));
    EXPECT_EQ(exporter.addedRows(), 1u);
    EXPECT_EQ(exporter.outcome().note, "1 fast packet will load back as a row");
    EXPECT_EQ(exporter.movedRows(), 0u);
    EXPECT_EQ(logger->entries(),
              (std::vector<Velmora::Test::LogEntry>{
                  {kExportWarning, "TQR Export: 1 fast packets that were not rows will load back as rows, rebuilt "
                                   "from their frames"},
                  {0, "TQR Export: wrote 3 messages to \"" + path + "\""}}));
    TQRDoc reloaded;
    load(reloaded, path, flags);
    const std::vector<Row> rows = rowsOf(reloaded);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.back().content, MV_N2K);
}

// The start of a frame cut off by a version tag, then the rest of it: two raw
// chunks that must not be joined into a message when read back.
TEST_F(ReExportTest, RawChunksKeptApartStayApart)
{
    const Bytes wind{0x02, 0xFE, 0x01, 0x8E, 0x03, 0xFA, 0xFF, 0xFF};
    const Bytes framed = Velmora::Test::ktfFramed(Velmora::Test::ktf93({130306, 0x05, 255, 6}, 300, wind));
    LogWriter log;
    log.timeTag(0x01DA9BBF17BA6000ull)
        .raw(Bytes(framed.begin(), framed.begin() + 12))
        .version()
        .raw(Bytes(framed.begin() + 12, framed.end()))
        .raw(std::string_view("\r\n"));
    ASSERT_EQ(log.bytes(), TestSupport::hex("1b01030060ba17bf9bda011b0a100293130602fd01ff052c011b0101ea0300001b0a"
                                            "00000802fe018e03faffff9110030d0a"));
    const std::string original = dir.file("original.tqr");
    log.save(original);
    TQRDoc source;
    load(source, original);
    const std::vector<Row> rows = rowsOf(source);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].content, MV_BINARY);
    EXPECT_EQ(rows[1].content, MV_BINARY);
    expectRoundTrip(source, ViewFilterFlags::Default);
}

// Hidden frames go out only when the filters let their message through:
// what the user filtered out of view stays out of the file.
TEST_F(ReExportTest, HiddenFramesOfMessagesFilteredOutAreNotWritten)
{
    const Velmora::Test::CanHeader rateOfTurn{127251, 0xCC, 255, 2};
    Velmora::Test::CanHeader gnss{129029, 0x10, 255, 3};
    gnss.tx = true;
    LogWriter log;
    log.timeTag(kStart).ktfTag(Velmora::Test::ktf95(0, rateOfTurn, Bytes(8, 1)));
    for (const Bytes& frame : Velmora::Test::fastPacketFrames(10, gnss, 1, Bytes(20, 0x41)))
        log.ktfTag(frame);
    log.ktfTag(Velmora::Test::ktf95(20, rateOfTurn, Bytes(8, 2)));
    const std::string original = dir.file("original.tqr");
    log.save(original);

    const struct {
        const char* name;
        uint32_t flags;
        bool disablePgn;
    } cases[] = {
        {"transmitted rows hidden", ViewFilterFlags::Default | ViewFilterFlags::HideTx, false},
        {"PGN filtered out", ViewFilterFlags::Default, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQRDoc source;
        load(source, original, c.flags);
        if (c.disablePgn) {
            source.filters()->pgnFilter().enabled.erase(129029);
            source.refilter();
        }
        ASSERT_EQ(rowsOf(source).size(), 2u);
        const std::string path = dir.file("filtered.tqr");
        ASSERT_TRUE(reExport(source, path));
        TQRDoc reloaded;
        load(reloaded, path, ViewFilterFlags::FastPacketFrames | ViewFilterFlags::ReassembledFastPackets);
        for (uint32_t i = 0; i < reloaded.elementCount(); ++i)
            EXPECT_NE(reloaded.elementAt(i).pgn(), 129029u) << i;
    }
}

// A frame tag without payload is a message that failed the layout test,
// without bytes: it comes back as one.
TEST_F(ReExportTest, AnEmptyFrameTagComesBack)
{
    LogWriter log;
    log.timeTag(kStart).ktfTag(kA).ktfTag({}).timeTag(kStart + 5 * kMs).ktfTag(kB);
    const std::string original = dir.file("original.tqr");
    log.save(original);
    TQRDoc source;
    load(source, original);
    const std::vector<Row> rows = rowsOf(source);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].content, MV_KTFBAD);
    EXPECT_TRUE(rows[1].bytes.empty());
    expectRoundTrip(source, ViewFilterFlags::Default);
}

// A CAN packet whose own 16-bit clock would carry it past its time goes out
// as a line, whose reading goes to the other clock: an "Rx "/"Tx " line for
// eight data bytes, a CAN frame ASCII line for fewer. A line of the log that
// moved the clock of the serial carriers' device times on is written so that
// it moves it on again: else the next carrier steps from an older reading,
// past its time.
TEST_F(ReExportTest, LinesKeepTheTimesOfCanPacketsAndOfTheCarriersAfterThem)
{
    const Velmora::Test::CanHeader rx{127251, 0xCC, 255, 2};
    Velmora::Test::CanHeader tx = rx;
    tx.tx = true;
    const Velmora::Test::CanHeader wind{130306, 0x02, 255, 2};
    const Bytes windData{0x02, 0xFE, 0x01, 0x8E, 0x03, 0xFA, 0xFF, 0xFF};
    // 12:00:00.900, 12:00:01.400 and 12:00:03.900; with a second line, at
    // 12:00:01.410, only the two lines together move the clock on enough.
    auto carrierLineCarrier = [&](const Bytes& lineData, bool secondLine = false) {
        LogWriter log;
        log.timeTag(kStart)
            .frame(Velmora::Test::ktf93(wind, 43'200'900, windData))
            .timeTag(kStart + 1500 * kMs)
            .canAscii(43'201'400, false, Velmora::Test::canIdOf(rx), lineData);
        if (secondLine)
            log.canAscii(43'201'410, false, Velmora::Test::canIdOf(rx), {7, 7, 7});
        log.frame(Velmora::Test::ktf93(wind, 43'203'900, windData));
        return log;
    };
    // The packets' own 16-bit clocks give 0, 100, 200 and 250 ms; the
    // transmitted one is hidden from view, and a sentence stands between.
    LogWriter hiddenTx;
    hiddenTx.ktfTag(Velmora::Test::ktf95(0, rx, Bytes(4, 1)))
        .ktfTag(Velmora::Test::ktf95(100, tx, Bytes(4, 2)))
        .sentence("GPGLL,4916.45,N,12311.12,W,225444,A")
        .ktfTag(Velmora::Test::ktf95(200, rx, Bytes(4, 3)))
        .ktfTag(Velmora::Test::ktf95(250, rx, Bytes(4, 4)));
    // A CAN frame ASCII recording joined to one of tagged packets: the
    // line's time of day (15:47:46.421) has nothing to do with their clock.
    LogWriter joined;
    joined.timeTag(kStart)
        .ktfTag(Velmora::Test::ktf95(1000, rx, Bytes(8, 1)))
        .ktfTag(Velmora::Test::ktf95(1010, rx, Bytes(8, 2)))
        .version()
        .canAscii(56'866'421, false, Velmora::Test::canIdOf(rx), {1, 2, 3})
        .canAscii(56'866'431, false, Velmora::Test::canIdOf(rx), Bytes(8, 3));

    const struct {
        const char* name;
        LogWriter log;
        uint32_t flags;
        std::vector<uint64_t> times; // ms of the rows
    } cases[] = {
        {"packets of four data bytes, the transmitted one hidden", hiddenTx,
         ViewFilterFlags::Default | ViewFilterFlags::HideTx, {0, 100, 200, 250}},
        {"a line of eight data bytes between carriers", carrierLineCarrier(Bytes(8, 7)), ViewFilterFlags::Default,
         {0, 2000, 4500}},
        {"a line of three data bytes between carriers", carrierLineCarrier({7, 7, 7}), ViewFilterFlags::Default,
         {0, 2000, 4500}},
        {"two lines between carriers", carrierLineCarrier(Bytes(8, 7), true), ViewFilterFlags::Default,
         {0, 2000, 2010, 4500}},
        {"lines after tagged packets", joined, ViewFilterFlags::Default, {0, 10, 10, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = dir.file("original.tqr");
        c.log.save(original);
        TQRDoc source;
        load(source, original, c.flags);
        const std::vector<Row> rows = rowsOf(source);
        std::vector<uint64_t> times;
        for (const Row& r : rows)
            times.push_back((r.time - rows.front().time) / kMs);
        ASSERT_EQ(times, c.times);
        expectRoundTrip(source, c.flags);
        logger->clear();
    }
}

// Logs whose rows take their times from several clocks: a serial recording
// (tagged CAN packets with their own 16-bit clocks) joined by Open Multiple
// to a CAN frame ASCII one (times of day, some packets of fewer than eight
// data bytes, time tags of another day), and a log that mixes serial
// carriers' device times, CAN frame ASCII lines and tagged packets. Every
// row comes back at its time, counted from the first row as in the default
// view.
TEST_F(ReExportTest, LogsOfSeveralClocksComeBackAtTheirTimes)
{
    const struct {
        const char* name;
        size_t rows; // rows but the version and time tags
    } fixtures[] = {
        {"joined-serial-then-can-ascii.tqr", 4252},
        {"mixed-clocks.tqr", 1689},
    };
    auto msOf = [](TQRDoc& doc) {
        doc.selectTimeSource(0);
        std::vector<uint32_t> ms;
        for (auto it = doc.begin(); it != doc.end(); ++it)
            ms.push_back(static_cast<uint32_t>(it.timestamp().value() / kMs));
        return ms;
    };
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        TQRDoc source;
        load(source, std::string(VELMORA_SOURCE_DIR) + "/tests/fixtures/" + f.name);
        ASSERT_EQ(rowsOf(source).size(), f.rows);
        const std::vector<uint32_t> sourceMs = msOf(source);
        ASSERT_EQ(sourceMs.front(), 0u);
        expectRoundTrip(source, ViewFilterFlags::Default);
        // The file written starts with the first row: the rows it gives,
        // version and time tags aside, are at the same times.
        TQRDoc reloaded;
        load(reloaded, dir.file("first.tqr"));
        std::vector<uint32_t> sourceRowMs;
        std::vector<uint32_t> reloadedRowMs;
        for (auto [doc, out] : {std::pair{&source, &sourceRowMs}, std::pair{&reloaded, &reloadedRowMs}}) {
            const std::vector<uint32_t> all = msOf(*doc);
            uint32_t i = 0;
            for (auto it = doc->begin(); it != doc->end(); ++it, ++i) {
                const TQRElement e = it.element();
                if (!(e.variant().content == MV_TQR && e.length() > 0 && (e.data()[0] == 1 || e.data()[0] == 3)))
                    out->push_back(all[i]);
            }
        }
        EXPECT_EQ(reloadedRowMs, sourceRowMs);
        logger->clear();
    }
}

// A serial carrier's device time is in its bytes. When a carrier filtered
// out of view moved that clock on, and a row placed by its time tag stands
// between, the next carrier steps from the older reading, past its time:
// nothing written can stand in for the hidden reading. The rows load back
// later, and the export says how many moved.
TEST_F(ReExportTest, RowsThatCannotKeepTheirTimesAreCounted)
{
    const Velmora::Test::CanHeader wind{130306, 0x02, 255, 2};
    const Bytes data{0x02, 0xFE, 0x01, 0x8E, 0x03, 0xFA, 0xFF, 0xFF};
    LogWriter log;
    log.direction(0)
        .ktfTag(Velmora::Test::ktf93(wind, 1000, data))
        .direction(1)
        .ktfTag(Velmora::Test::ktf93(wind, 1100, data))
        .direction(0)
        .sentence("GPGLL,4916.45,N,12311.12,W,225444,A")
        .ktfTag(Velmora::Test::ktf93(wind, 1200, data))
        .ktfTag(Velmora::Test::ktf93(wind, 1250, data));
    const std::string original = dir.file("original.tqr");
    log.save(original);
    TQRDoc source;
    load(source, original, ViewFilterFlags::Default | ViewFilterFlags::HideTx);
    std::vector<uint64_t> sourceTimes;
    for (const Row& r : rowsOf(source))
        sourceTimes.push_back(r.time / kMs);
    ASSERT_EQ(sourceTimes, (std::vector<uint64_t>{0, 100, 200, 250}));

    const std::string path = dir.file("rx.tqr");
    TQRDocExportAsTQR exporter(path, source.begin(), source.end());
    ASSERT_TRUE(exporter.exportDocument(logger, {}));
    EXPECT_EQ(exporter.movedRows(), 2u);
    EXPECT_EQ(exporter.outcome().note, "2 rows will load back at another time");
    EXPECT_EQ(logger->entries(),
              (std::vector<Velmora::Test::LogEntry>{
                  {kExportWarning, "TQR Export: 2 rows will load back at another time; the log format cannot carry "
                                   "their times"},
                  {0, "TQR Export: wrote 4 messages to \"" + path + "\""}}));
    TQRDoc reloaded;
    load(reloaded, path);
    std::vector<uint64_t> times;
    for (const Row& r : rowsOf(reloaded))
        times.push_back(r.time / kMs);
    // The sentence keeps its 100 ms; the carriers after it take the 200 ms
    // step of their clock on top of it.
    EXPECT_EQ(times, (std::vector<uint64_t>{0, 100, 300, 350}));
}

// CAN recordings in each of the forms gateways log them, with the fast-packet
// frames hidden and shown, whole and over a range that starts and ends inside
// packets: every row comes back with its kind, direction, bytes and time.
TEST_F(ReExportTest, CanRecordingsComeBackRowForRow)
{
    using Velmora::Test::CanForm;
    const struct {
        const char* name;
        CanForm form;
        uint32_t deviceStartMs;
    } forms[] = {
        {"frame tags", CanForm::FrameTags, 36'000'000},
        {"serial frames", CanForm::SerialFrames, 36'000'000},
        {"CAN ASCII lines", CanForm::AsciiLines, 36'000'000},
        // The time of day passes midnight after the first packets: the
        // packets' own 16-bit clocks step by far more than the lines did.
        {"CAN ASCII lines across midnight", CanForm::AsciiLines, 86'399'950},
    };
    const uint32_t hidden = ViewFilterFlags::ReassembledFastPackets;
    const uint32_t shown = ViewFilterFlags::ReassembledFastPackets | ViewFilterFlags::FastPacketFrames;
    for (const auto& f : forms) {
        const std::string original = dir.file("original.tqr");
        Velmora::Test::canRecording(f.form, kStart, f.deviceStartMs).save(original);
        for (uint32_t flags : {hidden, shown}) {
            for (bool ranged : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + (flags == hidden ? ", frames hidden" : ", frames shown") +
                             (ranged ? ", over a range" : ", whole"));
                TQRDoc source;
                load(source, original, flags);
                if (ranged) {
                    // From the second frame of the first seven-frame packet to
                    // the second frame of the last one.
                    std::vector<uint32_t> secondFrames;
                    for (uint32_t i = 0; i < source.elementCount(); ++i) {
                        const TQRElement e = source.elementAt(i);
                        if (e.consumed() && e.length() > 8 && (e.data()[8] & 0x1F) == 1)
                            secondFrames.push_back(i);
                    }
                    ASSERT_GE(secondFrames.size(), 2u);
                    source.setTimeRangeStart(secondFrames.front());
                    source.setTimeRangeEnd(secondFrames.back());
                }
                const std::vector<Row> rows = rowsOf(source);
                ASSERT_GE(rows.size(), 5u);
                expectRoundTrip(source, flags);
                logger->clear();
            }
        }
    }
}

// Raw chunks that ended where the bytes after them made a line invalid: read
// on their own they are CAN lines. Written with what followed them, they
// come back as they were.
const Bytes kTimeAndId = Velmora::Test::bytesOf("00:00:22.079T19FDData");

TEST_F(ReExportTest, RawChunksComeBackWithWhatFollowedThem)
{
    Velmora::Test::CanHeader heading{127250, 0x02, 255, 6};
    heading.tx = true;
    const Bytes frame = Velmora::Test::ktfFramed(
        Velmora::Test::ktf95(0x0288, heading, {0x40, 0x1A, 0x10, 0xB1, 0x4B, 0x2F, 0x1F, 0x94}));
    const struct {
        const char* name;
        LogWriter log;
        Bytes bytes;
        uint32_t flags;
    } cases[] = {
        // A time and a CAN identifier made invalid by the '$' of a sentence.
        {"CAN frame ASCII line", LogWriter().raw(kTimeAndId).raw(std::string_view("$\r")),
         TestSupport::hex("30303a30303a32322e303739543139464444617461240d"), ViewFilterFlags::Default},
        // An "Rx "/"Tx " line made invalid by the DLE of the frame after it.
        {"Tx line", LogWriter().raw(std::string_view("\nTx 5 1B 71 21 05 0A 25 48 88 90 1D DC 32")).raw(frame),
         TestSupport::hex("0a547820352031422037312032312030352030412032352034382038382039302031442044432033321002"
                          "950e88020212f199401a1010b14b2f1f94ed1003"),
         ViewFilterFlags::Default | ViewFilterFlags::FastPacketFrames | ViewFilterFlags::Timestamps |
             ViewFilterFlags::HideRx},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.log.bytes(), c.bytes);
        const std::string original = dir.file("original.tqr");
        c.log.save(original);
        TQRDoc source;
        load(source, original, c.flags);
        const std::vector<Row> rows = rowsOf(source);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].content, MV_ASCII);
        expectRoundTrip(source, c.flags);
        logger->clear();
    }
}

// Without the sentence that followed it the chunk has no form the reader
// keeps whole: the export says so rather than report a clean copy.
TEST_F(ReExportTest, RawChunksThatLoadBackAsOtherRowsAreCounted)
{
    const std::string original = dir.file("original.tqr");
    LogWriter().raw(kTimeAndId).raw(std::string_view("$\r")).save(original);
    TQRDoc source;
    load(source, original);
    source.setTimeRangeEnd(0);
    const std::vector<Row> rows = rowsOf(source);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].content, MV_ASCII);

    const std::string path = dir.file("again.tqr");
    TQRDocExportAsTQR exporter(path, source.begin(), source.end());
    ASSERT_TRUE(exporter.exportDocument(logger, {}));
    EXPECT_EQ(exporter.changedRows(), 1u);
    EXPECT_EQ(exporter.movedRows(), 0u);
    EXPECT_EQ(exporter.addedRows(), 0u);
    EXPECT_EQ(exporter.outcome().note, "1 row will load back as other rows");
    EXPECT_EQ(logger->entries(),
              (std::vector<Velmora::Test::LogEntry>{
                  {kExportWarning, "TQR Export: 1 rows will load back as other rows; the log format cannot carry "
                                   "their bytes as they are"},
                  {0, "TQR Export: wrote 1 messages to \"" + path + "\""}}));
    TQRDoc reloaded;
    load(reloaded, path);
    const std::vector<Row> back = rowsOf(reloaded);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].content, MV_KTFBAD); // the message of the line
}

// A fast packet that declares no data bytes is rebuilt as a message whose
// layout the reader refuses when it reads it from a frame tag. Its frame,
// hidden before the first row, is not written: the message goes out as
// itself and loads back as a bad frame, and the export says so.
TEST_F(ReExportTest, AMessageThatLoadsBackAsAnotherKindIsCounted)
{
    const std::string original = dir.file("original.tqr");
    LogWriter()
        .timeTag(kStart)
        .ktfTag(Velmora::Test::fastPacketFrames(10, {129029, 0x07, 255, 3}, 0, {})[0])
        .save(original);
    TQRDoc source;
    load(source, original);
    const std::vector<Row> rows = rowsOf(source);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].content, MV_N2K);

    const std::string path = dir.file("again.tqr");
    TQRDocExportAsTQR exporter(path, source.begin(), source.end());
    ASSERT_TRUE(exporter.exportDocument(logger, {}));
    EXPECT_EQ(exporter.changedRows(), 1u);
    EXPECT_EQ(exporter.movedRows(), 0u);
    EXPECT_EQ(exporter.outcome().note, "1 row will load back as other rows");
    TQRDoc reloaded;
    load(reloaded, path);
    const std::vector<Row> back = rowsOf(reloaded);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].content, MV_KTFBAD);
    EXPECT_EQ(back[0].bytes, rows[0].bytes);
}
