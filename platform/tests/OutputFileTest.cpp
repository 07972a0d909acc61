#include <gtest/gtest.h>

#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/OutputFile.h"

namespace fs = std::filesystem;
using Platform::OutputFile;

namespace {

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("velmora-out-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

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
        EXPECT_EQ(read(target), "earlier");
        // Abandoned: the earlier file survives and no temporary is left.
    }
    EXPECT_EQ(read(target), "earlier");
    EXPECT_EQ(entries(), 1u);

    OutputFile out;
    ASSERT_TRUE(out.open(target.string(), OutputFile::Mode::Atomic));
    out.write("new bytes");
    EXPECT_TRUE(out.commit());
    EXPECT_EQ(read(target), "new bytes");
    EXPECT_EQ(entries(), 1u);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              static_cast<fs::perms>(0666 & ~mask))
        << "a replaced file keeps the usual mode, not the temporary's private one";
}

TEST_F(OutputFileTest, UnwritableFolderFails)
{
    OutputFile direct;
    EXPECT_FALSE(direct.open((dir / "missing" / "x.txt").string()));
    EXPECT_TRUE(direct.failed());
    OutputFile atomic;
    EXPECT_FALSE(atomic.open((dir / "missing" / "x.tqr").string(), OutputFile::Mode::Atomic));
    EXPECT_FALSE(atomic.commit());
}

TEST_F(OutputFileTest, FullDiskIsReportedAsFailure)
{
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
    EXPECT_EQ(missing.error(), ENOENT);

    if (fs::exists("/dev/full")) {
        OutputFile full;
        ASSERT_TRUE(full.open("/dev/full"));
        full.write(std::string(1 << 16, 'x'));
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
    EXPECT_EQ(taken.error(), 0);
    EXPECT_FALSE(taken.failed());
    taken.discard();
}
