/*
 * Exercises the details pane alone, fed by hand-built grids. gridChanged hands over a grid from
 * any thread, and the pane shows the grid's title table in a styled box above a list of its other
 * table. The work waits for the event loop. The tests check that batching, the title's look and
 * size, a grid with a single table, display levels, and row notices sent from another thread.
 */
#include <QApplication>
#include <QHeaderView>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <thread>

#include "grid/Grid.h"
#include "tests/support/MockGrid.h"
#include "shell/tests/support/FakePorts.h"
#include "shell/Messages.h"
#include "shell/qt/GridPane.h"
#include "shell/qt/GridTableListCtrl.h"
#include "shell/qt/GridTableModel.h"
#include "shell/qt/tests/QtTestSupport.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace Velmora::ShellQtTest;

namespace {

// A title table of the given lines.
class TitleTable : public GridTable {
public:
    // The member is named with this-> because the parameter of the same name has already been
    // moved from.
    explicit TitleTable(std::vector<std::string> lines) : GridTable("title", "Title", true), lines(std::move(lines))
    {
        addColumn("");
        setRowCount(this->lines.size());
    }
    // Returns false for every cell, so no cell has traits of its own.
    bool cellTraits(std::uint64_t, const std::string&, GridCellTraits&) override { return false; }
    std::string cellText(std::uint64_t row, const std::string&) override
    {
        // Rows past the end read as empty text.
        return row < lines.size() ? lines[row] : "";
    }
    std::vector<std::string> lines;
};

// A grid with a title and a fields table; with levels, each level shows
// its own caption and the grid records the levels it was set to.
class DetailGrid : public Grid {
public:
    DetailGrid(std::string caption, std::uint8_t levels = 0) : Grid("detail"), caption(std::move(caption)), levels(levels)
    {
        // Builds its tables at once, with level 0 in the caption.
        build();
    }
    std::uint8_t displayLevelCount() override { return levels; }
    std::uint8_t displayLevel() override { return level; }
    // Records every level it is set to, then rebuilds both tables so that the title's first line
    // names the new level.
    void setDisplayLevel(std::uint8_t l) override
    {
        level = l;
        setTo.push_back(l);
        clearTables();
        build();
    }

    std::vector<std::uint8_t> setTo;

private:
    void build()
    {
        // The first line joins caption and level, as "first level 0", and the tests match on that
        // line.
        addTable(std::make_shared<TitleTable>(std::vector<std::string> {caption + " level " + std::to_string(level),
                                                                        "Description", "Details"}));
        auto fields = std::make_shared<CountingTable>(4, std::vector<std::string> {"Field", "Name", "Data", "Units"});
        addTable(fields);
    }
    std::string caption;
    std::uint8_t levels;
    std::uint8_t level = 0;
};

// A grid of one table (as the message log is).
class OneTableGrid : public Grid {
public:
    OneTableGrid() : Grid("log") { addTable(std::make_shared<CountingTable>(3, std::vector<std::string> {"Line", "Result"})); }
};

class GridPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installFakePorts();
        // controlId must give back 129, and the empty map is passed through as it is.
        pane = std::make_unique<GridPane>("Properties", 129, std::map<int, int> {});
        pane->resize(480, 420);
        pane->show();
        QCoreApplication::processEvents();
    }
    QString titleText() const { return pane->titleEdit()->toPlainText(); }

    std::unique_ptr<GridPane> pane;
};

} // namespace

TEST_F(GridPaneTest, ShowsNothingUntilAGridArrives)
{
    // Past the list's refresh timer: no title, no columns, no rows.
    spin(300);
    EXPECT_EQ(titleText(), "");
    auto* list = pane->fieldsList();
    EXPECT_EQ(list->model()->columnCount(), 0);
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_EQ(list->refreshCount(), 0);
    EXPECT_EQ(pane->controlId(), 129);

    // A refresh asked for before any grid shows the empty grid's fallback fields.
    pane->refresh();
    EXPECT_EQ(titleText(), "");
    ASSERT_EQ(list->model()->rowCount(), 1);
    // With no grid, the list falls back to the same single made-up cell a list without a table
    // shows.
    EXPECT_EQ(list->model()->data(list->model()->index(0, 0), Qt::DisplayRole).toString(), "R 00 C COL_00");
}

