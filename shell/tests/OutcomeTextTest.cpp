/*
 * Tests how export, composite and load results become a status-bar line and, for failures and
 * refusals, a message-box text with its icon. The helpers build ExportOutcome values for the case
 * tables. showOutcome passes the status line to a callback and records any box in FakeMessageBox.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/DocumentLogic.h"
#include "shell/tests/support/FakePorts.h"
#include "shell/OutcomeText.h"
#include "tests/support/LogWriter.h"

using namespace Velmora;
using namespace Velmora::Shell;
using Result = ExportOutcome::Result;

namespace {

// The failed file and the reason stay empty unless given. Only Failed and Refused cases set them.
ExportOutcome outcome(Result result, std::vector<std::string> files, std::string failed = {}, std::string reason = {})
{
    ExportOutcome o;
    o.result = result;
    o.files = std::move(files);
    o.failedFile = std::move(failed);
    o.reason = std::move(reason);
    return o;
}

// A note is added to the file list in brackets, as the re-export case shows.
ExportOutcome writtenWithNote(std::vector<std::string> files, std::string note)
{
    ExportOutcome o = outcome(Result::Written, std::move(files));
    o.note = std::move(note);
    return o;
}

} // namespace

TEST(OutcomeText, EveryExportOutcomeIsToldInTheStatusBarAndFailuresInABox)
{
    struct Case {
        const char* what;
        int format;
        ExportOutcome outcome;
        std::string status;
        std::string box;
        MessageIcon icon;
    } cases[] = {
        {"both raw CSV files", RawCsv, outcome(Result::Written, {"/d/a.n2k.csv", "/d/a.n183.csv"}),
         "Raw CSV export wrote /d/a.n2k.csv and /d/a.n183.csv", "", MessageIcon::Error},
        {"three MDT files", MdtCsv, outcome(Result::Written, {"/d/m0.mdt.csv", "/d/m1.mdt.csv", "/d/m2.mdt.csv"}),
         "MDT CSV export wrote /d/m0.mdt.csv, /d/m1.mdt.csv and /d/m2.mdt.csv", "", MessageIcon::Error},
        {"a re-export with rows that move", TqrFile,
         writtenWithNote({"/d/t.tqr"}, "2 rows will load back at another time"),
         "TQR file export wrote /d/t.tqr (2 rows will load back at another time)", "", MessageIcon::Error},
        {"a cancel that kept lines", CanFrameAscii, outcome(Result::Cancelled, {"/d/f.txt"}),
         "CAN frame ASCII export cancelled; what was written so far is in /d/f.txt", "", MessageIcon::Error},
        {"a cancel that kept nothing", TqrFile, outcome(Result::Cancelled, {}),
         "TQR file export cancelled; no file was written", "", MessageIcon::Error},
        {"a write that failed", N2kAscii, outcome(Result::Failed, {}, "/d/n.txt", "No space left on device"),
         "N2K ASCII export failed: /d/n.txt",
         "N2K ASCII export failed.\n\nCould not write\n  /d/n.txt\n\nNo space left on device.\n\n"
         "An earlier file of that name is left as it was.",
         MessageIcon::Error},
        {"a second file that failed", DecodedCsv,
         outcome(Result::Failed, {"/d/x.n2kdecoded.csv"}, "/d/x.n2kdecoded.log", "File too large"),
         "Decoded CSV export failed: /d/x.n2kdecoded.log",
         "Decoded CSV export failed.\n\nCould not write\n  /d/x.n2kdecoded.log\n\nFile too large.\n\n"
         "An earlier file of that name is left as it was.\n\nWritten: /d/x.n2kdecoded.csv",
         MessageIcon::Error},
        {"a refusal", MdtCsv, outcome(Result::Refused, {}, "", "The document holds no MDT data."),
         "MDT CSV export not started", "MDT CSV export was not started.\n\nThe document holds no MDT data.",
         MessageIcon::Warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMessageBox box;
        // Starting from "Ready" means that a case which never calls the callback fails the status
        // check.
        std::string status = "Ready";
        showOutcome(exportOutcomeMessage(exportTitle(c.format), c.outcome), box,
                    [&](const std::string& line) { status = line; });
        EXPECT_EQ(status, c.status);
        // Rows without box text expect no box at all. Their icon column is never read.
        if (c.box.empty()) {
            EXPECT_TRUE(box.shown.empty());
            continue;
        }
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].text, c.box);
        EXPECT_EQ(box.shown[0].icon, c.icon);
        EXPECT_EQ(box.shown[0].buttons, MessageButtons::Ok);
    }
}

// A finished or cancelled composite gives only a status line. In these cases, a failed file that
// is the composite path reads "Could not write", while any other file reads "Could not read".
TEST(OutcomeText, ACompositeThatFailedNamesTheFileItCouldNotWriteOrRead)
{
    CompositeResult written;
    written.outcome = CompositeResult::Outcome::Written;
    EXPECT_EQ(compositeOutcomeMessage("/d/Composite.tqr", written).status, "Open Multiple wrote /d/Composite.tqr");
    EXPECT_TRUE(compositeOutcomeMessage("/d/Composite.tqr", written).box.empty());

    CompositeResult cancelled;
    cancelled.outcome = CompositeResult::Outcome::Cancelled;
    EXPECT_EQ(compositeOutcomeMessage("/d/Composite.tqr", cancelled).status,
              "Open Multiple cancelled; no file was written");
    EXPECT_TRUE(compositeOutcomeMessage("/d/Composite.tqr", cancelled).box.empty());

    CompositeResult full;
    full.failedFile = "/d/Composite.tqr";
    full.reason = "No space left on device";
    EXPECT_EQ(compositeOutcomeMessage("/d/Composite.tqr", full).box,
              "Failed to create composite file\n\nCould not write\n  /d/Composite.tqr\n\nNo space left on device.");
    CompositeResult unreadable;
    unreadable.failedFile = "/d/a.tqr";
    unreadable.reason = "Input/output error";
    EXPECT_EQ(compositeOutcomeMessage("/d/Composite.tqr", unreadable).box,
              "Failed to create composite file\n\nCould not read\n  /d/a.tqr\n\nInput/output error.");
    EXPECT_EQ(compositeOutcomeMessage("/d/Composite.tqr", unreadable).icon, MessageIcon::Error);
}

TEST(OutcomeText, ALoadFailureNamesTheFileAndThePlainReason)
{
    // The temporary file exists only to give a real folder path, so that the folder case finds a
    // directory.
    Velmora::Test::TempFile file;
    const std::string folder = std::filesystem::path(file.path()).parent_path().string();
    struct Case {
        std::string path;
        DesktopErr error;
        std::string text;
    } cases[] = {
        {"/no/such/log.tqr", DesktopErr(ErrCode::CouldNotOpen, "TQRDoc::readDocument - could not open file"),
         "Failed to load document\n  /no/such/log.tqr\n\nNo such file or directory."},
        {folder, DesktopErr(ErrCode::CouldNotOpen, "TQRDoc::readDocument - could not open file"),
         "Failed to load document\n  " + folder + "\n\nIt is a folder, not a file."},
        {"/d/cut.tqr", DesktopErr(ErrCode::CouldNotOpen, "TQRDoc::readDocument - could not read file"),
         "Failed to load document\n  /d/cut.tqr\n\nThe file could not be read to its end."},
        {"/d/empty.tqr", DesktopErr(ErrCode::EmptyOrUnrecognised, "TQRDoc::readDocument - file is empty"),
         "Failed to load document\n  /d/empty.tqr\n\nThe file is empty."},
        {"/d/big.tqr", DesktopErr(ErrCode::FileTooLarge, "TQRDoc::readDocument - file is too large"),
         "Failed to load document\n  /d/big.tqr\n\nThe file is larger than the 999,999,999 bytes a document can "
         "hold."},
        {"/d/odd.tqr", DesktopErr(ErrCode::NoStorage, "TQRDoc::addElement - too many elements", "TQRDoc::load"),
         "Failed to load document\n  /d/odd.tqr\n\nTQRDoc::addElement - too many elements (in TQRDoc::load)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(loadFailureText(c.path, c.error), c.text);
    }
}
