/*
 * Exercises the grid list control alone on CountingTable tables. makeList builds a named, shown
 * list and, when given a table, hands it over with tableChanged and applies it at once with
 * refresh. Tests then read the model's roles, click cells and headers, and drive the context menu
 * through a replaced menu runner. They check what the table records: sorts, selections, commands
 * and written cells. Files, message boxes, settings and beeps go to the fakes that
 * installFakePorts puts in place, which the helpers cast back to read.
 */
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "shell/tests/support/FakePorts.h"
#include "shell/Messages.h"
#include "shell/qt/GridTableListCtrl.h"
#include "shell/qt/GridTableModel.h"
#include "shell/qt/NumericEditor.h"
#include "shell/qt/tests/QtTestSupport.h"
#include "shell/tests/FileText.h"
#include "tests/support/LogWriter.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace Velmora::ShellQtTest;

namespace {

class GridListTest : public ::testing::Test {
protected:
    void SetUp() override { installFakePorts(); }

    // name is also the settings group that keeps the column state, so two lists with one name
    // share it.
    std::unique_ptr<GridTableListCtrl> makeList(std::shared_ptr<IGridTable> table, const char* name = "Test")
    {
        auto list = std::make_unique<GridTableListCtrl>(name, std::map<int, int> {});
        list->resize(600, 300);
        list->show();
        if (table) {
            list->tableChanged(table);
            // tableChanged alone only schedules a refresh on the list's timer, so refresh is
            // called here to apply the table before the test looks.
            list->refresh();
        }
        return list;
    }

    static QString header(GridTableListCtrl& list, int c)
    {
        return list.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    static QString cell(GridTableListCtrl& list, int r, int c)
    {
        return list.model()->data(list.model()->index(r, c), Qt::DisplayRole).toString();
    }
    static QPoint cellCentre(GridTableListCtrl& list, int r, int c)
    {
        return list.visualRect(list.model()->index(r, c)).center();
    }

    // These casts hold only because SetUp installed the fakes.
    FakeFileDialogs& dialogs() { return static_cast<FakeFileDialogs&>(*ports().fileDialogs); }
    FakeMessageBox& boxes() { return static_cast<FakeMessageBox&>(*ports().messageBox); }
    MemorySettings& settings() { return static_cast<MemorySettings&>(*ports().settings); }
};

using ShellTest::fileText;

} // namespace

TEST_F(GridListTest, WithoutATableItShowsTheFallbackCell)
{
    auto list = makeList(nullptr);
    list->refresh();
    ASSERT_EQ(list->model()->columnCount(), 1);
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(header(*list, 0), "COL_00");
    // The fallback names column 0 and row 0 in its single cell.
    EXPECT_EQ(cell(*list, 0, 0), "R 00 C COL_00");
    // Without a widget to measure, the width falls back to 10.
    EXPECT_EQ(GridTableListCtrl::averageCharWidth(nullptr), 10.0);
    EXPECT_GT(GridTableListCtrl::averageCharWidth(list.get()), 3.0);
}

TEST_F(GridListTest, AHundredChangesFromAnotherThreadGiveOneRefresh)
{
    auto list = makeList(nullptr);
    const int before = list->refreshCount();
    auto table = std::make_shared<CountingTable>(5, std::vector<std::string> {"Name", "Value"});
    std::thread::id refreshedOn;
    // Records the thread that the refreshed signal is emitted on.
    QObject::connect(list.get(), &GridTableListCtrl::refreshed, [&refreshedOn] { refreshedOn = std::this_thread::get_id(); });

    std::thread writer([&] {
        for (int i = 0; i < 100; ++i)
            list->tableChanged(table);
    });
    writer.join();
    // Nothing reaches the window until the timer runs on the UI thread.
    EXPECT_EQ(list->refreshCount(), before);
    ASSERT_TRUE(waitFor([&] { return list->refreshCount() > before; }));
    // Waits three more refresh intervals to show that the hundred changes left no second refresh
    // pending.
    spin(3 * kGridRefreshIntervalMs);
    EXPECT_EQ(list->refreshCount(), before + 1);
    // The signal is emitted on the test's own thread, the UI thread.
    EXPECT_EQ(refreshedOn, std::this_thread::get_id());
    EXPECT_EQ(list->model()->rowCount(), 5);
    EXPECT_EQ(header(*list, 1), "Value");
}

TEST_F(GridListTest, AGrowingLogFollowsItsLastRowAndAChangedTableKeepsItsPlace)
{
    auto table = std::make_shared<CountingTable>(10, std::vector<std::string> {"Line", "Result"});
    auto list = makeList(table);
    EXPECT_EQ(list->topRow(), 0);

    table->setRows(500);
    list->contentChanged();
    // gridChanged(nullptr) schedules the refresh. The list was at the bottom, so it follows the
    // new last row: top row plus full rows comes to 500.
    list->gridChanged(nullptr);
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == 500; }));
    EXPECT_EQ(list->topRow() + list->fullRows(), 500);

    list->verticalScrollBar()->setValue(100);
    table->setRows(600);
    list->gridChanged(nullptr);
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == 600; }));
    // Once scrolled up to row 100, growth to 600 rows leaves the top row where it was.
    EXPECT_EQ(list->topRow(), 100);
}

