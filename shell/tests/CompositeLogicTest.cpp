/*
 * Drives the Open Multiple workflow in CompositeLogic against fakes for the window, dialogs,
 * message boxes, settings and clock. It checks what the workflow asks for, writes, opens and
 * reports. Each test queues the dialog's answers and calls run, then reads back the fakes' records
 * and the files on disk. The fakes outlive each run, so tests that run twice clear their records
 * or queue one answer per run. The fixed clock makes every expected composite name end in
 * 20240601_120000.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/CompositeLogic.h"
#include "shell/tests/FileText.h"
#include "shell/tests/support/WorkflowFakes.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogWriter.h"

using namespace Velmora::Shell;
using Velmora::ShellTest::fileText;
using Velmora::Test::Bytes;
using Velmora::Test::TempFile;
namespace fs = std::filesystem;

namespace {

// Two logs in a folder of their own, the dialog answering with them (second
// first), and the local time 1 June 2024 12:00:00.
class OpenMultiple : public ::testing::Test, protected Velmora::ShellTest::WorkflowFakes {
protected:
    void SetUp() override
    {
        // std::tm counts years from 1900 and months from 0, so 124 and 5 give 2024 and June, the
        // 20240601 in the expected composite name.
        std::tm t {};
        t.tm_year = 124;
        t.tm_mon = 5;
        t.tm_mday = 1;
        t.tm_hour = 12;
        clock->setLocalTime(t);
        // The two sizes differ, 300 and 200 bytes, so the order of the inputs can be read from the
        // composite's bytes.
        a.write(Bytes(300, 'a'));
        writeFile(b, Bytes(200, 'b'));
    }

    // A fresh CompositeLogic is built for every call, so anything kept between runs, such as
    // recent files or an earlier composite, lives in the fakes or on disk.
    void run() { CompositeLogic(window, ports).run(); }
    std::string file(const std::string& name) const { return folder + "/" + name; }
    static void writeFile(const std::string& path, const Bytes& bytes) { Velmora::Test::writeFile(path, bytes); }

    TempFile a {"a.tqr"};
    // Members are set up in the order they are declared, so a must come before folder, and folder
    // before b and composite, which are built from it.
    const std::string folder = folderOf(a.path());
    const std::string b = folder + "/b.tqr";
    const std::string composite = file("Composite_Of_2_Files_20240601_120000.tqr");
};

} // namespace

TEST_F(OpenMultiple, AsksForTheLogsAndStopsWithoutTwoOfThem)
{
    struct Case {
        std::vector<std::string> chosen;
        std::vector<std::string> boxes;
    } cases[] = {
        {{}, {}},                                            // cancelled
        {{b}, {"More than one file must be selected"}},      // one file
    };
    // The fakes persist across the loop, so each case clears the shown boxes and the asked dialogs
    // and queues its own single answer before running.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.size());
        boxes->shown.clear();
        dialogs->asked.clear();
        dialogs->answers = {c.chosen};
        run();
        // Whatever is chosen, exactly one Open Multiple dialog is asked for, with this title,
        // extension and filter.
        ASSERT_EQ(dialogs->asked.size(), 1u);
        EXPECT_EQ(dialogs->asked[0].kind, FakeFileDialogs::Kind::OpenMultiple);
        EXPECT_EQ(dialogs->asked[0].request.title, "Open Multiple Files");
        EXPECT_EQ(dialogs->asked[0].request.defaultExtension, "tqr");
        EXPECT_EQ(dialogs->asked[0].request.filter,
                  "Velmora TQR Files (*.tqr;*.txt)|*.tqr;*.txt|All Files (*.*)|*.*||");
        std::vector<std::string> shown;
        for (const auto& s : boxes->shown) {
            shown.push_back(s.text);
            EXPECT_EQ(s.icon, MessageIcon::Information);
        }
        // Cancelling shows no box at all, and a single file shows one information box; neither
        // case opens anything or writes a composite.
        EXPECT_EQ(shown, c.boxes);
        EXPECT_TRUE(window.events.empty());
        EXPECT_FALSE(fs::exists(composite));
    }
}

TEST_F(OpenMultiple, TheDialogStartsWhereTheLastFileWasOpened)
{
    // One empty answer is queued per run, so both runs stop after the dialog.
    dialogs->answers = {{}, {}};
    run();
    settings->writeString("Recent File List", "File1", "/data/logs/2024/passage.tqr");
    run();
    ASSERT_EQ(dialogs->asked.size(), 2u);
    // With no recent file, the dialog gets no starting folder; once File1 of the recent list names
    // a file, the second run starts in that file's folder.
    EXPECT_EQ(dialogs->asked[0].request.initialDirectory, "");
    EXPECT_EQ(dialogs->asked[1].request.initialDirectory, "/data/logs/2024");
}

TEST_F(OpenMultiple, WritesTheCompositeBesideTheFirstOpensItAndSaysSo)
{
    dialogs->answers = {{b, a.path()}};
    run();
    // The composite follows the dialog's order, b's 200 bytes and then a's 300, and it is written
    // in the logs' own folder.
    EXPECT_EQ(fileText(composite), std::string(200, 'b') + std::string(300, 'a'));
    EXPECT_EQ(window.events, (Events {"open " + composite + " anew", "status Open Multiple wrote " + composite}));
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].text,
              "Created composite file \"Composite_Of_2_Files_20240601_120000.tqr\" from 2 tqr files");
    EXPECT_EQ(boxes->shown[0].icon, MessageIcon::Information);
    // Small inputs copy without a progress dialog, and nothing can cancel them.
    EXPECT_EQ(window.progressShown, 0);
    EXPECT_EQ(window.cancelChecks, 0);

    // The same second again writes beside the first composite, never over it.
    dialogs->answers = {{a.path(), b}};
    // The clock has not moved, so the name is taken and the second composite gets the " (2)"
    // suffix, while the first keeps its b-then-a bytes.
    run();
    EXPECT_EQ(fileText(file("Composite_Of_2_Files_20240601_120000 (2).tqr")),
              std::string(300, 'a') + std::string(200, 'b'));
    EXPECT_EQ(fileText(composite), std::string(200, 'b') + std::string(300, 'a'));
}

TEST_F(OpenMultiple, ACompositeTheWindowCannotOpenIsNamed)
{
    // The fake window refuses to open the composite, but the file is still written and the open is
    // still tried; no status line follows, and an error box names the file.
    window.opens = false;
    dialogs->answers = {{a.path(), b}};
    run();
    EXPECT_EQ(fileText(composite), std::string(300, 'a') + std::string(200, 'b'));
    EXPECT_EQ(window.events, (Events {"open " + composite + " anew"}));
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].text, "Failed to read composite file \"Composite_Of_2_Files_20240601_120000.tqr\"");
    EXPECT_EQ(boxes->shown[0].icon, MessageIcon::Error);
}

TEST_F(OpenMultiple, AWriteThatFailsSaysWhyAndOpensNothing)
{
    dialogs->answers = {{a.path(), b}};
    {
        // 500 bytes of input against a 400-byte limit make the write fail; the limit lasts only
        // inside this block, so the checks below run without it.
        TestSupport::FileSizeLimit limit(400);
        ASSERT_TRUE(limit.active);
        run();
    }
    // On failure there is a status line and one error box with the path and the reason, and no
    // partial composite is left behind.
    EXPECT_EQ(window.events, (Events {"status Open Multiple failed"}));
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].text,
              "Failed to create composite file\n\nCould not write\n  " + composite + "\n\nFile too large.");
    EXPECT_EQ(boxes->shown[0].icon, MessageIcon::Error);
    EXPECT_FALSE(fs::exists(composite));
}

// Over ten megabytes of input (sparse files, quick to read) show progress in
// kilobytes; Cancel there leaves no file and says so on the status line alone.
TEST_F(OpenMultiple, LargeInputsShowProgressThatCancels)
{
    // 6u << 20 is 6 MiB for each file and 12 MiB together, so progress counts kilobytes: 12 × 1024
    // = 12288, with done equal to total at the end.
    fs::resize_file(a.path(), 6u << 20);
    fs::resize_file(b, 6u << 20);
    dialogs->answers = {{a.path(), b}};
    run();
    EXPECT_EQ(window.events, (Events {"progress Merging files...", "end progress", "open " + composite + " anew",
                                      "status Open Multiple wrote " + composite}));
    EXPECT_GT(window.progressShown, 1);
    EXPECT_EQ(window.lastDone, 12288u);
    EXPECT_EQ(window.lastTotal, 12288u);
    EXPECT_EQ(window.lastFormat, "Merged %zu of %zu KB...");
    EXPECT_EQ(fs::file_size(composite), 12u << 20);

    window.events.clear();
    boxes->shown.clear();
    // The fake window now reports Cancel; since the first composite exists, a finished write would
    // use the " (2)" name, which is why that name is checked for absence.
    window.cancel = true;
    dialogs->answers = {{a.path(), b}};
    run();
    EXPECT_EQ(window.events, (Events {"progress Merging files...", "end progress",
                                      "status Open Multiple cancelled; no file was written"}));
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_FALSE(fs::exists(file("Composite_Of_2_Files_20240601_120000 (2).tqr")));
}
