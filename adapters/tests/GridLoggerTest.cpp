/*
 * Exercises GridLogger, a message log that is also a one-table grid. Entries from log, logEntry,
 * logText and logBlank become rows with Line, Time, Result and Error cells, which are read back
 * through rowCount and cellText. The tests cover line numbering and clear, row colours by result
 * code, the IGrid and IGridTable faces, the context menu, sorting, text output, export to file and
 * observer calls. The last test runs four writers, a clearer, a sorter and a reader at once, then
 * checks that reads stayed valid and line numbers stayed unique.
 */
#include "adapters/GridLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "protocol/core/DesktopErr.h"

using namespace Velmora;

namespace {

// Puts the log under a shared_ptr, because GridFaceIsTheLogItself shows that a log without a
// shared owner throws from tableAt and notifies no observer. The flag decides whether sortByColumn
// reorders rows at all, as the non-sortable log in the sorting test shows.
std::shared_ptr<GridLogger> makeLog(bool sortable = true)
{
    return std::make_shared<GridLogger>(sortable);
}

// Reads by row index from 0 up, so the vector follows the current sort order rather than the order
// of logging.
std::vector<std::string> column(GridLogger& log, const std::string& name)
{
    std::vector<std::string> out;
    for (uint64_t r = 0; r < log.rowCount(); ++r)
        out.push_back(log.cellText(r, name));
    return out;
}

// With the header, each row is written as Line, Time, Result and Error; without it, only the
// Result text is written, as WriteToWithAndWithoutHeader shows.
std::string written(GridLogger& log, bool withHeader)
{
    std::ostringstream out;
    log.writeTo(out, withHeader);
    return out.str();
}

// Counts the calls, and reads the log from inside them as the Output pane would.
class CountingObserver : public IGridObserver {
public:
    // Reads table 0 from inside the notification, so a test fails or hangs if the log cannot be
    // read while it is notifying; lastRows records what the observer saw at that moment.
    void gridChanged(GridPtr grid) override
    {
        ++grids;
        lastRows = grid->tableAt(0)->rowCount();
    }
    void tableChanged(GridTablePtr) override {}
    void contentChanged() override { ++contents; }

    // The counters are atomic because in the concurrency test these callbacks run on four writer
    // threads and the clearer at the same time.
    std::atomic<int> grids {0};
    std::atomic<int> contents {0};
    std::atomic<uint64_t> lastRows {0};
};

} // namespace

