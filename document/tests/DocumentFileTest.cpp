/*
 * Tests TQRDoc::readDocument against real files in a scratch directory. A refused file must throw
 * DesktopErr with a set code and message, and must leave the document empty but still holding the
 * path. An accepted file must come back byte for byte with a NUL after it and two log lines. A
 * later read replaces an earlier one, and a later failed read clears it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "document/TQRDoc.h"
#include "document/tests/DocTestSupport.h"
#include "protocol/core/DesktopErr.h"
#include "tests/support/RecordingLogger.h"

using namespace Velmora;
using Velmora::Test::RecordingLogger;
using DocTest::ScratchDir;

namespace {

// Makes a file of the given size with ftruncate, so it reads as zeros without any bytes being
// written; a cleared path means the resize failed.
std::string sparseFile(const ScratchDir& dir, const char* name, uint64_t size)
{
    std::string path = dir.file(name);
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd >= 0) {
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
            path.clear();
        ::close(fd);
    }
    return path;
}

} // namespace

TEST(DocumentFile, RefusedFilesGiveTheirCodes)
{
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string path;
        int code;
        const char* message;
    } cases[] = {
        {"missing", dir.file("missing.tqr"), -198, "TQRDoc::readDocument - could not open file"},
        {"directory", dir.dir.string(), -198, "TQRDoc::readDocument - could not open file"},
        {"empty", dir.write("empty.tqr", {}), -193, "TQRDoc::readDocument - file is empty"},
        {"one byte over the limit", sparseFile(dir, "big.tqr", kMaxDocumentSize + 1), -180,
         "TQRDoc::readDocument - file is too large"},
    };
    for (const auto& c : cases) {
        // An empty path means the file for this case could not be set up, so the case would test
        // something else.
        ASSERT_FALSE(c.path.empty()) << c.what;
        TQRDoc doc;
        auto log = std::make_shared<RecordingLogger>();
        doc.setLogger(log);
        try {
            doc.readDocument(c.path.c_str());
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const DesktopErr& e) {
            EXPECT_EQ(e.code, c.code) << c.what;
            EXPECT_EQ(e.message, c.message) << c.what;
        }
        // Left reset, with the path, and usable for another read.
        EXPECT_EQ(doc.data(), nullptr) << c.what;
        EXPECT_EQ(doc.size(), 0u) << c.what;
        EXPECT_EQ(doc.path(), c.path) << c.what;
        // A refused read writes nothing to the log.
        EXPECT_TRUE(log->entries().empty()) << c.what;
    }
}

TEST(DocumentFile, ReadsWholeFileWithTrailingNulAndLogs)
{
    ScratchDir dir;
    std::vector<uint8_t> bytes = {0x1B, 0x01, 0x01, 0xEA, 0x03, 0x00, 0x00, 0x1B, 0x0A, 0x00, 0x41};
    std::string path = dir.write("ship.tqr", bytes);

    TQRDoc doc;
    auto log = std::make_shared<RecordingLogger>();
    doc.setLogger(log);
    doc.readDocument(path.c_str());

    ASSERT_EQ(doc.size(), bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(doc.data(), doc.data() + doc.size()), bytes);
    // The buffer holds one byte past size(), and that byte must be zero.
    EXPECT_EQ(doc.data()[doc.size()], 0);
    EXPECT_EQ(doc.path(), path);
    EXPECT_EQ(doc.fileName(), "ship.tqr");
    EXPECT_TRUE(log->has(0, "Read TQR file \"ship.tqr\""));
    // 11 bytes divided by 1,048,576 rounds to 0.000 MBytes.
    EXPECT_TRUE(log->has(0, "Size = 11 bytes (0.000 MBytes)"));
    EXPECT_EQ(doc.logger(), log);
}

TEST(DocumentFile, AFileOfExactlyTheLargestSizeIsRead)
{
    // A sparse file of kMaxDocumentSize zero bytes: read whole into memory.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t availableKb = 0;
    // Each /proc/meminfo line holds a key, a value in kB and a unit; any line whose key isn't
    // MemAvailable is skipped whole. Without the file, availableKb stays 0 and the test skips.
    while (meminfo >> key && key != "MemAvailable:")
        meminfo.ignore(256, '\n');
    meminfo >> availableKb;
    // 3 << 20 kB is 3 GiB.
    if (availableKb < 3ull << 20)
        GTEST_SKIP() << "needs 3 GiB of free memory";
    ScratchDir dir;
    const std::string path = sparseFile(dir, "largest.tqr", kMaxDocumentSize);
    ASSERT_FALSE(path.empty());
    TQRDoc doc;
    auto log = std::make_shared<RecordingLogger>();
    doc.setLogger(log);
    doc.readDocument(path.c_str());
    ASSERT_EQ(doc.size(), 999'999'999u);
    EXPECT_EQ(doc.data()[0], 0);
    EXPECT_EQ(doc.data()[999'999'998], 0);
    // 999,999,999 / 1,048,576 = 953.674 MBytes, so kMaxDocumentSize itself is read at full size
    // while one byte more is refused.
    EXPECT_TRUE(log->has(0, "Size = 999999999 bytes (953.674 MBytes)"));
    doc.reset();
}

TEST(DocumentFile, SecondReadReplacesTheFirst)
{
    ScratchDir dir;
    std::string first = dir.write("a.tqr", {1, 2, 3, 4});
    std::string second = dir.write("b.tqr", {9});
    TQRDoc doc;
    doc.readDocument(first.c_str());
    doc.readDocument(second.c_str());
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc.data()[0], 9);
    EXPECT_EQ(doc.fileName(), "b.tqr");

    // A failed read after a good one still drops the earlier contents.
    EXPECT_THROW(doc.readDocument(dir.file("gone.tqr").c_str()), DesktopErr);
    EXPECT_EQ(doc.size(), 0u);
    EXPECT_EQ(doc.data(), nullptr);
}

TEST(DocumentFile, NullLoggerByDefaultAndNeverNull)
{
    TQRDoc doc;
    ASSERT_NE(doc.logger(), nullptr);
    // setLogger(nullptr) leaves logger() non-null.
    doc.setLogger(nullptr);
    ASSERT_NE(doc.logger(), nullptr);
}