TEST_F(GridPaneTest, ThreeGridsFromAThreadShowTheLast)
{
    GridPtr grids[3] = {std::make_shared<DetailGrid>("first"), std::make_shared<DetailGrid>("second"),
                        std::make_shared<DetailGrid>("third")};
    const int before = pane->fieldsList()->refreshCount();
    // All three grids arrive from a worker thread before the UI thread runs its queue.
    std::thread t([&] {
        for (auto& g : grids)
            pane->gridChanged(g);
    });
    t.join();
    // Nothing is shown until the queue runs.
    EXPECT_EQ(titleText(), "");
    QCoreApplication::processEvents();
    EXPECT_TRUE(titleText().startsWith("third level 0"));
    // The three changes collapse into one refresh, and only the last grid is shown.
    EXPECT_EQ(pane->fieldsList()->refreshCount(), before + 1);
    EXPECT_EQ(pane->fieldsList()->tableModel().table(), grids[2]->tableByName("fields"));
}

TEST_F(GridPaneTest, TitleLinesAreSizedAndColouredAndTheBoxKeepsFiveLines)
{
    pane->gridChanged(std::make_shared<DetailGrid>("Vessel Heading"));
    QCoreApplication::processEvents();
    QTextDocument* doc = pane->titleEdit()->document();
    ASSERT_EQ(doc->blockCount(), 3);
    struct Line {
        int points;
        QColor colour;
    } lines[] = {{16, QColor(0x94, 0x00, 0xD3)}, {12, QColor(0, 0, 0xFF)}, {10, QColor(0, 0, 0)}};
    QTextBlock block = doc->begin();
    for (const Line& l : lines) {
        const QTextCharFormat f = block.begin().fragment().charFormat();
        EXPECT_EQ(f.fontPointSize(), l.points) << block.text().toStdString();
        EXPECT_EQ(f.foreground().color(), l.colour) << block.text().toStdString();
        block = block.next();
    }
    const int dpi = pane->logicalDpiY();
    // With three lines the box is still sized for five, and the fields list begins right under it.
    EXPECT_EQ(pane->titleEdit()->height(), titleHeight(dpi, 5));
    EXPECT_EQ(pane->fieldsList()->y(), pane->titleEdit()->height());

    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back("line " + std::to_string(i));
    auto tall = std::make_shared<MockGrid>();
    tall->addTable(std::make_shared<TitleTable>(ten));
    tall->addTable(std::make_shared<CountingTable>(1, std::vector<std::string> {"A"}));
    pane->gridChanged(tall);
    QCoreApplication::processEvents();
    // Ten title lines leave eight blocks in the box, while its height follows titleHeight for ten
    // lines.
    EXPECT_EQ(doc->blockCount(), 8);
    EXPECT_EQ(pane->titleEdit()->height(), titleHeight(dpi, 10));
}

TEST_F(GridPaneTest, AGridOfOneTableHasNoTitleBox)
{
    pane->gridChanged(std::make_shared<OneTableGrid>());
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane->titleEdit()->isVisible());
    // With no title box, the list takes the whole pane.
    EXPECT_EQ(pane->fieldsList()->geometry(), pane->rect());
}

TEST_F(GridPaneTest, DisplayLevelsOfAGridWithLevels)
{
    auto grid = std::make_shared<DetailGrid>("JXC", 2);
    // This level is set before any grid exists. Nothing is sent to the grid that arrives later, so
    // it stays at level 0.
    pane->setDisplayLevel(1);
    pane->gridChanged(grid);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->setTo, (std::vector<std::uint8_t> {}));
    EXPECT_TRUE(titleText().startsWith("JXC level 0"));

    pane->setDisplayLevel(0);
    // Pane level 0 reaches this two-level grid as level 2, at once on the calling thread. The
    // title follows only after the queue runs.
    EXPECT_EQ(grid->setTo, (std::vector<std::uint8_t> {2}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(titleText().startsWith("JXC level 2"));

    // A grid without levels is left alone, and no refresh is posted for it.
    pane->gridChanged(std::make_shared<DetailGrid>("plain"));
    QCoreApplication::processEvents();
    const int before = pane->fieldsList()->refreshCount();
    pane->setDisplayLevel(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->fieldsList()->refreshCount(), before);
}

TEST_F(GridPaneTest, RowNoticesReachTheListOnTheUiThread)
{
    auto grid = std::make_shared<OneTableGrid>();
    pane->gridChanged(grid);
    QCoreApplication::processEvents();
    // selectRow is called from a worker thread, and the row reaches the list only when the UI
    // thread runs its queue.
    std::thread t([&] { pane->selectRow(2); });
    t.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->fieldsList()->currentIndex().row(), 2);
    pane->clearSelection();
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane->fieldsList()->selectionModel()->hasSelection());
}
