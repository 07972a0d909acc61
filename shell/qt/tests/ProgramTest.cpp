// The whole program on the offscreen platform: started with a log, driven
// through its commands, with fake ports and dialogs that answer from a script.
#include <QApplication>
#include <QDockWidget>
#include <QMdiArea>
#include <QMimeData>
#include <QToolBar>
#include <QTest>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sys/resource.h>

#include "exports/DocumentExports.h"
#include "protocol/n2k/UnitPreferences.h"
#include "shell/AppState.h"
#include "shell/Commands.h"
#include "shell/tests/DisplayChoices.h"
#include "shell/qt/DocumentView.h"
#include "shell/qt/FilterPane.h"
#include "shell/qt/GridPane.h"
#include "shell/qt/GridTableListCtrl.h"
#include "shell/qt/GridTableModel.h"
#include "shell/qt/NumericEditor.h"
#include "shell/qt/PlaybackDialog.h"
#include "shell/qt/PlaybackLauncher.h"
#include "shell/qt/tests/ProgramSupport.h"
#include "shell/tests/FileText.h"
#include "tests/support/FileSizeLimit.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace Velmora::ShellQtTest;
namespace fs = std::filesystem;

namespace {

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    // Sorted so the comparison does not depend on the order the directory lists its entries.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The columns the list shows for a log of NMEA 2000 messages alone; the mixed log gets fewer.
const std::vector<std::string> kNmea2000Columns = {"Line", "Timestamp", "Type", "PGN",  "Name",
                                                   "Src",  "Dest",      "Pri",  "Size", "Data"};

// Notes every modal window that opens while it lives and presses Escape in
// it, so that a command that opens one returns instead of waiting for a user.
class ModalWindows {
public:
    // What was seen of one modal window, taken before Escape closes it.
    struct Seen {
        bool playbackDialog = false;
        std::string title;
        QWidget* parent = nullptr;
        // Column 0 of each remap row, the source addresses the dialog offers.
        std::vector<std::string> remapSources;
    };

    ModalWindows()
    {
        // Every 10 ms: if a modal window is active, record it and press Escape in it; the timer
        // also fires inside the nested loop a modal window runs, which lets a blocking command
        // return.
        QObject::connect(&poll, &QTimer::timeout, [this] {
            QWidget* window = QApplication::activeModalWidget();
            if (!window)
                return;
            Seen s;
            s.title = window->windowTitle().toStdString();
            s.parent = window->parentWidget();
            // The remap list is read for the playback dialog alone; other windows record just
            // title and parent.
            if (auto* dialog = qobject_cast<PlaybackDialog*>(window)) {
                s.playbackDialog = true;
                for (int row = 0; row < dialog->remapList()->rowCount(); ++row)
                    s.remapSources.push_back(dialog->remapList()->item(row, 0)->text().toStdString());
            }
            seen.push_back(s);
            QTest::keyClick(window, Qt::Key_Escape);
        });
        poll.start(10);
    }

    std::vector<Seen> seen;

private:
    // Owned by the object, so polling ends when it goes out of scope.
    QTimer poll;
};

class Program : public ProgramFixture {
protected:
    // Starts the program with the sample log as its argument and requires that it opened as the
    // active document.
    void startWithSample()
    {
        app = h.start({sample});
        ASSERT_TRUE(h.started);
        ASSERT_NE(frame().activeDocument(), nullptr);
    }
};

} // namespace

// A 30-second sample opened at start: default docks, the NMEA 2000 columns and the cell texts of
// known rows.
TEST_F(Program, StartsWithTheLogOfItsArgumentInTheNmea2000Columns)
{
    startWithSample();
    EXPECT_TRUE(frame().dock("Filter View")->isVisible());
    EXPECT_TRUE(frame().dock("Message Details")->isVisible());
    ASSERT_NE(frame().dock("Output"), nullptr);
    EXPECT_FALSE(frame().dock("Output")->isVisible());
    EXPECT_EQ(frame().standardToolBar()->windowTitle(), "Standard");
    EXPECT_EQ(app->getDocuments().size(), 1u);
    EXPECT_EQ(view().rowsModel().columnNames(), kNmea2000Columns);
    // Thirty seconds of sample give well over a thousand rows.
    EXPECT_GT(rows(), 1000);
    EXPECT_EQ(cell(0, "Line"), "0");
    EXPECT_EQ(cell(2, "PGN"), "127250");
    EXPECT_EQ(cell(2, "Name"), "Vessel Heading");
    EXPECT_EQ(cell(3, "Timestamp"), "00.015");
    EXPECT_EQ(frame().statusText(), "Ready");
    EXPECT_EQ(frame().windowTitle().toStdString(), "passage.tqr - Velmora TQR Reader");
    // No row is selected yet: Message Details shows nothing at all.
    spin(300);
    // Before any selection the details pane has an empty title and a fields table of no rows and
    // no columns.
    EXPECT_TRUE(frame().detailsPane()->titleEdit()->toPlainText().isEmpty());
    EXPECT_EQ(frame().detailsPane()->fieldsList()->model()->columnCount(), 0);
    EXPECT_EQ(frame().detailsPane()->fieldsList()->model()->rowCount(), 0);
    // The log says what was read and how much memory it took.
    const auto log = frame().logger();
    bool memoryLine = false;
    // rfind at position 0 tests a prefix: some row of the Result column must start with the memory
    // line.
    for (std::uint64_t i = 0; i < log->rowCount(); ++i)
        memoryLine |= log->cellText(i, "Result").rfind("Memory usage diff: ", 0) == 0;
    EXPECT_TRUE(memoryLine);
    EXPECT_TRUE(h.messages().shown.empty());
}

// Rows are told apart by the background of column 1, light green for received and light blue for
// transmitted; the scan stops once one of each is found.
TEST_F(Program, ReceivedRowsAreGreenAndTransmittedRowsBlue)
{
    startWithSample();
    DocRowsModel& model = view().rowsModel();
    int rx = -1, tx = -1;
    for (int r = 0; r < model.rowCount() && (rx < 0 || tx < 0); ++r) {
        const QVariant bg = model.data(model.index(r, 1), Qt::BackgroundRole);
        if (!bg.isValid())
            continue;
        const QColor c = bg.value<QColor>();
        if (c == QColor(0xCC, 0xFF, 0xCC))
            rx = r;
        else if (c == QColor(0x99, 0xD9, 0xEA))
            tx = r;
    }
    EXPECT_GE(rx, 0);
    EXPECT_GE(tx, 0);
    // The transmitted row comes from source 35, the logger.
    EXPECT_EQ(cell(tx, "Src"), "35");
}

