// The list of a log: rows painted from the document on demand, the context
// menu's commands and the dialogs of the document commands.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "protocol/n2k/UnitPreferences.h"
#include "shell/qt/DocumentView.h"
#include "shell/qt/ProgressDlg.h"
#include "shell/qt/tests/ProgramSupport.h"
#include "shell/tests/FileText.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace Velmora::ShellQtTest;

namespace {

// Starts the whole program through ProgramHarness with one generated log on its command line, so
// each test works on the real main window, its active document and that document's list.
class ListView : public ::testing::Test {
protected:
    // The sample's length in seconds sets the row count. Resizing and processing pending events
    // lets the list lay out before tests measure its rows and columns.
    void open(std::uint32_t seconds)
    {
        const std::string log = h.write("passage.tqr", Sample::sampleLog(seconds));
        app = h.start({log});
        ASSERT_TRUE(h.started);
        frame().resize(1200, 800);
        QCoreApplication::processEvents();
    }
    MainFrame& frame() { return *app->mainFrame(); }
    ShellDocument& document() { return *frame().activeDocument(); }
    DocListView& view() { return *document().view(); }
    // The text the list paints for a cell, read from the list's own model.
    std::string text(int row, int column)
    {
        return view().rowsModel().data(view().rowsModel().index(row, column), Qt::DisplayRole).toString().toStdString();
    }
    // Opens the menu on a row and picks the entry with this text.
    void choose(int row, const QString& entry)
    {
        // The runner stands in for showing the menu. It returns the data of the entry whose text
        // matches, which the list then acts on, or 0 together with a recorded failure when no
        // entry matches.
        view().setMenuRunner([&](QMenu& menu, const QPoint&) -> std::uint32_t {
            for (QAction* a : menu.actions())
                if (a->text() == entry)
                    return a->data().toUInt();
            ADD_FAILURE() << "no menu entry " << entry.toStdString();
            return 0;
        });
        view().openContextMenu(row, QPoint());
    }

    ProgramHarness h;
    std::unique_ptr<ShellApp> app;
};

} // namespace

TEST_F(ListView, APaintDecodesOnlyTheRowsOnScreenWhereverTheListIs)
{
    open(600); // about 25,000 rows
    DocListView& v = view();
    const int rows = v.rowsModel().rowCount();
    ASSERT_GT(rows, 20000);
    const std::uint64_t visible = static_cast<std::uint64_t>(v.fullRows()) + 1;

    // The model counts the row grids it builds, so the difference across one repaint is the number
    // of rows decoded. At the top, middle and end of the list that number must lie between 1 and
    // the full rows plus the one partly shown.
    for (int top : {0, rows / 2, rows - 1}) {
        SCOPED_TRACE(top);
        v.scrollTo(v.rowsModel().index(top, 0), QAbstractItemView::PositionAtTop);
        const std::uint64_t before = v.rowsModel().gridsBuilt();
        v.viewport()->repaint();
        const std::uint64_t decoded = v.rowsModel().gridsBuilt() - before;
        EXPECT_GT(decoded, 0u);
        EXPECT_LE(decoded, visible);
    }

    // Selecting a row costs the list no more than repainting it.
    const std::uint64_t before = v.rowsModel().gridsBuilt();
    // Home then Down go through the view's cursor handling and select row 1.
    QTest::keyClick(&v, Qt::Key_Home);
    QTest::keyClick(&v, Qt::Key_Down);
    v.viewport()->repaint();
    EXPECT_LE(v.rowsModel().gridsBuilt() - before, visible);
    EXPECT_EQ(v.selectedRow(), 1);
}

