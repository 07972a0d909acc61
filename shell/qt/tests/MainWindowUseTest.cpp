// The main window as a user meets it: tabs that keep their state, keys that
// work, columns that show their numbers, Message Details that follows the
// list, a progress dialog that draws at once and the smaller marks of menus
// and dialogs. The whole program on the offscreen platform.
#include <QActionGroup>
#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "shell/Commands.h"
#include "shell/qt/DocumentView.h"
#include "shell/qt/FilterPane.h"
#include "shell/qt/GridPane.h"
#include "shell/qt/GridTableListCtrl.h"
#include "shell/qt/GridTableModel.h"
#include "shell/qt/ProgressDlg.h"
#include "shell/qt/tests/ProgramSupport.h"
#include "shell/tests/DisplayChoices.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace Velmora::ShellQtTest;
namespace fs = std::filesystem;

namespace {

class MainWindowUse : public ProgramFixture {
protected:
    // Reads the Message Details title as a std::string; the tests take an empty title as the pane
    // showing nothing.
    std::string detailsTitle() { return frame().detailsPane()->titleEdit()->toPlainText().toStdString(); }
    // Counts the rows of the details field list; zero rows together with an empty title means the
    // pane is cleared.
    int detailsFieldRows() { return frame().detailsPane()->fieldsList()->model()->rowCount(); }
    // Starts the program with the given arguments, then gives the main window a fixed 1280 x 800
    // size and makes it active, so later key clicks and geometry checks meet a sized, focused
    // window.
    void startWith(const std::vector<std::string>& args)
    {
        app = h.start(args);
        // As with any gtest ASSERT in a helper, a failure here leaves only this helper, so the
        // rest of startWith is skipped.
        ASSERT_TRUE(h.started);
        frame().resize(1280, 800);
        frame().show();
        frame().activateWindow();
        // Activation matters because shortcuts and F6 focus moves only reach the active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    }
    // Clicks a row of the list as a user does.
    void clickRow(int row)
    {
        // Scrolls first so the row lies inside the viewport and its rectangle can be clicked.
        view().scrollTo(view().rowsModel().index(row, 0));
        // Lets the scroll be laid out before the rectangle is read.
        QCoreApplication::processEvents();
        // The click goes to the centre of the row's cell in column 2.
        const QRect r = view().visualRect(view().rowsModel().index(row, 2));
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, r.center());
    }
    // Returns the child of the tree's second top-level item whose text begins with the given PGN,
    // or nullptr when no child matches.
    QTreeWidgetItem* pgnItem(const char* pgn)
    {
        // Top-level item 1 is the one whose children this helper searches for PGN entries.
        QTreeWidgetItem* pgns = frame().filterPane()->tree()->topLevelItem(1);
        for (int i = 0; i < pgns->childCount(); ++i)
            if (pgns->child(i)->text(0).startsWith(pgn))
                return pgns->child(i);
        return nullptr;
    }

};

} // namespace

// ---- Closing a document ----