TEST_F(Program, SelectingARowFillsMessageDetails)
{
    startWithSample();
    // Enlarged so that row 3 is on screen; events are processed first so its cell rectangle comes
    // from the final layout.
    frame().resize(1200, 800);
    QCoreApplication::processEvents();
    const QRect rowRect = view().visualRect(view().rowsModel().index(3, 2));
    // A real click at the centre of the cell selects row 3 through the view rather than through
    // the model.
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, rowRect.center());
    ASSERT_TRUE(waitFor([&] { return frame().detailsPane()->titleEdit()->toPlainText().contains("129025"); }));
    EXPECT_TRUE(frame().detailsPane()->titleEdit()->toPlainText().contains("Position (Rapid Update)"));
    EXPECT_EQ(frame().detailsPane()->fieldsList()->model()->rowCount(), 2);

    // The arrow keys move the selection and Message Details follows.
    QTest::keyClick(&view(), Qt::Key_Down);
    // Down moves the selection from row 3 to row 4, whose PGN is 127488.
    ASSERT_TRUE(waitFor([&] { return frame().detailsPane()->titleEdit()->toPlainText().contains("127488"); }));
    EXPECT_EQ(view().selectedRow(), 4);
}

TEST_F(Program, UntickingAPgnInFilterViewLowersTheRowCount)
{
    startWithSample();
    view().setFocus();
    QTreeWidget* tree = frame().filterPane()->tree();
    // The tree is filled after start-up into three top-level groups, the second holding the PGNs.
    ASSERT_TRUE(waitFor([&] { return tree->topLevelItemCount() == 3; }));
    // Gives the tree a moment to settle before the row count is taken.
    spin(50);
    const int before = rows();
    QTreeWidgetItem* pgns = tree->topLevelItem(1);
    QTreeWidgetItem* heading = nullptr;
    // Finds the heading's item by the PGN at the start of its text.
    for (int i = 0; i < pgns->childCount(); ++i)
        if (pgns->child(i)->text(0).startsWith("127250"))
            heading = pgns->child(i);
    ASSERT_NE(heading, nullptr);
    // Unticking the item alone is enough for the list to refilter.
    heading->setCheckState(0, Qt::Unchecked);
    ASSERT_TRUE(waitFor([&] { return rows() < before; }));
    // Checks at most the first 200 rows.
    for (int r = 0; r < std::min(rows(), 200); ++r)
        EXPECT_NE(cell(r, "PGN"), "127250");
}

TEST_F(Program, ViewTogglesRefilterAndAreKept)
{
    startWithSample();
    const int before = rows();
    // Each trigger refilters at once and stores the view flags; triggering again brings the count
    // back exactly.
    frame().action(Cmd::HideTx)->trigger();
    EXPECT_LT(rows(), before);
    EXPECT_TRUE(frame().action(Cmd::HideTx)->isChecked());
    EXPECT_EQ(ports().settings->readUInt("TqrViewSettings", "view_filter_flags", 0), 0x06u);
    frame().action(Cmd::HideTx)->trigger();
    EXPECT_EQ(rows(), before);
}

