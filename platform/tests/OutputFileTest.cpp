/*
 * Tests OutputFile in Direct and Atomic modes against the real filesystem: CR LF line endings, an
 * atomic file appearing only on commit, failures and the errno kept from the first one, the
 * permission bits new and replaced files get, and writing through symbolic links. Each test runs
 * in its own folder, named by process id and test name, cleared in SetUp and TearDown. The
 * program's own umask stands in for the C library's, so a test can count calls and show OutputFile
 * never sets the mask just to read it, while currentUmask reads the mask from /proc instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/OutputFile.h"
#include "tests/support/FileSizeLimit.h"

namespace fs = std::filesystem;
using Platform::OutputFile;

namespace {
// Counts umask calls across the whole process; it is atomic because any thread may call umask.
std::atomic<int> umaskCalls{0};
} // namespace

// Every call of umask in this program comes here, is counted and passed on:
// setting the creation mask to read it leaves a moment in which a file
// created by another thread gets the wrong mode.
extern "C" mode_t umask(mode_t mask) noexcept
{
    ++umaskCalls;
    // The raw system call sets the mask and returns the earlier one, as the library call does,
    // without coming back into this definition.
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace {

// The creation mask as the system reports it, read without changing it.
mode_t currentUmask()
{
    // Linux reports the creation mask as the "Umask:" field of /proc/self/status, which can be
    // read without setting it.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    ADD_FAILURE() << "no Umask line in /proc/self/status";
    return 0;
}

// Sets the creation mask for a scope.
class ScopedUmask {
public:
    // Goes through the counting umask as well, so a test takes its count after this constructor
    // has run.
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous;
};

// A file's permission bits as the octal text ls and chmod use, "0640".
std::string modeOf(const fs::path& p)
{
    char text[8];
    // perms::all drops the set-user, set-group and sticky bits, and the rest prints as four octal
    // digits, as 0640.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(fs::status(p).permissions() & fs::perms::all));
    return text;
}

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep concurrent runs of this binary, and different tests,
        // out of each other's folders.
        dir = fs::temp_directory_path() /
              ("velmora-out-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left from an aborted earlier run under the same name.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    size_t entries() const { return entriesIn(dir); }
    static size_t entriesIn(const fs::path& folder)
    {
        // Counts every entry, temporaries included, which is how the tests show that no temporary
        // file stays behind.
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
    }
    static void writeEarlier(const fs::path& p, fs::perms mode)
    {
        // The unnamed ofstream is closed at the end of the statement, so the bytes are written
        // before the mode is changed.
        std::ofstream(p, std::ios::binary) << "earlier";
        fs::permissions(p, mode);
    }

    fs::path dir;
};

} // namespace

TEST_F(OutputFileTest, LinesEndWithCrLf)
{
    OutputFile out;
    ASSERT_TRUE(out.open((dir / "a.txt").string()));
    out.line("one");
    out.line("");
    EXPECT_TRUE(out.commit());
    // Each line gets CR LF, and an empty line becomes CR LF alone.
    EXPECT_EQ(read(dir / "a.txt"), "one\r\n\r\n");
}

TEST_F(OutputFileTest, AtomicFileAppearsOnlyOnCommit)
{
    const fs::path target = dir / "merged.tqr";
    {
        std::ofstream(target) << "earlier";
    }
    {
        OutputFile out;
        ASSERT_TRUE(out.open(target.string(), OutputFile::Mode::Atomic));
        out.write("new bytes");
        // Before commit the new bytes are only in a temporary, so the target still holds the
        // earlier text.
        EXPECT_EQ(read(target), "earlier");
        // Abandoned: the earlier file survives and no temporary is left.
    }
    EXPECT_EQ(read(target), "earlier");
    // One entry, the target; a leftover temporary would make it 2.
    EXPECT_EQ(entries(), 1u);

    OutputFile out;
    ASSERT_TRUE(out.open(target.string(), OutputFile::Mode::Atomic));
    out.write("new bytes");
    EXPECT_TRUE(out.commit());
    EXPECT_EQ(read(target), "new bytes");
    EXPECT_EQ(entries(), 1u);
    // The temporary holds a private mode while written, yet the committed file ends with 0666 less
    // the mask, as a newly made file would.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, static_cast<fs::perms>(0666 & ~currentUmask()))
        << "a replaced file keeps the usual mode, not the temporary's private one";
}

TEST_F(OutputFileTest, UnwritableFolderFails)
{
    OutputFile direct;
    // A missing parent folder makes open fail in either mode, and commit after a failed open still
    // reports false.
    EXPECT_FALSE(direct.open((dir / "missing" / "x.txt").string()));
    EXPECT_TRUE(direct.failed());
    OutputFile atomic;
    EXPECT_FALSE(atomic.open((dir / "missing" / "x.tqr").string(), OutputFile::Mode::Atomic));
    EXPECT_FALSE(atomic.commit());
}

TEST_F(OutputFileTest, FullDiskIsReportedAsFailure)
{
    // /dev/full opens but every write to it fails with ENOSPC; the bytes are held until flushed,
    // so the failure shows at commit.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    OutputFile out;
    ASSERT_TRUE(out.open("/dev/full"));
    std::string big(1 << 16, 'x');
    out.write(big);
    EXPECT_FALSE(out.commit());
}

// The first failure's errno is kept, so that the user can be told the
// system's reason: the one that stopped the file, not a later one.
TEST_F(OutputFileTest, TheFirstFailureKeepsItsSystemReason)
{
    OutputFile missing;
    EXPECT_EQ(missing.error(), 0);
    EXPECT_FALSE(missing.open((dir / "missing" / "x.tqr").string(), OutputFile::Mode::Atomic));
    EXPECT_EQ(missing.error(), ENOENT);
    missing.write("more");
    // A write after the failed open leaves the first errno in place.
    EXPECT_EQ(missing.error(), ENOENT);

    if (fs::exists("/dev/full")) {
        OutputFile full;
        ASSERT_TRUE(full.open("/dev/full"));
        full.write(std::string(1 << 16, 'x'));
        // flush pushes the bytes out, so the ENOSPC shows here; commit then keeps that same errno.
        EXPECT_FALSE(full.flush());
        EXPECT_EQ(full.error(), ENOSPC);
        EXPECT_FALSE(full.commit());
        EXPECT_EQ(full.error(), ENOSPC);
    }

    // Replacing a folder fails when the file is moved into place.
    fs::create_directory(dir / "taken.tqr");
    OutputFile taken;
    ASSERT_TRUE(taken.open((dir / "taken.tqr").string(), OutputFile::Mode::Atomic));
    taken.write("bytes");
    EXPECT_TRUE(taken.flush());
    EXPECT_EQ(taken.error(), 0);
    EXPECT_FALSE(taken.commit());
    EXPECT_EQ(taken.error(), EISDIR);
    EXPECT_EQ(entries(), 1u) << "the temporary file is gone";

    // A new open starts afresh.
    ASSERT_TRUE(taken.open((dir / "fresh.tqr").string(), OutputFile::Mode::Atomic));
    // Reopening the same object clears both the errno and the failed state.
    EXPECT_EQ(taken.error(), 0);
    EXPECT_FALSE(taken.failed());
    taken.discard();
}

TEST_F(OutputFileTest, ANewFileTakesTheCreationMaskWhichStaysAsItWas)
{
    // A new file gets 0666 less the mask: 022 gives 0644, 027 gives 0640, 077 gives 0600 and 0
    // gives 0666, in both modes.
    const struct {
        mode_t mask;
        const char* mode;
    } cases[] = {{022, "0644"}, {027, "0640"}, {077, "0600"}, {0, "0666"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ScopedUmask mask(c.mask);
        for (OutputFile::Mode mode : {OutputFile::Mode::Atomic, OutputFile::Mode::Direct}) {
            const fs::path target = dir / ("new" + std::to_string(++n) + ".csv");
            // Taken after ScopedUmask has set the mask, so any umask call made by open, write or
            // commit shows as a changed count.
            const int callsBefore = umaskCalls;
            OutputFile out;
            ASSERT_TRUE(out.open(target.string(), mode));
            out.write("new");
            EXPECT_TRUE(out.commit());
            EXPECT_EQ(umaskCalls, callsBefore) << "the creation mask was set to be read";
            EXPECT_EQ(currentUmask(), c.mask);
            EXPECT_EQ(read(target), "new");
            EXPECT_EQ(modeOf(target), c.mode);
        }
    }
    // Four masks times two modes make 8 files, and no temporary is left among them.
    EXPECT_EQ(entries(), 8u);
}

TEST_F(OutputFileTest, AReplacedFileKeepsItsPermissionBits)
{
    // Under mask 022 a new file would get 0644; each earlier mode differs from that, so the
    // replaced file must copy the earlier bits, including 0666 and execute bits, rather than take
    // the mask's.
    ScopedUmask mask(022);
    int n = 0;
    for (const std::string mode : {"0600", "0640", "0604", "0400", "0755", "0666"}) {
        SCOPED_TRACE(mode);
        // Each mode gets its own folder, so the listing before commit sees only this case's target
        // and temporary.
        const fs::path folder = dir / std::to_string(++n);
        fs::create_directory(folder);
        const fs::path target = folder / "private.csv";
        writeEarlier(target, fs::perms(std::stoi(mode, nullptr, 8)));
        OutputFile out;
        ASSERT_TRUE(out.open(target.string(), OutputFile::Mode::Atomic));
        out.write("new bytes");
        ASSERT_TRUE(out.flush());
        // The new bytes are never open to more users than the earlier ones.
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(modeOf(entry.path()), mode) << entry.path();
        EXPECT_TRUE(out.commit());
        EXPECT_EQ(read(target), "new bytes");
        EXPECT_EQ(modeOf(target), mode);
        // The temporary is gone after commit, leaving the target alone.
        EXPECT_EQ(entriesIn(folder), 1u);
    }
}

// A name that is a symbolic link is written through to the file at the end
// of its chain; every link stays as it was.
TEST_F(OutputFileTest, ALinkIsWrittenThroughToItsTarget)
{
    ScopedUmask mask(022);
    const struct {
        const char* what;
        // (link, what it holds), made in this order.
        std::vector<std::pair<std::string, std::string>> links;
    } cases[] = {
        {"an absolute link", {{"names/out.csv", "@/files/data.csv"}}},
        {"a relative link", {{"files/out.csv", "data.csv"}}},
        {"a link into another folder", {{"names/out.csv", "../files/data.csv"}}},
        {"a chain of links",
         {{"names/out.csv", "hop.csv"}, {"names/hop.csv", "@/files/hop.csv"}, {"files/hop.csv", "data.csv"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = dir / std::to_string(++n);
        fs::create_directories(root / "names");
        fs::create_directories(root / "files");
        const fs::path target = root / "files" / "data.csv";
        writeEarlier(target, fs::perms(0600));
        for (const auto& [link, text] : c.links)
            fs::create_symlink(text[0] == '@' ? (root.string() + text.substr(1)) : text, root / link);
        const size_t names = entriesIn(root / "names");
        const size_t files = entriesIn(root / "files");

        const fs::path name = root / c.links.front().first;
        OutputFile out;
        ASSERT_TRUE(out.open(name.string(), OutputFile::Mode::Atomic));
        // path() gives the name as opened, not the file at the end of the chain.
        EXPECT_EQ(out.path(), name.string()) << "messages name the file as the user gave it";
        out.write("new bytes");
        ASSERT_TRUE(out.flush());
        EXPECT_EQ(entriesIn(root / "names"), names);
        // The temporary is made in the folder of the final file, so names gains nothing and files
        // gains exactly one entry until commit.
        EXPECT_EQ(entriesIn(root / "files"), files + 1) << "the temporary file sits beside the target";
        EXPECT_EQ(read(target), "earlier");
        EXPECT_TRUE(out.commit());

        EXPECT_EQ(read(target), "new bytes");
        // The final file is replaced by a plain file, and each link keeps the text it was made
        // with.
        EXPECT_FALSE(fs::is_symlink(target));
        EXPECT_EQ(modeOf(target), "0600");
        for (const auto& [link, text] : c.links) {
            ASSERT_TRUE(fs::is_symlink(root / link)) << link;
            EXPECT_EQ(fs::read_symlink(root / link).string(),
                      text[0] == '@' ? (root.string() + text.substr(1)) : text);
        }
        EXPECT_EQ(read(name), "new bytes");
        EXPECT_EQ(entriesIn(root / "names"), names);
        EXPECT_EQ(entriesIn(root / "files"), files);
    }
}

// A link to a file not yet there makes that file, as writing to the link
// with any other program does.
TEST_F(OutputFileTest, ALinkToAMissingFileMakesIt)
{
    // Mask 027 makes the file created through the link 0640.
    ScopedUmask mask(027);
    fs::create_directory(dir / "files");
    const fs::path link = dir / "out.csv";
    fs::create_symlink("files/later.csv", link);
    OutputFile out;
    ASSERT_TRUE(out.open(link.string(), OutputFile::Mode::Atomic));
    out.write("new bytes");
    EXPECT_TRUE(out.commit());
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("files/later.csv"));
    EXPECT_EQ(read(dir / "files" / "later.csv"), "new bytes");
    EXPECT_EQ(modeOf(dir / "files" / "later.csv"), "0640");
    // Only later.csv is in files, so no temporary is left.
    EXPECT_EQ(entriesIn(dir / "files"), 1u);

    // A link into a folder that is not there cannot be written; the link stays.
    const fs::path nowhere = dir / "nowhere.csv";
    fs::create_symlink("missing/later.csv", nowhere);
    OutputFile lost;
    // The link's folder is missing, so open fails with ENOENT and the link stays.
    EXPECT_FALSE(lost.open(nowhere.string(), OutputFile::Mode::Atomic));
    EXPECT_EQ(lost.error(), ENOENT);
    EXPECT_FALSE(lost.commit());
    EXPECT_TRUE(fs::is_symlink(nowhere));
    // files, out.csv and nowhere.csv make 3.
    EXPECT_EQ(entries(), 3u);

    // Links that lead back to themselves name no file.
    fs::create_symlink("loop-b.csv", dir / "loop-a.csv");
    fs::create_symlink("loop-a.csv", dir / "loop-b.csv");
    OutputFile loop;
    // Two links naming each other resolve to no file, so open fails with ELOOP.
    EXPECT_FALSE(loop.open((dir / "loop-a.csv").string(), OutputFile::Mode::Atomic));
    EXPECT_EQ(loop.error(), ELOOP);
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a.csv"));
    // The same 3 entries plus the two loop links make 5.
    EXPECT_EQ(entries(), 5u);
}

TEST_F(OutputFileTest, AFailedWriteThroughALinkLeavesTheTarget)
{
    fs::create_directory(dir / "files");
    const fs::path target = dir / "files" / "data.csv";
    writeEarlier(target, fs::perms(0640));
    const fs::path link = dir / "out.csv";
    fs::create_symlink(target, link);

    OutputFile out;
    ASSERT_TRUE(out.open(link.string(), OutputFile::Mode::Atomic));
    {
        // While the limit of 100 is in force, flushing 1000 bytes fails, and commit later reports
        // EFBIG.
        TestSupport::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.active);
        out.write(std::string(1000, 'x'));
        EXPECT_FALSE(out.flush());
    }
    // After the failed write the final file keeps its earlier text and 0640 mode, the link is
    // untouched, and the temporary is removed.
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(out.error(), EFBIG);
    EXPECT_EQ(read(target), "earlier");
    EXPECT_EQ(modeOf(target), "0640");
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(entriesIn(dir / "files"), 1u) << "the temporary file is gone";
    EXPECT_EQ(entries(), 2u);

    // Once the disk has room again, the same link takes a whole write.
    ASSERT_TRUE(out.open(link.string(), OutputFile::Mode::Atomic));
    out.write(std::string(1000, 'x'));
    EXPECT_TRUE(out.commit());
    EXPECT_EQ(read(target), std::string(1000, 'x'));
    EXPECT_EQ(modeOf(target), "0640");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(entriesIn(dir / "files"), 1u);
    EXPECT_EQ(entries(), 2u);
}