TEST(GridLogger, EntriesGetLineNumbersFromZeroAgainAfterClear)
{
    auto log = makeLog();
    log->log(0, "Exporting %d messages", 12);
    log->log("plain %s", "entry");
    log->logEntry(ErrCode::UserCancelled, "cancelled", "01:02:03");
    log->logText("text");
    log->logBlank();
    EXPECT_EQ(column(*log, "Line"), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(column(*log, "Result"),
              (std::vector<std::string>{"Exporting 12 messages", "plain entry", "cancelled", "text", ""}));
    EXPECT_EQ(log->cellText(2, "Time"), "01:02:03") << "a given time is kept";
    // Entries logged without a time are stamped as two-digit hours, minutes and seconds.
    EXPECT_TRUE(std::regex_match(log->cellText(0, "Time"), std::regex(R"(\d\d:\d\d:\d\d)")));
    EXPECT_EQ(column(*log, "Error"), (std::vector<std::string>(5, ""))) << "no code has a description";

    log->clear();
    EXPECT_EQ(log->rowCount(), 0u);
    log->logText("again");
    EXPECT_EQ(log->cellText(0, "Line"), "0");
}

TEST(GridLogger, ReportResult)
{
    auto log = makeLog();
    // A failure returns -2199 and a pass returns 0, and each result also adds a row; their back
    // colours match the colours that RowColoursByCode expects for codes -2199 and 0.
    EXPECT_EQ(log->reportResult(false), -2199);
    EXPECT_EQ(log->reportResult(true), 0);
    EXPECT_EQ(column(*log, "Result"), (std::vector<std::string>{"!!!!  Failed  !!!!", "Passed"}));
    EXPECT_EQ(log->rowBackColour(0), 0xAAAAFFu);
    EXPECT_EQ(log->rowBackColour(1), 0xCCFFCCu);
}

TEST(GridLogger, LongEntriesAreFormattedWhole)
{
    auto log = makeLog();
    const std::string path(1000, 'p');
    // The 1000-character argument comes back in full, so formatting is not cut off at some fixed
    // buffer length.
    log->log(0, "Exported %zu Lines to %s", size_t(7), path.c_str());
    EXPECT_EQ(log->cellText(0, "Result"), "Exported 7 Lines to " + path);
}

TEST(GridLogger, RowColoursByCode)
{
    // Code and expected back colour: both negative codes share one colour, 0 has its own, 1, 5, 9
    // and 22 share one, and 10 to 21 each map to a separate colour.
    const std::pair<int, Colour> cases[] = {
        {-1, 0xAAAAFF}, {-2199, 0xAAAAFF}, {0, 0xCCFFCC}, {1, 0xAACCFF}, {5, 0xAACCFF}, {9, 0xAACCFF},
        {10, 0x0000FF}, {11, 0x8080FF}, {12, 0x00A5FF}, {13, 0x00FFFF}, {14, 0x00FF00}, {15, 0x00C000},
        {16, 0xFF0000}, {17, 0xEAD999}, {18, 0x2D52A0}, {19, 0x87B8DE}, {20, 0xA000A0}, {21, 0xC0C0C0},
        {22, 0xAACCFF},
    };
    auto log = makeLog();
    for (const auto& [code, colour] : cases)
        log->logEntry(code, "x", "00:00:00");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ(log->rowBackColour(i), cases[i].second);
        EXPECT_EQ(log->rowTextColour(i), 0u);
    }
    // A row index one past the last row answers with 0xFFFFFF instead of failing.
    EXPECT_EQ(log->rowBackColour(std::size(cases)), 0xFFFFFFu);
}

TEST(GridLogger, TableFaceAnswersEveryIndex)
{
    auto log = makeLog();
    log->logText("one");
    IGridTable& table = *log;
    EXPECT_EQ(table.name(), "Logger");
    EXPECT_EQ(table.title(), "Message Log");
    EXPECT_EQ(table.columnCount(), 4u);
    EXPECT_EQ(table.columnName(0), "Line");
    EXPECT_EQ(table.columnName(3), "Error");
    // Out-of-range rows and unknown columns answer with fixed text rather than throwing.
    EXPECT_EQ(table.cellText(1, "Line"), "Row Out Of Range");
    EXPECT_EQ(table.cellText(0, "Other"), "Column Out Of Range");
    log->logText("two");
    log->logText("three");
    // With three rows, rowId gives "row" for index 0, a numbered id for index 2 and an error id
    // for index 3; cellMetaData likewise answers for column 3 but not for column 4, which is past
    // the four columns.
    EXPECT_EQ(table.rowId(0), "row");
    EXPECT_EQ(table.rowId(2), "ROW_02");
    EXPECT_EQ(table.rowId(3), "ROW Error");
    EXPECT_EQ(table.cellMetaData(0, 3), "cellMetaData_03");
    EXPECT_EQ(table.cellMetaData(0, 4), "cellMetaDataErr");
    GridCellTraits traits;
    EXPECT_FALSE(table.cellTraits(0, "Line", traits));
}

TEST(GridLogger, GridFaceIsTheLogItself)
{
    auto log = makeLog();
    IGrid& grid = *log;
    EXPECT_EQ(grid.name(), "Message Log");
    EXPECT_EQ(grid.tableCount(), 1u);
    // Every table name and any index, even 7 with only one table, return the log itself.
    const GridTablePtr byName = grid.tableByName("fields");
    EXPECT_EQ(byName.get(), static_cast<IGridTable*>(log.get()));
    EXPECT_EQ(grid.tableByName("title").get(), byName.get());
    EXPECT_EQ(grid.tableAt(7).get(), byName.get());

    // Without a shared owner there is no reference to hand out, and logging
    // notifies nobody.
    GridLogger unowned;
    CountingObserver observer;
    unowned.addObserver(&observer);
    unowned.logText("x");
    EXPECT_EQ(observer.grids, 0);
    // The grid face can only hand out a shared reference when a shared owner exists, so here the
    // attempt fails with std::bad_weak_ptr.
    EXPECT_THROW(static_cast<IGrid&>(unowned).tableAt(0), std::bad_weak_ptr);
}

