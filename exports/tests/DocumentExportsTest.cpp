/*
 * Tests the export front ends (raw CSV, decoded CSV, CAN frame ASCII, N2K ASCII and TQR) on a
 * small document built in code. Each test checks the returned outcome, the files left in the
 * scratch folder and the lines the recording logger captured. The fixture adds a TQR record and
 * one N2K message twice, received and sent, then hides sent rows, so element counts and counts of
 * rows in view differ. Cases cover output naming, refused names, the save path, cancelling through
 * the progress callback and files that cannot be opened.
 */
#include <gtest/gtest.h>

#include "exports/DocumentExports.h"
#include "exports/tests/ExportTestSupport.h"
#include "protocol/core/DesktopErr.h"

using namespace Velmora;
using ExportTest::Bytes;
using ExportTest::filesIn;
using ExportTest::readFile;
using Velmora::Test::LogEntry;

namespace {

// One N2K message used for every N2K row; its PGN 127250 appears in the raw CSV under the name
// Vessel Heading.
const Bytes kRudder = Velmora::Test::ktf92({127250, 4, 255, 2}, {0xFF, 0xC2, 0x11, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD});

class FrontEndTest : public ExportTest::DocFixture {
protected:
    void SetUp() override
    {
        // Three elements: a TQR record at 0 ms, then the same N2K message received at 65250 ms and
        // sent at 65500 ms.
        add(MV_TQR, {0x01, 0xEA, 0x03, 0x00, 0x00}, 0);
        add(MV_N2K, kRudder, 65250, Direction::Rx);
        add(MV_N2K, kRudder, 65500, Direction::Tx);
        // HideTx drops the sent copy from the view, so two rows stay in view while the document
        // holds three elements; the log checks below tell these two counts apart.
        done(ViewFilterFlags::Default | ViewFilterFlags::HideTx);
        ASSERT_EQ(doc.rowCount(), 2u);
    }
};

} // namespace

TEST_F(FrontEndTest, EachFrontEndLogsItsStartAndRunsItsExporter)
{
    const std::string csv = dir.file("log.csv");
    EXPECT_TRUE(exportAsCsv(doc, csv, nullptr));
    // The raw CSV is written beside the given name as its stem plus .n2k.csv and holds only the
    // received row; 65250 ms prints as 65.250.
    EXPECT_EQ(readFile(dir.file("log.n2k.csv")),
              "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data\r\n"
              "1,65.250,N2K,127250,\"Vessel Heading\",  4,255,2,  8,255,194,17,255,127,255,127,253,\r\n");

    const std::vector<uint32_t> pgns{127250};
    EXPECT_TRUE(exportAsDecodedCsv(doc, csv, &pgns, DecodedCsvOptions(), UnitPreferences(), {}));
    EXPECT_TRUE(std::filesystem::exists(dir.file("log.n2kdecoded.csv")));

    EXPECT_TRUE(exportAsCanFrameAscii(doc, dir.file("frames.out"), nullptr, {}));
    // The given extension is swapped for .txt, and 65250 ms prints here as 00:01:05.250.
    EXPECT_EQ(readFile(dir.file("frames.txt")), "00:01:05.250 R 09F11204 FF C2 11 FF 7F FF 7F FD\r\n");
    EXPECT_TRUE(exportAsN2kAscii(doc, dir.file("n2k.dat"), &pgns, {}));
    EXPECT_EQ(readFile(dir.file("n2k.txt")), "A000105.250 04FF2 1F112 FFC211FF7FFF7FFD\r\n");
    EXPECT_TRUE(exportAsTqr(doc, dir.file("log_modified.tqr"), {}));

    // Element counts for the CSV and ASCII exports, rows in view for the log.
    EXPECT_EQ(logger->withPrefix("Exporting"), (std::vector<LogEntry>{
                                                   {0, "Exporting 3 messages"},
                                                   {0, "Exporting 3 messages"},
                                                   {0, "Exporting 3 messages as CAN Frame ASCII"},
                                                   {0, "Exporting 3 messages as N2K ASCII"},
                                                   {0, "Exporting 2 messages as TQR"}}));
    // The raw CSV success line names the stem without any extension, while the decoded one names
    // the full output file.
    EXPECT_TRUE(logger->has(0, "Exported 1 Lines to " + dir.file("log")));
    EXPECT_TRUE(logger->has(0, "Exported 1 Lines to " + dir.file("log.n2kdecoded.csv")));
    EXPECT_TRUE(logger->has(0, "TQR Export: wrote 2 messages to \"" + dir.file("log_modified.tqr") + "\""));
}