TEST_F(ListView, ClickingARowSelectsItWithoutScrollingSideways)
{
    open(2);
    frame().resize(720, 600);
    QCoreApplication::processEvents();
    DocListView& v = view();
    // The narrower window makes the columns wider than the viewport, so a horizontal scroll range
    // exists.
    ASSERT_GT(v.horizontalScrollBar()->maximum(), 0);
    // A click in what shows of a column that reaches past the right edge.
    QRect cell;
    // Finds in row 3 the first column that begins inside the viewport and ends past its right
    // edge.
    for (int c = 0; c < v.rowsModel().columnCount() && cell.isNull(); ++c) {
        const QRect r = v.visualRect(v.rowsModel().index(3, c));
        if (r.left() < v.viewport()->width() && r.right() >= v.viewport()->width())
            cell = r;
    }
    ASSERT_FALSE(cell.isNull());
    // Because the list selects whole rows, neither the click nor the Down key scrolls the columns
    // sideways.
    QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 5, cell.center().y()));
    EXPECT_EQ(v.selectedRow(), 3);
    EXPECT_EQ(v.horizontalScrollBar()->value(), 0);
    QTest::keyClick(&v, Qt::Key_Down);
    EXPECT_EQ(v.selectedRow(), 4);
    EXPECT_EQ(v.horizontalScrollBar()->value(), 0);
}

TEST_F(ListView, TimestampsFollowTheChosenTimeSource)
{
    open(5);
    // By default row 22 shows a time relative to the log's start. The entry named after the
    // model's source 1 switches to time of day, and the default entry brings the relative time
    // back.
    EXPECT_EQ(text(22, 1), "00.565");
    choose(22, "Time source: " + QString::fromStdString(document().model().timeSourceName(1)));
    EXPECT_EQ(document().model().selectedTimeSource(), 1u);
    EXPECT_EQ(text(22, 1), "09:30:00.565");
    choose(22, "Time source: Zero Offset (default)");
    EXPECT_EQ(text(22, 1), "00.565");
}

TEST_F(ListView, ARangeKeepsItsRowsAndNamesThemInTheStatusBar)
{
    open(5);
    const int all = view().rowsModel().rowCount();
    const auto element = document().model().elementIndexAt(10);
    ASSERT_TRUE(element);
    // Starting the range at row 10 drops the 10 rows above it and selects the new first row. The
    // status bar names the log element behind that row, not the row number.
    choose(10, "Set as Time Range Start");
    EXPECT_EQ(view().rowsModel().rowCount(), all - 10);
    EXPECT_EQ(view().selectedRow(), 0);
    EXPECT_EQ(text(0, 0), "0"); // lines count the rows in view
    EXPECT_EQ(frame().statusText(), "Time range: " + std::to_string(*element) + " -");

    // Ending the range at row 4 of the shortened list leaves rows 0 to 4, so the end is named as
    // the start element plus 4.
    choose(4, "Set as Time Range End");
    EXPECT_EQ(view().rowsModel().rowCount(), 5);
    EXPECT_EQ(view().selectedRow(), 4);
    EXPECT_EQ(frame().statusText(), "Time range: " + std::to_string(*element) + " - " + std::to_string(*element + 4));

    // Resetting brings back every row and the status bar's idle text.
    choose(0, "Reset All Time Filters");
    EXPECT_EQ(view().rowsModel().rowCount(), all);
    EXPECT_EQ(frame().statusText(), "Ready");
}