// Runs each export format through the command with scripted answers and checks the file it writes
// line by line, then checks the overwrite questions.
TEST_F(Program, EachExportWritesItsFile)
{
    startWithSample();
    // Each format is told by its content: CAN frame ASCII and N2K ASCII both
    // write ".txt". A header, when the format has one, then every line.
    struct Case {
        // The format id queued as the answer to the format choice.
        int format;
        // The name answered to the file dialog; the written name can differ, as out.csv becomes
        // out.n2k.csv and n2k.dat becomes n2k.txt.
        const char* chosen;
        const char* written;
        // Exact first line, or null where there is none or, for the decoded export, it is checked
        // separately.
        const char* header;
        // Pattern each later line must match whole; null for the log file, which is checked by its
        // first bytes.
        const char* line;
        std::string status;
    } cases[] = {
        {RawCsv, "out.csv", "out.n2k.csv", "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data",
         R"(\d+,\d{2,}\.\d{3},[A-Z0-9_]+,[ \d]{6},"[^"]*",[ \d]{3},[ \d]{3},\d,[ \d]{3},(\d+,)*)",
         "Raw CSV export wrote " + h.file("out.n2k.csv") + " and " + h.file("out.n183.csv")},
        {DecodedCsv, "dec.csv", "dec.n2kdecoded.csv", nullptr, R"(\d+,\d{2,}\.\d{3},[A-Z0-9_]+,.*|NMEA 0183 Line : Not decoded yet)",
         "Decoded CSV export wrote " + h.file("dec.n2kdecoded.csv")},
        {CanFrameAscii, "frames.txt", "frames.txt", nullptr, R"(\d{2}:\d{2}:\d{2}\.\d{3} R [0-9A-F]{8}( [0-9A-F]{2}){0,8})",
         "CAN frame ASCII export wrote " + h.file("frames.txt")},
        {N2kAscii, "n2k.dat", "n2k.txt", nullptr, R"(A\d{6}\.\d{3} [0-9A-F]{5} [0-9A-F]{5,} ([0-9A-F]{2})+)",
         "N2K ASCII export wrote " + h.file("n2k.txt")},
        {TqrFile, "again.tqr", "again.tqr", nullptr, nullptr, "TQR file export wrote " + h.file("again.tqr")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // Answers are queued before the trigger because the command takes them from the front as
        // it asks.
        h.dialogs->formats.push_back(c.format);
        h.fileDialogs().answers.push_back({h.file(c.chosen)});
        frame().action(Cmd::Export)->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(frame().statusText(), c.status);
        const std::string text = ShellTest::fileText(h.file(c.written));
        if (!c.line) {
            // A log file: its first record is a time tag.
            EXPECT_EQ(text.substr(0, 3), "\x1b\x01\x03");
            continue;
        }
        std::vector<std::string> lines;
        // Splits on CR LF; a last line without CR LF fails the assertion rather than being
        // dropped.
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find("\r\n", at);
            ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        ASSERT_GE(lines.size(), 10u);
        size_t first = 0;
        // The decoded header starts with the fixed columns and must go on with field names instead
        // of Data.
        if (c.format == DecodedCsv) {
            // The header names the decoded fields after the fixed columns.
            EXPECT_EQ(lines[0].rfind("Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,", 0), 0u);
            EXPECT_NE(lines[0], "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data");
            first = 1;
        } else if (c.header) {
            EXPECT_EQ(lines[0], c.header);
            first = 1;
        }
        // regex_match needs the whole line to match, not a part of it.
        const std::regex pattern(c.line);
        for (size_t i = first; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(lines[i], pattern)) << lines[i];
    }
    EXPECT_TRUE(h.messages().shown.empty());
    // The proposal follows the document's name.
    EXPECT_EQ(h.fileDialogs().asked.back().request.initialName, h.file("passage_modified.tqr"));
    // The file dialog does not confirm overwriting itself; the command asks instead, as checked
    // below.
    EXPECT_FALSE(h.fileDialogs().asked.front().request.confirmOverwrite);

    // The re-exported log opens with the rows it was written from.
    const int count = rows();
    // The re-export opens as a further document, and rows() then reads its view.
    ASSERT_NE(frame().openDocumentFile(h.file("again.tqr")), nullptr);
    EXPECT_EQ(rows(), count);

    // Exporting again over the files asks first, naming the files the raw
    // CSV export writes (the log's sentences go to a file of their own); No
    // keeps them.
    EXPECT_GT(fs::file_size(h.file("out.n183.csv")), 100u);
    // Truncating to 10 bytes marks the file, so a later size of 10 shows it was not rewritten.
    fs::resize_file(h.file("out.n2k.csv"), 10);
    h.dialogs->formats.push_back(RawCsv);
    h.fileDialogs().answers.push_back({h.file("out.csv")});
    // Answered No: both existing files are named in one question and neither is written.
    h.messages().answers.push_back(MessageAnswer::No);
    frame().action(Cmd::Export)->trigger();
    ASSERT_EQ(h.messages().shown.size(), 1u);
    EXPECT_EQ(h.messages().shown[0].text, "These files already exist:\n  " + h.file("out.n2k.csv") + "\n  " +
                                              h.file("out.n183.csv") + "\n\nOverwrite them?");
    EXPECT_EQ(fs::file_size(h.file("out.n2k.csv")), 10u);

    // With only one of them there, the question names that one.
    fs::remove(h.file("out.n183.csv"));
    // With out.n183.csv removed only one existing file is left, and the question takes its
    // single-file form.
    h.dialogs->formats.push_back(RawCsv);
    h.fileDialogs().answers.push_back({h.file("out.csv")});
    h.messages().answers.push_back(MessageAnswer::No);
    frame().action(Cmd::Export)->trigger();
    ASSERT_EQ(h.messages().shown.size(), 2u);
    EXPECT_EQ(h.messages().shown[1].text, h.file("out.n2k.csv") + " already exists. Overwrite?");
}

using TestSupport::FileSizeLimit;

// A failure names the file and the reason in an error box and the status bar, and files from an
// earlier export stay as they were.
TEST_F(Program, AFailedExportIsShownWithTheFileAndTheReason)
{
    startWithSample();
    // Into a folder that does not exist: nothing can be opened there.
    h.dialogs->formats.push_back(CanFrameAscii);
    // A path in a missing folder; the reason shown is the system's, No such file or directory.
    h.fileDialogs().answers.push_back({h.file("gone/frames.txt")});
    frame().action(Cmd::Export)->trigger();
    ASSERT_EQ(h.messages().shown.size(), 1u);
    EXPECT_EQ(h.messages().shown[0].text, "CAN frame ASCII export failed.\n\nCould not write\n  " +
                                              h.file("gone/frames.txt") +
                                              "\n\nNo such file or directory.\n\nAn earlier file of that name is "
                                              "left as it was.");
    EXPECT_EQ(h.messages().shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(frame().statusText(), "CAN frame ASCII export failed: " + h.file("gone/frames.txt"));

    // A write that fails part way leaves the files of an earlier export.
    h.write("out.n2k.csv", Velmora::Test::bytesOf("earlier lines\r\n"));
    h.write("out.n183.csv", Velmora::Test::bytesOf("earlier sentences\r\n"));
    h.dialogs->formats.push_back(RawCsv);
    h.fileDialogs().answers.push_back({h.file("out.csv")});
    h.messages().answers.push_back(MessageAnswer::Yes); // replace them
    {
        // Inside this scope writes past 200 bytes fail with File too large; the limit is lifted
        // when the scope ends.
        FileSizeLimit limit(200);
        ASSERT_TRUE(limit.active);
        frame().action(Cmd::Export)->trigger();
    }
    // Three boxes: the first failure, the overwrite question answered Yes, and this failure.
    ASSERT_EQ(h.messages().shown.size(), 3u);
    EXPECT_EQ(h.messages().shown[2].text, "Raw CSV export failed.\n\nCould not write\n  " + h.file("out.n2k.csv") +
                                              "\n\nFile too large.\n\nAn earlier file of that name is left as it "
                                              "was.");
    // Neither earlier file changed, even though the export was allowed to replace them.
    EXPECT_EQ(ShellTest::fileText(h.file("out.n2k.csv")), "earlier lines\r\n");
    EXPECT_EQ(ShellTest::fileText(h.file("out.n183.csv")), "earlier sentences\r\n");
}

// A document named .csv is saved as a raw CSV export: trip.csv gives trip.n2k.csv and
// trip.n183.csv.
TEST_F(Program, SavingALogNamedCsvExportsItAndSaysSo)
{
    const std::string log = h.write("trip.csv", Sample::sampleLog(5));
    app = h.start({log});
    ASSERT_TRUE(h.started);
    frame().action(Cmd::FileSave)->trigger();
    EXPECT_EQ(frame().statusText(), "Raw CSV export wrote " + h.file("trip.n2k.csv") + " and " + h.file("trip.n183.csv"));
    EXPECT_EQ(ShellTest::fileText(h.file("trip.n2k.csv")).rfind("Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data\r\n", 0),
              0u);
    EXPECT_TRUE(h.messages().shown.empty());
}

// Cancelling the format choice, or refusing the options, stops before any file dialog or message.
TEST_F(Program, ExportStopsQuietlyWhenADialogIsCancelledAndSaysWhenNothingIsInView)
{
    startWithSample();
    h.dialogs->formats.push_back(std::nullopt);
    frame().action(Cmd::Export)->trigger();
    h.dialogs->formats.push_back(DecodedCsv);
    // The decoded CSV path stops at its options dialog, whose preset and offered sources are still
    // recorded.
    h.dialogs->acceptOptions = false;
    frame().action(Cmd::Export)->trigger();
    EXPECT_TRUE(h.fileDialogs().asked.empty());
    EXPECT_TRUE(h.messages().shown.empty());
    // The options dialog starts from the preset and offers the GPS.
    EXPECT_TRUE(h.dialogs->lastPreset.empty_cells_null);
    EXPECT_FALSE(h.dialogs->lastPreset.gps_source);
    EXPECT_EQ(h.dialogs->offeredSources, (std::vector<std::uint8_t> {2}));

    // Every PGN filtered out.
    auto filters = document().model().filters();
    // markDirty and applyFilterChanges put the emptied PGN set into effect, and updateAllViews
    // refreshes the list.
    filters->pgnFilter().enabled.clear();
    filters->pgnFilter().markDirty();
    document().model().applyFilterChanges();
    document().updateAllViews();
    // Moving the time range start to the element count as well leaves no row in view.
    document().model().setTimeRangeStart(static_cast<std::uint32_t>(document().model().elementCount()));
    document().updateAllViews();
    ASSERT_EQ(rows(), 0);
    // With no rows in view the command answers with a message instead of writing.
    h.dialogs->formats.push_back(RawCsv);
    frame().action(Cmd::Export)->trigger();
    ASSERT_EQ(h.messages().shown.size(), 1u);
    EXPECT_EQ(h.messages().shown[0].text, "There is no data to export.");
    // Playback refuses for the same reason with its own message.
    frame().action(Cmd::Playback)->trigger();
    EXPECT_EQ(h.messages().shown.back().text, "There is no data to play back.");
}

TEST_F(Program, SummaryCountsThePgnsInView)
{
    startWithSample();
    // The summary goes to the scripted dialog; its first row is the heading, counted 300 times in
    // 30 seconds.
    frame().action(Cmd::Summary)->trigger();
    ASSERT_EQ(h.dialogs->summaries.size(), 1u);
    const auto& summary = h.dialogs->summaries[0];
    ASSERT_GE(summary.size(), 10u);
    EXPECT_EQ(summary[0].pgn, 127250u);
    EXPECT_EQ(summary[0].name, "Vessel Heading");
    EXPECT_EQ(summary[0].count, 300u); // ten a second
}

// Playback opens modally over the main frame; ModalWindows, made before the trigger, records it
// and escapes it so the trigger returns.
TEST_F(Program, PlaybackOpensItsDialogOverTheRowsInViewAndEscapeClosesIt)
{
    startWithSample();
    ModalWindows modal;
    frame().action(Cmd::Playback)->trigger();
    ASSERT_EQ(modal.seen.size(), 1u);
    const ModalWindows::Seen& seen = modal.seen[0];
    EXPECT_TRUE(seen.playbackDialog);
    EXPECT_EQ(seen.title, "Playback");
    EXPECT_EQ(seen.parent, &frame());
    // The sample's six instruments and the logger that sends requests.
    EXPECT_EQ(seen.remapSources, (std::vector<std::string> {"1", "2", "3", "4", "5", "6", "35"}));
    // After Escape no modal window is left.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(h.messages().shown.empty());
    // Closing saved the dialog's settings.
    EXPECT_EQ(ports().settings->readString("Playback", "Host"), std::optional<std::string>("192.168.1.100"));

    // Another launcher gets the document, the message log and the main window.
    struct Recording : IPlaybackLauncher {
        // Records what the launcher is handed instead of opening a dialog.
        void runPlayback(TQRDoc& doc, LoggerPtr logger, QWidget* parent) override
        {
            rows = doc.rowCount();
            hadLogger = logger != nullptr;
            hadParent = parent != nullptr;
        }
        std::uint32_t rows = 0;
        bool hadLogger = false;
        bool hadParent = false;
    };
    auto recording = std::make_unique<Recording>();
    Recording* r = recording.get();
    // Replacing the launcher routes the next trigger to the recording one.
    app->setPlaybackLauncher(std::move(recording));
    frame().action(Cmd::Playback)->trigger();
    // The document handed over has as many rows as the view shows.
    EXPECT_EQ(r->rows, static_cast<std::uint32_t>(rows()));
    EXPECT_TRUE(r->hadLogger);
    EXPECT_TRUE(r->hadParent);
}

// With the time range start past the last element nothing is in view; the command shows an
// information box with OK alone and opens no window.
TEST_F(Program, PlaybackWithNoRowsInViewSaysSoAndOpensNoDialog)
{
    startWithSample();
    document().model().setTimeRangeStart(static_cast<std::uint32_t>(document().model().elementCount()));
    document().updateAllViews();
    ASSERT_EQ(rows(), 0);
    ModalWindows modal;
    frame().action(Cmd::Playback)->trigger();
    EXPECT_TRUE(modal.seen.empty());
    ASSERT_EQ(h.messages().shown.size(), 1u);
    EXPECT_EQ(h.messages().shown[0].text, "There is no data to play back.");
    EXPECT_EQ(h.messages().shown[0].icon, MessageIcon::Information);
    EXPECT_EQ(h.messages().shown[0].buttons, MessageButtons::Ok);
}

// Choosing the .tx half finds the .rx partner by name, writes trip.merged.tqr beside them and
// opens it.
TEST_F(Program, ATxRxPairMergesIntoOneLogThatOpens)
{
    const std::string rx = h.write("trip.rx.tqr", Sample::sampleReceivedLog(20));
    h.write("trip.tx.tqr", Sample::sampleTransmittedLog(20));
    app = h.start();
    ASSERT_TRUE(h.started);
    EXPECT_TRUE(app->getDocuments().empty());
    h.fileDialogs().answers.push_back({h.file("trip.tx.tqr")});
    frame().action(Cmd::OpenTxRxPair)->trigger();
    ASSERT_EQ(app->getDocuments().size(), 1u);
    EXPECT_EQ(document().path(), h.file("trip.merged.tqr"));
    EXPECT_TRUE(fs::exists(h.file("trip.merged.tqr")));
    EXPECT_TRUE(h.messages().shown.empty());
    // Both directions, in time order.
    bool sawTx = false;
    // A row from source 35, the transmitting logger, shows that the transmitted half is in the
    // merge.
    for (int r = 0; r < rows(); ++r)
        sawTx |= cell(r, "Src") == "35";
    EXPECT_TRUE(sawTx);

    // Again, answering No to the overwrite question: nothing changes.
    const auto written = fs::last_write_time(h.file("trip.merged.tqr"));
    // Choosing the .rx half leads to the same merged name; No to overwriting leaves its write time
    // and the open document as they were.
    h.fileDialogs().answers.push_back({rx});
    h.messages().answers.push_back(MessageAnswer::No);
    frame().action(Cmd::OpenTxRxPair)->trigger();
    ASSERT_EQ(h.messages().shown.size(), 1u);
    EXPECT_EQ(h.messages().shown[0].text, h.file("trip.merged.tqr") + " already exists. Overwrite?");
    EXPECT_EQ(fs::last_write_time(h.file("trip.merged.tqr")), written);
    EXPECT_EQ(app->getDocuments().size(), 1u);
}

TEST_F(Program, AMergeSaysWhatItWroteOrWhyItCouldNot)
{
    h.write("trip.rx.tqr", Sample::sampleReceivedLog(20));
    h.write("trip.tx.tqr", Sample::sampleTransmittedLog(20));
    app = h.start();
    h.fileDialogs().answers.push_back({h.file("trip.tx.tqr")});
    frame().action(Cmd::OpenTxRxPair)->trigger();
    ASSERT_EQ(app->getDocuments().size(), 1u);
    EXPECT_EQ(frame().statusText(), "Tx/Rx merge wrote " + h.file("trip.merged.tqr"));

    // The merged name taken by a folder: the file cannot be put in place.
    frame().closeDocument(&document());
    fs::remove(h.file("trip.merged.tqr"));
    // A folder at the merged path makes placing the file fail with Is a directory, after Yes to
    // overwriting.
    fs::create_directory(h.file("trip.merged.tqr"));
    h.fileDialogs().answers.push_back({h.file("trip.rx.tqr")});
    h.messages().answers.push_back(MessageAnswer::Yes);
    frame().action(Cmd::OpenTxRxPair)->trigger();
    // Two boxes now, the overwrite question and the failure, and no document stays open.
    ASSERT_EQ(h.messages().shown.size(), 2u);
    EXPECT_EQ(h.messages().shown[1].text, "Tx/Rx merge failed.\n\nCould not write\n  " + h.file("trip.merged.tqr") +
                                              "\n\nIs a directory.\n\nAn earlier file of that name is left as it "
                                              "was.");
    EXPECT_EQ(h.messages().shown[1].icon, MessageIcon::Error);
    EXPECT_EQ(frame().statusText(), "Tx/Rx merge failed: " + h.file("trip.merged.tqr"));
    EXPECT_TRUE(app->getDocuments().empty());
    // A file of the pair that cannot be loaded is named with the reason.
    fs::remove(h.file("trip.merged.tqr"));
    // An empty tx file cannot be loaded; the box names it and the reason, and no overwrite
    // question comes first since the merged path was removed.
    h.write("trip.tx.tqr", {});
    h.fileDialogs().answers.push_back({h.file("trip.rx.tqr")});
    frame().action(Cmd::OpenTxRxPair)->trigger();
    ASSERT_EQ(h.messages().shown.size(), 3u);
    EXPECT_EQ(h.messages().shown[2].text, "Failed to merge files\n\nFailed to load document\n  " + h.file("trip.tx.tqr") +
                                              "\n\nThe file is empty.");
    EXPECT_EQ(frame().statusText(), "Tx/Rx merge failed");
    fs::create_directory(h.file("trip.merged.tqr"));
    // Only the five expected names are in the folder, so the failed merges left no other files
    // behind.
    EXPECT_EQ(namesIn(h.folder.path().toStdString()),
              (std::vector<std::string> {"passage.tqr", "settings.ini", "trip.merged.tqr", "trip.rx.tqr", "trip.tx.tqr"}));
}

// A .rx file without its .tx partner: Yes opens it alone; the sample, not named as a pair, then
// gets its own question.
TEST_F(Program, APairWithoutItsPartnerOrNameAsksToOpenTheFileAlone)
{
    app = h.start();
    const std::string lonely = h.write("lonely.rx.tqr", Sample::sampleReceivedLog(2));
    h.fileDialogs().answers.push_back({lonely});
    h.messages().answers.push_back(MessageAnswer::Yes);
    frame().action(Cmd::OpenTxRxPair)->trigger();
    ASSERT_EQ(h.messages().shown.size(), 1u);
    EXPECT_EQ(h.messages().shown[0].text, "The matching file\n  " + h.file("lonely.tx.tqr") +
                                              "\ncould not be found.\n\nOpen the selected file on its own? Merging "
                                              "will not be possible.");
    EXPECT_EQ(app->getDocuments().size(), 1u);

    h.fileDialogs().answers.push_back({sample});
    frame().action(Cmd::OpenTxRxPair)->trigger();
    EXPECT_EQ(h.messages().shown.back().text,
              "The selected file is not named as a Tx/Rx pair (*.rx.tqr / *.tx.tqr).\nOpen it as a single file "
              "instead?");
    EXPECT_EQ(app->getDocuments().size(), 1u); // answered No
}

// One selected file is refused with a message; two are joined into a composite named from the fake
// clock's local time.
TEST_F(Program, OpenMultipleJoinsTheFilesIntoACompositeThatOpens)
{
    app = h.start();
    const std::string a = h.write("a.tqr", Sample::sampleLog(2));
    const std::string b = h.write("b.tqr", Sample::sampleLog(3));
    h.fileDialogs().answers.push_back({a});
    frame().action(Cmd::OpenMultiple)->trigger();
    EXPECT_EQ(h.messages().shown.back().text, "More than one file must be selected");

    // tm_year counts from 1900 and tm_mon from 0, so 124 and 5 give 2024-06-01; with 12 hours the
    // name ends 20240601_120000.
    std::tm t {};
    t.tm_year = 124;
    t.tm_mon = 5;
    t.tm_mday = 1;
    t.tm_hour = 12;
    static_cast<FakeClock&>(*ports().clock).setLocalTime(t);
    // Selected b then a: the composite holds b's bytes then a's, so its size is the sum of both.
    h.fileDialogs().answers.push_back({b, a});
    frame().action(Cmd::OpenMultiple)->trigger();
    const std::string composite = h.file("Composite_Of_2_Files_20240601_120000.tqr");
    ASSERT_TRUE(fs::exists(composite));
    EXPECT_EQ(fs::file_size(composite), fs::file_size(a) + fs::file_size(b));
    EXPECT_EQ(ShellTest::fileText(composite), ShellTest::fileText(b) + ShellTest::fileText(a));
    EXPECT_EQ(h.messages().shown.back().text,
              "Created composite file \"Composite_Of_2_Files_20240601_120000.tqr\" from 2 tqr files");
    ASSERT_EQ(app->getDocuments().size(), 1u);
    EXPECT_EQ(document().path(), composite);
    EXPECT_EQ(frame().statusText(), "Open Multiple wrote " + composite);

    // The same second again writes beside it rather than over it.
    h.fileDialogs().answers.push_back({a, b});
    // A second join in the same clock second gets a (2) suffix, and the first composite keeps its
    // b-then-a content.
    frame().action(Cmd::OpenMultiple)->trigger();
    EXPECT_TRUE(fs::exists(h.file("Composite_Of_2_Files_20240601_120000 (2).tqr")));
    EXPECT_EQ(ShellTest::fileText(composite), ShellTest::fileText(b) + ShellTest::fileText(a));
}

// With writes capped at 1000 bytes and a alone over 1000, the composite cannot be written; the box
// gives the reason and no partial file remains.
TEST_F(Program, ACompositeThatCannotBeWrittenSaysWhy)
{
    app = h.start();
    const std::string a = h.write("a.tqr", Sample::sampleLog(20));
    const std::string b = h.write("b.tqr", Sample::sampleLog(20));
    ASSERT_GT(fs::file_size(a), 1000u);
    // tm_mon left at 0 and tm_mday 1 give 20240101_000000.
    std::tm t {};
    t.tm_year = 124;
    t.tm_mday = 1;
    static_cast<FakeClock&>(*ports().clock).setLocalTime(t);
    h.fileDialogs().answers.push_back({a, b});
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.active);
        frame().action(Cmd::OpenMultiple)->trigger();
    }
    const std::string composite = h.file("Composite_Of_2_Files_20240101_000000.tqr");
    ASSERT_EQ(h.messages().shown.size(), 1u);
    EXPECT_EQ(h.messages().shown[0].text,
              "Failed to create composite file\n\nCould not write\n  " + composite + "\n\nFile too large.");
    EXPECT_EQ(h.messages().shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(frame().statusText(), "Open Multiple failed");
    EXPECT_FALSE(fs::exists(composite));
    EXPECT_TRUE(app->getDocuments().empty());
}

// Choices are made, the program closed and the process-wide unit and hex settings reset, so
// anything that comes back must come from the settings file.
TEST_F(Program, SettingsSurviveARestart)
{
    startWithSample();
    frame().action(Cmd::HideRx)->trigger();
    frame().action(32833)->trigger(); // Kelvin
    frame().action(Cmd::OuterWrapper)->trigger();
    frame().action(Cmd::HexAddresses)->trigger();
    // 216 is the B&lack look, as the menu check below lists it.
    frame().action(216)->trigger();
    frame().dock("Output")->show();
    EXPECT_EQ(frame().detailsPane()->displayLevel(), 1);
    frame().close();
    app.reset();
    // Reset here so the restarted program has to restore them itself.
    setUnitPreferences(UnitPreferences());
    setHexDisplay(0);

    h.useSettings(); // a new store reads the file again
    app = h.start();
    ASSERT_TRUE(h.started);
    EXPECT_TRUE(app->state().viewFlags.hideRx());
    EXPECT_EQ(unitPreferences().temperature, TemperatureUnit::Kelvin);
    EXPECT_TRUE(hexDisplay());
    EXPECT_EQ(app->state().jxcDisplayLevel, 1);
    EXPECT_EQ(app->state().look, 216u);
    EXPECT_EQ(frame().detailsPane()->displayLevel(), 1);
    EXPECT_TRUE(frame().action(Cmd::OuterWrapper)->isChecked());
    EXPECT_FALSE(frame().action(Cmd::JxcFields)->isChecked());
    EXPECT_TRUE(frame().action(32833)->isChecked());
    EXPECT_FALSE(frame().action(32820)->isChecked());
    EXPECT_TRUE(frame().action(216)->isChecked());
    EXPECT_FALSE(frame().dock("Output")->isHidden());
    // Opening the sample at start recorded it as the first recent file.
    EXPECT_EQ(ports().settings->readString("Recent File List", "File1"), sample);
}

// A file argument that does not exist stops start-up: started is false and one warning names the
// path.
TEST_F(Program, AMissingFileArgumentSaysSoAndEndsTheProgram)
{
    app = h.start({h.file("missing.tqr")});
    EXPECT_FALSE(h.started);
    ASSERT_EQ(h.messages().shown.size(), 1u);
    EXPECT_EQ(h.messages().shown[0].text, "File not found.\n  " + h.file("missing.tqr"));
    EXPECT_EQ(h.messages().shown[0].icon, MessageIcon::Warning);
}

// Failed opens of an empty file and of a folder named .tqr each show the path and a plain reason,
// leaving the open document, its rows and its single window untouched.
TEST_F(Program, ADamagedFileSaysWhyAndLosesNothingAlreadyOpen)
{
    startWithSample();
    document().model().selectRow(5);
    const int before = rows();
    const std::string empty = h.write("empty.tqr", {});
    EXPECT_EQ(frame().openDocumentFile(empty), nullptr);
    ASSERT_EQ(h.messages().shown.size(), 1u);
    // The file and the reason, in plain words.
    EXPECT_EQ(h.messages().shown[0].text, "Failed to load document\n  " + empty + "\n\nThe file is empty.");
    EXPECT_EQ(h.messages().shown[0].icon, MessageIcon::Error);
    const std::string folder = h.file("logs.tqr");
    fs::create_directory(folder);
    EXPECT_EQ(frame().openDocumentFile(folder), nullptr);
    ASSERT_EQ(h.messages().shown.size(), 2u);
    EXPECT_EQ(h.messages().shown[1].text, "Failed to load document\n  " + folder + "\n\nIt is a folder, not a file.");
    ASSERT_EQ(app->getDocuments().size(), 1u);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(cell(2, "Name"), "Vessel Heading");
    EXPECT_EQ(frame().mdiArea()->subWindowList().size(), 1);
}

// Without a file argument start-up still succeeds; File New opens no document and Export stays
// disabled.
TEST_F(Program, FileNewAndAStartWithoutAFileShowNoDocument)
{
    app = h.start();
    ASSERT_TRUE(h.started);
    EXPECT_TRUE(app->getDocuments().empty());
    frame().action(Cmd::FileNew)->trigger();
    EXPECT_TRUE(app->getDocuments().empty());
    EXPECT_TRUE(h.messages().shown.empty());
    EXPECT_FALSE(frame().action(Cmd::Export)->isEnabled());
}

// Opening a second document moves Filter View to its filters; closing it hands Filter View back to
// the first and empties Message Details.
TEST_F(Program, ClosingADocumentHandsTheFilterViewOnAndMessageDetailsShowsNothingOfIt)
{
    startWithSample();
    ShellDocument* first = &document();
    ShellDocument* second = frame().openDocumentFile(h.write("short.tqr", Sample::sampleLog(2)));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(waitFor([&] { return frame().filterPane()->filterTree().filters() == second->model().filters(); }));
    second->model().selectRow(2);
    ASSERT_TRUE(waitFor([&] { return frame().detailsPane()->titleEdit()->toPlainText().contains("127250"); }));

    // FileClose closes the active document, the second one.
    frame().action(Cmd::FileClose)->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(app->getDocuments(), std::vector<ShellDocument*> {first});
    EXPECT_EQ(frame().filterPane()->filterTree().filters(), first->model().filters());
    // Gives the details pane time to clear.
    spin(50);
    EXPECT_TRUE(frame().detailsPane()->titleEdit()->toPlainText().isEmpty());
    EXPECT_EQ(frame().detailsPane()->fieldsList()->model()->rowCount(), 0);
}

// Opening a path already open returns the existing document instead of a new one.
TEST_F(Program, TheSamePathIsNotOpenedTwice)
{
    startWithSample();
    ShellDocument* first = frame().activeDocument();
    EXPECT_EQ(app->openDocumentFile(sample), first);
    EXPECT_EQ(app->getDocuments().size(), 1u);
}

// A closed program leaves Workspace/State in the file; No keeps the window, while Yes closes it,
// starts one new instance through the fake desktop and removes the stored layout and look.
TEST_F(Program, ResetWindowLayoutAsksThenRestartsWithTheDefaultLayout)
{
    startWithSample();
    frame().close();
    app.reset();
    // A fresh store reads what the closed program wrote.
    h.useSettings();
    ASSERT_TRUE(ports().settings->readString("Workspace", "State"));

    app = h.start();
    h.messages().answers.push_back(MessageAnswer::No);
    frame().action(Cmd::ResetWindowLayout)->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame().isVisible());
    EXPECT_EQ(h.desktop().instancesStarted, 0);

    h.messages().answers.push_back(MessageAnswer::Yes);
    frame().action(Cmd::ResetWindowLayout)->trigger();
    ASSERT_TRUE(waitFor([&] { return !frame().isVisible(); }));
    EXPECT_EQ(h.desktop().instancesStarted, 1);
    EXPECT_FALSE(ports().settings->readString("Workspace", "State"));
    EXPECT_FALSE(ports().settings->readString("Workspace", "ApplicationLook"));
    EXPECT_EQ(h.messages().shown[0].text,
              "This will reset the window layout to defaults and restart the application.\n\nContinue?");
}