TEST_F(MainWindowUse, ClosingADocumentLeavesTheOthersFillingTheWindow)
{
    // Each way pairs a name for the trace with an action that closes the active document.
    struct Way {
        const char* name;
        std::function<void(MainFrame&)> close;
    };
    const Way ways[] = {
        {"File Close", [](MainFrame& f) { f.action(Cmd::FileClose)->trigger(); }},
        {"the tab's close button",
         [](MainFrame& f) {
             // The tab bar is looked up as a child of the MDI area.
             QTabBar* tabs = f.mdiArea()->findChild<QTabBar*>();
             ASSERT_NE(tabs, nullptr);
             // Depending on the style, the close button may sit on either side of the tab, so the
             // right side is tried first and then the left.
             QWidget* button = tabs->tabButton(tabs->currentIndex(), QTabBar::RightSide);
             if (!button)
                 button = tabs->tabButton(tabs->currentIndex(), QTabBar::LeftSide);
             ASSERT_NE(button, nullptr);
             QTest::mouseClick(button, Qt::LeftButton);
         }},
    };
    startWith({sample});
    const std::string a = h.write("a.tqr", Sample::sampleLog(2));
    const std::string b = h.write("b.tqr", Sample::sampleLog(3));
    // With the sample and a open, each round opens b and closes the active document, so a round
    // starts with three sub-windows and ends with two.
    ASSERT_NE(frame().openDocumentFile(a), nullptr);
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_NE(frame().openDocumentFile(b), nullptr);
        // Counts sub-windows before the close so the wait can look for exactly one fewer.
        const int before = static_cast<int>(frame().mdiArea()->subWindowList().size());
        way.close(frame());
        // Closing may finish only after events run, so the count is waited for rather than checked
        // at once.
        ASSERT_TRUE(waitFor([&] { return frame().mdiArea()->subWindowList().size() == before - 1; }));
        QCoreApplication::processEvents();
        // The tab in front, and every other one when it is chosen, fills the area.
        QMdiSubWindow* active = frame().mdiArea()->activeSubWindow();
        ASSERT_NE(active, nullptr);
        EXPECT_TRUE(active->isMaximized());
        // Being maximized is not enough: the geometry must equal the viewport rectangle, so a
        // window left at an old size fails here.
        EXPECT_EQ(active->geometry(), frame().mdiArea()->viewport()->rect());
        for (QMdiSubWindow* w : frame().mdiArea()->subWindowList()) {
            SCOPED_TRACE(w->windowTitle().toStdString());
            // Activates each remaining window in turn, so every one is checked while it is in
            // front.
            frame().mdiArea()->setActiveSubWindow(w);
            QCoreApplication::processEvents();
            EXPECT_TRUE(w->isMaximized());
            EXPECT_EQ(w->geometry(), frame().mdiArea()->viewport()->rect());
        }
    }
    saveScreenshot(frame(), "after-closing-a-tab.png");
}

// ---- Keys ----

TEST_F(MainWindowUse, EveryShortcutIsBoundOnceAndCtrlWCloses)
{
    startWith({sample});
    ASSERT_NE(frame().openDocumentFile(h.write("short.tqr", Sample::sampleLog(2))), nullptr);
    // Maps each shortcut's text to the number of actions carrying it; a count above one means a
    // key is bound twice.
    std::map<QString, int> bound;
    for (QAction* a : frame().findChildren<QAction*>())
        for (const QKeySequence& key : a->shortcuts())
            ++bound[key.toString()];
    for (const auto& [key, count] : bound)
        EXPECT_EQ(count, 1) << key.toStdString();
    // The menu shows Ctrl+W whatever the desktop's own key for closing.
    EXPECT_EQ(frame().action(Cmd::FileClose)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));

    // Key clicks reach shortcuts only when the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    view().setFocus();
    // Two Ctrl+W presses close the two open documents one at a time, the sample and short.tqr.
    QTest::keyClick(&view(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return app->getDocuments().size() == 1u; }, 3000));
    view().setFocus();
    QTest::keyClick(&view(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return app->getDocuments().empty(); }, 3000));

    // Ctrl+F4, the other key for closing a document window, closes too.
    ASSERT_NE(frame().openDocumentFile(sample), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    view().setFocus();
    // With one document open, Ctrl+F4 should leave none.
    QTest::keyClick(&view(), Qt::Key_F4, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return app->getDocuments().empty(); }, 3000));

    // Ctrl+O asks for a file; F1 opens the help (here: says it is missing).
    QTest::keyClick(&frame(), Qt::Key_O, Qt::ControlModifier);
    // The count of recorded dialog requests shows that Ctrl+O asked for a file exactly once.
    EXPECT_EQ(h.fileDialogs().asked.size(), 1u);
    // Points the desktop directory at the test's bin folder, where F1 then looks; the next checks
    // expect the help file to be reported missing.
    h.desktop().directory = h.file("bin");
    QTest::keyClick(&frame(), Qt::Key_F1);
    ASSERT_EQ(h.messages().shown.size(), 1u);
    // rfind at position 0 tests only that the text starts with the message, so any extra text
    // after it still passes.
    EXPECT_EQ(h.messages().shown[0].text.rfind("Help file not found!", 0), 0u);
}