TEST_F(ListView, TheMenuOffersPgnExportsOnlyOnNmea2000Rows)
{
    open(1);
    std::vector<QString> onMessage, onTag;
    // Collects the texts of the non-separator entries and returns 0, so nothing is carried out.
    auto record = [](std::vector<QString>& into) {
        return [&into](QMenu& menu, const QPoint&) -> std::uint32_t {
            for (QAction* a : menu.actions())
                if (!a->isSeparator())
                    into.push_back(a->text());
            return 0;
        };
    };
    view().setMenuRunner(record(onMessage));
    view().openContextMenu(3, QPoint());
    view().setMenuRunner(record(onTag));
    view().openContextMenu(0, QPoint());
    // Row 3 is an NMEA 2000 message and row 0 is not. The message's menu has three more entries
    // than the other's, with the PGN export first; the other menu starts with its time-source
    // entries.
    ASSERT_GE(onMessage.size(), 3u);
    EXPECT_EQ(onMessage[0], "Export this PGN to csv");
    EXPECT_EQ(onTag[0].left(13), "Time source: ");
    EXPECT_EQ(onMessage.size(), onTag.size() + 3);

    // The first export writes the clicked PGN alone: every position report
    // of the second, each on the row it has in the list. The log's sentences
    // go to their side file, whatever the PGN.
    h.fileDialogs().answers.push_back({h.file("one.csv")});
    choose(3, "Export this PGN to csv");
    EXPECT_EQ(ShellTest::fileText(h.file("one.n2k.csv")),
              "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data\r\n"
              "3,00.015,N2K,129025,\"Position (Rapid Update)\",  2,255,2,  8,224,70,66,30,224,240,57,255,\r\n"
              "7,00.115,N2K,129025,\"Position (Rapid Update)\",  2,255,2,  8,245,70,66,30,247,240,57,255,\r\n"
              "11,00.215,N2K,129025,\"Position (Rapid Update)\",  2,255,2,  8,10,71,66,30,15,241,57,255,\r\n"
              "15,00.315,N2K,129025,\"Position (Rapid Update)\",  2,255,2,  8,31,71,66,30,38,241,57,255,\r\n"
              "17,00.415,N2K,129025,\"Position (Rapid Update)\",  2,255,2,  8,52,71,66,30,62,241,57,255,\r\n"
              "21,00.515,N2K,129025,\"Position (Rapid Update)\",  2,255,2,  8,73,71,66,30,85,241,57,255,\r\n"
              "25,00.615,N2K,129025,\"Position (Rapid Update)\",  2,255,2,  8,94,71,66,30,109,241,57,255,\r\n"
              "29,00.715,N2K,129025,\"Position (Rapid Update)\",  2,255,2,  8,115,71,66,30,132,241,57,255,\r\n"
              "31,00.815,N2K,129025,\"Position (Rapid Update)\",  2,255,2,  8,136,71,66,30,156,241,57,255,\r\n"
              "35,00.915,N2K,129025,\"Position (Rapid Update)\",  2,255,2,  8,157,71,66,30,179,241,57,255,\r\n");
    EXPECT_EQ(ShellTest::fileText(h.file("one.n183.csv")),
              "00.975,\"$GPRMC,093000.00,A,5045.960,N,00117.880,W,006.4,047.5,010624,002.5,W*5C<CR><LF>\"\r\n"
              "00.975,\"$SDDBT,40.7,f,12.4,M,6.8,F*0C<CR><LF>\"\r\n"
              "00.975,\"$IIMWV,038.0,R,14.2,N,A*01<CR><LF>\"\r\n");
    EXPECT_EQ(frame().statusText(),
              "Raw CSV export wrote " + h.file("one.n2k.csv") + " and " + h.file("one.n183.csv"));
    EXPECT_TRUE(h.messages().shown.empty());
}

TEST_F(ListView, HexAddressesFromTheMenuShowEverywhereAndAreKept)
{
    open(5);
    // The menu entry flips the global setting, stores it as "1" or "0" under the view settings,
    // and checks the main frame's matching action. The old value is restored at the end so later
    // tests start from it.
    const bool before = hexDisplay();
    choose(3, "Show Addresses as Hex");
    EXPECT_NE(hexDisplay(), before);
    EXPECT_EQ(ports().settings->readString("TqrViewSettings", "hex_display"), hexDisplay() ? "1" : "0");
    EXPECT_EQ(frame().action(32840)->isChecked(), hexDisplay());
    setHexDisplay(before);
}

TEST(Dialogs, ExportOffersWhatTheDocumentHoldsAndReturnsTheChosenFormat)
{
    // An empty document holds nothing to decode, so the decoded and MDT formats are disabled and
    // raw CSV is preselected. Accepting returns whichever format is checked.
    TQRDoc doc;
    ExportDlg dialog(doc);
    EXPECT_FALSE(dialog.formats()->button(DecodedCsv)->isEnabled());
    EXPECT_FALSE(dialog.formats()->button(MdtCsv)->isEnabled());
    EXPECT_TRUE(dialog.formats()->button(RawCsv)->isChecked());
    dialog.accept();
    EXPECT_EQ(dialog.format(), RawCsv);
    dialog.formats()->button(TqrFile)->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.format(), TqrFile);
}

