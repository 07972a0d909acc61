/*
 * Unit tests pin down what the grid model visibly does: fallback lookups, row and column naming,
 * sort order, cell trait defaults, observer notification order and threading, and the single
 * self-reference behind shared ownership. PlainTable is a minimal GridTable with named columns and
 * a counter of sortRows calls, and gridWith builds a Grid out of such tables. The observer classes
 * write calls into a shared journal, call back into the table from inside a notification, or count
 * calls across threads. Together they show that notifications run over a copy of the observer list
 * and that the lock is not held while observers are called.
 */
#include "grid/Grid.h"
#include "grid/GridTable.h"
#include "grid/FallbackGridTable.h"
#include "grid/NullGrid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Velmora;

namespace {

// A plain table with named columns and no cells of interest.
class PlainTable : public GridTable {
public:
    // Columns are added in the given order, so column indices follow the vector; rows defaults to
    // 1.
    PlainTable(std::string name, std::vector<std::string> columns, std::uint64_t rows = 1)
        : GridTable(std::move(name), "Plain", true)
    {
        for (const auto& c : columns)
            addColumn(c);
        setRowCount(rows);
    }
    bool cellTraits(std::uint64_t, const std::string&, GridCellTraits&) override { return false; }
    std::string cellText(std::uint64_t, const std::string&) override { return {}; }

    // Lets a test check that each sortByColumn call reorders rows exactly once.
    int sortRowsCalls = 0;
    void sortRows() override { ++sortRowsCalls; }
};

// Each name becomes a PlainTable with the single column "A" and one row, added in list order; that
// order is the order notifyTablesChanged reports them in.
std::shared_ptr<Grid> gridWith(std::initializer_list<const char*> tableNames)
{
    auto grid = std::make_shared<Grid>("g");
    for (const char* n : tableNames)
        grid->addTable(std::make_shared<PlainTable>(n, std::vector<std::string>{"A"}));
    return grid;
}

// Records every call in one shared journal, in order.
class RecordingObserver : public IGridObserver {
public:
    // The journal is held by reference, so it must outlive the observer; sharing one journal
    // records the order across observers.
    RecordingObserver(std::string tag, std::vector<std::string>& journal) : tag_(std::move(tag)), journal_(journal) {}
    void gridChanged(GridPtr) override { journal_.push_back(tag_ + ":grid"); }
    void tableChanged(GridTablePtr table) override { journal_.push_back(tag_ + ":table:" + table->name()); }
    void contentChanged() override { journal_.push_back(tag_ + ":content"); }

private:
    std::string tag_;
    std::vector<std::string>& journal_;
};

} // namespace

// Two tables are present, so index 2 is the first one past the end. Every miss, whether by name,
// by index, by key case or by empty key, must return the same fallback object, whose name is
// "Title", whose title is "error" and which has one generated cell.
TEST(Grid, MissingKeyGivesTheSameFallbackTable)
{
    auto grid = gridWith({"list", "title"});
    auto fallback = grid->tableByName("fields");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->name(), "Title");
    EXPECT_EQ(fallback->title(), "error");
    EXPECT_EQ(fallback->rowCount(), 1u);
    EXPECT_EQ(fallback->columnCount(), 1u);
    EXPECT_EQ(fallback->columnName(0), "COL_00");
    EXPECT_EQ(fallback->cellText(0, "COL_00"), "R 00 C COL_00");
    EXPECT_EQ(grid->tableByName("fields"), fallback);
    EXPECT_EQ(grid->tableAt(2), fallback);
    EXPECT_EQ(grid->tableAt(0xFFFFFFFFu), fallback);
    EXPECT_EQ(grid->tableByName("title")->name(), "title");
    // Keys match exactly.
    EXPECT_EQ(grid->tableByName("List"), fallback);
    EXPECT_EQ(grid->tableByName(""), fallback);
}

// With no tables at all, index 0 is already a miss; the grid also reports no display levels, and
// level 1 has an empty name.
TEST(Grid, EmptyGridAnswersEveryLookupWithTheFallback)
{
    Grid grid("empty");
    EXPECT_EQ(grid.tableCount(), 0u);
    EXPECT_EQ(grid.tableAt(0), grid.nullTable());
    EXPECT_EQ(grid.tableByName("list"), grid.nullTable());
    EXPECT_EQ(grid.displayLevelCount(), 0u);
    EXPECT_EQ(grid.displayLevelName(1), "");
}

