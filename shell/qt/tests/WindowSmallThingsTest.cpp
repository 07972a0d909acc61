// The smaller things of the main window a user meets: the Filter View after
// the last log closed, where the open dialogs start, what the Output pane's
// export says, the room the list keeps in a small window, whole titles of
// message boxes and tabs, the name the file dialogs give a log, and the
// Filter View's arrows in every look. The whole program on the offscreen
// platform, or the one widget where that is enough.
#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/Commands.h"
#include "shell/qt/FilterPane.h"
#include "shell/qt/GridPane.h"
#include "shell/qt/GridTableListCtrl.h"
#include "shell/qt/Looks.h"
#include "shell/qt/tests/ProgramSupport.h"
#include "shell/tests/FileText.h"
#include "tests/support/FileSizeLimit.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace Velmora::ShellQtTest;
namespace fs = std::filesystem;

namespace {

class WindowSmallThings : public ProgramFixture {
protected:
    void startWith(const std::vector<std::string>& args, QSize size = QSize(1280, 800))
    {
        app = h.start(args);
        ASSERT_TRUE(h.started);
        frame().resize(size);
        frame().show();
        frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    }
    QTreeWidget& filterTree() { return *frame().filterPane()->tree(); }
    // Lets the window lay itself out at a new size.
    void resizeTo(QSize size)
    {
        frame().resize(size);
        waitFor([&] { return frame().size() == size; }, 3000);
        spin(150);
    }
    int width(const char* dock) { return frame().dock(dock)->width(); }
    int height(const char* dock) { return frame().dock(dock)->height(); }
};

// The text a tab shows, shortened as the tab bar shortens it to fit.
class TabBarText : public QTabBar {
public:
    static QString shown(const QTabBar& tabs, int index)
    {
        QStyleOptionTab option;
        const auto init = &TabBarText::initStyleOption;
        (tabs.*init)(&option, index);
        return option.text;
    }
};

} // namespace

// ---- The Filter View ----

TEST_F(WindowSmallThings, TheFilterViewEmptiesWhenTheLastLogCloses)
{
    startWith({sample});
    ASSERT_TRUE(waitFor([&] { return filterTree().topLevelItemCount() == 3; }));
    const std::weak_ptr<TQRDocFilters> filters = document().model().filters();

    frame().action(Cmd::FileClose)->trigger();
    ASSERT_TRUE(waitFor([&] { return app->getDocuments().empty(); }, 3000));
    spin(50);
    EXPECT_EQ(filterTree().topLevelItemCount(), 0);
    EXPECT_EQ(frame().filterPane()->filterTree().filters(), nullptr);
    EXPECT_TRUE(filters.expired()) << "the closed log's filters are still held";
    saveScreenshot(frame(), "no-log-open.png");

    // The next log fills it again.
    ASSERT_NE(frame().openDocumentFile(sample), nullptr);
    ASSERT_TRUE(waitFor([&] { return filterTree().topLevelItemCount() == 3; }));
    EXPECT_EQ(frame().filterPane()->filterTree().filters(), document().model().filters());
}

// ---- Where the open dialogs start ----

TEST_F(WindowSmallThings, EveryOpenCommandStartsWhereTheLastFileWasOpened)
{
    fs::create_directories(h.file("logs"));
    fs::create_directories(h.file("other"));
    const std::string first = h.write("logs/trip.tqr", Sample::sampleLog(2));
    const std::string second = h.write("other/passage.tqr", Sample::sampleLog(2));
    startWith({first});
    const std::uint32_t commands[] = {Cmd::FileOpen, Cmd::OpenMultiple, Cmd::OpenTxRxPair};
    const struct {
        std::string opened;
        std::string folder;
    } steps[] = {{first, h.file("logs")}, {second, h.file("other")}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.opened);
        ASSERT_NE(frame().openDocumentFile(step.opened), nullptr);
        for (std::uint32_t command : commands) {
            SCOPED_TRACE(command);
            h.fileDialogs().asked.clear();
            frame().action(command)->trigger(); // cancelled: no answer
            ASSERT_EQ(h.fileDialogs().asked.size(), 1u);
            EXPECT_EQ(h.fileDialogs().asked[0].request.initialDirectory, step.folder);
        }
    }
    EXPECT_TRUE(h.messages().shown.empty());
}

// ---- The Output pane's export ----