TEST_F(MainWindowUse, F6AndShiftF6MoveTheFocusFromPaneToPane)
{
    startWith({sample});
    QWidget* list = &view();
    QWidget* details = frame().detailsPane();
    QWidget* filters = frame().filterPane();
    QWidget* output = frame().outputPane();
    // Counts focus on the pane itself or on any widget inside it, since a pane may pass focus on
    // to a child.
    auto focusIn = [](QWidget* pane) {
        QWidget* f = QApplication::focusWidget();
        return f && (f == pane || pane->isAncestorOf(f));
    };
    list->setFocus();
    ASSERT_TRUE(waitFor([&] { return focusIn(list); }, 3000));

    // The Output pane is hidden at first and is passed over.
    struct Step {
        Qt::KeyboardModifiers modifiers;
        QWidget* then;
        const char* name;
    };
    // F6 cycles the list, details and filters back to the list, then Shift+F6 walks the same ring
    // backwards; the hidden Output pane is skipped.
    const Step forward[] = {{Qt::NoModifier, details, "Message Details"},
                            {Qt::NoModifier, filters, "Filter View"},
                            {Qt::NoModifier, list, "the list"},
                            {Qt::ShiftModifier, filters, "Filter View"},
                            {Qt::ShiftModifier, details, "Message Details"},
                            {Qt::ShiftModifier, list, "the list"}};
    for (const Step& step : forward) {
        SCOPED_TRACE(step.name);
        // The key goes to whatever holds focus, as a user's key would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, step.modifiers);
        EXPECT_TRUE(waitFor([&] { return focusIn(step.then); }, 3000));
    }
    // Once Output is shown it joins the ring: from the list, F6 goes to details and then to Output
    // instead of filters.
    frame().dock("Output")->show();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    EXPECT_TRUE(waitFor([&] { return focusIn(details); }, 3000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    EXPECT_TRUE(waitFor([&] { return focusIn(output); }, 3000));
}

// ---- Columns ----

TEST_F(MainWindowUse, TheLineColumnFitsTheLargestRowNumberOfTheLog)
{
    // A log of some 130,000 rows: six-digit row numbers.
    startWith({h.write("long.tqr", Sample::sampleLog(3000))});
    // More than 100,000 rows means the last row number has six digits.
    ASSERT_GT(rows(), 100000);
    // Scrolls to the end so the largest row number is among the drawn rows.
    view().scrollToBottom();
    QCoreApplication::processEvents();
    const int last = rows() - 1;
    // Builds the view's own style option so the delegate's size hint measures the cell as the view
    // would draw it.
    QStyleOptionViewItem option;
    option.initFrom(&view());
    option.font = view().font();
    const QModelIndex index = view().rowsModel().index(last, column("Line"));
    const int needed = view().itemDelegate()->sizeHint(option, index).width();
    // On failure the message shows the last cell's text.
    EXPECT_GE(view().horizontalHeader()->sectionSize(column("Line")), needed) << cell(last, "Line");
    saveScreenshot(frame(), "line-column-at-the-end.png");
}

// Tests the width formula directly, with no document; each case gives a largest row number and the
// widest text it must hold.
TEST(LineColumn, IsWideEnoughForEveryRowNumberADocumentCanHave)
{
    QWidget widget;
    const QFontMetrics metrics(widget.font());
    const struct {
        std::uint64_t largest;
        const char* widest;
    } cases[] = {{0, "0"}, {9, "9"}, {99'999'999, "99999999"}, {999'999'999, "999999999"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widest);
        // The check is strict, so the column always has room beyond the bare digits.
        EXPECT_GT(DocListView::numberColumnWidth(metrics, c.largest), metrics.horizontalAdvance(c.widest));
    }
    // A hundred million rows: eight digits and the cell's margins.
    EXPECT_GE(DocListView::numberColumnWidth(metrics, 99'999'999), metrics.horizontalAdvance("88888888") + 8);
}

TEST_F(MainWindowUse, TheOutputPanesResultColumnTakesTheSpareWidth)
{
    startWith({sample});
    frame().dock("Output")->show();
    frame().logger()->log(0, "Loaded the log without a fault");
    GridTableListCtrl* list = frame().outputPane()->fieldsList();
    // Waits until a row is logged and the list is wider than 400 pixels, since spare width can
    // only be handed out once the viewport has its size.
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() > 0 && list->viewport()->width() > 400; }));
    // Recomputes the columns for the current width before they are measured.
    list->refresh();
    QHeaderView* header = list->horizontalHeader();
    const auto& names = list->tableModel();
    int result = -1, error = -1;
    // Finds the Result and Error columns by their names, not by position.
    for (int c = 0; c < header->count(); ++c) {
        if (names.columnName(c) == "Result")
            result = c;
        if (names.columnName(c) == "Error")
            error = c;
    }
    ASSERT_GE(result, 0);
    ASSERT_GE(error, 0);
    EXPECT_GT(header->sectionSize(result), header->sectionSize(error));
    // Error is held near its heading width: a 30-pixel heading, for example, allows at most 90
    // pixels.
    EXPECT_LE(header->sectionSize(error), header->fontMetrics().horizontalAdvance("Error") + 60);
    saveScreenshot(*frame().dock("Output"), "output-pane.png");
}