TEST_F(GridListTest, ColumnsFollowTheTableOnlyWhenTheirNamesChange)
{
    auto three = std::make_shared<CountingTable>(2, std::vector<std::string> {"A", "B", "C"});
    auto list = makeList(three);
    list->horizontalHeader()->resizeSection(1, 222);

    auto none = std::make_shared<CountingTable>(2, std::vector<std::string> {});
    list->tableChanged(none);
    list->refresh();
    // A table with no columns leaves the old column names in place.
    EXPECT_EQ(list->columnNames(), (std::vector<std::string> {"A", "B", "C"}));

    auto same = std::make_shared<CountingTable>(4, std::vector<std::string> {"A", "B", "C"});
    list->tableChanged(same);
    list->refresh();
    // The same names keep the user's width of 222, while the rows follow the new table.
    EXPECT_EQ(list->horizontalHeader()->sectionSize(1), 222);
    EXPECT_EQ(list->model()->rowCount(), 4);

    auto renamed = std::make_shared<CountingTable>(1, std::vector<std::string> {"A", "B", "D"});
    list->tableChanged(renamed);
    list->refresh();
    // A changed name rebuilds the columns.
    EXPECT_EQ(header(*list, 2), "D");
}

TEST_F(GridListTest, HeaderClicksSortThroughTheTable)
{
    auto table = std::make_shared<CountingTable>(3, std::vector<std::string> {"Line", "Time", "Result"});
    auto list = makeList(table);
    QHeaderView* h = list->horizontalHeader();
    auto click = [&](int c) {
        // Clicks 10 pixels into the section, at the header's mid-height.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(c) + 10, h->height() / 2));
    };
    click(2);
    click(2);
    click(0);
    // Each click sorts through the table. A first click on a column sorts ascending, a second
    // click on it descending, and a click on another column ascending again.
    EXPECT_EQ(table->sorts, (std::vector<CountingTable::Sort> {{"Result", true}, {"Result", false}, {"Line", true}}));
    EXPECT_EQ(h->sortIndicatorSection(), 0);
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);

    // The last argument false makes a table whose columns do not sort: the click reaches no sort,
    // and no indicator shows.
    auto fixed = std::make_shared<CountingTable>(3, std::vector<std::string> {"X", "Y"}, false);
    auto other = makeList(fixed, "Other");
    QHeaderView* oh = other->horizontalHeader();
    QTest::mouseClick(oh->viewport(), Qt::LeftButton, {}, QPoint(10, oh->height() / 2));
    EXPECT_TRUE(fixed->sorts.empty());
    EXPECT_EQ(oh->sortIndicatorSection(), -1);
}