// The help file is looked for as Help/index.html under the desktop's directory: when missing a
// warning shows the path with CR LF line ends, when present it is handed to the desktop.
TEST_F(Program, HelpSaysWhenItsFileIsMissingAndOpensItOtherwise)
{
    app = h.start();
    h.desktop().directory = h.file("bin");
    frame().action(Cmd::Help)->trigger();
    ASSERT_EQ(h.messages().shown.size(), 1u);
    EXPECT_EQ(h.messages().shown[0].text, "Help file not found!\r\n\r\n\"" + h.file("bin") + "/Help/index.html\"");
    EXPECT_EQ(h.messages().shown[0].icon, MessageIcon::Warning);

    fs::create_directories(h.file("bin/Help"));
    h.write("bin/Help/index.html", {'<', 'p', '>'});
    frame().action(Cmd::Help)->trigger();
    ASSERT_EQ(h.desktop().opened.size(), 1u);
    EXPECT_EQ(h.desktop().opened[0], h.file("bin") + "/Help/index.html");
}

// User units start on, so the first trigger turns them off and the second on again.
TEST_F(Program, UnitAndHexChoicesShowAtOnceAndAreSaved)
{
    startWithSample();
    frame().action(Cmd::UserUnits)->trigger();
    EXPECT_EQ(unitPreferences().userUnits, 0);
    EXPECT_FALSE(frame().action(Cmd::UserUnits)->isChecked());
    frame().action(Cmd::UserUnits)->trigger();
    EXPECT_TRUE(frame().action(Cmd::UserUnits)->isChecked());

    const std::string before = cell(2, "Src");
    // Addresses show in decimal before the hex toggle, which is saved as 1 at once.
    EXPECT_EQ(before, "1");
    frame().action(Cmd::HexAddresses)->trigger();
    EXPECT_EQ(ports().settings->readString("TqrViewSettings", "hex_display"), "1");
    EXPECT_TRUE(frame().action(Cmd::HexAddresses)->isChecked());
}