TEST(GridLogger, ContextMenu)
{
    auto log = makeLog();
    std::vector<GridMenuItem> items{{1, "earlier"}};
    // New items are appended after the caller's existing ones, so earlier entries keep their
    // places.
    log->contextMenuItems(items);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].id, 12000u);
    EXPECT_EQ(items[1].text, "Export log to File");
    EXPECT_EQ(items[2].id, 12001u);
    EXPECT_EQ(items[2].text, "Clear log");

    log->logText("a");
    // The export command returns false and leaves the rows alone, while the clear command returns
    // true and empties the log.
    EXPECT_FALSE(log->onContextMenuCommand(12000));
    EXPECT_EQ(log->rowCount(), 1u);
    EXPECT_TRUE(log->onContextMenuCommand(12001));
    EXPECT_EQ(log->rowCount(), 0u);
}

TEST(GridLogger, SortingByAColumnAndNewEntriesAtTheEnd)
{
    auto log = makeLog();
    log->logEntry(0, "b", "10:00:02");
    log->logEntry(0, "c", "10:00:01");
    log->logEntry(0, "a", "10:00:03");

    // Sorting by Line in descending order puts the last-logged entry first; an entry logged
    // afterwards still goes to the bottom, not into its sorted place.
    EXPECT_TRUE(log->sortByColumn("Line", false));
    EXPECT_EQ(column(*log, "Result"), (std::vector<std::string>{"a", "c", "b"})) << "newest first";
    log->logEntry(0, "d", "09:00:00");
    EXPECT_EQ(column(*log, "Result"), (std::vector<std::string>{"a", "c", "b", "d"})) << "appended below the oldest";

    // Result sorts by text and Time by its string; sorting by Line in ascending order then brings
    // back the logging order 0 to 3.
    log->sortByColumn("Result", true);
    EXPECT_EQ(column(*log, "Result"), (std::vector<std::string>{"a", "b", "c", "d"}));
    log->sortByColumn("Time", true);
    EXPECT_EQ(column(*log, "Time"), (std::vector<std::string>{"09:00:00", "10:00:01", "10:00:02", "10:00:03"}));
    log->sortByColumn("Line", true);
    EXPECT_EQ(column(*log, "Line"), (std::vector<std::string>{"0", "1", "2", "3"}));
    // Every description is empty: the order by "Error" is no order, so it stays.
    log->sortByColumn("Error", true);
    EXPECT_EQ(column(*log, "Line"), (std::vector<std::string>{"0", "1", "2", "3"}));

    auto fixed = makeLog(false);
    fixed->logText("b");
    fixed->logText("a");
    // A log built with sorting off keeps its logging order on every sortByColumn call.
    fixed->sortByColumn("Result", true);
    EXPECT_EQ(column(*fixed, "Result"), (std::vector<std::string>{"b", "a"})) << "not sortable";
}

TEST(GridLogger, WriteToWithAndWithoutHeader)
{
    auto log = makeLog();
    // Even an empty log writes a trailing CRLF, after the header line when there is one.
    EXPECT_EQ(written(*log, true), "Line, Time, Result, Error\r\n\r\n");
    EXPECT_EQ(written(*log, false), "\r\n");
    log->logEntry(0, "Exporting 3 messages", "12:00:00");
    log->logEntry(-198, "Failed to open export file: x", "12:00:01");
    // The header form writes the Error cell as the description, then the code in parentheses;
    // every description is empty here, so the text starts with a space, as in " (-198)". Each line
    // ends in CRLF, and one extra CRLF closes the output.
    EXPECT_EQ(written(*log, true), "Line, Time, Result, Error\r\n"
                                   "0, 12:00:00, Exporting 3 messages,  (0)\r\n"
                                   "1, 12:00:01, Failed to open export file: x,  (-198)\r\n"
                                   "\r\n");
    EXPECT_EQ(written(*log, false), "Exporting 3 messages\r\nFailed to open export file: x\r\n\r\n");
}