TEST_F(GridListTest, TenMillionRowsArePaintedByTheRowsOnScreen)
{
    auto table = std::make_shared<CountingTable>(10'000'000, std::vector<std::string> {"Line", "PGN", "Name"});
    auto list = makeList(table);
    // Counts the full rows plus one for a part-shown row at the bottom.
    const int onScreen = list->fullRows() + 1;
    table->resetCounts();
    list->grab();
    EXPECT_GT(table->cellRequests, 0);
    // With three columns, at most three cells per visible row are asked for. If 13 rows fit, that
    // is at most 42 requests out of thirty million cells.
    EXPECT_LE(table->cellRequests, onScreen * 3);
    // rowsAsked reads as sorted, with begin the lowest and rbegin the highest, and the highest row
    // asked lies within the first screen.
    EXPECT_LE(*table->rowsAsked.rbegin(), static_cast<std::uint64_t>(onScreen));

    table->resetCounts();
    list->scrollTo(list->model()->index(9'999'999, 0));
    list->grab();
    EXPECT_LE(table->cellRequests, onScreen * 3);
    EXPECT_EQ(*table->rowsAsked.rbegin(), 9'999'999u);
    // Scrolled to the end, only the last screen's rows are asked for.
    EXPECT_GE(*table->rowsAsked.begin(), 9'999'999u - onScreen);

    table->resetCounts();
    list->scrollTo(list->model()->index(5'000'000, 0), QAbstractItemView::PositionAtTop);
    list->grab();
    // PositionAtTop puts row 5,000,000 first, so it is the lowest row asked for.
    EXPECT_EQ(*table->rowsAsked.begin(), 5'000'000u);
    // Any row can be read through the model without being on screen.
    EXPECT_EQ(cell(*list, 7'654'321, 1), "PGN 7654321");
}