// Drag enter with file URLs is accepted, and the drop opens each file as a document of its own.
TEST_F(Program, DroppedFilesOpenAsDocuments)
{
    app = h.start();
    const std::string a = h.write("a.tqr", Sample::sampleLog(2));
    const std::string b = h.write("b.tqr", Sample::sampleLog(2));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(QString::fromStdString(b))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&frame(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&frame(), &drop);
    EXPECT_EQ(app->getDocuments().size(), 2u);
}

// Constructing ShellApp takes the decimal and minus characters from the default locale; the
// default is restored and the characters cleared afterwards so later tests do not inherit them.
TEST(ProgramStartUp, TakesTheNumericCharactersOfTheUsersLocale)
{
    const QLocale saved;
    // Cleared first so the values seen must come from the ShellApp below.
    setNumericLocaleChars({});
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    { ShellApp app; }
    EXPECT_EQ(numericLocaleChars().decimal, u',');
    EXPECT_EQ(numericLocaleChars().negative, u'-');
    QLocale::setDefault(saved);

    // A sign that is not ASCII keeps the plain one.
    const NumericLocaleChars swedish = initNumericLocaleChars(QLocale(QLocale::Swedish, QLocale::Sweden));
    EXPECT_EQ(swedish.decimal, u',');
    EXPECT_EQ(swedish.negative, u'-');
    // The C locale gives a dot.
    EXPECT_EQ(initNumericLocaleChars(QLocale::c()).decimal, u'.');
    setNumericLocaleChars({});
}