// The table added by the NullGrid constructor is reachable only by index. Even its own constructor
// name "null" gives nullTable() instead, and index 1 is the first miss.
TEST(Grid, NullGridKeepsItsOwnTableOutOfNameLookups)
{
    auto grid = std::make_shared<NullGrid>();
    EXPECT_EQ(grid->name(), "mock");
    ASSERT_EQ(grid->tableCount(), 1u);
    auto own = grid->tableAt(0);
    EXPECT_EQ(own->title(), "Null Table");
    EXPECT_EQ(own->rowCount(), 0u);
    EXPECT_EQ(own->columnCount(), 0u);
    for (const char* key : {"null", "list", "title", "fields"}) {
        auto found = grid->tableByName(key);
        EXPECT_NE(found, own) << key;
        EXPECT_EQ(found, grid->nullTable()) << key;
    }
    EXPECT_EQ(grid->tableAt(1), grid->nullTable());
}

// Row ids are zero-padded to at least two digits: 0 gives ROW_00, 7 gives ROW_07 and 123 gives
// ROW_123. Row 200 equals rowCount, so it is out of range and gives the error text. An
// out-of-range column, even the largest index, gives an empty name.
TEST(GridTable, RowIdsAndColumnNamesOutOfRange)
{
    PlainTable table("t", {"A", "B"}, 200);
    EXPECT_EQ(table.rowId(0), "ROW_00");
    EXPECT_EQ(table.rowId(7), "ROW_07");
    EXPECT_EQ(table.rowId(123), "ROW_123");
    EXPECT_EQ(table.rowId(200), "Row Id Error");
    EXPECT_EQ(table.columnName(1), "B");
    EXPECT_EQ(table.columnName(2), "");
    EXPECT_EQ(table.columnName(~0ull), "");
}

// cellImage returning false must leave the caller's value untouched, so image stays 9. cellChoices
// comes from the IGridTable default, and isSortable is true because PlainTable passes sortable as
// true.
TEST(GridTable, DefaultsOfAPlainTable)
{
    PlainTable table("t", {"A"});
    EXPECT_EQ(table.rowCount(), 1u);
    EXPECT_EQ(table.rowBackColour(0), 0xFFFFFFFFu);
    EXPECT_EQ(table.rowTextColour(0), 0u);
    int image = 9;
    EXPECT_FALSE(table.cellImage(0, "A", image));
    EXPECT_EQ(image, 9);
    EXPECT_FALSE(table.onContextMenuCommand(12000));
    std::vector<GridMenuItem> items;
    table.contextMenuItems(items);
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(table.cellChoices(0, 0).empty());
    EXPECT_TRUE(table.isSortable());
    EXPECT_TRUE(table.sortAscending());
}

// The name is "Title" whatever name is passed. Generated text pairs the two-digit row with the
// column name, so row 1 in COL_02 gives "R 01 C COL_02". Row 0 has the id "row", unlike
// GridTable's ROW_00, and the errors for row 2 and metadata column 3 (both equal to the counts)
// use their own wording.
TEST(FallbackGridTable, GeneratedCells)
{
    FallbackGridTable table(2, 3, "anything", "T");
    EXPECT_EQ(table.name(), "Title");
    EXPECT_EQ(table.title(), "T");
    EXPECT_EQ(table.rowCount(), 2u);
    ASSERT_EQ(table.columnCount(), 3u);
    EXPECT_EQ(table.columnName(0), "COL_00");
    EXPECT_EQ(table.columnName(2), "COL_02");
    EXPECT_EQ(table.cellText(1, "COL_02"), "R 01 C COL_02");
    EXPECT_EQ(table.cellMetaData(0, 2), "cellMetaData_02");
    EXPECT_EQ(table.cellMetaData(0, 3), "cellMetaDataErr");
    EXPECT_EQ(table.rowId(0), "row");
    EXPECT_EQ(table.rowId(1), "ROW_01");
    EXPECT_EQ(table.rowId(2), "ROW Error");
    GridCellTraits traits;
    EXPECT_FALSE(table.cellTraits(0, "COL_00", traits));
}

// The named column moves to the front and the others keep their order. An unknown or empty column
// leaves the order as it was but still returns true, stores the direction and sorts once.
TEST(GridTable, SortByColumnMovesTheColumnToTheFront)
{
    struct Case {
        const char* column;
        bool ascending;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"C", false, {"C", "A", "B"}},
        {"B", true, {"B", "A", "C"}},
        {"A", true, {"A", "B", "C"}},
        {"Z", false, {"A", "B", "C"}},
        {"", true, {"A", "B", "C"}},
    };
    for (const auto& c : cases) {
        PlainTable table("t", {"A", "B", "C"});
        EXPECT_TRUE(table.sortByColumn(c.column, c.ascending)) << c.column;
        EXPECT_EQ(table.sortColumns(), c.expected) << c.column;
        EXPECT_EQ(table.sortAscending(), c.ascending) << c.column;
        EXPECT_EQ(table.sortRowsCalls, 1) << c.column;
    }
    // Sorting by C gives C,A,B; sorting by B then moves B to the front, giving B,C,A, so the
    // earlier key stays as the second priority.
    PlainTable table("t", {"A", "B", "C"});
    table.sortByColumn("C", true);
    table.sortByColumn("B", true);
    EXPECT_EQ(table.sortColumns(), (std::vector<std::string>{"B", "C", "A"}));
}