// ---- Message Details ----

TEST_F(MainWindowUse, MessageDetailsAndTheSelectedRowShowTheSameElementAfterAFilterChange)
{
    startWith({sample});
    // Waits for the Filter View's three top-level items, which pgnItem relies on.
    ASSERT_TRUE(waitFor([&] { return frame().filterPane()->tree()->topLevelItemCount() == 3; }));
    int position = -1;
    // Starts the search at row 20 so there are rows above the found one that a filter can remove.
    for (int r = 20; r < rows() && position < 0; ++r)
        if (cell(r, "PGN") == "129025")
            position = r;
    ASSERT_GE(position, 0);
    clickRow(position);
    ASSERT_TRUE(waitFor([&] { return detailsTitle().find("129025") != std::string::npos; }));
    // Records which model element sits at that row, for comparison once the filter moves rows.
    const auto element = document().model().elementIndexAt(static_cast<std::uint32_t>(position));
    ASSERT_TRUE(element);

    // Heading rows go: the same element is still selected, on a lower row.
    const int before = rows();
    // Unchecking 127250 in the Filter View removes that PGN's rows from the list.
    pgnItem("127250")->setCheckState(0, Qt::Unchecked);
    ASSERT_TRUE(waitFor([&] { return rows() < before; }));
    // Gives the selection time to follow the rows that moved.
    spin(50);
    const int now = view().selectedRow();
    ASSERT_GE(now, 0);
    // The row number drops because rows above it were removed, yet the same element stays
    // selected.
    EXPECT_LT(now, position);
    EXPECT_EQ(document().model().elementIndexAt(static_cast<std::uint32_t>(now)), element);
    EXPECT_EQ(cell(now, "PGN"), "129025");
    EXPECT_NE(detailsTitle().find("129025"), std::string::npos);

    // The element's own PGN goes: nothing is selected and Message Details is empty.
    pgnItem("129025")->setCheckState(0, Qt::Unchecked);
    // Unchecking the element's own PGN removes its row, so no row can stay selected.
    ASSERT_TRUE(waitFor([&] { return view().selectedRow() == -1; }, 3000));
    ASSERT_TRUE(waitFor([&] { return detailsTitle().empty() && detailsFieldRows() == 0; }, 3000));
    saveScreenshot(frame(), "details-after-a-filter-change.png");
}

TEST_F(MainWindowUse, MessageDetailsShowsNothingOfADocumentClosedOrReplaced)
{
    startWith({sample});
    struct Way {
        const char* name;
        std::function<void(MainFrame&, const std::string&)> act;
    };
    // Closing the document and reopening a path with the second argument true are both ways for
    // the shown document to go away.
    const Way ways[] = {
        {"closed", [](MainFrame& f, const std::string&) { f.action(Cmd::FileClose)->trigger(); }},
        {"replaced", [](MainFrame& f, const std::string& path) { f.openDocumentFile(path, true); }},
    };
    const std::string other = h.write("other.tqr", Sample::sampleLog(2));
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_NE(frame().openDocumentFile(other), nullptr);
        // The wait below expects row 2 of this two-part log to show a 127250 message.
        clickRow(2);
        ASSERT_TRUE(waitFor([&] { return detailsTitle().find("127250") != std::string::npos; }));
        way.act(frame(), other);
        QCoreApplication::processEvents();
        // An empty title and no field rows mean nothing of the earlier document remains.
        EXPECT_TRUE(waitFor([&] { return detailsTitle().empty() && detailsFieldRows() == 0; }, 3000));
    }
}

