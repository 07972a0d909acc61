/*
 * Tests the shell's document-side helpers: export names and filters, overwrite questions, the PGN
 * summary, the list's context menu, the time-range status, the roll-up parser, the progress
 * throttle and the mapping from element to row. The name and text helpers are pure functions
 * checked on strings. The summary and row tests write a small log with LogWriter, load it into a
 * TQRDoc and read the results back from the loaded document.
 */
#include <gtest/gtest.h>

#include "document/TQRDoc.h"
#include "protocol/n2k/N2KMsg.h"
#include "shell/DocumentLogic.h"
#include "shell/tests/support/FakePorts.h"
#include "tests/support/LogWriter.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace Velmora::Test;

TEST(ExportNames, DefaultsFollowTheDocumentPath)
{
    const std::string doc = "/home/skipper/logs/run.tqr";
    struct Case {
        int format;
        const char* path;
        const char* extension;
        const char* filter;
    } cases[] = {
        {TqrFile, "/home/skipper/logs/run_modified.tqr", "tqr", "Velmora TQR File (*.tqr)|*.tqr|All Files (*.*)|*.*||"},
        {CanFrameAscii, "/home/skipper/logs/run.txt", "txt",
         "Velmora CAN Frame ASCII (*.txt)|*.txt|All Files (*.*)|*.*||"},
        {N2kAscii, "/home/skipper/logs/run.txt", "txt", "N2K ASCII (*.txt)|*.txt|All Files (*.*)|*.*||"},
        {RawCsv, "/home/skipper/logs/run.csv", "csv",
         "Comma Separated Variable (*.csv)|*.csv|All Files (*.*)|*.*||"},
        {DecodedCsv, "/home/skipper/logs/run.csv", "csv",
         "Comma Separated Variable (*.csv)|*.csv|All Files (*.*)|*.*||"},
        {MdtCsv, "/home/skipper/logs/run.csv", "csv", "Comma Separated Variable (*.csv)|*.csv|All Files (*.*)|*.*||"},
    };
    // Each format builds on the document's stem: TqrFile adds _modified and keeps .tqr, the two
    // ASCII formats switch to .txt and the three CSV formats to .csv, each with its own filter
    // text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const ExportFileRequest r = exportFileRequest(c.format, doc);
        EXPECT_EQ(r.defaultPath, c.path);
        EXPECT_EQ(r.extension, c.extension);
        EXPECT_EQ(r.filter, c.filter);
    }
    // A point in a folder name is no extension.
    EXPECT_EQ(exportFileRequest(TqrFile, "/logs.v2/trip").defaultPath, "/logs.v2/trip_modified.tqr");
    EXPECT_EQ(exportFileRequest(RawCsv, "/logs.v2/trip").defaultPath, "/logs.v2/trip.csv");
}

TEST(ExportNames, CsvNamesEndInCsvAndTheWrittenFilesAreNamed)
{
    // The CSV formats lower-case an existing .CSV or add .csv when it is missing, while
    // CanFrameAscii keeps the .dat that was chosen.
    EXPECT_EQ(normalisedExportName(RawCsv, "/t/run.CSV"), "/t/run.csv");
    EXPECT_EQ(normalisedExportName(DecodedCsv, "/t/run"), "/t/run.csv");
    EXPECT_EQ(normalisedExportName(DecodedCsv, "/t/run.csv"), "/t/run.csv");
    EXPECT_EQ(normalisedExportName(CanFrameAscii, "/t/run.dat"), "/t/run.dat");

    // A raw CSV export writes two files, n2k and n183, in place of the chosen .csv, and a decoded
    // one writes .n2kdecoded.csv plus a .log. CanFrameAscii replaces .dat with .txt, and TqrFile
    // writes the chosen name as it is.
    EXPECT_EQ(exportOutputFiles(RawCsv, "/t/run.csv"), (std::vector<std::string> {"/t/run.n2k.csv", "/t/run.n183.csv"}));
    EXPECT_EQ(exportOutputFiles(DecodedCsv, "/t/run.csv"),
              (std::vector<std::string> {"/t/run.n2kdecoded.csv", "/t/run.n2kdecoded.log"}));
    EXPECT_EQ(exportOutputFiles(CanFrameAscii, "/t/run.dat"), (std::vector<std::string> {"/t/run.txt"}));
    EXPECT_EQ(exportOutputFiles(TqrFile, "/t/run_modified.tqr"), (std::vector<std::string> {"/t/run_modified.tqr"}));
    // One existing file gives a one-line question; several list each path, indented, on its own
    // line.
    EXPECT_EQ(overwriteQuestion({"/t/a"}), "/t/a already exists. Overwrite?");
    EXPECT_EQ(overwriteQuestion({"/t/a", "/t/b"}), "These files already exist:\n  /t/a\n  /t/b\n\nOverwrite them?");
}

