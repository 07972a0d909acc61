// The status bar's line belongs to its moment: the next command's line
// replaces it, a command, an open or a close ends it, and it clears itself
// after a while, leaving the idle "Ready". The whole program on the
// offscreen platform.
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "shell/Commands.h"
#include "shell/qt/tests/ProgramSupport.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace Velmora::ShellQtTest;

namespace {

class StatusLine : public ProgramFixture {
protected:
    void start()
    {
        app = h.start({sample});
        ASSERT_TRUE(h.started);
        passage = &document();
    }
    // A CAN frame ASCII export into a folder that does not exist; its line.
    std::string failExport()
    {
        h.dialogs->formats.push_back(CanFrameAscii);
        h.fileDialogs().answers.push_back({h.file("gone/frames.txt")});
        frame().action(Cmd::Export)->trigger();
        return "CAN frame ASCII export failed: " + h.file("gone/frames.txt");
    }
    // Sets a time range start on a row through the list's menu.
    void setRangeStart(int row)
    {
        view().setMenuRunner([](QMenu& menu, const QPoint&) -> std::uint32_t {
            for (QAction* a : menu.actions())
                if (a->text() == "Set as Time Range Start")
                    return a->data().toUInt();
            return 0;
        });
        view().openContextMenu(row, QPoint());
    }
    QLabel* readyPane() { return frame().findChild<QLabel*>("StatusPane0"); }

    ShellDocument* passage = nullptr;
};

} // namespace

TEST_F(StatusLine, TheNextCommandOpenOrCloseEndsTheLineBefore)
{
    start();
    // Long enough that no line ends by itself while the test looks at it.
    frame().setStatusTimeout(600000);
    const std::string other = h.write("other.tqr", Sample::sampleLog(2));
    const std::string third = h.write("third.tqr", Sample::sampleLog(3));

    struct Case {
        const char* name;
        // Shows a line; the line shown.
        std::function<std::string()> line;
        // What comes next; the line shown afterwards.
        std::function<std::string()> next;
    };
    const Case cases[] = {
        {"a failed export, then a file opened",
         [this] { return failExport(); },
         [this, other] {
             h.fileDialogs().answers.push_back({other});
             frame().action(Cmd::FileOpen)->trigger();
             EXPECT_EQ(app->getDocuments().size(), 2u);
             return std::string("Ready");
         }},
        {"an open file named again, then another file opened",
         [this] {
             app->openDocumentFile(sample);
             return std::string("\"passage.tqr\" is already open.");
         },
         [this, third] {
             EXPECT_NE(app->openDocumentFile(third), nullptr);
             return std::string("Ready");
         }},
        {"a failed export, then a document in the back closed",
         [this] { return failExport(); },
         [this] {
             ShellDocument* back = nullptr;
             for (ShellDocument* d : app->getDocuments())
                 if (d != passage && d != frame().activeDocument())
                     back = d;
             EXPECT_NE(back, nullptr);
             frame().closeDocument(back);
             return std::string("Ready");
         }},
        {"a failed export, then a successful one",
         [this] { return failExport(); },
         [this] {
             h.dialogs->formats.push_back(N2kAscii);
             h.fileDialogs().answers.push_back({h.file("n2k.txt")});
             frame().action(Cmd::Export)->trigger();
             return "N2K ASCII export wrote " + h.file("n2k.txt");
         }},
        {"a failed export, then a command without a line of its own",
         [this] { return failExport(); },
         [this] {
             frame().action(Cmd::Summary)->trigger();
             return std::string("Ready");
         }},
        {"a time range, then the document in front closed",
         [this] {
             const auto element = document().model().elementIndexAt(4);
             EXPECT_TRUE(element);
             setRangeStart(4);
             return "Time range: " + std::to_string(element.value_or(0)) + " -";
         },
         [this] {
             frame().action(Cmd::FileClose)->trigger();
             EXPECT_EQ(frame().activeDocument(), passage);
             return std::string("Ready");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = c.line();
        QCoreApplication::processEvents();
        EXPECT_EQ(frame().statusText(), line);
        const std::string after = c.next();
        QCoreApplication::processEvents();
        EXPECT_EQ(frame().statusText(), after);
    }
    EXPECT_EQ(readyPane()->text().toStdString(), "Ready");
    EXPECT_TRUE(frame().statusBar()->currentMessage().isEmpty());
}

TEST_F(StatusLine, ALineClearsItselfAfterAWhileAndReadyShowsAgain)
{
    start();
    frame().show();
    frame().setStatusTimeout(200);
    QLabel* ready = readyPane();
    ASSERT_NE(ready, nullptr);

    const std::string failed = failExport();
    EXPECT_EQ(frame().statusText(), failed);
    EXPECT_EQ(frame().statusBar()->currentMessage().toStdString(), failed);
    EXPECT_TRUE(waitFor([&] { return frame().statusText() == "Ready"; }, 5000)) << frame().statusText();
    EXPECT_TRUE(ready->isVisible());
    EXPECT_EQ(ready->text().toStdString(), "Ready");

    // The list's time range line is a line of its moment too.
    const auto element = document().model().elementIndexAt(4);
    ASSERT_TRUE(element);
    setRangeStart(4);
    EXPECT_EQ(frame().statusText(), "Time range: " + std::to_string(*element) + " -");
    EXPECT_FALSE(ready->isVisible());
    EXPECT_TRUE(waitFor([&] { return frame().statusText() == "Ready"; }, 5000)) << frame().statusText();
    EXPECT_TRUE(ready->isVisible());
}