TEST_F(WindowSmallThings, TheOutputPanesExportSaysWhatItWroteOrWhyItCouldNot)
{
    startWith({sample});
    frame().dock("Output")->show();
    GridTableListCtrl* list = frame().outputPane()->fieldsList();
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() > 0; }));
    list->setMenuRunner([](QMenu&, const QPoint&) { return kExportTableCommand; });

    const std::string written = h.file("log.csv");
    const std::uint64_t rows = frame().logger()->rowCount();
    h.fileDialogs().answers = {{written}};
    list->showContextMenu(QPoint(5, 5));
    EXPECT_TRUE(h.messages().shown.empty());
    EXPECT_EQ(frame().statusText(), "Message log export wrote " + written);
    const std::string text = ShellTest::fileText(written);
    EXPECT_EQ(text.rfind("Line, Time, Result, Error\r\n0, ", 0), 0u) << text;
    // The header, a line per row and an empty line.
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, rows + 2);

    const struct {
        const char* name;
        std::string path;
        const char* reason;
        rlim_t sizeLimit; // 0: none
    } failures[] = {
        {"a missing folder", h.file("missing/log.csv"), "No such file or directory.", 0},
        {"a full disk", written, "File too large.", 100},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        h.messages().shown.clear();
        h.fileDialogs().answers = {{failure.path}};
        {
            std::optional<TestSupport::FileSizeLimit> limit;
            if (failure.sizeLimit)
                limit.emplace(failure.sizeLimit);
            list->showContextMenu(QPoint(5, 5));
        }
        ASSERT_EQ(h.messages().shown.size(), 1u);
        EXPECT_EQ(h.messages().shown[0].text, "Message log export failed.\n\nCould not write\n  " + failure.path +
                                                  "\n\n" + failure.reason +
                                                  "\n\nAn earlier file of that name is left as it was.");
        EXPECT_EQ(h.messages().shown[0].icon, MessageIcon::Error);
        EXPECT_EQ(frame().statusText(), "Message log export failed: " + failure.path);
    }
    EXPECT_FALSE(fs::exists(h.file("missing")));
    EXPECT_EQ(ShellTest::fileText(written), text);
}

// ---- A small window ----

TEST_F(WindowSmallThings, AtSixHundredFortyByFourHundredEightyTheListKeepsTheMostRoom)
{
    startWith({sample});
    frame().dock("Output")->show();
    spin(150);
    const int filterWidth = width("Filter View");
    const int detailsWidth = width("Message Details");
    const int outputHeight = height("Output");
    // The usual layout: the panes as wide as they were made.
    EXPECT_GE(filterWidth, 250);
    EXPECT_GE(detailsWidth, 400);

    resizeTo(QSize(640, 480));
    QMdiArea* list = frame().mdiArea();
    waitFor([&] { return list->width() > width("Message Details") && list->height() > height("Output"); }, 3000);
    EXPECT_GT(list->width(), width("Message Details"));
    EXPECT_GT(list->width(), width("Filter View"));
    EXPECT_GT(list->height(), height("Output"));
    // The panes keep some room of their own.
    EXPECT_GE(width("Message Details"), 120);
    EXPECT_GE(width("Filter View"), 80);
    saveScreenshot(frame(), "window-640x480.png");

    // Back at the usual size the panes have their width again.
    resizeTo(QSize(1280, 800));
    waitFor([&] { return std::abs(width("Message Details") - detailsWidth) <= 2; }, 3000);
    EXPECT_NEAR(width("Filter View"), filterWidth, 2);
    EXPECT_NEAR(width("Message Details"), detailsWidth, 2);
    EXPECT_NEAR(height("Output"), outputHeight, 2);
}

// ---- Titles shown whole ----

TEST_F(WindowSmallThings, ManyTabsShowTheStartOfTheirNames)
{
    startWith({sample});
    std::vector<std::string> names {"passage.tqr"};
    for (int i = 1; i <= 15; ++i) {
        names.push_back("harbour-" + std::to_string(100 + i) + ".tqr");
        ASSERT_NE(frame().openDocumentFile(h.write(names.back(), Sample::sampleLog(1))), nullptr);
    }
    spin(150);
    QTabBar* tabs = frame().mdiArea()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 16);
    // Where the bar marks that tabs go on to the left, when it is scrolled.
    QStyleOptionTab option;
    option.initFrom(tabs);
    option.shape = tabs->shape();
    const int left = tabs->style()->subElementRect(QStyle::SE_TabBarTearIndicatorLeft, &option, tabs).right() + 1;
    for (int i = 0; i < tabs->count(); ++i) {
        const QString name = tabs->tabText(i);
        const QString shown = TabBarText::shown(*tabs, i);
        const QRect place = tabs->tabRect(i);
        SCOPED_TRACE(name.toStdString() + " shown as " + shown.toStdString() + " at " +
                     std::to_string(place.left()) + ".." + std::to_string(place.right()));
        // The first letters stay, and enough of the rest to tell the logs
        // apart: what is cut is cut between the start and the end.
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        const QString start = cut < 0 ? shown : shown.left(cut);
        const QString end = cut < 0 ? QString() : shown.mid(cut + 1);
        EXPECT_GE(start.size(), 4);
        EXPECT_GE(start.size() + end.size(), 9);
        EXPECT_TRUE(name.startsWith(start));
        EXPECT_TRUE(name.endsWith(end));
        // A tab in view at all shows its start.
        if (place.right() >= left) {
            EXPECT_GE(place.left(), left);
        }
    }
    EXPECT_EQ(tabs->tabText(0).toStdString(), names[0]);
    saveScreenshot(frame(), "many-tabs.png");
}

