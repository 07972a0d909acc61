/*
 * Tests the command that opens a Tx/Rx pair of logs. Each test drives TxRxPairLogic through fake
 * dialogs, message boxes, settings and a fake window, then checks the requests it made, the events
 * the window recorded and the files left on disk. The fixture writes a four-second received log
 * and a matching transmitted log side by side, so the merged name sits in the same temporary
 * folder. Fake answers are queued before each run and used up in order, and tests clear the
 * recorded calls between runs so that each check sees only its own run.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "document/TQRDoc.h"
#include "shell/FileCommands.h"
#include "shell/TxRxPairLogic.h"
#include "shell/tests/FileText.h"
#include "shell/tests/sample/SampleLog.h"
#include "shell/tests/support/WorkflowFakes.h"
#include "tests/support/LogWriter.h"
#include "tests/support/RecordingLogger.h"

using namespace Velmora::Shell;
using Velmora::TQRDoc;
using Velmora::ShellTest::fileText;
using Velmora::Test::Bytes;
using Velmora::Test::TempFile;
namespace fs = std::filesystem;

namespace {

// A received and a transmitted log named as a pair, in a folder of their own.
class OpenTxRxPair : public ::testing::Test, protected Velmora::ShellTest::WorkflowFakes {
protected:
    // Both halves of the pair must exist before any test runs, because every test that merges
    // reads the two files.
    void SetUp() override
    {
        rx.write(Velmora::Sample::sampleReceivedLog(4));
        Velmora::Test::writeFile(tx, Velmora::Sample::sampleTransmittedLog(4));
    }

    // Runs the command with the dialog answering `chosen` and the boxes `answers`.
    void run(const std::string& chosen, std::deque<MessageAnswer> answers = {})
    {
        // One queued answer holding one path, which the fake open dialog returns as the chosen
        // file.
        dialogs->answers = {{chosen}};
        // Box answers are used up in order; once the queue is empty the fake box falls back to its
        // default answer.
        boxes->answers = std::move(answers);
        TxRxPairLogic(window, ports, log).run();
    }
    std::vector<std::string> shownTexts() const
    {
        // Collects only the texts of the boxes, so a whole sequence of questions and errors can be
        // compared at once.
        std::vector<std::string> texts;
        for (const auto& s : boxes->shown)
            texts.push_back(s.text);
        return texts;
    }
    static std::uint32_t rowsOf(const std::string& path)
    {
        TQRDoc doc;
        // Loads the log from disk and counts its rows, so merged output can be checked against its
        // inputs.
        doc.load(path.c_str(), nullptr);
        return doc.rowCount();
    }

    // Declared before `folder`, `tx` and `merged` because members are built in declaration order
    // and these paths are derived from `rx.path()`.
    TempFile rx {"trip.rx.tqr"};
    const std::string folder = folderOf(rx.path());
    const std::string tx = folder + "/trip.tx.tqr";
    const std::string merged = folder + "/trip.merged.tqr";
    // Shared with each TxRxPairLogic the fixture builds, and it lives as long as the fixture.
    std::shared_ptr<Velmora::Test::RecordingLogger> log = std::make_shared<Velmora::Test::RecordingLogger>();
};

} // namespace

TEST_F(OpenTxRxPair, EitherFileMergesTheTwoIntoOneLogThatOpens)
{
    // The merged log starts with a version row of its own, then every row of
    // both files (their own version rows among them).
    const std::uint32_t rows = 1 + rowsOf(rx.path()) + rowsOf(tx);
    // Guards against an empty transmitted log, which would let the row sum pass without the tx
    // file adding anything.
    ASSERT_GT(rowsOf(tx), 0u);
    std::string first;
    for (const std::string& chosen : {tx, rx.path()}) {
        SCOPED_TRACE(chosen);
        window.events.clear();
        // Removing the previous merge keeps the overwrite question from being asked on the second
        // pass, so no box is expected.
        fs::remove(merged);
        run(chosen);
        ASSERT_EQ(dialogs->asked.size(), 1u);
        EXPECT_EQ(dialogs->asked[0].kind, FakeFileDialogs::Kind::Open);
        EXPECT_EQ(dialogs->asked[0].request.title, "Open Tx/Rx Pair");
        EXPECT_EQ(dialogs->asked[0].request.defaultExtension, "tqr");
        EXPECT_EQ(dialogs->asked[0].request.filter, "Velmora Tx/Rx TQR Files (*.rx.tqr;*.tx.tqr)|*.rx.tqr;*.tx.tqr|"
                                                    "All TQR Files (*.tqr)|*.tqr|All Files (*.*)|*.*||");
        // Cleared so the next pass again finds exactly one dialog request.
        dialogs->asked.clear();
        EXPECT_EQ(window.events, (Events {"progress Merging Tx/Rx files...", "end progress", "open " + merged + " anew",
                                          "status Tx/Rx merge wrote " + merged, "front"}));
        EXPECT_TRUE(boxes->shown.empty());
        EXPECT_EQ(rowsOf(merged), rows);
        // Whichever file of the pair was chosen, the same log is written.
        if (first.empty())
            first = fileText(merged);
        else
            EXPECT_EQ(fileText(merged), first);
    }
}

TEST_F(OpenTxRxPair, AFileWithoutAPartnerMayBeOpenedAlone)
{
    // A log whose name lacks the pair suffix, and a received log whose transmitted partner was
    // never written.
    TempFile plain("plain.tqr");
    plain.write(Velmora::Sample::sampleReceivedLog(1));
    TempFile lonely("lonely.rx.tqr");
    lonely.write(Velmora::Sample::sampleReceivedLog(1));
    const std::string notAPair = "The selected file is not named as a Tx/Rx pair (*.rx.tqr / *.tx.tqr).\nOpen it as "
                                 "a single file instead?";
    // The question names the partner path the command derived from the chosen file, in the same
    // folder.
    const std::string partnerMissing = "The matching file\n  " + folderOf(lonely.path()) +
                                       "/lonely.tx.tqr\ncould not be found.\n\nOpen the selected file on its own? "
                                       "Merging will not be possible.";
    struct Case {
        std::string chosen;
        MessageAnswer answer;
        std::string question;
        Events events;
    } cases[] = {
        {plain.path(), MessageAnswer::Yes, notAPair, {"open " + plain.path()}},
        {plain.path(), MessageAnswer::No, notAPair, {}},
        {lonely.path(), MessageAnswer::Yes, partnerMissing, {"open " + lonely.path()}},
        {lonely.path(), MessageAnswer::No, partnerMissing, {}},
    };
    // Each case starts from empty events and boxes, so a Yes shows only the plain open and a No
    // shows nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen + (c.answer == MessageAnswer::Yes ? " yes" : " no"));
        window.events.clear();
        boxes->shown.clear();
        run(c.chosen, {c.answer});
        ASSERT_EQ(boxes->shown.size(), 1u);
        EXPECT_EQ(boxes->shown[0].text, c.question);
        EXPECT_EQ(boxes->shown[0].icon, MessageIcon::Question);
        EXPECT_EQ(boxes->shown[0].buttons, MessageButtons::YesNo);
        EXPECT_EQ(window.events, c.events);
    }
}

TEST_F(OpenTxRxPair, NothingHappensWhenTheDialogIsCancelled)
{
    // An empty answer makes the fake open dialog return no file, which stands for a cancel.
    dialogs->answers = {{}};
    TxRxPairLogic(window, ports, log).run();
    EXPECT_EQ(dialogs->asked.size(), 1u);
    EXPECT_TRUE(window.events.empty());
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(OpenTxRxPair, TheDialogStartsWhereTheLastFileWasOpened)
{
    // Both runs cancel; only the initial folder of each request matters here.
    dialogs->answers = {{}, {}};
    TxRxPairLogic(window, ports, log).run();
    // Between the runs the first recent-file entry is set, and the second request must start in
    // that entry's folder.
    settings->writeString("Recent File List", "File1", "/data/logs/2024/passage.tqr");
    TxRxPairLogic(window, ports, log).run();
    ASSERT_EQ(dialogs->asked.size(), 2u);
    EXPECT_EQ(dialogs->asked[0].request.initialDirectory, "");
    EXPECT_EQ(dialogs->asked[1].request.initialDirectory, "/data/logs/2024");
}

// An earlier merged file stays as it was unless a whole new one replaces it.
TEST_F(OpenTxRxPair, AnEarlierMergedFileIsKeptWhenTheUserSaysNoOrCancels)
{
    // Marker content lets the test prove the earlier file was left alone.
    Velmora::Test::writeFile(merged, Bytes {'o', 'l', 'd'});
    run(rx.path(), {MessageAnswer::No});
    EXPECT_EQ(shownTexts(), (std::vector<std::string> {merged + " already exists. Overwrite?"}));
    EXPECT_EQ(boxes->shown[0].buttons, MessageButtons::YesNo);
    EXPECT_TRUE(window.events.empty());
    EXPECT_EQ(fileText(merged), "old");

    boxes->shown.clear();
    // With the window reporting a cancel, the merge starts and stops but must not replace the old
    // file.
    window.cancel = true;
    run(rx.path(), {MessageAnswer::Yes});
    EXPECT_EQ(shownTexts(), (std::vector<std::string> {merged + " already exists. Overwrite?"}));
    EXPECT_EQ(window.events, (Events {"progress Merging Tx/Rx files...", "end progress",
                                      "status Tx/Rx merge cancelled; no file was written"}));
    EXPECT_EQ(fileText(merged), "old");
}

TEST_F(OpenTxRxPair, AFailureNamesTheFileAndTheReason)
{
    // A file of the pair that cannot be loaded.
    Velmora::Test::writeFile(tx, {});
    // The empty tx file fails to load, so no overwrite question is asked and no merged file
    // appears.
    run(rx.path());
    EXPECT_EQ(window.events, (Events {"progress Merging Tx/Rx files...", "end progress", "status Tx/Rx merge failed"}));
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].text, "Failed to merge files\n\nFailed to load document\n  " + tx +
                                        "\n\nThe file is empty.");
    EXPECT_EQ(boxes->shown[0].icon, MessageIcon::Error);
    EXPECT_FALSE(fs::exists(merged));

    // The merged name taken by a folder: the file cannot be put in place.
    Velmora::Test::writeFile(tx, Velmora::Sample::sampleTransmittedLog(4));
    // A folder under the merged name makes the name exist, so the overwrite question is shown
    // first (answered Yes) and the write error becomes the second box.
    fs::create_directory(merged);
    window.events.clear();
    boxes->shown.clear();
    run(rx.path(), {MessageAnswer::Yes});
    EXPECT_EQ(window.events,
              (Events {"progress Merging Tx/Rx files...", "end progress", "status Tx/Rx merge failed: " + merged}));
    ASSERT_EQ(boxes->shown.size(), 2u);
    EXPECT_EQ(boxes->shown[1].text, "Tx/Rx merge failed.\n\nCould not write\n  " + merged +
                                        "\n\nIs a directory.\n\nAn earlier file of that name is left as it was.");
    EXPECT_EQ(boxes->shown[1].icon, MessageIcon::Error);
}

TEST_F(OpenTxRxPair, AMergedFileTheWindowCannotOpenIsNamed)
{
    // The window refuses to open the new file, so no status line follows the open event and an
    // error box names the path instead.
    window.opens = false;
    run(tx);
    EXPECT_EQ(window.events, (Events {"progress Merging Tx/Rx files...", "end progress", "open " + merged + " anew"}));
    EXPECT_EQ(shownTexts(), (std::vector<std::string> {"Merged file was written but could not be opened:\n  " + merged}));
    EXPECT_EQ(boxes->shown[0].icon, MessageIcon::Error);
    // The merged file is still on disk with rows, even though the window could not open it.
    EXPECT_GT(rowsOf(merged), 0u);
}