// ---- The progress dialog ----

namespace {
// Counts the paints each watched widget got.
class PaintCounter : public QObject {
public:
    // Counts Paint events per object and returns false, so every widget still handles its own
    // paint.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }
    // Keyed by the watched object; a widget that was never painted reads as zero through
    // operator[].
    std::map<QObject*, int> paints;
};
} // namespace

TEST(ProgressDialog, IsDrawnWithItsTextBarAndCancelBeforeTheWorkStarts)
{
    ExportProgressDlg dialog;
    PaintCounter counter;
    // Watches the dialog and three of its children, so a child left unpainted is caught on its
    // own.
    const std::vector<QWidget*> parts {&dialog, dialog.bar(), dialog.textLine(), dialog.cancelButton()};
    for (QWidget* w : parts)
        w->installEventFilter(&counter);
    // The checks that follow run with no event loop in between, so start itself must leave
    // everything shown and painted.
    dialog.start("Loading TQR file...");
    // No event runs between here and the work that follows: the window system
    // shows the window already, drawn whole.
    ASSERT_NE(dialog.windowHandle(), nullptr);
    // isExposed means the window system is showing the window at this moment.
    EXPECT_TRUE(dialog.windowHandle()->isExposed());
    for (QWidget* w : parts) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(w->isVisible());
        EXPECT_GE(counter.paints[w], 1);
    }
    EXPECT_EQ(dialog.textLine()->text(), "Loading TQR file...");
    // What the screen shows of the window holds the text's dark pixels (on a
    // display, under a window system, as well as offscreen).
    const QImage shown = dialog.screen()->grabWindow(dialog.winId()).toImage();
    // Intersects the text line's rectangle with the image, so the loops never read outside it.
    const QRect text = dialog.textLine()->geometry() & shown.rect();
    int dark = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            dark += qGray(shown.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
    saveScreenshot(dialog, "progress-at-start.png");
}

// ---- Smaller things ----

TEST_F(MainWindowUse, TheOpenDialogStartsInTheFolderOfTheLastFileOpened)
{
    // Puts the log in its own logs folder, so its folder differs from the test's root.
    fs::create_directories(h.file("logs"));
    const std::string inFolder = h.write("logs/trip.tqr", Sample::sampleLog(2));
    startWith({inFolder});
    frame().action(Cmd::FileOpen)->trigger();
    ASSERT_EQ(h.fileDialogs().asked.size(), 1u);
    // The recorded request carries the folder of the last file opened as its initial directory.
    EXPECT_EQ(h.fileDialogs().asked[0].request.initialDirectory, h.file("logs"));
}

TEST(FileDialogs, OpenLargeEnoughForNamesAndSizes)
{
    QFileDialog dialog;
    FileDialogRequest request;
    request.filter = "Velmora TQR Files (*.tqr)|*.tqr||";
    const QSize before = dialog.size();
    // The checks below expect this to set the detail view and the size.
    prepareFileDialog(dialog, request);
    EXPECT_EQ(dialog.viewMode(), QFileDialog::Detail);
    // 900 x 560, or nine tenths of a smaller screen (the offscreen one is 800 x 600).
    EXPECT_GE(dialog.width(), 720);
    EXPECT_GE(dialog.height(), 540);
    // The dialog must also be wider than before, so the size was set rather than left at its
    // default.
    EXPECT_GT(dialog.width(), before.width());
    dialog.setDirectory(VELMORA_SOURCE_DIR);
    // Uses Qt's own widget dialog, not a native one, so its tree view can be found by object name.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    spin(200);
    // Every detail shows whole: each column at least as wide as its texts.
    auto* files = dialog.findChild<QTreeView*>("treeView");
    ASSERT_NE(files, nullptr);
    // QFileSystemModel loads a directory asynchronously, so the test waits for more than five
    // entries.
    ASSERT_TRUE(waitFor([&] { return files->model()->rowCount(files->rootIndex()) > 5; }, 5000));
    spin(100);
    const QFontMetrics metrics(files->font());
    // Columns 1 to 3 of QFileSystemModel are size, type and date modified; the name column is not
    // checked.
    for (int column = 1; column < 4; ++column) {
        for (int r = 0; r < files->model()->rowCount(files->rootIndex()); ++r) {
            const QString text = files->model()->index(r, column, files->rootIndex()).data().toString();
            EXPECT_GE(files->columnWidth(column), metrics.horizontalAdvance(text)) << text.toStdString();
        }
    }
    saveScreenshot(dialog, "open-dialog.png");
    dialog.hide();
}

