// Message Details follows the document in front: whichever way another
// document comes there (its tab, Ctrl+Tab, the window list, an Open of a
// file already open, a new document opened, the one in front closed), the
// pane shows that document's selected element, or nothing when it has none.
// The whole program on the offscreen platform.
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "shell/Commands.h"
#include "shell/qt/GridPane.h"
#include "shell/qt/GridTableListCtrl.h"
#include "shell/qt/tests/ProgramSupport.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace Velmora::ShellQtTest;

namespace {

// Row 5 of the passage is a wind report, row 19 of the second log a heading
// sentence of its compass.
constexpr int kWindRow = 5;
// Compared as a prefix of the Message Details title, so any text after it is ignored.
constexpr char kWindTitle[] = "PGN 130306 / 1FD02\nWind Data\n";
constexpr int kHeadingRow = 19;
constexpr char kHeadingTitle[] = "Heading, Deviation and Variation\nHCHDG\n$HCHDG,047.2,,,2.5,W*3D";

// Runs the whole program with the sample log open in front. The fixture keeps that document as
// passage and writes second.tqr for the tests to open by path.
class FrontDocument : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        second = h.write("second.tqr", Sample::mixedSampleLog(10));
        app = h.start({sample});
        ASSERT_TRUE(h.started);
        frame().resize(1280, 800);
        frame().show();
        frame().activateWindow();
        // Waits until the frame is the active window, so the clicks and keys sent later reach it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
        // Right after start, the document in front is the sample from the start list.
        passage = &document();
    }

    std::string detailsTitle() { return frame().detailsPane()->titleEdit()->toPlainText().toStdString(); }
    int detailsFieldRows() { return frame().detailsPane()->fieldsList()->model()->rowCount(); }
    // Message Details comes to show a title that starts so; false after a while.
    bool detailsShow(const std::string& start)
    {
        // rfind at position 0 looks only at the start of the title, so this is a starts-with test.
        // It is retried until true or until the 3000 given to waitFor runs out.
        return waitFor([&] { return detailsTitle().rfind(start, 0) == 0; }, 3000);
    }
    bool detailsEmpty()
    {
        // Empty means both no title text and no field rows.
        return waitFor([&] { return detailsTitle().empty() && detailsFieldRows() == 0; }, 3000);
    }

    // Finds the MDI sub-window that holds the document's view, or returns null when none does.
    QMdiSubWindow* windowOf(ShellDocument* document)
    {
        for (QMdiSubWindow* w : frame().mdiArea()->subWindowList())
            if (w->widget() == document->view())
                return w;
        return nullptr;
    }
    void toFront(ShellDocument* document)
    {
        frame().mdiArea()->setActiveSubWindow(windowOf(document));
        QCoreApplication::processEvents();
    }
    // Clicks a row of the list in front as a user does.
    void clickRow(int row)
    {
        // Scrolls first so the row has an on-screen rectangle to click in. The queue pass lets the
        // scroll settle before visualRect is read.
        view().scrollTo(view().rowsModel().index(row, 0));
        QCoreApplication::processEvents();
        const QRect r = view().visualRect(view().rowsModel().index(row, 2));
        // Clicks the middle of the row's column 2.
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, r.center());
    }

    std::string second;
    ShellDocument* passage = nullptr;
};

// Chooses a window in the window list's dialog, as soon as it is up, and
// presses Activate.
class WindowListAnswer {
public:
    // The window list is a modal dialog, so trigger returns only after it closes. This timer fires
    // every 10 ms inside the dialog's event loop and plays the user's part. Polling stops once a
    // modal dialog is up, and an item is chosen only when exactly one title matches. Activate is
    // pressed if found; otherwise the dialog is rejected so trigger can return.
    explicit WindowListAnswer(QString title)
    {
        QObject::connect(&poll, &QTimer::timeout, [this, title] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll.stop();
            auto* list = dialog->findChild<QListWidget*>();
            const QList<QListWidgetItem*> items = list ? list->findItems(title, Qt::MatchExactly) : QList<QListWidgetItem*>();
            if (items.size() == 1)
                list->setCurrentItem(items.front());
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == "&Activate") {
                    // Set before the click, because the caller reads it after trigger returns.
                    answered = true;
                    button->click();
                    return;
                }
            dialog->reject();
        });
        poll.start(10);
    }
    bool answered = false;

private:
    QTimer poll;
};

} // namespace