TEST_F(GridListTest, ColoursComeFromTheRowAndTheColumnTraits)
{
    class Coloured : public CountingTable {
    public:
        Coloured() : CountingTable(2, {"A", "B"}) {}
        // Only row 0 has a background; other rows return kNoColour.
        Colour rowBackColour(std::uint64_t row) override { return row == 0 ? 0xCCFFCC : kNoColour; }
    };
    auto table = std::make_shared<Coloured>();
    GridCellTraits red;
    red.setTextColour(0x0000FF);
    red.format = GridCellTraits::Right;
    table->traitsByColumn["B"] = red;
    auto list = makeList(table);
    auto role = [&](int r, int c, int role) { return list->model()->data(list->model()->index(r, c), role); };
    EXPECT_EQ(role(0, 0, Qt::BackgroundRole).value<QColor>(), QColor(0xCC, 0xFF, 0xCC));
    // A row with a background gets black text where the column gives no colour.
    EXPECT_EQ(role(0, 0, Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));
    // A row and column without colours leave both roles unset, so the view's defaults apply.
    EXPECT_FALSE(role(1, 0, Qt::BackgroundRole).isValid());
    EXPECT_FALSE(role(1, 0, Qt::ForegroundRole).isValid());
    // 0x0000FF comes out as red 255, because the low byte of a Colour is red.
    EXPECT_EQ(role(1, 1, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    // The Right format aligns right and centres vertically.
    EXPECT_EQ(role(1, 1, Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
}

TEST_F(GridListTest, SelectingARowTellsTheTable)
{
    auto table = std::make_shared<CountingTable>(5, std::vector<std::string> {"A", "B"});
    auto list = makeList(table);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(*list, 2, 1));
    ASSERT_FALSE(table->selected.empty());
    EXPECT_EQ(table->selected.back(), (CountingTable::Cell {2, "0", "meta 2/0"}));
    // A click on row 2 reaches the table, which then reports row 2 as selected.
    EXPECT_EQ(table->selectedRow(), 2u);

    // A posted WM_GRIDLIST_SELECT_ROW moves the current row once the queue runs, and the table
    // hears of row 4 as well.
    postMessage(list.get(), WM_GRIDLIST_SELECT_ROW, 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->currentIndex().row(), 4);
    EXPECT_EQ(table->selected.back().row, 4u);
}

TEST_F(GridListTest, ContextMenuExportsAndPassesOtherCommandsToTheTable)
{
    auto table = std::make_shared<CountingTable>(2, std::vector<std::string> {"Line", "Result"});
    table->menu = {{12000, "Export log to File"}, {12001, "Clear log"}};
    // Row 1's Result holds a comma, so the export must quote it.
    table->texts[{1, "Result"}] = "a, b";
    table->handledCommand = 12001;
    auto list = makeList(table);
    std::uint32_t choice = 12000;
    QStringList offered;
    list->setMenuRunner([&](QMenu& menu, const QPoint&) {
        offered.clear();
        for (QAction* a : menu.actions())
            offered << a->text();
        return choice;
    });

    Velmora::Test::TempFile file("log.csv");
    // The fake file dialog answers the save request with the temp file's path.
    dialogs().answers = {{file.path()}};
    list->showContextMenu(QPoint(10, 10));
    EXPECT_EQ(offered, (QStringList {"Export log to File", "Clear log"}));
    ASSERT_EQ(dialogs().asked.size(), 1u);
    const FileDialogRequest& asked = dialogs().asked[0].request;
    EXPECT_EQ(asked.defaultExtension, "csv");
    EXPECT_EQ(asked.filter, "comma separated variable file (*.csv)|*.csv|All Files (*.*)|*.*||");
    EXPECT_TRUE(asked.confirmOverwrite);
    // The list does the export itself, and the table receives no command for it.
    EXPECT_TRUE(table->commands.empty());
    // The file holds the header and rows with fields joined by ", ", CRLF line ends, the
    // comma-holding field quoted and a blank line at the end.
    EXPECT_EQ(fileText(file.path()), "Line, Result\r\nLine 0, Result 0\r\nLine 1, \"a, b\"\r\n\r\n");

    choice = 12001;
    const int before = list->refreshCount();
    list->showContextMenu(QPoint(10, 10));
    EXPECT_EQ(table->commands, (std::vector<std::uint32_t> {12001}));
    QCoreApplication::processEvents();
    // After the table's command, one refresh is posted, so it counts only after this queue pass.
    EXPECT_EQ(list->refreshCount(), before + 1);

    // A dismissed menu is passed on as 0; nothing is refreshed.
    choice = 0;
    list->showContextMenu(QPoint(10, 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(table->commands.back(), 0u);
    EXPECT_EQ(list->refreshCount(), before + 1);
}

TEST_F(GridListTest, AnExportThatCannotBeWrittenIsReported)
{
    auto table = std::make_shared<CountingTable>(1, std::vector<std::string> {"Line"});
    table->menu = {{12000, "Export log to File"}};
    auto list = makeList(table);
    list->setMenuRunner([](QMenu&, const QPoint&) { return 12000u; });
    Velmora::Test::TempFile file("x.csv");
    const std::string folder = std::filesystem::path(file.path()).parent_path().string();
    // Answers with the temp file's folder, a path that cannot be written as a file, so the export
    // fails.
    dialogs().answers = {{folder}};
    list->showContextMenu(QPoint(1, 1));
    ASSERT_EQ(boxes().shown.size(), 1u);
    EXPECT_EQ(boxes().shown[0].icon, MessageIcon::Error);
    // One error box is shown, and its text names the path.
    EXPECT_NE(boxes().shown[0].text.find(folder), std::string::npos);
}

TEST_F(GridListTest, ColumnStateIsKeptUnderTheListsName)
{
    auto table = std::make_shared<CountingTable>(1, std::vector<std::string> {"Field", "Name", "Data"});
    {
        auto list = makeList(table, "Properties");
        list->horizontalHeader()->resizeSection(1, 234);
        list->horizontalHeader()->moveSection(2, 0);
    }
    // The state is saved under the list's name and a Default key, together with the column count.
    EXPECT_EQ(settings().readString("Properties/Default", "ColumnCount"), "3");
    auto again = makeList(table, "Properties");
    EXPECT_EQ(again->horizontalHeader()->sectionSize(1), 234);
    // Visual position 0 holds logical column 2, as moved before.
    EXPECT_EQ(again->horizontalHeader()->logicalIndex(0), 2);

    // A list of more columns discards the state of fewer.
    auto wider = std::make_shared<CountingTable>(1, std::vector<std::string> {"Field", "Name", "Data", "Units"});
    // Four columns against the three saved send the order and widths back to their defaults.
    again->tableChanged(wider);
    again->refresh();
    EXPECT_EQ(again->horizontalHeader()->logicalIndex(0), 0);
    EXPECT_NE(again->horizontalHeader()->sectionSize(1), 234);
}

TEST_F(GridListTest, NumericCellsEditThroughTheNumericRules)
{
    auto table = std::make_shared<CountingTable>(3, std::vector<std::string> {"Name", "Value"});
    GridCellTraits numeric;
    numeric.editKind = GridCellTraits::Numeric;
    table->traitsByColumn["Value"] = numeric;
    // Column 1 allows up to 8 characters, a minus sign, 3 digits before the point and 2 after.
    table->metaByColumn[1] = R"({"text_limit": 8, "allow_negative_values": true,
                                 "num_of_digits_after_decimal": 2, "num_of_digits_before_decimal": 3})";
    auto list = makeList(table);
    auto& beep = static_cast<FakeBeep&>(*ports().beep);

    auto open = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(*list, row, 1));
        auto* editor = list->viewport()->findChild<NumericEditor*>();
        return editor;
    };
    NumericEditor* editor = open(0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Value 0");
    editor->clear();
    // The letter is refused and the third decimal digit is dropped, giving "-12.34" after a single
    // beep.
    QTest::keyClicks(editor, "-12a.345");
    EXPECT_EQ(editor->text(), "-12.34");
    EXPECT_EQ(beep.count, 1);
    QTest::keyClick(editor, Qt::Key_Return);
    // The cell is written after Return through the queue, so the test waits for it.
    ASSERT_TRUE(waitFor([&] { return !table->written.empty(); }));
    EXPECT_EQ(table->written.back(), (CountingTable::Cell {0, "Value", "-12.34"}));

    // Escape after a change writes nothing; so does Enter without a change.
    editor = open(1);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "9");
    // Escape discards the typed 9.
    QTest::keyClick(editor, Qt::Key_Escape);
    editor = open(2);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Right);
    QTest::keyClick(editor, Qt::Key_Return);
    // Gives any late write time to arrive before counting.
    spin(50);
    EXPECT_EQ(table->written.size(), 1u);
}