TEST_F(MainWindowUse, OneOfSeveralUnitsShowsARadioMarkAndUserUnitsItsCheck)
{
    startWith({sample});
    std::map<std::string, QActionGroup*> groups;
    // Each unit command must be in an exclusive group, and all commands of one submenu in the same
    // group; emplace keeps the first group per submenu, so later rows are compared with it.
    for (const UnitCommand& row : kUnitCommands) {
        SCOPED_TRACE(row.command);
        QAction* a = frame().action(row.command);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->actionGroup(), nullptr);
        EXPECT_TRUE(a->actionGroup()->isExclusive());
        auto [it, added] = groups.emplace(row.submenu, a->actionGroup());
        EXPECT_EQ(it->second, a->actionGroup());
    }
    // Seven submenus, each with its own group.
    EXPECT_EQ(groups.size(), 7u);
    // In the menu "Show User Units" shows its check mark rather than the toolbar's picture.
    QAction* user = frame().action(Cmd::UserUnits);
    EXPECT_TRUE(user->isCheckable());
    // The icon is hidden in the menu so that the check mark is shown instead.
    EXPECT_FALSE(user->isIconVisibleInMenu());

    // Pictures of the menu and a submenu, for a person to look at.
    QMenu* temperature = frame().action(32820)->associatedObjects().isEmpty()
                             ? nullptr
                             : qobject_cast<QMenu*>(frame().action(32820)->associatedObjects().first());
    ASSERT_NE(temperature, nullptr);
    // The submenu's parent is taken as the Units menu that holds it.
    QMenu* units = qobject_cast<QMenu*>(temperature->parent());
    ASSERT_NE(units, nullptr);
    // Pops the menus at a point inside the main window so that they appear on screen for the
    // pictures.
    units->popup(frame().mapToGlobal(QPoint(100, 30)));
    ASSERT_TRUE(waitFor([&] { return units->isVisible(); }, 3000));
    saveScreenshot(*units, "units-menu.png");
    units->hide();
    temperature->popup(frame().mapToGlobal(QPoint(100, 30)));
    ASSERT_TRUE(waitFor([&] { return temperature->isVisible(); }, 3000));
    saveScreenshot(*temperature, "temperature-menu.png");
    temperature->hide();
}

TEST_F(MainWindowUse, ASecondPathToAnOpenFileActivatesItAndSaysSo)
{
    startWith({sample});
    ShellDocument* first = &document();
    ASSERT_NE(frame().openDocumentFile(h.write("other.tqr", Sample::sampleLog(2))), nullptr);
    const std::string link = h.file("same-log.tqr");
    // A hard link gives a second path to the same file, which the program must recognise as the
    // open sample.
    fs::create_hard_link(sample, link);
    // Opening through the link returns the existing document instead of a new one, so the count
    // stays at two.
    EXPECT_EQ(app->openDocumentFile(link), first);
    EXPECT_EQ(app->getDocuments().size(), 2u);
    EXPECT_EQ(frame().activeDocument(), first);
    // The status bar names both the link and the open file, and no message box is shown.
    EXPECT_EQ(frame().statusText(), "\"same-log.tqr\" is already open as \"passage.tqr\".");
    EXPECT_TRUE(h.messages().shown.empty());
}

TEST(Dialogs, SummaryWritesPgnsAsTheFilterViewDoes)
{
    // The summary's first PGN, 59904, has five digits and must appear padded to six.
    SummaryDlg summary({{59904, "ISO Request", 3}, {129025, "Position, Rapid Update", 10}});
    ASSERT_EQ(summary.table()->topLevelItemCount(), 2);
    EXPECT_EQ(summary.table()->topLevelItem(0)->text(0), "059904");
    EXPECT_EQ(summary.table()->topLevelItem(1)->text(0), "129025");
}
