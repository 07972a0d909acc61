/*
 * Checks the three line exports of NMEA 2000 traffic: first the single-line formatters for CAN
 * frame ASCII, N2K ASCII, raw CSV and its sentence side file, then whole exports of a TQRDoc. The
 * ExportTest fixture puts elements in the document with add() or load(). It then runs done(),
 * which applies the view flags, refilters and builds time sources. Each export walks doc.begin()
 * to doc.end(), and the tests read the written files back byte for byte, CRLF endings included,
 * and match the summaries in a RecordingLogger. Later cases cover PGN filters, fast-packet
 * splitting and reassembly, cancellation, file errors, name bases and the raw CSV line cap.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

#include "exports/CanFrameAsciiExport.h"
#include "exports/ExportText.h"
#include "exports/N2kAsciiExport.h"
#include "exports/RawCsvExport.h"
#include "protocol/n2k/N2KDictionary.h"

using namespace Velmora;

namespace {

// Builds a decoded message from header fields and payload. dataLength is the initializer list's
// size, so an empty list gives a zero-length message whose lines end right after the header
// fields.
N2KMsg_s message(uint32_t pgn, uint8_t source, uint8_t destination, uint8_t priority,
                 std::initializer_list<uint8_t> data)
{
    N2KMsg_s m{};
    m.pgn = pgn;
    m.source = source;
    m.destination = destination;
    m.priority = priority;
    m.dataLength = static_cast<uint32_t>(data.size());
    std::copy(data.begin(), data.end(), m.data);
    return m;
}

// An eight-byte single-frame message on PGN 127250 from source 4 to destination 255 at priority 2.
// Several tests compare against its lines, where 127250 appears as hex 1F112.
const N2KMsg_s kRudder = message(127250, 4, 255, 2, {0xFF, 0xC2, 0x11, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD});

} // namespace

TEST(ExportLines, CanFrameAscii)
{
    CanFrame frame;
    // 0x09F11204 packs priority 2 from bit 26 up (0x08000000), PGN 0x1F112 shifted left by 8
    // (0x01F11200) and source 0x04. The line writes it as eight hex digits.
    frame.id = 0x09F11204;
    frame.length = 8;
    std::memcpy(frame.data.data(), kRudder.data, 8);
    EXPECT_EQ(canFrameAsciiLine("00:01:05.250", frame), "00:01:05.250 R 09F11204 FF C2 11 FF 7F FF 7F FD");

    // Only the first length bytes are written. With length 3 the fourth byte 0x99 never shows, and
    // length 0 ends the line at the id with no trailing space.
    CanFrame shortFrame;
    shortFrame.id = 0x00EA0723;
    shortFrame.length = 3;
    shortFrame.data = {0x00, 0xEE, 0x00, 0x99};
    EXPECT_EQ(canFrameAsciiLine("12:00:00.000", shortFrame), "12:00:00.000 R 00EA0723 00 EE 00");
    shortFrame.length = 0;
    EXPECT_EQ(canFrameAsciiLine("12:00:00.000", shortFrame), "12:00:00.000 R 00EA0723");
}

TEST(ExportLines, N2kAscii)
{
    // After the time come source, destination and priority as two, two and one hex digits
    // ("04FF2"), then the PGN as five hex digits, then the data as unbroken hex pairs.
    EXPECT_EQ(n2kAsciiLine("000105.250", kRudder), "A000105.250 04FF2 1F112 FFC211FF7FFF7FFD");
    // The priority is cut to 3 bits; short PGNs are padded to 5 hex digits.
    EXPECT_EQ(n2kAsciiLine("235959.999", message(59904, 0x23, 0x07, 0xFE, {0x00, 0xEE, 0x00})),
              "A235959.999 23076 0EA00 00EE00");
    // With no data the line still keeps the space after the PGN field, so it ends in a blank.
    EXPECT_EQ(n2kAsciiLine("000000.000", message(60928, 0xFE, 0xFF, 6, {})), "A000000.000 FEFF6 0EE00 ");
}

TEST(ExportLines, RawCsv)
{
    // The first field is the row number passed in, and the time is copied as given. PGN, source,
    // destination and size are right-aligned to widths 6, 3, 3 and 3. Each data byte is written in
    // decimal followed by a comma, so a row with data ends in a comma.
    EXPECT_EQ(rawCsvLine(7, "65.250", "N2K", kRudder, "Rudder"),
              "7,65.250,N2K,127250,\"Rudder\",  4,255,2,  8,255,194,17,255,127,255,127,253,");
    // No data: the line ends after the padded size and its comma.
    EXPECT_EQ(rawCsvLine(0, "00.000", "CANPACKET", message(59904, 35, 7, 6, {}), "ISO Request"),
              "0,00.000,CANPACKET, 59904,\"ISO Request\", 35,  7,6,  0,");
    // A name holding a quote keeps the row intact.
    EXPECT_EQ(rawCsvLine(1, "01.000", "N2K", message(1, 1, 1, 1, {9}), "a \"b\", c"),
              "1,01.000,N2K,     1,\"a \"\"b\"\", c\",  1,  1,1,  1,9,");
}

TEST(ExportLines, SentenceSideFile)
{
    // The sentence is quoted whole, and its literal "<CR><LF>" text passes through unchanged.
    EXPECT_EQ(rawCsvSentenceLine("05.250", "$GPGLL,4916.45,N*2D<CR><LF>"), "05.250,\"$GPGLL,4916.45,N*2D<CR><LF>\"");
    // Quotes inside the sentence are doubled, as CSV requires, so "q" becomes ""q"".
    EXPECT_EQ(rawCsvSentenceLine("05.250", "$X,\"q\""), "05.250,\"$X,\"\"q\"\"\"");
}

TEST(ExportLines, PgnNames)
{
    EXPECT_EQ(pgnNameOf(127250), "Vessel Heading");
    EXPECT_EQ(pgnNameOf(59904), "ISO Request");
    // A PGN with no dictionary entry gets a name built from its number.
    EXPECT_EQ(pgnNameOf(127000), "Unknown PGN (127000)");
}

// ---- Exports of a document ----

#include <filesystem>
#include <fstream>
#include <iterator>

#include "document/TQRDoc.h"
#include "document/TQRElement.h"
#include "document/tests/DocTestSupport.h"
#include "platform/Format.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/MsgVariant.h"
#include "tests/support/LogWriter.h"
#include "tests/support/Pvmqb.h"
#include "tests/support/RecordingLogger.h"

namespace {

using Velmora::Test::Bytes;
using Velmora::Test::CanHeader;

// The same eight bytes as kRudder, held as Bytes for the KTF builders of the test support.
const Bytes kRudderData{0xFF, 0xC2, 0x11, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD};
// A full NMEA 0183 sentence ending in CR LF; the raw CSV side file shows those two bytes as
// "<CR><LF>".
const std::string kSentence = "$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n";

// Returns n bytes counting up from the start value. The uint8_t cast wraps past 255, so
// counting(300, 0) runs 0..255 and then 0..43.
Bytes counting(size_t n, uint8_t from)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(from + i);
    return b;
}

// Reads in binary mode so CRLF endings reach the comparison unchanged. A file that cannot be
// opened gives an empty string, which the empty-file tests tell apart from a missing file with
// filesystem::exists.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes each byte in decimal followed by a comma, trailing comma included, matching the raw CSV
// data field.
std::string decimalBytes(const Bytes& b)
{
    std::string out;
    for (uint8_t x : b)
        out += std::to_string(x) + ",";
    return out;
}

// The separator goes before each byte. So " " gives " 40 41" with a leading space, as the CAN
// frame lines need after the id or frame byte, and "" gives "4041".
std::string hexBytes(const Bytes& b, const char* separator)
{
    std::string out;
    for (uint8_t x : b)
        out += format("{}{:02X}", separator, x);
    return out;
}

// Fixture for whole-document exports. Elements reach doc through add() or load(), and done() must
// run before any export, since each export spans doc.begin() to doc.end().
class ExportTest : public ::testing::Test {
protected:
    // Builds an element at ms milliseconds. Its variant has container as the outer kind, falling
    // back to content when container is 0. consumed marks a frame already used by reassembly.
    void add(uint8_t content, const Bytes& bytes, uint32_t ms, bool consumed = false, uint8_t container = 0)
    {
        TQRElement e(ms, ElementVariant(container ? container : content, content, 0), false, bytes.data(), bytes.size());
        e.setConsumed(consumed);
        doc.addElement(std::move(e));
    }

    // A log with every kind the line exports treat differently.
    void addMixedLog()
    {
        // Rows in order: 0 is a TQR element, 1 the rudder message, 2 an 0183 sentence, 3 a 0x95
        // CAN packet on 59904 to address 0x07, 4 a 17-byte GNSS message, 5 a 224-byte proprietary
        // message and 6 ASCII text. The raw CSV line numbers below are these row indices.
        add(MV_TQR, {0x01, 0xEA, 0x03, 0x00, 0x00}, 0);
        add(MV_N2K, Velmora::Test::ktf92({127250, 4, 255, 2}, kRudderData), 65250);
        add(MV_N183, Velmora::Test::bytesOf(kSentence), 65300);
        add(MV_CANPACKET95, Velmora::Test::ktf95(7, {59904, 0x23, 0x07, 6}, {0x00, 0xEE, 0x00}), 66000);
        add(MV_N2K, Velmora::Test::ktfD0({129029, 0x31, 255, 3}, 0, counting(17, 0x40)), 67000);
        // 224 bytes is one more than a fast packet carries (6 in the first frame plus 31 frames of
        // 7 makes 223), so the CAN frame export skips this message.
        add(MV_N2K, Velmora::Test::ktfD0({130820, 9, 255, 7}, 0, counting(224, 0)), 68000);
        add(MV_ASCII, Velmora::Test::bytesOf("hello"), 69000);
    }

    // Sets the view flags and refilters; the exports see only the rows this leaves in view, and
    // the clock times come from the time sources built here.
    void done(uint32_t viewFlags = ViewFilterFlags::Default)
    {
        doc.applyViewFilterFlags(ViewFilterFlags(viewFlags));
        doc.refilter();
        doc.buildTimeSources();
    }

    // Loads a log written by the fixture writer, then shows the rows of the view flags.
    void load(const Velmora::Test::LogWriter& log, uint32_t viewFlags = ViewFilterFlags::Default)
    {
        // Every load writes the same fixture.tqr in the scratch directory, so the loop in
        // CanFrameAsciiSendsEachLoggedPacketOnce reuses one path.
        const std::string path = dir.file("fixture.tqr");
        log.save(path);
        doc.load(path.c_str(), {});
        done(viewFlags);
    }

    // Each factory spans the whole current view of doc, so call it after done() or load().
    RawCsvExport rawCsv(const std::string& base) { return RawCsvExport(base, doc.begin(), doc.end()); }
    CanFrameAsciiExport canFrameAscii(const std::string& base)
    {
        return CanFrameAsciiExport(base, doc.begin(), doc.end());
    }
    N2kAsciiExport n2kAscii(const std::string& base) { return N2kAsciiExport(base, doc.begin(), doc.end()); }

    TQRDoc doc;
    DocTest::ScratchDir dir;
    // has(level, text) looks for one entry. In these tests 0 marks summaries, 1 marks warnings,
    // and an ErrCode marks failures.
    std::shared_ptr<Velmora::Test::RecordingLogger> logger = std::make_shared<Velmora::Test::RecordingLogger>();
};

} // namespace

TEST_F(ExportTest, RawCsvWritesMessagesAndASentenceSideFile)
{
    addMixedLog();
    done();
    const std::string base = dir.file("log");
    // A null PGN list means no filter.
    EXPECT_TRUE(rawCsv(base).exportDocument(logger, nullptr));

    // Rows 0, 2 and 6 give no line here: the TQR and ASCII rows are not written, and the sentence
    // goes to the .n183.csv side file. Row 5 keeps all 224 bytes, because raw CSV has no
    // fast-packet limit. A time of 65250 ms is written as 65.250.
    const std::string want =
        "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data\r\n"
        "1,65.250,N2K,127250,\"Vessel Heading\",  4,255,2,  8,255,194,17,255,127,255,127,253,\r\n"
        "3,66.000,CANPACKET, 59904,\"ISO Request\", 35,  7,6,  3,0,238,0,\r\n"
        "4,67.000,N2K,129029,\"GNSS Position Data\", 49,255,3, 17,"
        "64,65,66,67,68,69,70,71,72,73,74,75,76,77,78,79,80,\r\n"
        "5,68.000,N2K,130820,\"Manu. Proprietary Fast-Packet non-addressed\",  9,255,7,224," + decimalBytes(counting(224, 0)) + "\r\n";
    EXPECT_EQ(readFile(base + ".n2k.csv"), want);
    EXPECT_EQ(readFile(base + ".n183.csv"),
              "65.300,\"$GPGLL,4916.45,N,12311.12,W,225444,A*31<CR><LF>\"\r\n");
    // The summary counts message lines only, here 4, and names the base rather than either file.
    EXPECT_TRUE(logger->has(0, "Exported 4 Lines to " + base));
}

TEST_F(ExportTest, RawCsvFilterAndEmptyView)
{
    addMixedLog();
    done();
    const std::string base = dir.file("filtered");
    const std::vector<uint32_t> pgns{59904};
    // Only PGN 59904 passes, and its row keeps its document index 3 as the line number.
    EXPECT_TRUE(rawCsv(base).exportDocument(logger, &pgns));
    EXPECT_EQ(readFile(base + ".n2k.csv"),
              "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data\r\n"
              "3,66.000,CANPACKET, 59904,\"ISO Request\", 35,  7,6,  3,0,238,0,\r\n");
    EXPECT_TRUE(logger->has(0, "Exported 1 Lines to " + base));

    TQRDoc empty;
    empty.refilter();
    const std::string emptyBase = dir.file("empty");
    // Even with no rows the message file is created, holding just its header.
    EXPECT_TRUE(RawCsvExport(emptyBase, empty.begin(), empty.end()).exportDocument(logger, nullptr));
    EXPECT_EQ(readFile(emptyBase + ".n2k.csv"), "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data\r\n");
    EXPECT_FALSE(std::filesystem::exists(emptyBase + ".n183.csv")) << "no sentence, no side file";
    EXPECT_TRUE(logger->has(0, "Exported 0 Lines to " + emptyBase));
}

TEST_F(ExportTest, CanFrameAsciiWritesEveryFrameAndSkipsOversizedMessages)
{
    addMixedLog();
    done();
    const std::string base = dir.file("frames");
    // An empty progress callback means no progress reports.
    EXPECT_TRUE(canFrameAscii(base).exportDocument(logger, nullptr, {}));

    const Bytes fp = counting(17, 0x40);
    // 18EA0723 is priority 6 (0x18000000), plus PGN 0xEA00 with destination 0x07 in its low byte
    // shifted left by 8 (0xEA0700), plus source 0x23. The 17-byte GNSS message is split as a fast
    // packet. Frame 0 holds 00, the length 0x11 and 6 bytes, frame 1 holds 7 bytes, and frame 2
    // holds the last 4 and three 0xFF fill bytes.
    const std::string want = "00:01:05.250 R 09F11204 FF C2 11 FF 7F FF 7F FD\r\n"
                             "00:01:06.000 R 18EA0723 00 EE 00\r\n"
                             "00:01:07.000 R 0DF80531 00 11" + hexBytes(Bytes(fp.begin(), fp.begin() + 6), " ") + "\r\n"
                             "00:01:07.000 R 0DF80531 01" + hexBytes(Bytes(fp.begin() + 6, fp.begin() + 13), " ") + "\r\n"
                             "00:01:07.000 R 0DF80531 02" + hexBytes(Bytes(fp.begin() + 13, fp.end()), " ") +
                             " FF FF FF\r\n";
    EXPECT_EQ(readFile(base + ".txt"), want);
    EXPECT_TRUE(logger->has(0, "CanFrameBuilder: skipping PGN 130820 (224 bytes) \xE2\x80\x94 too large to fast-packet"));
    // The message count includes the skipped message. The rudder, request, GNSS and proprietary
    // messages make 4, which gave 1 + 1 + 3 = 5 frames; the proprietary one was skipped.
    EXPECT_TRUE(logger->has(0, "Exported 5 CAN frames from 4 messages to " + base +
                                   ".txt (1 messages skipped, exceeded 223 bytes)"));
}

TEST_F(ExportTest, N2kAsciiWritesWholeMessages)
{
    addMixedLog();
    done();
    const std::string base = dir.file("n2k");
    EXPECT_TRUE(n2kAscii(base).exportDocument(logger, nullptr, {}));
    // N2K ASCII writes each message whole, so the 224-byte message appears. Its 68000 ms are
    // written as hhmmss.mmm, that is 000108.000.
    const std::string want = "A000105.250 04FF2 1F112 FFC211FF7FFF7FFD\r\n"
                             "A000106.000 23076 0EA00 00EE00\r\n"
                             "A000107.000 31FF3 1F805 " + hexBytes(counting(17, 0x40), "") + "\r\n"
                             "A000108.000 09FF7 1FF04 " + hexBytes(counting(224, 0), "") + "\r\n";
    EXPECT_EQ(readFile(base + ".txt"), want);
    EXPECT_TRUE(logger->has(0, "Exported 4 N2K ASCII messages to " + base + ".txt"));
}

TEST_F(ExportTest, AsciiExportsApplyThePgnFilter)
{
    addMixedLog();
    done();
    const std::vector<uint32_t> pgns{127250};
    const std::vector<uint32_t> none;
    const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
    // Filtering on 127250 leaves only the rudder message in each ASCII export.
    EXPECT_TRUE(canFrameAscii(a).exportDocument(logger, &pgns, {}));
    EXPECT_EQ(readFile(a + ".txt"), "00:01:05.250 R 09F11204 FF C2 11 FF 7F FF 7F FD\r\n");
    EXPECT_TRUE(logger->has(0, "Exported 1 CAN frames from 1 messages to " + a + ".txt"));
    EXPECT_TRUE(n2kAscii(b).exportDocument(logger, &pgns, {}));
    EXPECT_EQ(readFile(b + ".txt"), "A000105.250 04FF2 1F112 FFC211FF7FFF7FFD\r\n");
    // An empty list filters nothing.
    EXPECT_TRUE(n2kAscii(c).exportDocument(logger, &none, {}));
    EXPECT_TRUE(logger->has(0, "Exported 4 N2K ASCII messages to " + c + ".txt"));
}

TEST_F(ExportTest, FramesConsumedByReassemblyAreNoMessages)
{
    const CanHeader h{129029, 0x31, 255, 3};
    Velmora::Test::LogWriter log;
    // The third argument is the sequence counter. Nine bytes need two frames, 6 then 3, and each
    // frame is written to the log as one KTF tag.
    for (const Bytes& frame : Velmora::Test::fastPacketFrames(5, h, 2, counting(9, 0)))
        log.ktfTag(frame);
    load(log, ViewFilterFlags::FastPacketFrames | ViewFilterFlags::ReassembledFastPackets);
    // With both flags the view shows the two frames and the message rebuilt from them: three rows.
    ASSERT_EQ(doc.rowCount(), 3u);

    const std::string base = dir.file("fp");
    EXPECT_TRUE(n2kAscii(base).exportDocument(logger, nullptr, {}));
    // Only the rebuilt message is written. The frames used to rebuild it give no line of their
    // own.
    EXPECT_EQ(readFile(base + ".txt"), "A000000.000 31FF3 1F805 000102030405060708\r\n");
    EXPECT_TRUE(rawCsv(base).exportDocument(logger, nullptr));
    // Raw CSV also counts a single line for the three rows.
    EXPECT_TRUE(logger->has(0, "Exported 1 Lines to " + base));
}

TEST_F(ExportTest, CanFrameAsciiSendsEachLoggedPacketOnce)
{
    // A packet logged as its three CAN frames, reassembled on loading.
    const CanHeader gnss{129029, 7, 255, 3};
    Velmora::Test::LogWriter log;
    for (const Bytes& frame : Velmora::Test::fastPacketFrames(5, gnss, 1, counting(20, 0x10)))
        log.ktfTag(frame);
    // As logged, each frame's first byte holds sequence 1 in its top three bits and the frame
    // index below them: 0x20, 0x21, 0x22. 0x14 is the length of 20 bytes, split 6 + 7 + 7, so no
    // fill is needed.
    const std::string logged = "00:00:00.000 R 0DF80507 20 14 10 11 12 13 14 15\r\n"
                               "00:00:00.000 R 0DF80507 21 16 17 18 19 1A 1B 1C\r\n"
                               "00:00:00.000 R 0DF80507 22 1D 1E 1F 20 21 22 23\r\n";
    // When the rebuilt message is split again, the sequence counter starts at 0, giving 0x00, 0x01
    // and 0x02.
    const std::string split = "00:00:00.000 R 0DF80507 00 14 10 11 12 13 14 15\r\n"
                              "00:00:00.000 R 0DF80507 01 16 17 18 19 1A 1B 1C\r\n"
                              "00:00:00.000 R 0DF80507 02 1D 1E 1F 20 21 22 23\r\n";
    // Each case loads the same log under other view flags. The three frames go out once in every
    // case, and "from N messages" counts each frame in view as a message.
    struct Case {
        const char* what;
        uint32_t view;
        std::string lines;
        const char* result;
    } cases[] = {
        {"frames and message in view", ViewFilterFlags::FastPacketFrames | ViewFilterFlags::ReassembledFastPackets,
         logged, "Exported 3 CAN frames from 3 messages to "},
        {"frames in view", ViewFilterFlags::FastPacketFrames, logged, "Exported 3 CAN frames from 3 messages to "},
        {"message in view", ViewFilterFlags::ReassembledFastPackets, split,
         "Exported 3 CAN frames from 1 messages to "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's rows before the next load.
        doc.reset();
        load(log, c.view);
        const std::string base = dir.file("once");
        EXPECT_TRUE(canFrameAscii(base).exportDocument(logger, nullptr, {}));
        EXPECT_EQ(readFile(base + ".txt"), c.lines);
        EXPECT_TRUE(logger->has(0, c.result + base + ".txt"));
    }
}

TEST_F(ExportTest, LongNmea2000MessagesInTheLineExports)
{
    // Longer than a decoded message holds: 0xD0 messages of 300 bytes in a tag
    // and on the serial stream, and the longest 0x93 message the stream allows.
    const CanHeader prop{130820, 9, 255, 7};
    Velmora::Test::LogWriter log;
    // Raw CSV and N2K ASCII write every byte of all three messages. CAN frame ASCII skips all
    // three, since 300 and 225 both exceed 223.
    log.ktfTag(Velmora::Test::ktfD0(prop, 0, counting(300, 0)))
        .frame(Velmora::Test::ktfD0(prop, 0, counting(300, 1)))
        .frame(Velmora::Test::ktf93(prop, 0, counting(225, 2)));
    load(log);
    ASSERT_EQ(doc.rowCount(), 3u);

    const std::string csv = dir.file("long");
    EXPECT_TRUE(rawCsv(csv).exportDocument(logger, nullptr));
    const std::string name = "\"Manu. Proprietary Fast-Packet non-addressed\",  9,255,7,";
    EXPECT_EQ(readFile(csv + ".n2k.csv"),
              "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data\r\n"
              "0,00.000,N2K,130820," + name + "300," + decimalBytes(counting(300, 0)) + "\r\n"
              "1,00.000,N2K,130820," + name + "300," + decimalBytes(counting(300, 1)) + "\r\n"
              "2,00.000,N2K,130820," + name + "225," + decimalBytes(counting(225, 2)) + "\r\n");
    EXPECT_TRUE(logger->has(0, "Exported 3 Lines to " + csv));

    const std::string n2k = dir.file("long-n2k");
    EXPECT_TRUE(n2kAscii(n2k).exportDocument(logger, nullptr, {}));
    EXPECT_EQ(readFile(n2k + ".txt"), "A000000.000 09FF7 1FF04 " + hexBytes(counting(300, 0), "") + "\r\n"
                                      "A000000.000 09FF7 1FF04 " + hexBytes(counting(300, 1), "") + "\r\n"
                                      "A000000.000 09FF7 1FF04 " + hexBytes(counting(225, 2), "") + "\r\n");
    EXPECT_TRUE(logger->has(0, "Exported 3 N2K ASCII messages to " + n2k + ".txt"));

    const std::string frames = dir.file("long-frames");
    EXPECT_TRUE(canFrameAscii(frames).exportDocument(logger, nullptr, {}));
    // The file is created even though every message was skipped.
    EXPECT_EQ(readFile(frames + ".txt"), "");
    EXPECT_TRUE(logger->has(0, "CanFrameBuilder: skipping PGN 130820 (300 bytes) \xE2\x80\x94 too large to fast-packet"));
    EXPECT_TRUE(logger->has(0, "CanFrameBuilder: skipping PGN 130820 (225 bytes) \xE2\x80\x94 too large to fast-packet"));
    EXPECT_TRUE(logger->has(0, "Exported 0 CAN frames from 3 messages to " + frames +
                                   ".txt (3 messages skipped, exceeded 223 bytes)"));
}

TEST_F(ExportTest, WrappedMessagesExportAsTheirRowsShowThem)
{
    // KTF messages 6-bit encoded in "!PVMQB" sentences, shown as the NMEA 2000
    // message and CAN packet inside; the third one's data length byte says
    // more bytes than it holds, so it does not decode.
    const CanHeader rapid{129025, 9, 255, 2};
    // Byte 8 is set to 9 while only three data bytes follow.
    Bytes broken = Velmora::Test::ktf92(rapid, {1, 2, 3});
    broken[8] = 9;
    Velmora::Test::LogWriter log;
    log.raw(Velmora::Test::pvmqbSentence(Velmora::Test::ktf93(rapid, 0, {1, 2, 3, 4, 5, 6, 7, 8})))
        .raw(Velmora::Test::pvmqbSentence(Velmora::Test::ktf95(0, rapid, {9, 8, 7, 6, 5, 4, 3, 2})))
        .raw(Velmora::Test::pvmqbSentence(broken));
    load(log);
    ASSERT_EQ(doc.rowCount(), 3u);
    ASSERT_EQ(doc.elementAt(0).variant(), ElementVariant(MV_N183, MV_N2K, 0));
    ASSERT_EQ(doc.elementAt(1).variant(), ElementVariant(MV_N183, MV_CANPACKET95, 0));

    const std::string csv = dir.file("wrapped");
    EXPECT_TRUE(rawCsv(csv).exportDocument(logger, nullptr));
    // The Type column joins the content and container kinds, e.g. N2K_KTFN183. The undecoded row
    // gets no line, and the summary notes it. No side file is written, because these rows show as
    // NMEA 2000 and not as sentences.
    EXPECT_EQ(readFile(csv + ".n2k.csv"),
              "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data\r\n"
              "0,00.000,N2K_KTFN183,129025,\"Position (Rapid Update)\",  9,255,2,  8,1,2,3,4,5,6,7,8,\r\n"
              "1,00.000,CANPACKET_KTFN183,129025,\"Position (Rapid Update)\",  9,255,2,  8,9,8,7,6,5,4,3,2,\r\n");
    EXPECT_FALSE(std::filesystem::exists(csv + ".n183.csv"));
    EXPECT_TRUE(logger->has(0, "Exported 2 Lines to " + csv + " (1 NMEA 2000 rows not decoded)"));

    const std::string n2k = dir.file("wrapped-n2k");
    EXPECT_TRUE(n2kAscii(n2k).exportDocument(logger, nullptr, {}));
    EXPECT_EQ(readFile(n2k + ".txt"), "A000000.000 09FF2 1F801 0102030405060708\r\n"
                                      "A000000.000 09FF2 1F801 0908070605040302\r\n");
    EXPECT_TRUE(logger->has(0, "Exported 2 N2K ASCII messages to " + n2k + ".txt (1 NMEA 2000 rows not decoded)"));

    const std::string frames = dir.file("wrapped-frames");
    EXPECT_TRUE(canFrameAscii(frames).exportDocument(logger, nullptr, {}));
    // 09F80109 is priority 2, PGN 0x1F801 (129025) and source 0x09. The NMEA 2000 message and the
    // CAN packet each go out as one 8-byte frame.
    EXPECT_EQ(readFile(frames + ".txt"), "00:00:00.000 R 09F80109 01 02 03 04 05 06 07 08\r\n"
                                         "00:00:00.000 R 09F80109 09 08 07 06 05 04 03 02\r\n");
    EXPECT_TRUE(logger->has(0, "Exported 2 CAN frames from 2 messages to " + frames +
                                   ".txt (1 NMEA 2000 rows not decoded)"));
}

TEST_F(ExportTest, AsciiExportsOfAnEmptyViewWriteEmptyFiles)
{
    Velmora::Test::LogWriter log;
    log.version().raw("no messages");
    // Only the log tag and the text: nothing of either export's kinds.
    load(log);
    const std::string frames = dir.file("empty-frames"), n2k = dir.file("empty-n2k");
    EXPECT_TRUE(canFrameAscii(frames).exportDocument(logger, nullptr, {}));
    EXPECT_TRUE(n2kAscii(n2k).exportDocument(logger, nullptr, {}));
    // And a view with no rows at all.
    TQRDoc empty;
    empty.refilter();
    const std::string none = dir.file("no-rows");
    EXPECT_TRUE(CanFrameAsciiExport(none, empty.begin(), empty.end()).exportDocument(logger, nullptr, {}));
    for (const std::string& path : {frames + ".txt", n2k + ".txt", none + ".txt"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(readFile(path), "");
    }
    EXPECT_TRUE(logger->has(0, "Exported 0 CAN frames from 0 messages to " + frames + ".txt"));
    EXPECT_TRUE(logger->has(0, "Exported 0 N2K ASCII messages to " + n2k + ".txt"));
    EXPECT_TRUE(logger->has(0, "Exported 0 CAN frames from 0 messages to " + none + ".txt"));
}

TEST_F(ExportTest, CanFrameAsciiWritesRForTransmittedElementsToo)
{
    Velmora::Test::LogWriter log;
    // The asserts check that rows 0 and 2 are transmitted, yet every line below still carries R.
    log.ktfTag(Velmora::Test::ktf95(0, {127250, 4, 255, 2, true}, kRudderData))
        .ktfTag(Velmora::Test::ktf92({127250, 4, 255, 2}, kRudderData)).direction(1)
        .ktfTag(Velmora::Test::ktf92({127250, 5, 255, 2}, kRudderData));
    load(log);
    ASSERT_EQ(doc.rowCount(), 3u);
    ASSERT_EQ(doc.elementAt(0).direction(), Direction::Tx);
    ASSERT_EQ(doc.elementAt(2).direction(), Direction::Tx);
    const std::string base = dir.file("tx");
    EXPECT_TRUE(canFrameAscii(base).exportDocument(logger, nullptr, {}));
    EXPECT_EQ(readFile(base + ".txt"), "00:00:00.000 R 09F11204 FF C2 11 FF 7F FF 7F FD\r\n"
                                       "00:00:00.000 R 09F11204 FF C2 11 FF 7F FF 7F FD\r\n"
                                       "00:00:00.000 R 09F11205 FF C2 11 FF 7F FF 7F FD\r\n");
}

TEST_F(ExportTest, ClockTimesFollowTheSelectedTimeSource)
{
    // 3723004 ms is 1 h, 2 min and 3.004 s. With time source 1 selected, both ASCII exports write
    // clock time, 010203.004 and 01:02:03.004.
    doc.addTimeTag(TimeTicks(Velmora::Test::someFileTime)); // 2024-01-01 00:00:00 UTC
    add(MV_N2K, Velmora::Test::ktf92({127250, 4, 255, 2}, kRudderData), 3723004);
    done();
    doc.selectTimeSource(1);
    const std::string base = dir.file("clock");
    EXPECT_TRUE(n2kAscii(base).exportDocument(logger, nullptr, {}));
    EXPECT_EQ(readFile(base + ".txt"), "A010203.004 04FF2 1F112 FFC211FF7FFF7FFD\r\n");
    EXPECT_TRUE(canFrameAscii(base).exportDocument(logger, nullptr, {}));
    EXPECT_EQ(readFile(base + ".txt"), "01:02:03.004 R 09F11204 FF C2 11 FF 7F FF 7F FD\r\n");
}

// "s.ddd" is the row's log time whichever time source is selected: a clock
// source must not turn it into seconds since 1601.
TEST_F(ExportTest, RawCsvTimesStayElapsedUnderAClockTimeSource)
{
    doc.addTimeTag(TimeTicks(Velmora::Test::someFileTime));
    add(MV_N2K, Velmora::Test::ktf92({127250, 4, 255, 2}, kRudderData), 65250);
    add(MV_N183, Velmora::Test::bytesOf(kSentence), 65300);
    done();
    // With the time tag, done() built a second time source.
    ASSERT_EQ(doc.timeSourceCount(), 2u);
    doc.selectTimeSource(1);
    const std::string base = dir.file("clock");
    EXPECT_TRUE(rawCsv(base).exportDocument(logger, nullptr));
    EXPECT_EQ(readFile(base + ".n2k.csv"),
              "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data\r\n"
              "0,65.250,N2K,127250,\"Vessel Heading\",  4,255,2,  8,255,194,17,255,127,255,127,253,\r\n");
    EXPECT_EQ(readFile(base + ".n183.csv"), "65.300,\"$GPGLL,4916.45,N,12311.12,W,225444,A*31<CR><LF>\"\r\n");
}

// The files a raw CSV export leaves are the ones it wrote: an earlier side
// file of the same name goes when the new export has no sentence for it.
TEST_F(ExportTest, RawCsvLeavesNoStaleSideFile)
{
    addMixedLog();
    done();
    const std::string base = dir.file("log");
    // A leftover side file from an earlier export with the same base.
    std::ofstream(base + ".n183.csv", std::ios::binary) << "earlier sentences\r\n";
    const std::vector<uint32_t> pgns{59904};
    RawCsvExport first = rawCsv(base);
    EXPECT_TRUE(first.exportDocument(logger, &pgns));
    // The PGN filter does not hold back the sentence, so the side file is rewritten and both files
    // are listed.
    EXPECT_EQ(first.outcome().files, (std::vector<std::string>{base + ".n2k.csv", base + ".n183.csv"}));
    EXPECT_EQ(readFile(base + ".n183.csv"), "65.300,\"$GPGLL,4916.45,N,12311.12,W,225444,A*31<CR><LF>\"\r\n");

    const Bytes rudder = Velmora::Test::ktf92({127250, 4, 255, 2}, kRudderData);
    TQRDoc noSentences;
    noSentences.addElement(TQRElement(65250, ElementVariant(MV_N2K, MV_N2K, 0), false, rudder.data(), rudder.size()));
    noSentences.refilter();
    RawCsvExport second(base, noSentences.begin(), noSentences.end());
    EXPECT_TRUE(second.exportDocument(logger, nullptr));
    EXPECT_EQ(second.outcome().result, ExportOutcome::Result::Written);
    // With no sentence only the message file is listed, and the old side file is deleted.
    EXPECT_EQ(second.outcome().files, (std::vector<std::string>{base + ".n2k.csv"}));
    std::vector<std::string> left;
    // Listing the whole directory also shows that no temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.dir))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"log.n2k.csv"}));
}

TEST_F(ExportTest, CancelStopsAtTheProgressCallAndKeepsWhatWasWritten)
{
    // 250 rudder rows at 0..249 ms, so progress every 100 rows means calls at 100 and 200.
    for (uint32_t i = 0; i < 250; ++i)
        add(MV_N2K, Velmora::Test::ktf92({127250, 4, 255, 2}, kRudderData), i);
    done();
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    // Returning false cancels at the first progress call.
    const ProgressCallback cancel = [&](uint64_t done, uint64_t total) {
        calls.emplace_back(done, total);
        return false;
    };

    const std::string a = dir.file("a");
    std::ofstream(a + ".txt", std::ios::binary) << "earlier\r\n";
    CanFrameAsciiExport canExport = canFrameAscii(a);
    // A cancelled export still returns true; outcome().result is what marks the cancel.
    EXPECT_TRUE(canExport.exportDocument(logger, nullptr, cancel));
    // The lines written so far are kept, in place of the earlier file.
    EXPECT_EQ(canExport.outcome().result, ExportOutcome::Result::Cancelled);
    EXPECT_EQ(canExport.outcome().files, (std::vector<std::string>{a + ".txt"}));
    // A single call: the export stops at 100 of 250.
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{{100, 250}}));
    EXPECT_TRUE(logger->has(0, "Export cancelled at 100/250 elements"));
    const std::string frames = readFile(a + ".txt");
    // 99 lines are kept, rows 0 to 98, the last at 00:00:00.098.
    EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 99);
    EXPECT_TRUE(frames.ends_with("00:00:00.098 R 09F11204 FF C2 11 FF 7F FF 7F FD\r\n"));
    EXPECT_TRUE(logger->has(0, "Exported 99 CAN frames from 99 messages to " + a + ".txt"));

    const std::string b = dir.file("b");
    N2kAsciiExport n2kExport = n2kAscii(b);
    EXPECT_TRUE(n2kExport.exportDocument(logger, nullptr, cancel));
    EXPECT_EQ(n2kExport.outcome().result, ExportOutcome::Result::Cancelled);
    const std::string lines = readFile(b + ".txt");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 99);
    EXPECT_TRUE(logger->has(0, "Exported 99 N2K ASCII messages to " + b + ".txt"));

    // Without cancelling, progress comes every 100 rows.
    calls.clear();
    // A new export to b overwrites the cancelled file. A callback that returns true lets all 250
    // rows through.
    EXPECT_TRUE(n2kAscii(b).exportDocument(logger, nullptr, [&](uint64_t done, uint64_t total) {
        calls.emplace_back(done, total);
        return true;
    }));
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{{100, 250}, {200, 250}}));
}

TEST_F(ExportTest, AFileThatCannotBeCreatedIsAFailure)
{
    addMixedLog();
    done();
    // The scratch directory has no missing/folder, so opening the file fails.
    const std::string base = dir.file("missing/folder/log");
    struct Case {
        const char* what;
        std::function<bool()> run;
        std::string path;
    } cases[] = {
        {"raw CSV", [&] { return rawCsv(base).exportDocument(logger, nullptr); }, base + ".n2k.csv"},
        {"CAN frame ASCII", [&] { return canFrameAscii(base).exportDocument(logger, nullptr, {}); }, base + ".txt"},
        {"N2K ASCII", [&] { return n2kAscii(base).exportDocument(logger, nullptr, {}); }, base + ".txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logger->clear();
        EXPECT_FALSE(c.run());
        // Failure leaves exactly one entry, CouldNotOpen with the first file's path, and no
        // summary. For raw CSV that first file is .n2k.csv.
        EXPECT_EQ(logger->entries(),
                  (std::vector<Velmora::Test::LogEntry>{{ErrCode::CouldNotOpen, "Failed to open export file: " + c.path}}));
    }
}

TEST_F(ExportTest, AFileThatCannotBeWrittenIsAFailure)
{
    addMixedLog();
    done();
    // The file is written under a temporary name, so a full disk is stood in
    // for by a file-size limit that the file must cross.
    const std::string base = dir.file("full");
    // The current limit is kept so it can be restored.
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limit = previous;
    // 10 bytes is shorter than the first N2K ASCII line, so the first write crosses the limit.
    limit.rlim_cur = 10;
    // Going past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Ignoring it
    // makes the write fail with an error instead.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = n2kAscii(base).exportDocument(logger, nullptr, {});
    // Limit and handler are restored before any EXPECT, so nothing after this point runs under the
    // 10-byte cap.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(written);
    EXPECT_TRUE(logger->has(ErrCode::Generic, "Failed to write export file: " + base + ".txt"));
    EXPECT_FALSE(logger->contains("Exported"));
}

// csvExportBase strips a lowercase ".csv" and returns nullopt for any other name. asciiExportBase
// strips the last extension of the file name, whatever it is. A dot in a directory name, as in
// run.1, is not taken for an extension.
TEST(ExportNames, CsvAndAsciiBases)
{
    struct Case {
        const char* name;
        std::optional<std::string> csv;
        std::string ascii;
    } cases[] = {
        {"log.csv", "log", "log"},
        {"/data/run.1/log.csv", "/data/run.1/log", "/data/run.1/log"},
        {"log.CSV", std::nullopt, "log"},
        {"log.txt", std::nullopt, "log"},
        {"log", std::nullopt, "log"},
        {"/data/run.1/log", std::nullopt, "/data/run.1/log"},
        {"a.b.csv", "a.b", "a.b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(csvExportBase(c.name), c.csv);
        EXPECT_EQ(asciiExportBase(c.name), c.ascii);
    }
}

namespace {
// The raw CSV export with a small line cap.
class CappedExport : public RawCsvExport {
public:
    // lineCap is a RawCsvExport member reachable from a subclass; it is set here after the base
    // constructor has run.
    CappedExport(std::string base, TQRDoc::iterator b, TQRDoc::iterator e, uint64_t cap)
        : RawCsvExport(std::move(base), b, e)
    {
        lineCap = cap;
    }
};
} // namespace

TEST_F(ExportTest, RawCsvLineCapIsAWarning)
{
    // Three rudder rows at 0, 1000 and 2000 ms, then a sentence at 5000 ms as row 3.
    for (uint32_t i = 0; i < 3; ++i)
        add(MV_N2K, Velmora::Test::ktf92({127250, 4, 255, 2}, kRudderData), i * 1000);
    add(MV_N183, Velmora::Test::bytesOf(kSentence), 5000);
    done();
    const std::string base = dir.file("capped");
    // Cap 2 over four rows: rows 0 and 1 are written and row 2 is the first dropped. The sentence
    // after it never reaches a side file.
    EXPECT_TRUE(CappedExport(base, doc.begin(), doc.end(), 2).exportDocument(logger, nullptr));
    const std::string header = "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data\r\n";
    const std::string rudder = "127250,\"Vessel Heading\",  4,255,2,  8,255,194,17,255,127,255,127,253,\r\n";
    // The first two rows, then nothing: the third message is the first left out.
    EXPECT_EQ(readFile(base + ".n2k.csv"), header + "0,00.000,N2K," + rudder + "1,01.000,N2K," + rudder);
    EXPECT_FALSE(std::filesystem::exists(base + ".n183.csv")) << "rows after the cap are not exported";
    // The warning is level 1, and the export still returns true.
    EXPECT_TRUE(logger->has(1, "Raw CSV export stopped at 2 lines; the rows after row 1 were not exported"));
    EXPECT_TRUE(logger->has(0, "Exported 2 Lines to " + base));

    // Reaching the cap with the last row is no loss and no warning.
    logger->clear();
    // iteratorAt(3) ends the range before the sentence, so three rows meet a cap of 3 exactly.
    EXPECT_TRUE(CappedExport(base, doc.begin(), doc.iteratorAt(3), 3).exportDocument(logger, nullptr));
    EXPECT_EQ(readFile(base + ".n2k.csv"),
              header + "0,00.000,N2K," + rudder + "1,01.000,N2K," + rudder + "2,02.000,N2K," + rudder);
    EXPECT_FALSE(logger->contains("stopped"));
    EXPECT_TRUE(logger->has(0, "Exported 3 Lines to " + base));
}
