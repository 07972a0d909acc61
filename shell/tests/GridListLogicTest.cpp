/*
 * Tests the shell's list logic without any window: the observer's fallback table and one-shot
 * flags, planned columns, header clicks, column state kept in memory settings, and the table CSV
 * export. TextTable is a GridTable built from fixed strings. Its rename and dropColumns change the
 * column names behind the list's back, so tests can see what the planning does when only the names
 * differ.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "grid/GridTable.h"
#include "shell/tests/support/FakePorts.h"
#include "shell/GridListLogic.h"
#include "shell/tests/FileText.h"
#include "tests/support/LogWriter.h"

using namespace Velmora;
using namespace Velmora::Shell;

namespace {

// A table whose columns and cells the test sets.
class TextTable : public GridTable {
public:
    // Columns are added in the order given and the row count comes from the rows. Each row must
    // hold one string per column.
    TextTable(std::vector<std::string> columns, std::vector<std::vector<std::string>> rows, bool sortable = true)
        : GridTable("fields", "Fields", sortable), cells(std::move(rows))
    {
        for (auto& c : columns)
            addColumn(c);
        setRowCount(cells.size());
    }
    // Only the column named Value reports traits: right-aligned, with a text colour.
    bool cellTraits(std::uint64_t, const std::string& column, GridCellTraits& traits) override
    {
        if (column == "Value") {
            traits.format = GridCellTraits::Right;
            traits.setTextColour(0x0000FF);
            return true;
        }
        return false;
    }
    // The column's position is found by name and that entry of the row is returned. An unknown
    // column or a row past the end gives an empty string.
    std::string cellText(std::uint64_t row, const std::string& column) override
    {
        for (size_t c = 0; c < columnNames_.size(); ++c)
            if (columnNames_[c] == column && row < cells.size())
                return cells[row][c];
        return "";
    }
    void rename(size_t column, std::string name) { columnNames_[column] = std::move(name); }
    void dropColumns() { columnNames_.clear(); }

    std::vector<std::vector<std::string>> cells;
};

using ShellTest::fileText;

} // namespace

TEST(GridListObserver, ShowsTheFallbackTableUntilATableArrives)
{
    GridListObserver list;
    GridTablePtr fallback = list.getTable();
    EXPECT_EQ(fallback->rowCount(), 1u);
    ASSERT_EQ(fallback->columnCount(), 1u);
    EXPECT_EQ(fallback->columnName(0), "COL_00");
    EXPECT_EQ(fallback->cellText(0, "COL_00"), "R 00 C COL_00");
    // Until tableChanged runs, each call returns the same fallback object rather than a new one.
    EXPECT_EQ(list.getTable(), fallback);

    auto table = std::make_shared<TextTable>(std::vector<std::string> {"Name"}, std::vector<std::vector<std::string>> {});
    list.tableChanged(table);
    EXPECT_EQ(list.getTable(), table);
}

TEST(GridListObserver, FlagsAreTakenOnce)
{
    GridListObserver list;
    EXPECT_FALSE(list.takeDirty());
    list.gridChanged(nullptr);
    EXPECT_TRUE(list.takeDirty());
    EXPECT_FALSE(list.takeDirty());
    // contentChanged raises only the grew flag, never the dirty one.
    list.contentChanged();
    EXPECT_FALSE(list.takeDirty());
    EXPECT_TRUE(list.takeContentGrew());
    EXPECT_FALSE(list.takeContentGrew());
    // Selection notices do nothing to the flags.
    list.selectRow(3);
    list.rowsChanged();
    list.clearSelection();
    EXPECT_FALSE(list.takeDirty());
}

TEST(GridListColumns, RebuiltOnlyWhenTheNamesChange)
{
    TextTable table({"Name", "Value", "Units"}, {{"Speed", "12.5", "kn"}});
    // With no names shown yet, every column is planned, each with its table traits. Columns that
    // report none get plain text editing.
    auto specs = plannedColumns(table, {});
    ASSERT_TRUE(specs);
    ASSERT_EQ(specs->size(), 3u);
    EXPECT_EQ((*specs)[1].name, "Value");
    EXPECT_EQ((*specs)[1].traits.format, GridCellTraits::Right);
    EXPECT_TRUE((*specs)[1].traits.textColourSet);
    EXPECT_EQ((*specs)[0].traits.editKind, GridCellTraits::PlainText);

    const std::vector<std::string> shown {"Name", "Value", "Units"};
    EXPECT_FALSE(plannedColumns(table, shown));
    table.rename(2, "Unit");
    EXPECT_TRUE(plannedColumns(table, shown));
    table.dropColumns();
    // With no columns at all, nothing is planned, even though the names now differ from those
    // shown.
    EXPECT_FALSE(plannedColumns(table, shown));
}

TEST(HeaderSort, ClicksChooseColumnAndDirection)
{
    HeaderSort sort;
    // A click that is not allowed returns nothing and leaves the column at -1.
    EXPECT_FALSE(sort.click(0, false));
    EXPECT_EQ(sort.column(), -1);
    struct Step {
        int column;
        bool ascending;
    } steps[] = {{1, true}, {1, false}, {1, true}, {2, true}, {1, true}};
    for (const Step& s : steps) {
        auto order = sort.click(s.column, true);
        ASSERT_TRUE(order);
        EXPECT_EQ(order->column, s.column);
        EXPECT_EQ(order->ascending, s.ascending);
    }
}

TEST(ColumnState, SavedAndLoadedUnderTheListsSection)
{
    MemorySettings settings;
    EXPECT_FALSE(loadColumnState(settings, "Output", 4));
    ColumnState state;
    state.widths = {60, 80, 400, 0};
    state.order = {3, 1, 2, 0};
    state.hidden = {false, false, false, true};
    saveColumnState(settings, "Output", state);
    EXPECT_EQ(settings.readString("Output/Default", "ColumnCount"), "4");

    auto loaded = loadColumnState(settings, "Output", 4);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->widths, state.widths);
    EXPECT_EQ(loaded->order, state.order);
    EXPECT_EQ(loaded->hidden, state.hidden);

    // A state of more columns gives its first entries, in their stored order.
    auto fewer = loadColumnState(settings, "Output", 2);
    ASSERT_TRUE(fewer);
    EXPECT_EQ(fewer->widths, (std::vector<int> {60, 80}));
    EXPECT_EQ(fewer->order, (std::vector<int> {1, 0}));

    // A state of fewer columns is discarded.
    EXPECT_FALSE(loadColumnState(settings, "Output", 5));
    // A discarded state is also removed from the settings.
    EXPECT_FALSE(settings.readString("Output/Default", "ColumnCount"));
}

TEST(ColumnState, DamagedEntriesAreIgnored)
{
    MemorySettings settings;
    settings.writeString("Properties/Default", "ColumnCount", "3");
    settings.writeString("Properties/Default", "Widths", "50,x,70");
    settings.writeString("Properties/Default", "Order", "2,2,0");
    settings.writeString("Properties/Default", "Hidden", "1,1,1");
    auto state = loadColumnState(settings, "Properties", 3);
    ASSERT_TRUE(state);
    // A single width that fails to parse zeroes every width. An order with a repeated entry is
    // dropped entirely, and an all-hidden set is shown in full again.
    EXPECT_EQ(state->widths, (std::vector<int> {0, 0, 0}));
    EXPECT_TRUE(state->order.empty());
    EXPECT_EQ(state->hidden, (std::vector<bool> {false, false, false}));
}

TEST(TableCsv, HeaderRowsAndAnEmptyLineWithCrLf)
{
    Velmora::Test::TempFile file("table.csv");
    TextTable table({"Name", "Value"}, {{"Wind, apparent", "12.5"}, {"Say \"hi\"", "1"}});
    const ExportOutcome outcome = exportTableCsv(table, file.path());
    ASSERT_TRUE(outcome.written());
    EXPECT_EQ(outcome.files, std::vector<std::string> {file.path()});
    // Cells are separated by a comma and a space. A cell holding a comma or a quote is quoted,
    // with inner quotes doubled. Each line ends in CR LF, and an empty line closes the file.
    EXPECT_EQ(fileText(file.path()),
              "Name, Value\r\n"
              "\"Wind, apparent\", 12.5\r\n"
              "\"Say \"\"hi\"\"\", 1\r\n"
              "\r\n");
}

TEST(TableCsv, AFileThatCannotBeWrittenIsAFailureAndLeavesTheOldOne)
{
    Velmora::Test::TempFile file("kept.csv");
    file.write({'o', 'l', 'd'});
    TextTable table({"Name"}, {{"x"}});
    const std::string folder = std::filesystem::path(file.path()).parent_path().string();
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {{folder, "Is a directory"}, {folder + "/missing/table.csv", "No such file or directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ExportOutcome outcome = exportTableCsv(table, c.path);
        EXPECT_EQ(outcome.result, ExportOutcome::Result::Failed);
        EXPECT_EQ(outcome.failedFile, c.path);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_TRUE(outcome.files.empty());
    }
    EXPECT_EQ(fileText(file.path()), "old");
}