TEST_F(FrontDocument, MessageDetailsShowsTheSelectedElementOfTheDocumentBroughtToTheFront)
{
    ShellDocument* other = frame().openDocumentFile(second);
    ASSERT_NE(other, nullptr);
    clickRow(kHeadingRow);
    ASSERT_TRUE(detailsShow(kHeadingTitle));
    toFront(passage);
    clickRow(kWindRow);
    ASSERT_TRUE(detailsShow(kWindTitle));

    struct Way {
        const char* name;
        std::function<void()> bringSecond;
    };
    // Each way brings second.tqr to the front from the passage by a different route, and the loop
    // checks the same outcome for all of them.
    const Way ways[] = {
        {"its tab",
         [this] {
             QTabBar* tabs = frame().mdiArea()->findChild<QTabBar*>();
             ASSERT_NE(tabs, nullptr);
             int index = -1;
             for (int i = 0; i < tabs->count(); ++i)
                 if (tabs->tabText(i) == "second.tqr")
                     index = i;
             ASSERT_GE(index, 0);
             QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
         }},
        {"Ctrl+Tab",
         [this] {
             QWidget* list = view().viewport();
             QTest::keyClick(list, Qt::Key_Tab, Qt::ControlModifier);
             // Control is released after the Tab press, as a user lets go of the keys.
             QTest::keyRelease(list, Qt::Key_Control);
         }},
        {"the window list",
         [this] {
             // Must exist before trigger, which blocks inside the dialog.
             WindowListAnswer answer("second.tqr");
             frame().action(Cmd::WindowManager)->trigger();
             EXPECT_TRUE(answer.answered);
         }},
        {"Open of the file already open",
         [this] {
             // The fake file dialog answers the next Open with the path of the document already
             // open.
             h.fileDialogs().answers.push_back({second});
             frame().action(Cmd::FileOpen)->trigger();
         }},
    };
    bool pictured = false;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way starts from the passage in front, showing its wind row.
        toFront(passage);
        ASSERT_TRUE(detailsShow(kWindTitle));
        way.bringSecond();
        QCoreApplication::processEvents();
        ASSERT_EQ(frame().activeDocument(), other);
        // The second document keeps its own selected row 19 from before.
        EXPECT_EQ(view().selectedRow(), kHeadingRow);
        EXPECT_TRUE(detailsShow(kHeadingTitle)) << detailsTitle();
        // Only the first way's result is saved as a picture.
        if (!pictured) {
            saveScreenshot(frame(), "details-of-the-document-in-front.png");
            pictured = true;
        }
    }
    // Opening the file already open adds no document, and no message box was shown along the way.
    EXPECT_EQ(app->getDocuments().size(), 2u);
    EXPECT_TRUE(h.messages().shown.empty());
}

TEST_F(FrontDocument, ADocumentOpenedInFrontShowsNothingAndClosingItShowsTheOneBefore)
{
    // a, b and the trip pair are written for the Open Multiple and Tx/Rx ways.
    const std::string a = h.write("a.tqr", Sample::sampleLog(2));
    const std::string b = h.write("b.tqr", Sample::sampleLog(3));
    h.write("trip.rx.tqr", Sample::sampleReceivedLog(5));
    h.write("trip.tx.tqr", Sample::sampleTransmittedLog(5));
    struct Way {
        const char* name;
        std::function<void()> open;
    };
    const Way ways[] = {
        {"Open",
         [this] {
             h.fileDialogs().answers.push_back({second});
             frame().action(Cmd::FileOpen)->trigger();
         }},
        {"Open Multiple",
         [this, a, b] {
             h.fileDialogs().answers.push_back({a, b});
             frame().action(Cmd::OpenMultiple)->trigger();
         }},
        {"Open Tx/Rx Pair",
         [this] {
             // Only the transmitted file of the pair is chosen; the received one is written beside
             // it.
             h.fileDialogs().answers.push_back({h.file("trip.tx.tqr")});
             frame().action(Cmd::OpenTxRxPair)->trigger();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_EQ(frame().activeDocument(), passage);
        clickRow(kWindRow);
        ASSERT_TRUE(detailsShow(kWindTitle));
        way.open();
        QCoreApplication::processEvents();
        // Each way adds exactly one document beside the passage, since the previous way's document
        // was closed. So the two files of Open Multiple end up as a single document.
        ASSERT_EQ(app->getDocuments().size(), 2u);
        ASSERT_NE(frame().activeDocument(), passage);
        // A freshly opened document has no selected row. Details must then be empty rather than
        // keep the passage's wind report.
        EXPECT_EQ(view().selectedRow(), -1);
        EXPECT_TRUE(detailsEmpty()) << detailsTitle();

        // A row of its own, then the document closes: the passage comes back
        // to the front with its wind report.
        clickRow(3);
        // Waits for any title other than the wind report, which shows that Details now follows the
        // new document.
        ASSERT_TRUE(waitFor([&] { return !detailsTitle().empty() && detailsTitle().rfind(kWindTitle, 0) != 0; }, 3000));
        // FileClose closes the document in front, which is the new one.
        frame().action(Cmd::FileClose)->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(frame().activeDocument(), passage);
        EXPECT_TRUE(detailsShow(kWindTitle)) << detailsTitle();
    }
}