TEST_F(FrontEndTest, NamesThatCannotBeUsed)
{
    struct Case {
        const char* what;
        std::function<ExportOutcome(const std::string&)> run;
    } cases[] = {
        {"raw CSV", [&](const std::string& n) { return exportAsCsv(doc, n, nullptr); }},
        {"decoded CSV", [&](const std::string& n) { return exportAsDecodedCsv(doc, n, nullptr, {}, UnitPreferences(), {}); }},
        {"CAN frame ASCII", [&](const std::string& n) { return exportAsCanFrameAscii(doc, n, nullptr, {}); }},
        {"N2K ASCII", [&](const std::string& n) { return exportAsN2kAscii(doc, n, nullptr, {}); }},
        {"TQR", [&](const std::string& n) { return exportAsTqr(doc, n, {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logger->clear();
        // An empty name fails every front end with one log entry and no Exporting line, and no
        // file is made.
        EXPECT_FALSE(c.run(""));
        EXPECT_EQ(logger->entries(), (std::vector<LogEntry>{{0, "Export cancelled - no file name given"}}));
    }
    EXPECT_TRUE(filesIn(dir.dir).empty());

    // The CSV exports want exactly ".csv" in the last component.
    for (const std::string name : {"log.CSV", "log.txt", "log", "run.csv/log"}) {
        SCOPED_TRACE(name);
        logger->clear();
        // Each refusal is logged at level 1 after the Exporting line; the check is case sensitive,
        // and a .csv folder above the file does not count.
        EXPECT_FALSE(exportAsCsv(doc, dir.file(name), nullptr));
        EXPECT_FALSE(exportAsDecodedCsv(doc, dir.file(name), nullptr, {}, UnitPreferences(), {}));
        const LogEntry refusal{1, "Export cancelled - the file name must end in \".csv\": " + dir.file(name)};
        EXPECT_EQ(logger->entries(),
                  (std::vector<LogEntry>{{0, "Exporting 3 messages"}, refusal, {0, "Exporting 3 messages"}, refusal}));
    }
    EXPECT_TRUE(filesIn(dir.dir).empty());

    // The ASCII exports cut the extension of the last component only.
    EXPECT_TRUE(exportAsN2kAscii(doc, dir.file("noext"), nullptr, {}));
    EXPECT_TRUE(std::filesystem::exists(dir.file("noext.txt")));
    std::filesystem::create_directory(dir.file("run.1"));
    EXPECT_TRUE(exportAsCanFrameAscii(doc, dir.file("run.1/frames"), nullptr, {}));
    EXPECT_TRUE(std::filesystem::exists(dir.file("run.1/frames.txt")));
}

TEST_F(FrontEndTest, TheSavePathExportsOnlyCsv)
{
    // Only a .csv path is exported here; another extension or a null path fails without logging
    // anything.
    EXPECT_FALSE(exportDocument(doc, dir.file("log.tqr").c_str()));
    EXPECT_FALSE(exportDocument(doc, nullptr));
    EXPECT_TRUE(logger->entries().empty());
    EXPECT_TRUE(exportDocument(doc, dir.file("save.csv").c_str()));
    // Saving writes the same stem plus .n2k.csv file as the raw CSV export.
    EXPECT_EQ(filesIn(dir.dir), (std::vector<std::string>{"save.n2k.csv"}));
}

TEST_F(FrontEndTest, ACancelledExportIsNoSuccess)
{
    // With 300 more rows, and the filter reset to default by done(), the document holds 303
    // elements, giving the cancelling callback enough progress to stop.
    for (uint32_t i = 0; i < 300; ++i)
        add(MV_N2K, kRudder, 70000 + i, Direction::Rx);
    done();
    // cancel answers false once its first count reaches 100, which stops each export with a failed
    // outcome; carryOn always answers true, so the same exports then succeed.
    const auto cancel = [](uint64_t done, uint64_t) { return done < 100; };
    const auto carryOn = [](uint64_t, uint64_t) { return true; };
    const std::vector<uint32_t> pgns{127250};
    EXPECT_FALSE(exportAsCanFrameAscii(doc, dir.file("a.txt"), nullptr, cancel));
    EXPECT_FALSE(exportAsN2kAscii(doc, dir.file("b.txt"), nullptr, cancel));
    EXPECT_FALSE(exportAsDecodedCsv(doc, dir.file("c.csv"), &pgns, {}, UnitPreferences(), cancel));
    EXPECT_FALSE(exportAsTqr(doc, dir.file("d.tqr"), cancel));
    EXPECT_TRUE(exportAsCanFrameAscii(doc, dir.file("a.txt"), nullptr, carryOn));
    EXPECT_TRUE(exportAsN2kAscii(doc, dir.file("b.txt"), nullptr, carryOn));
    EXPECT_TRUE(exportAsDecodedCsv(doc, dir.file("c.csv"), &pgns, {}, UnitPreferences(), carryOn));
    EXPECT_TRUE(exportAsTqr(doc, dir.file("d.tqr"), carryOn));
}

TEST_F(FrontEndTest, FailuresReachTheCaller)
{
    // The folder missing is never created, so these exports cannot open their files and must fail
    // without logging any success line.
    const std::string missing = dir.file("missing/log.csv");
    EXPECT_FALSE(exportAsCsv(doc, missing, nullptr));
    EXPECT_FALSE(exportAsDecodedCsv(doc, missing, nullptr, {}, UnitPreferences(), {}));
    EXPECT_FALSE(exportAsTqr(doc, missing, {}));
    EXPECT_FALSE(exportAsN2kAscii(doc, missing, nullptr, {}));
    EXPECT_FALSE(logger->contains("Exported"));
    EXPECT_FALSE(logger->contains("wrote"));
}
