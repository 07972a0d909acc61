/*
 * Checks the naming and composite-writing helpers behind the shell's file commands. The tx/rx and
 * composite naming functions do pure string work and are checked on paths. writeCompositeFile is
 * run on three 1 KB temporary files with a progress callback. It is checked for output order,
 * skipped inputs, cancel and failure, and for what it leaves on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/FileCommands.h"
#include "shell/tests/FileText.h"
#include "tests/support/LogWriter.h"

using namespace Velmora::Shell;
using Velmora::Test::Bytes;
using Velmora::Test::TempFile;

TEST(TxRxNames, ThePartnerIsFoundByNameInAnyCase)
{
    // The suffix is matched in any case, but the partner is written in lower case. Only the last
    // .rx.tqr or .tx.tqr counts, a folder named like one does not, and only a received file gets a
    // merged name.
    struct Case {
        const char* path;
        const char* partner;
        bool received;
        const char* merged;
    } cases[] = {
        {"/logs/Log.RX.TQR", "/logs/Log.tx.tqr", true, "/logs/Log.merged.tqr"},
        {"/logs/a.tx.tqr", "/logs/a.rx.tqr", false, ""},
        {"/logs/x.rx.tqr.rx.tqr", "/logs/x.rx.tqr.tx.tqr", true, "/logs/x.rx.tqr.merged.tqr"},
        {"Trip.Rx.Tqr", "Trip.tx.tqr", true, "Trip.merged.tqr"},
        {"/logs/plain.tqr", "", false, ""},
        {"/logs.rx.tqr/plain.tqr", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TxRxPartner p = findTxRxPartner(c.path);
        EXPECT_EQ(p.partner, c.partner);
        EXPECT_EQ(p.isReceived, c.received);
        if (c.received) {
            EXPECT_EQ(mergedPathFor(c.path), c.merged);
        }
    }
}

TEST(Composite, NameCarriesTheCountAndTheLocalTime)
{
    // The name carries the count and the local time as YYYYMMDD_HHMMSS, zero-padded: 124 gives
    // 2024, month 5 gives 06, and 7:8:9 gives 070809.
    std::tm t {};
    t.tm_year = 124;
    t.tm_mon = 5;
    t.tm_mday = 1;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    EXPECT_EQ(compositeFileName(3, t), "Composite_Of_3_Files_20240601_070809.tqr");
}

namespace {

struct Inputs {
    Inputs()
    {
        // File i holds 1024 copies of 'a' + i, so each input can be told apart by its letter.
        for (int i = 0; i < 3; ++i) {
            Bytes b(1024, static_cast<std::uint8_t>('a' + i));
            files[i].write(b);
            paths.push_back(files[i].path());
        }
    }
    TempFile files[3] {TempFile("one.tqr"), TempFile("two.tqr"), TempFile("three.tqr")};
    std::vector<std::string> paths;
};

} // namespace

TEST(Composite, JoinsTheFilesInOrder)
{
    Inputs in;
    TempFile out("out.tqr");
    // Order 2, 0, 1 must put c, a and b in the output, and the three sizes add up to 3072.
    std::vector<std::string> order = {in.paths[2], in.paths[0], in.paths[1]};
    EXPECT_EQ(totalFileSize(order), 3072u);
    int blocks = 0;
    const CompositeResult r = writeCompositeFile(order, out.path(), 3072, [&](std::uint64_t, std::uint64_t total) {
        EXPECT_EQ(total, 3072u);
        ++blocks;
        return true;
    });
    EXPECT_EQ(r.outcome, CompositeResult::Outcome::Written);
    EXPECT_EQ(r.copied, order);
    // The callback ran three times for these three 1 KB inputs, each time with the full 3072 as
    // the total.
    EXPECT_EQ(blocks, 3);
    EXPECT_EQ(Velmora::ShellTest::fileText(out.path()),
              std::string(1024, 'c') + std::string(1024, 'a') + std::string(1024, 'b'));
    EXPECT_EQ(compositeCreatedText("c.tqr", r), "Created composite file \"c.tqr\" from 3 tqr files");
}

TEST(Composite, AnUnreadableInputIsLeftOutAndNamed)
{
    Inputs in;
    TempFile out("out.tqr");
    // The missing file adds nothing to the total, is skipped by the copy and is named in the
    // created text; the bytes written are those of the other two files.
    std::vector<std::string> order = {in.paths[0], "/no/such/file.tqr", in.paths[1]};
    EXPECT_EQ(totalFileSize(order), 2048u);
    const CompositeResult r = writeCompositeFile(order, out.path(), 2048, nullptr);
    EXPECT_EQ(r.outcome, CompositeResult::Outcome::Written);
    EXPECT_EQ(r.bytes, 2048u);
    EXPECT_EQ(compositeCreatedText("c.tqr", r),
              "Created composite file \"c.tqr\" from 2 tqr files\n\n"
              "These files could not be read and were left out:\n  /no/such/file.tqr");
}

TEST(Composite, CancelAndFailureLeaveNoFileAndAnEarlierOneUntouched)
{
    Inputs in;
    TempFile out("out.tqr");
    out.write(Bytes {'o', 'l', 'd'});
    const CompositeResult cancelled =
        writeCompositeFile(in.paths, out.path(), 3072, [](std::uint64_t copied, std::uint64_t) { return copied < 2048; });
    EXPECT_EQ(cancelled.outcome, CompositeResult::Outcome::Cancelled);
    EXPECT_EQ(Velmora::ShellTest::fileText(out.path()), "old");

    // A folder that does not exist makes the write fail without creating the file.
    const CompositeResult failed = writeCompositeFile(in.paths, "/no/such/folder/out.tqr", 3072, nullptr);
    EXPECT_EQ(failed.outcome, CompositeResult::Outcome::Failed);
    EXPECT_FALSE(std::filesystem::exists("/no/such/folder/out.tqr"));
    const auto folder = std::filesystem::path(out.path()).parent_path();
    size_t entries = 0;
    // After both runs, out.tqr is alone in its folder, so the cancelled write left no temporary
    // file beside it.
    for (auto& e : std::filesystem::directory_iterator(folder)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u); // no temporary file left beside it
}

TEST(Composite, AnExistingNameIsNeverReplaced)
{
    TempFile first("Composite_Of_2_Files_20240601_070809.tqr");
    first.write(Bytes {1});
    const std::string folder = folderOf(first.path());
    // A taken name gains " (2)" before the extension, and a free name is returned unchanged inside
    // the folder.
    EXPECT_EQ(freeOutputPath(folder, "Composite_Of_2_Files_20240601_070809.tqr"),
              folder + "/Composite_Of_2_Files_20240601_070809 (2).tqr");
    EXPECT_EQ(freeOutputPath(folder, "other.tqr"), folder + "/other.tqr");
}