TEST_F(GridListTest, PlainCellsWriteOnlyAChangedText)
{
    auto table = std::make_shared<CountingTable>(2, std::vector<std::string> {"Name"});
    auto list = makeList(table);
    const QModelIndex index = list->model()->index(1, 0);
    list->setCurrentIndex(index);
    list->edit(index);
    auto* line = list->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    // Return with the text unchanged writes nothing.
    QTest::keyClick(line, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(table->written.empty());
    // Destroys the closed editor now, so the next findChild finds the new editor and not the old
    // one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    list->edit(index);
    line = list->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, "new");
    QTest::keyClick(line, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(table->written.size(), 1u);
    EXPECT_EQ(table->written[0], (CountingTable::Cell {1, "Name", "new"}));
}

TEST_F(GridListTest, CheckBoxColumnsShowImagesAndToggleOnAClick)
{
    auto table = std::make_shared<CountingTable>(2, std::vector<std::string> {"On", "Name"});
    GridCellTraits check;
    check.editKind = GridCellTraits::CheckImage;
    table->traitsByColumn["On"] = check;
    auto list = makeList(table);
    auto data = [&](int r, int role) { return list->model()->data(list->model()->index(r, 0), role); };
    // The check column shows an image and no text.
    EXPECT_FALSE(data(0, Qt::DisplayRole).isValid());
    EXPECT_FALSE(data(0, Qt::DecorationRole).value<QPixmap>().isNull());
    table->resetCounts();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(*list, 1, 0));
    ASSERT_EQ(table->written.size(), 1u);
    // A single click writes the toggled value, here "0", for row 1 of On.
    EXPECT_EQ(table->written[0], (CountingTable::Cell {1, "On", "0"}));
}