TEST(MessageBoxes, ShowTheirTitleWhole)
{
    installFakePorts();
    QtMessageBox port;
    QString title;
    QSize size;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        spin(50);
        title = box->windowTitle();
        size = box->size();
        saveScreenshot(*box, "message-box.png");
        box->accept();
    });
    poll.start(10);
    port.show("File not found.", MessageIcon::Warning, MessageButtons::Ok);
    poll.stop();
    EXPECT_EQ(title, QApplication::applicationDisplayName());
    // A window manager draws the title bold and larger than the text of the
    // window, beside the window's icon and its three buttons.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    EXPECT_GE(size.width(), QFontMetrics(titleFont).horizontalAdvance(title) + 160) << title.toStdString();
}

// ---- File dialogs ----

TEST(FileDialogs, NameALogAsTheProgramsOwnFile)
{
    QTemporaryDir folder;
    const std::string log = folder.filePath("trip.tqr").toStdString();
    const std::string pair = folder.filePath("trip.rx.tqr").toStdString();
    Velmora::Test::writeFile(log, Sample::sampleLog(2));
    Velmora::Test::writeFile(pair, Sample::sampleReceivedLog(2));
    Velmora::Test::writeFile(folder.filePath("notes.txt").toStdString(), {'n', 'o', 't', 'e', '\n'});

    QFileDialog dialog;
    FileDialogRequest request;
    request.filter = "Velmora TQR Files (*.tqr;*.txt;*.log)|*.tqr;*.txt;*.log|All Files (*.*)|*.*||";
    request.initialDirectory = folder.path().toStdString();
    prepareFileDialog(dialog, request);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    dialog.show();
    auto* files = dialog.findChild<QTreeView*>("treeView");
    ASSERT_NE(files, nullptr);
    auto typeOf = [&](const char* name) {
        for (int r = 0; r < files->model()->rowCount(files->rootIndex()); ++r) {
            const QModelIndex index = files->model()->index(r, 0, files->rootIndex());
            if (index.data().toString() == name)
                return files->model()->index(r, 2, files->rootIndex()).data().toString().toStdString();
        }
        return std::string("(not listed)");
    };
    ASSERT_TRUE(waitFor([&] { return files->model()->rowCount(files->rootIndex()) == 3; }, 5000));
    ASSERT_TRUE(waitFor([&] { return typeOf("trip.tqr") == "Velmora TQR File"; }, 3000)) << typeOf("trip.tqr");
    EXPECT_EQ(typeOf("trip.rx.tqr"), "Velmora TQR File");
    // Other files keep the system's name of their kind.
    EXPECT_NE(typeOf("notes.txt"), "Velmora TQR File");
    spin(100);
    saveScreenshot(dialog, "open-dialog-logs.png");
    dialog.hide();
}

// ---- The Filter View's arrows ----

namespace {

// How far the most different pixel left of the item, where its arrow is
// drawn, is from the tree's background.
int arrowContrast(QTreeWidget& tree, QTreeWidgetItem* item)
{
    const QImage picture = tree.viewport()->grab().toImage();
    const QRect row = tree.visualItemRect(item);
    const QRect arrow(0, row.top(), row.left(), row.height());
    const int background = qGray(tree.palette().color(QPalette::Base).rgb());
    int most = 0;
    for (int y = arrow.top(); y <= arrow.bottom(); ++y)
        for (int x = arrow.left(); x <= arrow.right(); ++x)
            most = std::max(most, std::abs(qGray(picture.pixel(x, y)) - background));
    return most;
}

} // namespace

TEST(FilterViewArrows, AreVisibleInEveryLook)
{
    const QPalette before = QApplication::palette();
    Velmora::Test::TempFile file;
    file.write(Sample::sampleLog(10));
    TQRDoc doc;
    doc.load(file.path().c_str(), [](uint64_t, uint64_t) { return true; });
    for (std::uint32_t look : {210u, 215u, 216u, 217u, 218u}) {
        SCOPED_TRACE(look);
        applyLook(look);
        FilterPane pane(127);
        pane.resize(300, 400);
        pane.show();
        pane.setFilters(doc.filters());
        ASSERT_TRUE(waitFor([&] { return pane.tree()->topLevelItemCount() == 3; }));
        // One root closed: both arrows show.
        pane.tree()->topLevelItem(0)->setExpanded(false);
        spin(20);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_GE(arrowContrast(*pane.tree(), pane.tree()->topLevelItem(i)), 100);
        }
    }
    QApplication::setPalette(before);
}

TEST_F(WindowSmallThings, TheDarkLookShowsTheFilterViewsArrows)
{
    startWith({sample});
    ASSERT_TRUE(waitFor([&] { return filterTree().topLevelItemCount() == 3; }));
    const QPalette before = QApplication::palette();
    frame().onApplicationLook(216);
    filterTree().topLevelItem(0)->setExpanded(false);
    spin(100);
    EXPECT_GE(arrowContrast(filterTree(), filterTree().topLevelItem(0)), 100);
    EXPECT_GE(arrowContrast(filterTree(), filterTree().topLevelItem(1)), 100);
    saveScreenshot(frame(), "dark-look-filter-view.png");
    QApplication::setPalette(before);
}
