// Pictures of the program as a user sees it, for a person to look at. They go
// to the build folder; with VELMORA_README_SCREENSHOT set to a path the main
// window's picture is written there too (tools/screenshot.sh).
#include <QDir>
#include <QDockWidget>
#include <QTextEdit>
#include <QHeaderView>
#include <QMdiArea>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "protocol/n2k/N2KMsg.h"
#include "shell/qt/DocumentView.h"
#include "shell/qt/GridPane.h"
#include "shell/qt/tests/ProgramSupport.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace Velmora::ShellQtTest;

// The main window over a three-minute mixed log with the first GNSS position selected, so the
// details pane is filled in the picture.
TEST(ProgramScreenshots, MainWindowWithAMixedLogAndASelectedRow)
{
    ProgramHarness h;
    const std::string log = h.write("Passage_2024-06-01.tqr", Sample::mixedSampleLog(180));
    auto app = h.start({log});
    ASSERT_TRUE(h.started);
    MainFrame& frame = *app->mainFrame();
    frame.resize(1400, 820);
    frame.dock("Output")->show();
    QCoreApplication::processEvents();
    ShellDocument* doc = frame.activeDocument();
    ASSERT_NE(doc, nullptr);
    DocListView& view = *doc->view();
    view.setFocus();
    // The first GNSS position: a message of many fields, among sentences.
    int row = 0;
    // Rows whose element does not decode as an NMEA 2000 message are skipped; the search gives up
    // after 200 rows.
    N2KMsg msg;
    while (row < 200 && !(doc->model().iteratorAt(static_cast<std::uint64_t>(row)).element().decodeN2k(msg) &&
                          msg.pgn() == 129029))
        ++row;
    ASSERT_LT(row, 200);
    view.showRow(row);
    doc->model().selectRow(static_cast<std::uint32_t>(row));
    // Selection fills the details pane later; wait for its title, then let painting settle for 300
    // ms.
    ASSERT_TRUE(waitFor([&] { return !frame.detailsPane()->titleEdit()->toPlainText().isEmpty(); }));
    spin(300);
    saveScreenshot(frame, "main-window.png");
    // An unset or empty variable writes no extra copy; otherwise the window is grabbed again and
    // saved as PNG to that path.
    const QByteArray readme = qgetenv("VELMORA_README_SCREENSHOT");
    if (!readme.isEmpty()) {
        EXPECT_TRUE(frame.grab().save(QString::fromUtf8(readme), "PNG"));
    }
}

// Each dialog is shown without a modal loop and events are processed once so it is laid out before
// its picture; the dialogs are destroyed when the test ends.
TEST(ProgramScreenshots, ExportAndDecodedCsvOptionsDialogs)
{
    ProgramHarness h;
    const std::string log = h.write("Passage.tqr", Sample::sampleLog(20));
    auto app = h.start({log});
    ASSERT_TRUE(h.started);
    ShellDocument* doc = app->mainFrame()->activeDocument();
    ASSERT_NE(doc, nullptr);

    ExportDlg exportDlg(doc->model(), app->mainFrame());
    exportDlg.show();
    QCoreApplication::processEvents();
    saveScreenshot(exportDlg, "export-dialog.png");

    DecodedCsvOptionsDlg options(DecodedCsvOptions {}, doc->model().positionSources(), app->mainFrame());
    options.show();
    QCoreApplication::processEvents();
    saveScreenshot(options, "decoded-csv-options.png");

    SummaryDlg summary(summaryRows(doc->model()), app->mainFrame());
    summary.show();
    QCoreApplication::processEvents();
    saveScreenshot(summary, "summary.png");

    AboutDlg about(app->mainFrame());
    about.show();
    QCoreApplication::processEvents();
    saveScreenshot(about, "about.png");
}