// Menu texts and status prompts are checked by action id; a null prompt is not checked, and an
// empty one must be empty.
TEST_F(Program, MenusAndTheToolbarCarryTheProgramsTextsPromptsAndTooltips)
{
    app = h.start();
    ASSERT_TRUE(h.started);
    struct Item {
        std::uint32_t id;
        const char* text;
        const char* prompt;
    } const items[] = {
        {57601, "&Open", "Open an existing document"},
        {32772, "Open &Multiple", "Open multiple existing documents"},
        {32774, "Open Tx/Rx &Pair", "Open a .rx.tqr / .tx.tqr pair and merge into a single view"},
        {32773, "Summary", nullptr},
        {32771, "Export", nullptr},
        {57602, "&Close", nullptr},
        {57665, "E&xit", nullptr},
        {59393, "&Status Bar", nullptr},
        {32781, "Show Fast Packet frames",
         "This shows/hides the separate CAN frames that make up a fast packet transfer"},
        {32779, "Show reassembled fast packets", "This shows/hides reassembled fast packet messages"},
        {32775, "Hide Tx Messages", "Hide transmitted (Tx) messages in a merged view"},
        {32776, "Hide Rx Messages", "Hide received (Rx) messages in a merged view"},
        {32785, "Show TQR Timestamps", "Show the raw 64-bit TQR TimeUTC meta-tag value per row"},
        {32784, "Reset Window Layout", ""},
        {215, "&Blue", ""},
        {216, "B&lack", ""},
        {217, "&Silver", ""},
        {218, "&Aqua", ""},
        {32836, "Show &User Units", "Toggle display of user-preferred units"},
        {32840, "Show Addresses as &Hex", "Show source/destination addresses and PGNs in hexadecimal"},
        {32833, "&Kelvin", ""},
        {32838, "Degrees / &Minutes", ""},
        {32850, "&Playback...", nullptr},
        {131, "&Windows...", nullptr},
        {57670, "Help", "Velmora TQR Reader Help"},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.id);
        QAction* a = frame().action(item.id);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text().toStdString(), item.text);
        if (item.prompt) {
            EXPECT_EQ(a->statusTip().toStdString(), item.prompt);
        }
    }

    // Open, Help, a separator, the two JXC levels and the user units.
    const QList<QAction*> buttons = frame().standardToolBar()->actions();
    // Exactly six actions: Open, Help, a separator and three toggles with tooltips of their own.
    ASSERT_EQ(buttons.size(), 6);
    EXPECT_EQ(buttons[0], frame().action(57601));
    EXPECT_EQ(buttons[1], frame().action(57670));
    EXPECT_TRUE(buttons[2]->isSeparator());
    const std::pair<std::uint32_t, const char*> tips[] = {{32782, "Velmora JXC"},
                                                          {32783, "Outer wrapper"},
                                                          {32836, "Show User Units"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[3 + i], frame().action(tips[i].first));
        EXPECT_EQ(buttons[3 + i]->toolTip().toStdString(), tips[i].second);
    }
    EXPECT_EQ(frame().action(32782)->statusTip().toStdString(), "Show decoded Velmora JXC fields");
    EXPECT_EQ(frame().action(32783)->statusTip().toStdString(),
              "Show outer NMEA wrapper (PGN 126720 or !PVMQB sentence)");
    EXPECT_EQ(frame().action(57601)->toolTip().toStdString(), "Open");
    EXPECT_EQ(frame().action(57670)->toolTip().toStdString(), "Velmora TQR Reader Help");
}