// A default traits object must not overwrite the caller's colours. Only after the set calls do the
// getters write the stored values.
TEST(GridCellTraits, UnsetColoursLeaveTheCallersDefault)
{
    GridCellTraits traits;
    EXPECT_EQ(traits.format, 0);
    EXPECT_EQ(traits.editKind, 2);
    Colour back = 0x123456, text = 0x654321;
    traits.backColour(back);
    traits.textColour(text);
    EXPECT_EQ(back, 0x123456u);
    EXPECT_EQ(text, 0x654321u);
    traits.setBackColour(0xCCFFCC);
    traits.setTextColour(0x008000);
    traits.backColour(back);
    traits.textColour(text);
    EXPECT_EQ(back, 0xCCFFCCu);
    EXPECT_EQ(text, 0x008000u);
}

// Adding "one" a second time and adding nullptr leave no trace in the journal, so duplicates and
// null are ignored. A null grid notifies nobody.
TEST(GridObservers, GridChangedReachesEveryoneBeforeContentChanged)
{
    auto grid = gridWith({"list", "title", "fields"});
    auto table = std::make_shared<PlainTable>("t", std::vector<std::string>{"A"});
    std::vector<std::string> journal;
    RecordingObserver one("1", journal), two("2", journal);
    table->addObserver(&one);
    table->addObserver(&two);
    table->addObserver(&one);
    table->addObserver(nullptr);

    table->notifyGridChanged(nullptr);
    EXPECT_TRUE(journal.empty());

    // Every observer gets gridChanged before any observer gets contentChanged, each pass in the
    // order the observers were added.
    table->notifyGridChanged(grid);
    EXPECT_EQ(journal, (std::vector<std::string>{"1:grid", "2:grid", "1:content", "2:content"}));

    journal.clear();
    // Each observer in turn gets tableChanged for every table of the grid, in the grid's table
    // order.
    table->notifyTablesChanged(grid);
    EXPECT_EQ(journal, (std::vector<std::string>{"1:table:list", "1:table:title", "1:table:fields",
                                                 "2:table:list", "2:table:title", "2:table:fields"}));

    journal.clear();
    table->removeObserver(&one);
    table->notifyGridChanged(grid);
    EXPECT_EQ(journal, (std::vector<std::string>{"2:grid", "2:content"}));

    journal.clear();
    table->clearObservers();
    table->notifyGridChanged(grid);
    table->notifyTablesChanged(nullptr);
    EXPECT_TRUE(journal.empty());
}

namespace {

// Re-enters the table from inside a notification: a notification that held the
// observer lock would deadlock here.
class ReentrantObserver : public IGridObserver {
public:
    // Removes itself and adds the newcomer while the table is notifying it, then reads rowCount.
    // Any of these would block if the observer lock were still held.
    ReentrantObserver(GridTable& table, IGridObserver* newcomer) : table_(table), newcomer_(newcomer) {}
    void gridChanged(GridPtr) override
    {
        ++calls;
        table_.removeObserver(this);
        table_.addObserver(newcomer_);
        rowsSeen = table_.rowCount();
    }
    void tableChanged(GridTablePtr) override {}
    int calls = 0;
    std::uint64_t rowsSeen = 0;

private:
    GridTable& table_;
    IGridObserver* newcomer_;
};

} // namespace

TEST(GridObservers, ObserverMayChangeTheListFromInsideANotification)
{
    auto grid = gridWith({"list"});
    PlainTable table("t", {"A"}, 5);
    std::vector<std::string> journal;
    RecordingObserver newcomer("new", journal);
    ReentrantObserver reentrant(table, &newcomer);
    table.addObserver(&reentrant);

    // The first round reaches only the observer that was listed when the copy was taken; it sees 5
    // rows.
    table.notifyGridChanged(grid);
    EXPECT_EQ(reentrant.calls, 1);
    EXPECT_EQ(reentrant.rowsSeen, 5u);
    // The list was copied before the calls: the newcomer is not called this round.
    EXPECT_TRUE(journal.empty());

    // The second round calls only the newcomer, since the reentrant observer removed itself.
    table.notifyGridChanged(grid);
    EXPECT_EQ(reentrant.calls, 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"new:grid", "new:content"}));
}

