/*
 * Checks the platform file helpers through their visible results: splitPath on both separator
 * kinds, InputFile refusing anything but a regular file, fileSize and read on plain and sparse
 * files, and PageBuffer's zeroing, moving, prepare and discardAfter. Each filesystem test makes
 * its own TempDir, so no case sees another's files, and the folder and everything in it is removed
 * when the test's scope ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Files.h"

using namespace Platform;

namespace {

// A fresh folder under the system temp directory, made by mkdtemp from a pattern ending in XXXXXX.
// If mkdtemp fails, dir stays an empty path, so file() then gives the bare name.
struct TempDir {
    TempDir()
    {
        // mkdtemp rewrites the six X's in place, which is why the pattern lives in a mutable
        // std::string and is passed through data().
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-files-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            dir = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps remove_all from throwing inside a destructor; a failed
        // removal is ignored.
        std::filesystem::remove_all(dir, ec);
    }
    std::string file(const char* name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

} // namespace

// Backslash and slash both count as separators, the split is at the last one of either kind, and
// the separator itself goes to neither part. So "C:a.tqr" is all file name, "/x.tqr" gives an
// empty directory rather than "/", and "logs/" gives an empty file name.
TEST(SplitPath, SplitsAtLastSeparator)
{
    struct Case {
        const char* path;
        const char* directory;
        const char* fileName;
    } cases[] = {
        {"C:\\logs\\a.tqr", "C:\\logs", "a.tqr"},
        {"a.tqr", "", "a.tqr"},
        {"/var/log/b.tqr", "/var/log", "b.tqr"},
        {"dir/sub\\c.log", "dir/sub", "c.log"},
        {"C:a.tqr", "", "C:a.tqr"},
        {"\\\\server", "", "\\\\server"},
        {"/x.tqr", "", "x.tqr"},
        {"logs/", "logs", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        PathParts parts = splitPath(c.path);
        EXPECT_EQ(parts.directory, c.directory) << c.path;
        EXPECT_EQ(parts.fileName, c.fileName) << c.path;
    }
}

TEST(InputFile, OpensOnlyRegularFiles)
{
    TempDir tmp;
    std::string fifo = tmp.file("pipe");
    // A named pipe exists but is not a regular file; opening one for reading could wait for a
    // writer that never comes, so InputFile must turn it away and return.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_FALSE(InputFile(tmp.dir.c_str()).isOpen());
    EXPECT_FALSE(InputFile(fifo.c_str()).isOpen());
    EXPECT_FALSE(InputFile(tmp.file("missing").c_str()).isOpen());
    EXPECT_FALSE(InputFile(nullptr).isOpen());
    EXPECT_FALSE(isRegularFile(tmp.dir.c_str()));
}

TEST(InputFile, MeasuresAndReadsWholeFile)
{
    TempDir tmp;
    std::string path = tmp.file("f.bin");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("hello", f);
    std::fclose(f);

    InputFile in(path.c_str());
    ASSERT_TRUE(in.isOpen());
    EXPECT_TRUE(isRegularFile(path.c_str()));
    // One byte is read first so the position is no longer at the start; the later read getting all
    // five bytes shows fileSize leaves the position at offset 0, not where it was.
    uint8_t skip = 0;
    EXPECT_EQ(in.read(&skip, 1), 1u);
    EXPECT_EQ(fileSize(in), 5u); // and back at the start
    // The buffer is longer than the file and filled with 0xEE, so a short read must return the 5
    // bytes there are and still not count as failed.
    std::vector<uint8_t> bytes(10, 0xEE);
    EXPECT_EQ(in.read(bytes.data(), bytes.size()), 5u);
    EXPECT_FALSE(in.failed());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "hello");
}

TEST(InputFile, SparseFileReportsItsFullSize)
{
    TempDir tmp;
    std::string path = tmp.file("sparse.bin");
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate to 999,999,999 bytes writes no data, so the file is sparse and its size must come
    // from its length, not from the blocks it holds.
    ASSERT_EQ(::ftruncate(fd, 999'999'999), 0);
    ::close(fd);
    InputFile in(path.c_str());
    ASSERT_TRUE(in.isOpen());
    EXPECT_EQ(fileSize(in), 999'999'999u);
}

TEST(PageBuffer, ZeroFilledWritableAndMovable)
{
    // One byte, one 4096-byte page and 3 MiB, so the sizes span both small and large buffers; n -
    // 1 is each one's last byte.
    for (size_t n : {size_t(1), size_t(4096), size_t(3) << 20}) {
        PageBuffer a(n);
        ASSERT_NE(a.data(), nullptr);
        ASSERT_EQ(a.size(), n);
        EXPECT_EQ(a.data()[0], 0);
        EXPECT_EQ(a.data()[n - 1], 0);
        a.data()[n - 1] = 7;
        // After the move the source holds no memory, and the target has the same bytes, including
        // the 7 written through the source.
        PageBuffer b(std::move(a));
        EXPECT_EQ(a.data(), nullptr);
        EXPECT_EQ(b.data()[n - 1], 7);
        b.reset();
        EXPECT_EQ(b.size(), 0u);
    }
    EXPECT_EQ(PageBuffer(0).data(), nullptr);
}

// Setting pages up ahead changes no byte, wherever the range lies: inside,
// across the end, past it, empty, or on a buffer without memory.
TEST(PageBuffer, PrepareKeepsTheBytes)
{
    struct Case {
        size_t size, offset, bytes;
    };
    const Case cases[] = {
        {3 << 16, 0, 3 << 16},           // the whole buffer
        {3 << 16, 4096 + 17, 65536},     // inside, from inside a page
        {3 << 16, (3 << 16) - 5, 1000},  // across the end
        {3 << 16, 3 << 16, 4096},        // at the end
        {3 << 16, (3 << 16) + 1, 4096},  // past it
        {3 << 16, 100, 0},               // empty
        {3 << 16, 0, SIZE_MAX},          // too long
        {0, 0, 4096},                    // no memory
        {1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.offset) + " " + std::to_string(c.bytes));
        PageBuffer b(c.size);
        // Marks every 4097th byte with 0x5A, one more than a page apart, so each mark sits at a
        // different offset in its page: 0, 4097, 8194 and so on. Every other byte must still read
        // as zero after prepare.
        for (size_t i = 0; i < c.size; i += 4096 + 1)
            b.data()[i] = 0x5A;
        b.prepare(c.offset, c.bytes);
        ASSERT_EQ(b.size(), c.size);
        for (size_t i = 0; i < c.size; ++i)
            ASSERT_EQ(b.data()[i], i % 4097 == 0 ? 0x5A : 0) << i;
        // Writing the last byte after prepare shows the buffer is still writable.
        if (c.size > 0) {
            b.data()[c.size - 1] = 7;
            EXPECT_EQ(b.data()[c.size - 1], 7);
        }
    }
}

// Small buffers come from the heap, large ones from the system. Either way
// the bytes kept by discardAfter stay; past them a heap buffer is cleared
// byte by byte, a mapped one by whole pages (its first page is at 0). A
// buffer made in memory just given back reads as zero again.
TEST(PageBuffer, DiscardAfterKeepsTheFrontAndClearsTheRest)
{
    struct Case {
        size_t size;
        size_t at;
        uint8_t expected;
    };
    // With size 100, discardAfter(40) keeps bytes 0-39, so byte 39 stays 0xAB and byte 40 reads 0.
    // From kHeapBelow on the buffer is mapped and cleared in whole pages, so bytes 40-4095 keep
    // 0xAB and byte 4096 reads 0.
    const Case cases[] = {
        {100, 39, 0xAB},
        {100, 40, 0},
        {100, 99, 0},
        {PageBuffer::kHeapBelow - 1, 40, 0},
        {PageBuffer::kHeapBelow - 1, PageBuffer::kHeapBelow - 2, 0},
        {PageBuffer::kHeapBelow, 40, 0xAB},
        {PageBuffer::kHeapBelow, 4095, 0xAB},
        {PageBuffer::kHeapBelow, 4096, 0},
        {size_t(1) << 20, 4095, 0xAB},
        {size_t(1) << 20, (size_t(1) << 20) - 1, 0},
    };
    for (const Case& c : cases) {
        // Two rounds, so the second buffer may land in the memory the first gave back; the check
        // before memset shows it still starts at zero.
        for (int round = 0; round < 2; ++round) {
            PageBuffer a(c.size);
            ASSERT_EQ(a.data()[c.at], 0) << c.size;
            std::memset(a.data(), 0xAB, c.size);
            a.discardAfter(40);
            EXPECT_EQ(a.data()[c.at], c.expected) << c.size << " at " << c.at;
        }
    }
}