TEST(Summary, PgnsStandInTheOrderTheyFirstAppearWithTheirCounts)
{
    LogWriter w;
    w.version();
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    w.ktfTag(ktf95(10, {130306, 3}, data));
    w.ktfTag(ktf95(20, {127250, 1}, data));
    // The 0183 sentence between the frames adds no summary row, so three PGN frames make two rows.
    w.sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
    w.ktfTag(ktf95(30, {130306, 4}, data));
    TempFile file;
    file.write(w.bytes());
    TQRDoc doc;
    doc.load(file.path().c_str(), [](uint64_t, uint64_t) { return true; });
    // 130306 appears first and twice, so its row leads with a count of 2, even though 127250 came
    // between its two frames.
    const auto rows = summaryRows(doc);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].pgn, 130306u);
    EXPECT_EQ(rows[0].count, 2u);
    EXPECT_EQ(rows[0].name, "Wind Data");
    EXPECT_EQ(rows[1].pgn, 127250u);
    EXPECT_EQ(rows[1].count, 1u);
}

TEST(ListMenu, CommandsAreNumberedInOrderWithTheExportsFirst)
{
    auto name = [](std::uint64_t i) { return i == 0 ? std::string("Zero Offset (default)") : "Source " + std::to_string(i); };
    // Two time sources are offered, with the zero offset selected; the entry texts come from the
    // name callback.
    const ListContextMenu withExports(true, 2, name, 0, false, false, false);
    std::vector<std::pair<std::uint32_t, std::string>> got;
    for (const auto& e : withExports.entries())
        got.push_back({e.command, e.text});
    // Separators carry command 0 and empty text; the commands count up through the exports (1 to
    // 3), the time sources (4 and 5), the range items (6 to 10) and hex (11).
    const std::vector<std::pair<std::uint32_t, std::string>> expected = {
        {1, "Export this PGN to csv"}, {2, "Export this PGN to decoded csv"},
        {3, "Export all PGNs in view to decoded csv"}, {0, ""},
        {4, "Time source: Zero Offset (default)"}, {5, "Time source: Source 1"}, {0, ""},
        {6, "Set as Time Range Start"}, {7, "Set as Time Range End"}, {8, "Reset Time Range Start"},
        {9, "Reset Time Range End"}, {10, "Reset All Time Filters"}, {0, ""}, {11, "Show Addresses as Hex"}};
    EXPECT_EQ(got, expected);
    // Entry indexes count separators too: entry 4 is the zero-offset source, checked as the
    // selection, and entry 9 is Reset Time Range Start, disabled because no range is set.
    EXPECT_TRUE(withExports.entries()[4].checked);
    EXPECT_FALSE(withExports.entries()[9].enabled); // nothing to reset
    EXPECT_EQ(withExports.choice(2).action, ListMenuAction::ExportPgnDecodedCsv);
    EXPECT_EQ(withExports.choice(5).action, ListMenuAction::TimeSource);
    EXPECT_EQ(withExports.choice(5).timeSource, 1u);
    EXPECT_EQ(withExports.choice(6).action, ListMenuAction::SetRangeStart);
    EXPECT_EQ(withExports.choice(11).action, ListMenuAction::HexAddresses);
    // Commands outside 1 to 11, and the separator's 0, map to no action.
    EXPECT_EQ(withExports.choice(12).action, ListMenuAction::None);
    EXPECT_EQ(withExports.choice(0).action, ListMenuAction::None);

    // Without a PGN the time sources start at 1; never more than five.
    const ListContextMenu plain(false, 9, name, 7, true, false, true);
    // Of nine sources only five are listed, as commands 1 to 5, so command 5 is source 4, and the
    // range commands follow at 6.
    EXPECT_EQ(plain.entries()[0].text, "Time source: Zero Offset (default)");
    EXPECT_EQ(plain.choice(1).action, ListMenuAction::TimeSource);
    EXPECT_EQ(plain.choice(5).timeSource, 4u);
    EXPECT_EQ(plain.choice(6).action, ListMenuAction::SetRangeStart);
    EXPECT_EQ(plain.choice(8).action, ListMenuAction::ResetRangeStart);
    // Entries 0 to 4 are sources and entry 5 is a separator, so entries 8, 9 and 10 are the three
    // resets, enabled or not by the flags passed here; the last entry, the hex item, is checked.
    EXPECT_TRUE(plain.entries()[8].enabled);   // reset start
    EXPECT_FALSE(plain.entries()[9].enabled);  // reset end
    EXPECT_TRUE(plain.entries()[10].enabled);  // reset all
    EXPECT_TRUE(plain.entries().back().checked);
}