namespace {

// Counts calls from any thread and re-enters the table on every call.
class ThreadObserver : public IGridObserver {
public:
    // Records the calling thread under its own mutex, then re-adds itself to the table on every
    // gridChanged. Because duplicates are ignored, an observer already listed stays listed once.
    explicit ThreadObserver(GridTable& table) : table_(table) {}
    void gridChanged(GridPtr grid) override
    {
        {
            std::lock_guard lock(mutex_);
            threads_.push_back(std::this_thread::get_id());
            lastGrid_ = std::move(grid);
        }
        table_.addObserver(this);
        (void)table_.rowCount();
        gridCalls.fetch_add(1);
    }
    void tableChanged(GridTablePtr) override {}
    void contentChanged() override { contentCalls.fetch_add(1); }

    std::vector<std::thread::id> threads()
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

    std::atomic<int> gridCalls{0};
    std::atomic<int> contentCalls{0};

private:
    GridTable& table_;
    std::mutex mutex_;
    std::vector<std::thread::id> threads_;
    GridPtr lastGrid_;
};

} // namespace

// One thread notifies 2000 times while this thread keeps adding and removing churn. Steady must
// see exactly 2000 gridChanged and 2000 contentChanged calls, all on the notifier thread. Its own
// re-adds change nothing, and churn's changes must not lose or repeat steady's calls.
TEST(GridObservers, NotificationsFromAnotherThreadWhileTheListChanges)
{
    auto grid = gridWith({"list", "fields"});
    PlainTable table("t", {"A"});
    ThreadObserver steady(table), churn(table);
    table.addObserver(&steady);

    constexpr int rounds = 2000;
    std::thread notifier([&] {
        for (int i = 0; i < rounds; ++i) {
            table.notifyGridChanged(grid);
            table.notifyTablesChanged(grid);
        }
    });
    // Meanwhile this thread keeps adding and removing another observer.
    for (int i = 0; i < rounds; ++i) {
        table.addObserver(&churn);
        table.removeObserver(&churn);
    }
    notifier.join();

    EXPECT_EQ(steady.gridCalls.load(), rounds);
    EXPECT_EQ(steady.contentCalls.load(), rounds);
    for (auto id : steady.threads())
        ASSERT_NE(id, std::this_thread::get_id());
    // churn re-adds itself from inside its own notifications; remove it before it dies.
    table.clearObservers();
}

// An object that no shared_ptr owns has no self-reference: shared_from_this throws and
// weak_from_this is empty.
TEST(SharedFromThis, OneSelfReferenceForGridsAndTables)
{
    PlainTable unowned("t", {"A"});
    EXPECT_THROW((void)unowned.shared_from_this(), std::bad_weak_ptr);
    EXPECT_FALSE(unowned.weak_from_this().lock());

    auto grid = std::make_shared<Grid>("g");
    // The grid takes ownership of the raw pointer, and the lookup returns a shared reference to
    // that same object.
    grid->addTable(new PlainTable("list", {"A"}));
    auto table = grid->tableByName("list");
    EXPECT_EQ(table->shared_from_this(), table);
    EXPECT_EQ(table->shared_from_this<GridTable>().get(), dynamic_cast<GridTable*>(table.get()));
    EXPECT_EQ(grid->shared_from_this<Grid>(), grid);
    // The dynamic cast to a class the object is not gives null instead of throwing.
    EXPECT_EQ(grid->shared_from_this<PlainTable>(), nullptr);

    // An object that is both a grid and a table, as the message log is.
    struct Both : GridTable, Grid {
        Both() : GridTable("Logger", "Log", true), Grid("Message Log") {}
        std::string name() override { return "both"; }
        bool cellTraits(std::uint64_t, const std::string&, GridCellTraits&) override { return false; }
        std::string cellText(std::uint64_t, const std::string&) override { return {}; }
    };
    auto both = std::make_shared<Both>();
    auto asGrid = static_cast<IGrid&>(*both).shared_from_this();
    auto asTable = static_cast<IGridTable&>(*both).shared_from_this();
    EXPECT_EQ(asGrid.get(), static_cast<IGrid*>(both.get()));
    EXPECT_EQ(asTable.get(), static_cast<IGridTable*>(both.get()));
    // Three owners (both, asGrid and asTable) share one control block. Neither owner_before
    // ordering is true, so both interfaces reach the same single self-reference.
    EXPECT_EQ(both.use_count(), 3);
    EXPECT_FALSE(asTable.owner_before(asGrid) || asGrid.owner_before(asTable));
}