// A mixed log of both networks and the gateway shows four generic columns.
TEST_F(Program, TheSampleMixesBothNetworksAndTheGatewayInTheGenericColumns)
{
    app = h.start({h.write("mixed.tqr", Sample::mixedSampleLog(60))});
    ASSERT_TRUE(h.started);
    EXPECT_EQ(view().rowsModel().columnNames(), (std::vector<std::string> {"Line", "Timestamp", "Type", "Data"}));
    // A minute: 14 messages and 15 sentences a second, tanks every 5 s,
    // address claims every 30 s, requests every 15 s; gateway status every
    // 5 s and a read of its operating time every 15 s.
    const GroupCounts counts = document().model().groupCounts();
    // Worked: 14 × 60 = 840, plus 12 tank times of 3, 2 claim times of 6 and 4 request times of 3,
    // 900 in all.
    EXPECT_EQ(counts.nmea2000, 14u * 60 + 12 * 3 + 2 * 6 + 4 * 3);
    // Fifteen sentences a second for 60 s: 900.
    EXPECT_EQ(counts.nmea0183, 15u * 60);
    // Twelve status records, one per 5 s, plus four reads each with its answer: 20.
    EXPECT_EQ(counts.ktfJxc, 12u + 4 * 2);
    EXPECT_EQ(counts.other, 0u);

    // The first second: the compass, the engine, the wind, then the GPS.
    EXPECT_EQ(cell(2, "Type"), "NMEA0183");
    EXPECT_EQ(cell(2, "Data"), "047.0,,,2.5,W");
    EXPECT_EQ(cell(3, "Type"), "SINGLE");
    // The first row of each kind, found by type and, for gga, by a data prefix.
    int gga = -1, status = -1, command = -1;
    for (int r = 0; r < rows(); ++r) {
        const std::string type = cell(r, "Type");
        if (gga < 0 && type == "NMEA0183" && cell(r, "Data").rfind("093000.00,", 0) == 0)
            gga = r;
        if (status < 0 && type == "JXC<A0F2:1")
            status = r;
        if (command < 0 && type == "JXC>A115:1")
            command = r;
    }
    ASSERT_GE(gga, 0);
    EXPECT_EQ(cell(gga, "Data"), "093000.00,5045.960,N,00117.880,W,2,11,0.8,12.5,M,47.0,M,,");
    EXPECT_GE(status, 0);
    ASSERT_GE(command, 0);
    // The logger's read is transmitted, the gateway's answer received.
    EXPECT_EQ(document().model().iteratorAt(static_cast<std::uint64_t>(command)).element().direction(), Direction::Tx);
    EXPECT_EQ(cell(command + 1, "Type"), "JXC<A015:1");
    EXPECT_EQ(document().model().iteratorAt(static_cast<std::uint64_t>(command + 1)).element().direction(), Direction::Rx);

    // The program's sample (three minutes) is shown the same way.
    ShellDocument* sample3 = frame().openDocumentFile(h.write("sample.tqr", Sample::mixedSampleLog(180)));
    ASSERT_NE(sample3, nullptr);
    // The three-minute sample gets the same four generic columns.
    EXPECT_EQ(sample3->view()->rowsModel().columnNames().size(), 4u);
}