TEST(ListMenu, StatusShowsTheRangeInElementIndexes)
{
    TQRDocFilters f;
    // An unset bound shows as nothing beside the dash, and with neither bound set the text is
    // Ready.
    EXPECT_EQ(timeRangeStatus(f), "Ready");
    f.setRangeStart(9);
    EXPECT_EQ(timeRangeStatus(f), "Time range: 9 -");
    f.setRangeEnd(40);
    EXPECT_EQ(timeRangeStatus(f), "Time range: 9 - 40");
    f.clearRangeStart();
    EXPECT_EQ(timeRangeStatus(f), "Time range: - 40");
}

TEST(DecodedCsvOptions, RollUpReadsItsLeadingDigits)
{
    struct Case {
        const char* text;
        std::uint32_t seconds;
    } cases[] = {{"-5", 0}, {"60", 60}, {"12abc", 12}, {"", 0}, {"abc", 0}, {" 7", 7}, {"0", 0},
                 {"99999999999999999999", UINT32_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseRollUpSeconds(c.text), c.seconds);
    }
}

TEST(Progress, ThrottleLetsOneUpdateThroughPerFiftyMilliseconds)
{
    FakeClock clock;
    ProgressThrottle throttle(clock);
    // The throttle counts from its construction, so nothing is due before 50 ms. Each due resets
    // the count, so 30 ms later it is not due, and 20 ms after that it is.
    EXPECT_FALSE(throttle.due());
    clock.advance(49);
    EXPECT_FALSE(throttle.due());
    clock.advance(1);
    EXPECT_TRUE(throttle.due());
    clock.advance(30);
    EXPECT_FALSE(throttle.due());
    clock.advance(20);
    EXPECT_TRUE(throttle.due());
}

TEST(Rows, AnElementIsFoundOnItsRowOrNotAtAllWhenFilteredOut)
{
    LogWriter w;
    w.version();
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    // Five rounds of three PGNs give 15 elements, five of them 127250.
    for (int i = 0; i < 5; ++i) {
        w.ktfTag(ktf95(10 + 30 * i, {130306, 3}, data));
        w.ktfTag(ktf95(20 + 30 * i, {127250, 1}, data));
        w.ktfTag(ktf95(30 + 30 * i, {129025, 2}, data));
    }
    TempFile file;
    file.write(w.bytes());
    TQRDoc doc;
    doc.load(file.path().c_str(), [](uint64_t, uint64_t) { return true; });
    auto filters = doc.filters();
    // Removing 127250 from the enabled set, marking the filter dirty and then applying the changes
    // leaves the other ten frames as rows.
    filters->pgnFilter().enabled.erase(127250);
    filters->pgnFilter().markDirty();
    doc.applyFilterChanges();
    ASSERT_GE(doc.rowCount(), 10u);

    // Every row's element is found on that row, first and last included.
    for (std::uint32_t row = 0; row < doc.rowCount(); ++row)
        EXPECT_EQ(rowOfElement(doc, *doc.elementIndexAt(row)), std::optional<std::uint32_t>(row)) << row;
    // The headings are hidden, and so is an element past the last.
    int hidden = 0;
    // Every 127250 element maps to nullopt, and all five of them are counted.
    for (std::uint32_t e = 0; e < doc.elementCount(); ++e) {
        N2KMsg msg;
        if (doc.elementAt(e).decodeN2k(msg) && msg.pgn() == 127250) {
            EXPECT_EQ(rowOfElement(doc, e), std::nullopt) << e;
            ++hidden;
        }
    }
    EXPECT_EQ(hidden, 5);
    // An index one past the last element, and any index in an empty document, give nullopt.
    EXPECT_EQ(rowOfElement(doc, doc.elementCount()), std::nullopt);
    TQRDoc empty;
    EXPECT_EQ(rowOfElement(empty, 0), std::nullopt);
}