TEST(Dialogs, DecodedCsvOptionsFollowThePositionSources)
{
    // With no position sources, including GPS is unchecked and disabled along with its source
    // picker. The other defaults are user units, empty cells, no diagnostic log and a roll-up of
    // 0.
    DecodedCsvOptionsDlg none(DecodedCsvOptions {}, {});
    EXPECT_FALSE(none.includeGps()->isChecked());
    EXPECT_FALSE(none.includeGps()->isEnabled());
    EXPECT_FALSE(none.gpsSource()->isEnabled());
    EXPECT_FALSE(none.gpsSourceLabel()->isEnabled());
    EXPECT_TRUE(none.userUnits()->isChecked());
    EXPECT_TRUE(none.emptyCells()->isChecked());
    EXPECT_FALSE(none.diagnosticLog()->isChecked());
    EXPECT_EQ(none.rollUp()->text(), "0");

    // Sources are listed in the order given, and position is included by default. Picking the
    // "Source 1" entry and a 60 s roll-up carries both into the options on accept.
    DecodedCsvOptionsDlg two(DecodedCsvOptions {}, {35, 1});
    ASSERT_EQ(two.gpsSource()->count(), 2);
    EXPECT_EQ(two.gpsSource()->itemText(0), "Source 35");
    EXPECT_EQ(two.gpsSource()->itemText(1), "Source 1");
    EXPECT_TRUE(two.includeGps()->isChecked());
    two.gpsSource()->setCurrentIndex(1);
    two.rollUp()->setText("60");
    two.accept();
    EXPECT_EQ(two.options().gps_source, 1);
    EXPECT_TRUE(two.options().include_position);
    EXPECT_EQ(two.options().rollup_seconds, 60u);

    // Unchecking inclusion disables the source picker, and accepting clears both the position flag
    // and the source.
    DecodedCsvOptionsDlg off(DecodedCsvOptions {}, {35});
    QTest::mouseClick(off.includeGps(), Qt::LeftButton);
    EXPECT_FALSE(off.gpsSource()->isEnabled());
    off.accept();
    EXPECT_FALSE(off.options().include_position);
    EXPECT_FALSE(off.options().gps_source);
}

TEST(Dialogs, SummaryListsTheRowsUnderThreeColumns)
{
    SummaryDlg empty({});
    EXPECT_EQ(empty.table()->headerItem()->text(0), "PGN");
    EXPECT_EQ(empty.table()->headerItem()->text(1), "Description");
    EXPECT_EQ(empty.table()->headerItem()->text(2), "Count");
    EXPECT_EQ(empty.table()->topLevelItemCount(), 0);
    // Rows keep the order given, and the first two columns come out at least as wide as their
    // contents need.
    SummaryDlg two({{130306, "Wind Data", 2}, {127250, "Vessel Heading", 1}});
    ASSERT_EQ(two.table()->topLevelItemCount(), 2);
    EXPECT_EQ(two.table()->topLevelItem(0)->text(0), "130306");
    EXPECT_EQ(two.table()->topLevelItem(0)->text(2), "2");
    // No text is cut short: each column is at least as wide as its content needs.
    for (int c = 0; c < 2; ++c) {
        const int given = two.table()->columnWidth(c);
        two.table()->resizeColumnToContents(c);
        EXPECT_GE(given, two.table()->columnWidth(c)) << c;
    }
}

TEST(Dialogs, ProgressMovesTheBarAndCancelOnlyRaisesTheFlag)
{
    ExportProgressDlg dialog;
    // The dialog is application-modal and starts with the given text.
    dialog.start("Loading TQR file...");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.textLine()->text(), "Loading TQR file...");

    // Without a total nothing changes, but waiting events still run.
    bool ran = false;
    // A total of 0 leaves the bar and the text alone, but setProgress still runs the queued call.
    QMetaObject::invokeMethod(&dialog, [&ran] { ran = true; }, Qt::QueuedConnection);
    dialog.setProgress(5, 0, "Parsed %zu of %zu KB...");
    EXPECT_TRUE(ran);
    EXPECT_EQ(dialog.bar()->value(), 0);
    EXPECT_EQ(dialog.textLine()->text(), "Loading TQR file...");

    // 512 of 1024 fills the bar to 50 and fills both numbers into the text.
    dialog.setProgress(512, 1024, "Parsed %zu of %zu KB...");
    EXPECT_EQ(dialog.bar()->value(), 50);
    EXPECT_EQ(dialog.textLine()->text(), "Parsed 512 of 1024 KB...");

    // Cancel and close only raise the flag; the dialog stays on screen for the running work to
    // notice it.
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.cancelled);
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
}
