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
