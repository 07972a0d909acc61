/*
 * Tests the line formatters and the file exports of TQRDocExport. The first tests feed hand-built
 * N2KMsg_s values straight to the line functions. The fixture tests build a TQRDoc with add() and
 * then call done(), which must run before any export because the exporter walks the filtered view.
 * Each export writes files into a scratch directory. The tests then read those files back and
 * check the recorded log entries, covering PGN filters, cancellation through the progress
 * callback, open and write failures, file name bases and the raw CSV line cap.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "exports/TQRDocExport.h"
#include "protocol/n2k/N2KDictionary.h"

using namespace Velmora;

namespace {

// Zero-initialises the message, so every field and data byte not set here stays zero; dataLength
// is taken from the size of the initializer list.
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

// PGN 127250 from source 4 to 255 at priority 2, with eight data bytes, reused by the line tests
// below.
const N2KMsg_s kRudder = message(127250, 4, 255, 2, {0xFF, 0xC2, 0x11, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD});

} // namespace

TEST(ExportLines, CanFrameAscii)
{
    PlaybackFrame frame;
    frame.id = 0x09F11204;
    frame.length = 8;
    std::memcpy(frame.data.data(), kRudder.data, 8);
    // The frame id is printed as eight hex digits after the time and "R", then each data byte as a
    // space-separated two-digit hex pair.
    EXPECT_EQ(canFrameAsciiLine("00:01:05.250", frame), "00:01:05.250 R 09F11204 FF C2 11 FF 7F FF 7F FD");

    PlaybackFrame shortFrame;
    shortFrame.id = 0x00EA0723;
    shortFrame.length = 3;
    // Four bytes are stored but length is 3, so only the first three are printed; with length 0
    // the line ends at the id with no trailing space.
    shortFrame.data = {0x00, 0xEE, 0x00, 0x99};
    EXPECT_EQ(canFrameAsciiLine("12:00:00.000", shortFrame), "12:00:00.000 R 00EA0723 00 EE 00");
    shortFrame.length = 0;
    EXPECT_EQ(canFrameAsciiLine("12:00:00.000", shortFrame), "12:00:00.000 R 00EA0723");
}

TEST(ExportLines, N2kAscii)
{
    // Source, destination and priority form one field ("04" "FF" "2"), then the PGN in hex: 127250
    // is 0x1F112. The data follows as hex with no separators.
    EXPECT_EQ(n2kAsciiLine("000105.250", kRudder), "A000105.250 04FF2 1F112 FFC211FF7FFF7FFD");
    // The priority is cut to 3 bits; short PGNs are padded to 5 hex digits.
    EXPECT_EQ(n2kAsciiLine("235959.999", message(59904, 0x23, 0x07, 0xFE, {0x00, 0xEE, 0x00})),
              "A235959.999 23076 0EA00 00EE00");
    // 60928 is 0xEE00, padded to "0EE00"; with no data the line still ends with the space after
    // the PGN.
    EXPECT_EQ(n2kAsciiLine("000000.000", message(60928, 0xFE, 0xFF, 6, {})), "A000000.000 FEFF6 0EE00 ");
}

TEST(ExportLines, RawCsv)
{
    // Columns are row number, time, type, and the PGN right-aligned to six characters. Then come
    // the quoted name, source and destination each three wide, priority, size three wide, and each
    // data byte in decimal followed by a comma.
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
    // A sentence row is the time and the whole sentence in quotes; the second case shows that
    // inner quotes are doubled.
    EXPECT_EQ(rawCsvSentenceLine("05.250", "$GPGLL,4916.45,N*2D<CR><LF>"), "05.250,\"$GPGLL,4916.45,N*2D<CR><LF>\"");
    EXPECT_EQ(rawCsvSentenceLine("05.250", "$X,\"q\""), "05.250,\"$X,\"\"q\"\"\"");
}

TEST(ExportLines, PgnNames)
{
    // Known PGNs take the dictionary name; unknown ones get a generated name holding the number.
    EXPECT_EQ(pgnNameOf(127250), N2KPgnInfo(127250).name());
    EXPECT_NE(pgnNameOf(127250).find("Heading"), std::string::npos);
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
#include "tests/support/RecordingLogger.h"

namespace {

using Velmora::Test::Bytes;
using Velmora::Test::CanHeader;

// The same eight bytes as kRudder, used to build logged N2K elements.
const Bytes kRudderData{0xFF, 0xC2, 0x11, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD};
// In the sentence side file the trailing CR and LF appear as <CR><LF>.
const std::string kSentence = "$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n";

// Consecutive byte values starting at from; the cast wraps past 0xFF, so counting(3, 0xFE) gives
// FE FF 00.
Bytes counting(size_t n, uint8_t from)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(from + i);
    return b;
}

// Read in binary mode so the CRLF line ends are compared byte for byte.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Matches the CSV data column, where every byte, including the last, is followed by a comma.
std::string decimalBytes(const Bytes& b)
{
    std::string out;
    for (uint8_t x : b)
        out += std::to_string(x) + ",";
    return out;
}

// The separator goes before each byte, so with " " the result starts with a space that joins it to
// the fixed prefix of an expected line.
std::string hexBytes(const Bytes& b, const char* separator)
{
    std::string out;
    for (uint8_t x : b)
        out += format("{}{:02X}", separator, x);
    return out;
}

class ExportTest : public ::testing::Test {
protected:
    // A zero container means the element is its own container. consumed marks frames that
    // reassembly has used.
    void add(uint8_t content, const Bytes& bytes, uint32_t ms, bool consumed = false, uint8_t container = 0)
    {
        TQRElement e(ms, ElementVariant(container ? container : content, content, 0), false, bytes.data(), bytes.size());
        e.setConsumed(consumed);
        doc.addElement(std::move(e));
    }

    // A log with every kind the line exports treat differently.
    void addMixedLog()
    {
        // Row 0 is an MV_TQR element; no export writes it, so the CSV line numbers start at 1.
        add(MV_TQR, {0x01, 0xEA, 0x03, 0x00, 0x00}, 0);
        add(MV_N2K, Velmora::Test::ktf92({127250, 4, 255, 2}, kRudderData), 65250);
        // Row 2 is a sentence; the raw CSV sends it to the .n183.csv side file instead of the main
        // file.
        add(MV_N183, Velmora::Test::bytesOf(kSentence), 65300);
        add(MV_CANPACKET95, Velmora::Test::ktf95(7, {59904, 0x23, 0x07, 6}, {0x00, 0xEE, 0x00}), 66000);
        add(MV_N2K, Velmora::Test::ktfD0({129029, 0x31, 255, 3}, 0, counting(17, 0x40)), 67000);
        // 224 bytes is one more than the 223 bytes a fast packet can carry, so the CAN frame
        // export skips this message while the other exports keep it.
        add(MV_N2K, Velmora::Test::ktfD0({130820, 9, 255, 7}, 0, counting(224, 0)), 68000);
        add(MV_ASCII, Velmora::Test::bytesOf("hello"), 69000);
    }

    // Order matters: set the view flags, rebuild the filtered rows, then build time sources.
    void done(uint32_t viewFlags = ViewFilterFlags::Default)
    {
        doc.applyViewFilterFlags(ViewFilterFlags(viewFlags));
        doc.refilter();
        doc.buildTimeSources();
    }

    // Exports the whole current view of the fixture document.
    TQRDocExport exporter(const std::string& base) { return TQRDocExport(base, doc.begin(), doc.end()); }

    TQRDoc doc;
    DocTest::ScratchDir dir;
    std::shared_ptr<Velmora::Test::RecordingLogger> logger = std::make_shared<Velmora::Test::RecordingLogger>();
};

} // namespace

// The CSV keeps each row's view number as its Line value, so rows 0, 2 and 6 leave gaps. The count
// of 4 excludes the sentence.
TEST_F(ExportTest, RawCsvWritesMessagesAndASentenceSideFile)
{
    addMixedLog();
    done();
    const std::string base = dir.file("log");
    EXPECT_TRUE(exporter(base).exportDocumentAsCsv(logger, nullptr));

    const std::string want =
        "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data\r\n"
        "1,65.250,N2K,127250,\"" + pgnNameOf(127250) + "\",  4,255,2,  8,255,194,17,255,127,255,127,253,\r\n"
        "3,66.000,CANPACKET, 59904,\"" + pgnNameOf(59904) + "\", 35,  7,6,  3,0,238,0,\r\n"
        "4,67.000,N2K,129029,\"" + pgnNameOf(129029) + "\", 49,255,3, 17," + decimalBytes(counting(17, 0x40)) + "\r\n"
        "5,68.000,N2K,130820,\"" + pgnNameOf(130820) + "\",  9,255,7,224," + decimalBytes(counting(224, 0)) + "\r\n";
    EXPECT_EQ(readFile(base + ".n2k.csv"), want);
    EXPECT_EQ(readFile(base + ".n183.csv"),
              "65.300,\"$GPGLL,4916.45,N,12311.12,W,225444,A*31<CR><LF>\"\r\n");
    // The summary counts only the main file's lines and names the base, not a file with its
    // extension.
    EXPECT_TRUE(logger->has(0, "Exported 4 Lines to " + base));
}

TEST_F(ExportTest, RawCsvFilterAndEmptyView)
{
    addMixedLog();
    done();
    const std::string base = dir.file("filtered");
    // Only the CANPACKET row passes the filter and keeps its original line number 3.
    const std::vector<uint32_t> pgns{59904};
    EXPECT_TRUE(exporter(base).exportDocumentAsCsv(logger, &pgns));
    EXPECT_EQ(readFile(base + ".n2k.csv"),
              "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data\r\n"
              "3,66.000,CANPACKET, 59904,\"" + pgnNameOf(59904) + "\", 35,  7,6,  3,0,238,0,\r\n");
    EXPECT_TRUE(logger->has(0, "Exported 1 Lines to " + base));

    // An empty view still gets the header line, but no side file is created.
    TQRDoc empty;
    empty.refilter();
    const std::string emptyBase = dir.file("empty");
    EXPECT_TRUE(TQRDocExport(emptyBase, empty.begin(), empty.end()).exportDocumentAsCsv(logger, nullptr));
    EXPECT_EQ(readFile(emptyBase + ".n2k.csv"), "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data\r\n");
    EXPECT_FALSE(std::filesystem::exists(emptyBase + ".n183.csv")) << "no sentence, no side file";
    EXPECT_TRUE(logger->has(0, "Exported 0 Lines to " + emptyBase));
}

TEST_F(ExportTest, CanFrameAsciiWritesEveryFrameAndSkipsOversizedMessages)
{
    addMixedLog();
    done();
    const std::string base = dir.file("frames");
    // An empty callback means no progress reports.
    EXPECT_TRUE(exporter(base).exportDocumentAsCanFrameAscii(logger, nullptr, {}));

    const Bytes fp = counting(17, 0x40);
    // The id packs priority, PGN and source: 2<<26 | 0x1F112<<8 | 0x04 = 0x09F11204. The 17-byte
    // message becomes three frames, which together hold 6, 7 and 4 data bytes. Their first bytes
    // are 00, 01 and 02, the first frame adds the length 0x11, and the last is padded with FF.
    const std::string want = "00:01:05.250 R 09F11204 FF C2 11 FF 7F FF 7F FD\r\n"
                             "00:01:06.000 R 18EA0723 00 EE 00\r\n"
                             "00:01:07.000 R 0DF80531 00 11" + hexBytes(Bytes(fp.begin(), fp.begin() + 6), " ") + "\r\n"
                             "00:01:07.000 R 0DF80531 01" + hexBytes(Bytes(fp.begin() + 6, fp.begin() + 13), " ") + "\r\n"
                             "00:01:07.000 R 0DF80531 02" + hexBytes(Bytes(fp.begin() + 13, fp.end()), " ") +
                             " FF FF FF\r\n";
    EXPECT_EQ(readFile(base + ".txt"), want);
    EXPECT_TRUE(logger->has(0, "CanFrameBuilder: skipping PGN 130820 (224 bytes) \xE2\x80\x94 too large to fast-packet"));
    // Five frames come from four messages: one each for the two single-frame messages and three
    // for the 17-byte one.
    EXPECT_TRUE(logger->has(0, "Exported 5 CAN frames from 4 messages to " + base +
                                   ".txt (1 messages skipped, exceeded 223 bytes)"));
}

TEST_F(ExportTest, N2kAsciiWritesWholeMessages)
{
    addMixedLog();
    done();
    const std::string base = dir.file("n2k");
    EXPECT_TRUE(exporter(base).exportDocumentAsN2kAscii(logger, nullptr, {}));
    // Row times are written as hhmmss.mmm, so 65250 ms becomes 000105.250. The 224-byte message is
    // written whole.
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
    EXPECT_TRUE(exporter(a).exportDocumentAsCanFrameAscii(logger, &pgns, {}));
    EXPECT_EQ(readFile(a + ".txt"), "00:01:05.250 R 09F11204 FF C2 11 FF 7F FF 7F FD\r\n");
    EXPECT_TRUE(logger->has(0, "Exported 1 CAN frames from 1 messages to " + a + ".txt"));
    EXPECT_TRUE(exporter(b).exportDocumentAsN2kAscii(logger, &pgns, {}));
    EXPECT_EQ(readFile(b + ".txt"), "A000105.250 04FF2 1F112 FFC211FF7FFF7FFD\r\n");
    // An empty list filters nothing.
    EXPECT_TRUE(exporter(c).exportDocumentAsN2kAscii(logger, &none, {}));
    EXPECT_TRUE(logger->has(0, "Exported 4 N2K ASCII messages to " + c + ".txt"));
}

TEST_F(ExportTest, FramesConsumedByReassemblyAreNoMessages)
{
    const CanHeader h{129029, 0x31, 255, 3};
    // The logged frames are marked consumed, so the N2K ASCII and CSV exports do not count them as
    // messages.
    for (const Bytes& frame : Velmora::Test::fastPacketFrames(5, h, 2, counting(9, 0)))
        add(MV_CANPACKET95, frame, 1000, true);
    add(MV_N2K, Velmora::Test::ktfD0(h, 0, counting(9, 0)), 1000);
    // Both flags keep the raw frames and the reassembled message in view, giving three rows.
    done(ViewFilterFlags::FastPacketFrames | ViewFilterFlags::ReassembledFastPackets);
    ASSERT_EQ(doc.rowCount(), 3u);

    const std::string base = dir.file("fp");
    EXPECT_TRUE(exporter(base).exportDocumentAsN2kAscii(logger, nullptr, {}));
    EXPECT_EQ(readFile(base + ".txt"), "A000001.000 31FF3 1F805 000102030405060708\r\n");
    EXPECT_TRUE(exporter(base).exportDocumentAsCsv(logger, nullptr));
    EXPECT_TRUE(logger->has(0, "Exported 1 Lines to " + base));
    // The CAN frame export sends what is in view: the logged frames as they
    // were, and the reassembled message split again.
    EXPECT_TRUE(exporter(base).exportDocumentAsCanFrameAscii(logger, nullptr, {}));
    EXPECT_EQ(readFile(base + ".txt"), "00:00:01.000 R 0DF80531 40 09 00 01 02 03 04 05\r\n"
                                       "00:00:01.000 R 0DF80531 41 06 07 08 FF FF FF FF\r\n"
                                       "00:00:01.000 R 0DF80531 00 09 00 01 02 03 04 05\r\n"
                                       "00:00:01.000 R 0DF80531 01 06 07 08 FF FF FF FF\r\n");
}

// With the time tag as the selected source, 3723004 ms = 3600000 + 120000 + 3004 gives
// 01:02:03.004.
TEST_F(ExportTest, ClockTimesFollowTheSelectedTimeSource)
{
    doc.addTimeTag(TimeTicks(Velmora::Test::someFileTime)); // 2024-01-01 00:00:00 UTC
    add(MV_N2K, Velmora::Test::ktf92({127250, 4, 255, 2}, kRudderData), 3723004);
    done();
    doc.selectTimeSource(1);
    const std::string base = dir.file("clock");
    EXPECT_TRUE(exporter(base).exportDocumentAsN2kAscii(logger, nullptr, {}));
    EXPECT_EQ(readFile(base + ".txt"), "A010203.004 04FF2 1F112 FFC211FF7FFF7FFD\r\n");
    EXPECT_TRUE(exporter(base).exportDocumentAsCanFrameAscii(logger, nullptr, {}));
    EXPECT_EQ(readFile(base + ".txt"), "01:02:03.004 R 09F11204 FF C2 11 FF 7F FF 7F FD\r\n");
}

TEST_F(ExportTest, CancelStopsAtTheProgressCallAndKeepsWhatWasWritten)
{
    // 250 rows with times 0 to 249 ms.
    for (uint32_t i = 0; i < 250; ++i)
        add(MV_N2K, Velmora::Test::ktf92({127250, 4, 255, 2}, kRudderData), i);
    done();
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    // Returning false asks the export to stop.
    const ProgressCallback cancel = [&](uint64_t done, uint64_t total) {
        calls.emplace_back(done, total);
        return false;
    };

    const std::string a = dir.file("a");
    EXPECT_TRUE(exporter(a).exportDocumentAsCanFrameAscii(logger, nullptr, cancel));
    // Progress is asked once, at 100 of 250, and the export stops there. It still returns true,
    // logs the cancel and keeps the 99 lines for rows 0 to 98.
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{{100, 250}}));
    EXPECT_TRUE(logger->has(0, "Export cancelled at 100/250 elements"));
    const std::string frames = readFile(a + ".txt");
    EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 99);
    EXPECT_TRUE(frames.ends_with("00:00:00.098 R 09F11204 FF C2 11 FF 7F FF 7F FD\r\n"));
    EXPECT_TRUE(logger->has(0, "Exported 99 CAN frames from 99 messages to " + a + ".txt"));

    const std::string b = dir.file("b");
    EXPECT_TRUE(exporter(b).exportDocumentAsN2kAscii(logger, nullptr, cancel));
    const std::string lines = readFile(b + ".txt");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 99);
    EXPECT_TRUE(logger->has(0, "Exported 99 N2K ASCII messages to " + b + ".txt"));

    // Without cancelling, progress comes every 100 rows.
    calls.clear();
    // Progress comes at 100 and 200 but not at the end, 250.
    EXPECT_TRUE(exporter(b).exportDocumentAsN2kAscii(logger, nullptr, [&](uint64_t done, uint64_t total) {
        calls.emplace_back(done, total);
        return true;
    }));
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{{100, 250}, {200, 250}}));
}

TEST_F(ExportTest, AFileThatCannotBeCreatedIsAFailure)
{
    addMixedLog();
    done();
    // The directory does not exist, so each export fails to open its file and logs exactly one
    // CouldNotOpen entry naming its path.
    const std::string base = dir.file("missing/folder/log");
    struct Case {
        const char* what;
        std::function<bool(TQRDocExport&)> run;
        std::string path;
    } cases[] = {
        {"raw CSV", [&](TQRDocExport& e) { return e.exportDocumentAsCsv(logger, nullptr); }, base + ".n2k.csv"},
        {"CAN frame ASCII", [&](TQRDocExport& e) { return e.exportDocumentAsCanFrameAscii(logger, nullptr, {}); },
         base + ".txt"},
        {"N2K ASCII", [&](TQRDocExport& e) { return e.exportDocumentAsN2kAscii(logger, nullptr, {}); }, base + ".txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logger->clear();
        TQRDocExport e = exporter(base);
        EXPECT_FALSE(c.run(e));
        EXPECT_EQ(logger->entries(),
                  (std::vector<Velmora::Test::LogEntry>{{ErrCode::CouldNotOpen, "Failed to open export file: " + c.path}}));
    }
}

TEST_F(ExportTest, AFileThatCannotBeWrittenIsAFailure)
{
    // Writes to /dev/full fail, which tests the write-error path separately from the open-error
    // path.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    addMixedLog();
    done();
    // "/dev/full" + ".txt" does not exist, so write through a link named base.txt.
    const std::string base = dir.file("full");
    std::filesystem::create_symlink("/dev/full", base + ".txt");
    EXPECT_FALSE(exporter(base).exportDocumentAsN2kAscii(logger, nullptr, {}));
    // A failed write is logged as Generic and no "Exported" summary follows.
    EXPECT_TRUE(logger->has(ErrCode::Generic, "Failed to write export file: " + base + ".txt"));
    EXPECT_FALSE(logger->contains("Exported"));
}

TEST(ExportNames, CsvAndAsciiBases)
{
    // csvExportBase strips only a lowercase ".csv" and gives nullopt for anything else.
    // asciiExportBase drops the last extension in the final path part, so a dot in a directory
    // name is kept.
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
class CappedExport : public TQRDocExport {
public:
    // Sets the protected line cap so the cap can be reached with a few rows.
    CappedExport(std::string base, TQRDoc::iterator b, TQRDoc::iterator e, uint64_t cap)
        : TQRDocExport(std::move(base), b, e)
    {
        csvLineCap = cap;
    }
};
} // namespace

TEST_F(ExportTest, RawCsvLineCapIsAWarning)
{
    for (uint32_t i = 0; i < 3; ++i)
        add(MV_N2K, Velmora::Test::ktf92({127250, 4, 255, 2}, kRudderData), i * 1000);
    add(MV_N183, Velmora::Test::bytesOf(kSentence), 5000);
    done();
    const std::string base = dir.file("capped");
    // Three N2K rows and a sentence with a cap of 2. Rows 0 and 1 are written, and the warning at
    // level 1 names row 1 as the last one exported. The sentence comes after the cap, so no side
    // file is made.
    EXPECT_TRUE(CappedExport(base, doc.begin(), doc.end(), 2).exportDocumentAsCsv(logger, nullptr));
    const std::string csv = readFile(base + ".n2k.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << "header and two lines";
    EXPECT_FALSE(std::filesystem::exists(base + ".n183.csv")) << "rows after the cap are not exported";
    EXPECT_TRUE(logger->has(1, "Raw CSV export stopped at 2 lines; the rows after row 1 were not exported"));
    EXPECT_TRUE(logger->has(0, "Exported 2 Lines to " + base));

    // Reaching the cap with the last row is no loss and no warning.
    logger->clear();
    // The range ends at row 3, leaving the three N2K rows; the cap of 3 is met by the last one, so
    // nothing is lost.
    EXPECT_TRUE(CappedExport(base, doc.begin(), doc.iteratorAt(3), 3).exportDocumentAsCsv(logger, nullptr));
    EXPECT_FALSE(logger->contains("stopped"));
    EXPECT_TRUE(logger->has(0, "Exported 3 Lines to " + base));
}