TEST(GridLogger, ExportToFileMakesFoldersAndReportsFailure)
{
    // The folder is named after the process id and removed before and after the test, so a run
    // never sees files left by another run.
    const auto root = std::filesystem::temp_directory_path() / ("gridlogger-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    auto log = makeLog();
    log->logEntry(0, "one", "01:00:00");
    const std::string path = (root / "a" / "b" / "log.txt").string();
    // Missing folders a and b are created; false selects the Result-only form; a successful export
    // adds no row to the log.
    log->exportToFile(path, false);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\r\n\r\n");
    EXPECT_EQ(log->rowCount(), 1u);

    // A folder in place of the file cannot be written: an error entry, and the
    // folder stays as it was.
    const std::string folder = (root / "a").string();
    // The failed write is logged with the same back colour as negative codes, so the export
    // reports its failure as an error row.
    log->exportToFile(folder, true);
    ASSERT_EQ(log->rowCount(), 2u);
    EXPECT_EQ(log->cellText(1, "Result"), "Failed to write export file: " + folder);
    EXPECT_EQ(log->rowBackColour(1), 0xAAAAFFu);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::filesystem::remove_all(root);
}

TEST(GridLogger, ObserversHearEveryChangeOnTheLoggingThread)
{
    auto log = makeLog();
    CountingObserver observer;
    log->addObserver(&observer);
    // The counts are already 1 when logText returns, so observers are called on the logging thread
    // before the call ends.
    log->logText("a");
    EXPECT_EQ(observer.grids, 1);
    EXPECT_EQ(observer.contents, 1);
    EXPECT_EQ(observer.lastRows, 1u) << "the observer can read the log inside the call";
    // clear notifies as well, and the observer sees 0 rows by then.
    log->clear();
    EXPECT_EQ(observer.grids, 2);
    EXPECT_EQ(observer.lastRows, 0u);
    // The observer was declared after the log and is destroyed first, so its pointer is taken out
    // of the log before that.
    log->removeObserver(&observer);
}

TEST(GridLogger, ManyThreadsLogWhileOneClearsAndOneReads)
{
    auto log = makeLog();
    CountingObserver observer;
    log->addObserver(&observer);
    constexpr int kThreads = 4;
    constexpr int kEntries = 500;
    std::atomic<bool> stop {false};
    std::thread reader([&] {
        while (!stop) {
            const uint64_t n = log->rowCount();
            for (uint64_t r = 0; r < n; ++r) {
                const std::string text = log->cellText(r, "Result");
                // Between rowCount and cellText a clear may shrink the log, so any row index may
                // also read as "Row Out Of Range"; any other text means a torn or foreign row.
                EXPECT_TRUE(text == "Row Out Of Range" || text.rfind("entry ", 0) == 0) << text;
                log->rowBackColour(r);
            }
        }
    });
    // One thread clears (which sorts) while another sorts by a header.
    std::thread clearer([&] {
        for (int i = 0; i < 20; ++i)
            log->clear();
    });
    std::thread sorter([&] {
        for (int i = 0; i < 20; ++i)
            log->sortByColumn(i % 2 ? "Line" : "Result", i % 3 == 0);
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEntries; ++i)
                log->log(t, "entry %d", i);
        });
    for (auto& w : writers)
        w.join();
    clearer.join();
    sorter.join();
    stop = true;
    reader.join();

    // Line numbers stay unique among the rows left after the last clear.
    log->sortByColumn("Line", true);
    std::vector<std::string> lines = column(*log, "Line");
    std::sort(lines.begin(), lines.end());
    // After sorting, equal line numbers would sit next to each other, so an empty adjacent_find
    // proves none repeat.
    EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end());
    // Each log call notifies at least once, so 2000 entries give at least 2000 gridChanged calls,
    // and the clears add more.
    EXPECT_GE(observer.grids, kThreads * kEntries);
    log->removeObserver(&observer);
}
