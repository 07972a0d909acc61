/*
 * Tests the TQR log writer's byte output and the merge of a received and a transmitted log into
 * one time-ordered file. The writer tests capture what a TqrWriter leaves in a committed output
 * file. They compare it with hand-built bytes or with the test LogWriter. The merge tests write a
 * log pair into a scratch folder and run mergeTxRx through the fixture's merge helper. They then
 * check the output bytes, logger messages, progress calls, the folder's contents and the merged
 * file loaded back. Failure cases cover an unopenable output, cancelling, load errors thrown as
 * DesktopErr, and a missing logger.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "document/TQRDoc.h"
#include "document/TQRElement.h"
#include "exports/TxRxMerge.h"
#include "document/tests/DocTestSupport.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/MsgVariant.h"
#include "tests/support/LogWriter.h"
#include "tests/support/RecordingLogger.h"

using namespace Velmora;
using Velmora::Test::Bytes;
using Velmora::Test::LogWriter;

namespace {

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads back as an empty string, because the stream then yields
    // no characters.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string text(const Bytes& b)
{
    // Turns Bytes into a std::string so that expected bytes compare directly with readFile's
    // result.
    return std::string(b.begin(), b.end());
}

// Bytes a writer puts into a file.
template <typename Write>
std::string written(Write write)
{
    DocTest::ScratchDir dir;
    const std::string path = dir.file("out");
    {
        // The writer and file live only inside this scope. The file is committed before the path
        // is read back, so the result is what commit left on disk.
        Platform::OutputFile file;
        EXPECT_TRUE(file.open(path));
        TqrWriter writer(file);
        write(writer);
        EXPECT_TRUE(file.commit());
    }
    return readFile(path);
}

// A FILETIME whose low byte is the escape byte.
constexpr uint64_t kStart = (Velmora::Test::someFileTime & ~uint64_t(0xFF)) | 0x1B;
// Offsets below are milliseconds times this tick count; for example, 500 * kMs is half a second
// after kStart.
constexpr uint64_t kMs = Velmora::Test::ticksPerMs;

} // namespace

TEST(TqrWriter, TagsDoubleEveryEscapeByte)
{
    // A time tag is 0x1B 0x01 0x03, then the value's 8 bytes low first, then 0x1B 0x0A. Here the
    // low bytes 1B 1B 00 00 00 00 00 1B become 1B1B 1B1B, five zeros, then 1B1B.
    EXPECT_EQ(written([](TqrWriter& w) { w.writeTimeTag(0x1B00'0000'0000'1B1Bull); }),
              text({0x1B, 0x01, 0x03, 0x1B, 0x1B, 0x1B, 0x1B, 0, 0, 0, 0, 0, 0x1B, 0x1B, 0x1B, 0x0A}));
    EXPECT_EQ(written([](TqrWriter& w) { w.writeVersionTag(); }),
              text({0x1B, 0x01, 0x01, 0xEA, 0x03, 0x00, 0x00, 0x1B, 0x0A}));
    // A direction tag is type 0x05 with one payload byte; Transmitted writes 0x01.
    EXPECT_EQ(written([](TqrWriter& w) { w.writeDirectionTag(TqrDirection::Transmitted); }),
              text({0x1B, 0x01, 0x05, 0x01, 0x1B, 0x0A}));
    const Bytes raw{0x1B, 'a', 0x1B, 0x1B, 'b', 0x1B};
    // writeEscaped only doubles each 0x1B and adds no framing: 6 bytes holding four escapes become
    // 10.
    EXPECT_EQ(written([&](TqrWriter& w) { w.writeEscaped(raw.data(), raw.size()); }),
              text({0x1B, 0x1B, 'a', 0x1B, 0x1B, 0x1B, 0x1B, 'b', 0x1B, 0x1B}));
    // The test log writer, written independently, agrees.
    EXPECT_EQ(written([](TqrWriter& w) {
                  w.writeTimeTag(kStart);
                  w.writeVersionTag();
                  // Received is direction byte 0, matching LogWriter's direction(0).
                  w.writeDirectionTag(TqrDirection::Received);
              }),
              text(LogWriter().timeTag(kStart).version().direction(0).bytes()));
}

TEST(TqrWriter, SentencesGoOutAsRawTrafficEverythingElseInFrameTags)
{
    // The sentence holds an 0x1B inside it.
    const Bytes sentence = Velmora::Test::bytesOf("$GPGLL,1\x1B*00\r\n");
    const Bytes message = Velmora::Test::ktf92({127250, 4, 255, 2}, {1, 2, 0x1B, 4, 5, 6, 7, 8});
    const TQRElement n183(0, ElementVariant(MV_N183), false, sentence.data(), sentence.size());
    const TQRElement n2k(0, ElementVariant(0x30, MV_N2K, 0), false, message.data(), message.size());
    const TQRElement empty(0, ElementVariant(MV_N2K), false, nullptr, 0);
    // The empty N2K element adds nothing to the output.
    EXPECT_EQ(written([&](TqrWriter& w) {
                  w.writeElementData(n183);
                  w.writeElementData(n2k);
                  w.writeElementData(empty);
              }),
              text(LogWriter().raw(sentence).ktfTag(message).bytes()));
}

// A message whose serial checksum failed must not come back as a trusted one:
// it goes out framed again with a checksum that fails.
TEST(TqrWriter, AFrameWhoseChecksumFailedIsWrittenFramedWithAFailingChecksum)
{
    // Sum 0xC4: the right checksum is 0x3C; DLE doubled, then ESC doubled.
    const Bytes message{0x95, 0x03, 0x10, 0x1B, 0x01};
    const TQRElement bad(0, ElementVariant(MV_KTFXC), false, message.data(), message.size());
    // The frame is 0x10 0x02, the data with each 0x10 and 0x1B doubled, the checksum, then 0x10
    // 0x03. In both cases here, the checksum written is the data sum minus one: 0xC4 gives 0xC3,
    // and 0x11 gives 0x10.
    EXPECT_EQ(written([&](TqrWriter& w) { w.writeElementData(bad); }),
              text({0x10, 0x02, 0x95, 0x03, 0x10, 0x10, 0x1B, 0x1B, 0x01, 0xC3, 0x10, 0x03}));
    // Sum 0x11: the right checksum is 0xEF, the one written 0x10, doubled.
    const Bytes dle{0x92, 0x01, 0x7E};
    const TQRElement other(0, ElementVariant(MV_KTFXC), false, dle.data(), dle.size());
    // A checksum of 0x10 is doubled like a data byte, so three 0x10 bytes come before the closing
    // 0x03.
    EXPECT_EQ(written([&](TqrWriter& w) { w.writeElementData(other); }),
              text({0x10, 0x02, 0x92, 0x01, 0x7E, 0x10, 0x10, 0x10, 0x03}));
}

TEST(TxRxMerge, RecordsSortByTimeThenIndexThenReceivedFirst)
{
    // At time 10, direction 2's row 0 comes first, though it is listed fourth. The four records at
    // time 70 then pair by index, with direction 1 before 2 in each pair.
    std::vector<MergeRecord> records = {
        {nullptr, 0, 50, 1, 0}, {nullptr, 1, 70, 1, 1}, {nullptr, 2, 70, 1, 2},
        {nullptr, 0, 10, 2, 0}, {nullptr, 1, 70, 2, 1}, {nullptr, 2, 70, 2, 2},
    };
    sortMergeRecords(records);
    std::vector<std::pair<uint8_t, uint64_t>> order;
    for (const MergeRecord& r : records)
        order.emplace_back(r.direction, r.row);
    EXPECT_EQ(order, (std::vector<std::pair<uint8_t, uint64_t>>{{2, 0}, {1, 0}, {1, 1}, {2, 1}, {1, 2}, {2, 2}}));
}

namespace {

// Each test gets a fresh scratch folder with the received, transmitted and merged paths inside it,
// plus a logger that records every message for checking.
class MergeTest : public ::testing::Test {
protected:
    // Received: A1 at the start, A2 and a sentence 1 s later. Transmitted: B1
    // 0.5 s after the start, B2 1 s after it.
    void writePair()
    {
        // A2 and the sentence share the time tag 1 s after the start, so the received log has two
        // rows at that time.
        LogWriter()
            .timeTag(kStart)
            .ktfTag(a1)
            .timeTag(kStart + 1000 * kMs)
            .ktfTag(a2)
            .raw(sentence)
            .save(rxPath);
        LogWriter().timeTag(kStart + 500 * kMs).ktfTag(b1).timeTag(kStart + 1000 * kMs).ktfTag(b2).save(txPath);
    }

    // Builds a job for the fixture's pair and returns mergeTxRx's result. An empty progress
    // callback is passed on as it is.
    bool merge(const std::string& out, ProgressCallback progress = {})
    {
        TxRxMergeJob job(rxPath, txPath, out);
        return mergeTxRx(job, logger, std::move(progress));
    }

    // Files left in the scratch folder.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        // Sorted so that the comparisons do not depend on the order the directory lists its
        // entries.
        for (const auto& entry : std::filesystem::directory_iterator(dir.dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const Bytes a1 = Velmora::Test::ktf92({127250, 4, 255, 2}, {1, 1, 1, 1, 1, 1, 1, 1});
    // A2 ends in the escape byte, so the merge must keep it doubled through the read and the
    // rewrite.
    const Bytes a2 = Velmora::Test::ktf92({127250, 4, 255, 2}, {2, 2, 2, 2, 2, 2, 2, 0x1B});
    const Bytes b1 = Velmora::Test::ktf92({59904, 0x23, 0x07, 6}, {0x00, 0xEE, 0x00});
    const Bytes b2 = Velmora::Test::ktf92({59904, 0x23, 0x07, 6}, {0x14, 0xF0, 0x01});
    const Bytes sentence = Velmora::Test::bytesOf("$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n");

    DocTest::ScratchDir dir;
    const std::string rxPath = dir.file("log.rx.tqr");
    const std::string txPath = dir.file("log.tx.tqr");
    const std::string outPath = dir.file("log.merged.tqr");
    std::shared_ptr<Velmora::Test::RecordingLogger> logger = std::make_shared<Velmora::Test::RecordingLogger>();
};

} // namespace

TEST_F(MergeTest, WritesOneTimeOrderedLogWithDirections)
{
    writePair();
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    // Returning true lets the merge go on; each call is kept so the last one can be checked.
    ASSERT_TRUE(merge(outPath, [&](uint64_t done, uint64_t total) {
        calls.emplace_back(done, total);
        return true;
    }));

    // Each row is preceded by its direction and time tags. At 1 s, the rows go a2 (received index
    // 1), then b2 (transmitted index 1), then the sentence (received index 2), because index
    // orders before direction. The head time tag is kStart here; the later tests show it is 0 when
    // there are no rows or the first row's time is 0.
    const Bytes want = LogWriter()
                           .timeTag(kStart)
                           .version()
                           .direction(0).timeTag(kStart).ktfTag(a1)
                           .direction(1).timeTag(kStart + 500 * kMs).ktfTag(b1)
                           .direction(0).timeTag(kStart + 1000 * kMs).ktfTag(a2)
                           .direction(1).timeTag(kStart + 1000 * kMs).ktfTag(b2)
                           .direction(0).timeTag(kStart + 1000 * kMs).raw(sentence)
                           .bytes();
    EXPECT_EQ(readFile(outPath), text(want));
    EXPECT_TRUE(logger->has(0, "TQR Merge: wrote 5 messages to \"" + outPath + "\""));
    ASSERT_FALSE(calls.empty());
    // The last progress call reports all five rows, one per message, as done.
    EXPECT_EQ(calls.back(), (std::pair<uint64_t, uint64_t>{5, 5}));
    // Only the three logs remain, so no temporary file is left beside the output.
    EXPECT_EQ(files(), (std::vector<std::string>{"log.merged.tqr", "log.rx.tqr", "log.tx.tqr"}));

    // Loaded back: both files' elements in time order, with their directions.
    TQRDoc merged;
    merged.setLogger(logger);
    merged.load(outPath.c_str(), {});
    ASSERT_EQ(merged.timeSourceCount(), 2u);
    merged.selectTimeSource(1);
    struct Row {
        uint8_t content;
        Bytes bytes;
        uint8_t direction;
        uint64_t time;
    };
    std::vector<Row> rows;
    for (auto it = merged.begin(); it != merged.end(); ++it) {
        const TQRElement e = it.element();
        if (e.variant().content == MV_TQR)
            continue; // the version tag
        rows.push_back({e.variant().content, Bytes(e.data(), e.data() + e.length()), e.direction(),
                        it.timestamp().value()});
    }
    ASSERT_EQ(rows.size(), 5u);
    const Row expected[] = {
        {MV_N2K, a1, Direction::Rx, kStart},
        {MV_N2K, b1, Direction::Tx, kStart + 500 * kMs},
        {MV_N2K, a2, Direction::Rx, kStart + 1000 * kMs},
        {MV_N2K, b2, Direction::Tx, kStart + 1000 * kMs},
        {MV_N183, sentence, Direction::Rx, kStart + 1000 * kMs},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].content, expected[i].content);
        EXPECT_EQ(rows[i].bytes, expected[i].bytes);
        EXPECT_EQ(rows[i].direction, expected[i].direction);
        EXPECT_EQ(rows[i].time, expected[i].time);
    }
}

TEST_F(MergeTest, PairWithoutRowsWritesTheHeadOnly)
{
    LogWriter().timeTag(kStart).save(rxPath); // a time tag is no row in view
    LogWriter().timeTag(kStart).save(txPath);
    ASSERT_TRUE(merge(outPath));
    // With no rows, only a head time tag of 0 and the version tag are written.
    EXPECT_EQ(readFile(outPath), text(LogWriter().timeTag(0).version().bytes()));
    EXPECT_TRUE(logger->has(0, "TQR Merge: wrote 0 messages to \"" + outPath + "\""));
}

TEST_F(MergeTest, AnUnwritableFolderFailsCleanly)
{
    writePair();
    // The folder "missing" does not exist, so opening the output fails. Nothing is written, and no
    // "wrote" message is logged.
    const std::string out = dir.file("missing/log.merged.tqr");
    EXPECT_FALSE(merge(out));
    EXPECT_TRUE(logger->has(ErrCode::CouldNotOpen, "TQR Merge: failed to open output \"" + out + "\""));
    EXPECT_FALSE(logger->contains("TQR Merge: wrote"));
    // The failed open leaves no file of any name in the folder.
    EXPECT_EQ(files(), (std::vector<std::string>{"log.rx.tqr", "log.tx.tqr"}));
}

TEST_F(MergeTest, CancelLeavesNoPartialFileAndAnEarlierOneUntouched)
{
    writePair();
    // More than 100 rows, so that the second progress call of the write can cancel.
    LogWriter many;
    many.timeTag(kStart);
    // 150 received rows plus the 2 transmitted ones give the write's total of 152. Progress comes
    // at 0, then at 100.
    for (int i = 0; i < 150; ++i)
        many.ktfTag(a1);
    many.save(rxPath);
    const std::string earlier = "an earlier merge";
    // An earlier output is placed at the path first, so the test can show that a cancelled merge
    // does not touch it.
    std::ofstream(outPath, std::ios::binary) << earlier;

    uint64_t writeCalls = 0;
    EXPECT_FALSE(merge(outPath, [&](uint64_t done, uint64_t total) {
        // The loads report their own progress first; the write's total is 152.
        if (total != 152)
            return true;
        // The first write call returns true. The second, at done 100, returns false and cancels; a
        // call at done 0 would always continue.
        return ++writeCalls < 2 || done == 0;
    }));
    EXPECT_TRUE(logger->has(0, "TQR Merge: cancelled at 100/152"));
    EXPECT_EQ(readFile(outPath), earlier);
    EXPECT_EQ(files(), (std::vector<std::string>{"log.merged.tqr", "log.rx.tqr", "log.tx.tqr"}));

    // A successful merge then replaces it.
    EXPECT_TRUE(merge(outPath));
    EXPECT_NE(readFile(outPath), earlier);
}

TEST_F(MergeTest, LoadFailuresReachTheCallerBeforeAnyOutput)
{
    LogWriter().timeTag(kStart).ktfTag(a1).save(txPath);
    // The received file is absent. The failure is thrown as a DesktopErr from mergeTxRx rather
    // than returned as false.
    try {
        merge(outPath);
        ADD_FAILURE() << "a missing file must throw";
    } catch (const DesktopErr& e) {
        EXPECT_EQ(e.code, ErrCode::CouldNotOpen);
        // The context names the file, so that the user can be told which.
        EXPECT_EQ(e.context, rxPath);
    }
    EXPECT_FALSE(std::filesystem::exists(outPath));

    // The same for the transmitted file, here one that is empty.
    LogWriter().timeTag(kStart).ktfTag(a1).save(rxPath);
    // An empty transmitted file is refused with a different code, and its path is the context.
    LogWriter().save(txPath);
    try {
        merge(outPath);
        ADD_FAILURE() << "an empty file must throw";
    } catch (const DesktopErr& e) {
        EXPECT_EQ(e.code, ErrCode::EmptyOrUnrecognised);
        EXPECT_EQ(e.context, txPath);
    }
    EXPECT_FALSE(std::filesystem::exists(outPath));

    // Without a logger nothing is read or written.
    TxRxMergeJob job(rxPath, txPath, outPath);
    // With a null logger, the merge returns false before reading either file.
    EXPECT_FALSE(mergeTxRx(job, nullptr, {}));
    EXPECT_FALSE(std::filesystem::exists(outPath));
}

TEST_F(MergeTest, AFileWithoutTimeTagsSortsFirst)
{
    // Received without any time tag: its times count from 0.
    LogWriter().ktfTag(a1).save(rxPath);
    // The received row's time is 0 and sorts before b1 at kStart; the head time tag is then 0 too.
    LogWriter().timeTag(kStart).ktfTag(b1).save(txPath);
    ASSERT_TRUE(merge(outPath));
    EXPECT_EQ(readFile(outPath), text(LogWriter()
                                          .timeTag(0)
                                          .version()
                                          .direction(0).timeTag(0).ktfTag(a1)
                                          .direction(1).timeTag(kStart).ktfTag(b1)
                                          .bytes()));
}
