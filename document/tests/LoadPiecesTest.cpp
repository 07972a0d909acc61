// A load split into pieces and run on threads gives exactly what a load in
// one piece on one thread gives, wherever the piece borders fall: inside tags,
// escapes, frames, sentences and CAN lines.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "document/TQRDocScanner.h"
#include "document/tests/LoadSnapshot.h"
#include "protocol/core/KtfCommand.h"
#include "protocol/ktf/MsgVariant.h"
#include "tests/support/LogWriter.h"
#include "tests/support/RandomLog.h"

using namespace Velmora;
using namespace Velmora::Test;

namespace {

// One piece, one thread: the load every other split is compared with.
const LoadOptions kWhole{1, uint64_t(1) << 40, 0};

// Small pieces put borders everywhere; several threads parse them in any order.
const LoadOptions kSplits[] = {
    {1, 1, 1}, {1, 2, 3}, {3, 3, 2}, {4, 7, 5}, {2, 16, 64}, {4, 61, 7}, {8, 1000, 1000}, {3, 4096, 0},
};

void expectSameLoads(const Bytes& file, const std::string& what)
{
    TempFile temp;
    temp.write(file);
    const DocTest::LoadSnapshot whole = DocTest::takeLoadSnapshot(temp.path(), kWhole);
    for (const LoadOptions& split : kSplits) {
        const DocTest::LoadSnapshot pieces = DocTest::takeLoadSnapshot(temp.path(), split);
        const std::string difference = pieces.differenceFrom(whole);
        EXPECT_EQ(difference, "") << what << ": " << split.threads << " threads, pieces of " << split.pieceBytes
                                  << " bytes";
        if (!difference.empty())
            return;
    }
}

} // namespace

TEST(LoadPieces, RandomLogsLoadTheSameWhereverThePiecesEnd)
{
    for (uint32_t seed = 1; seed <= 24; ++seed)
        expectSameLoads(randomLog(seed, 120 + seed * 7), "random log " + std::to_string(seed));
}

TEST(LoadPieces, ALargeLogLoadsTheSameOnOneThreadAsOnSeveral)
{
    // Loaded alone, the store, its copies and the rows are set up a window
    // ahead: enough elements, copies and rows to cross many of those windows.
    TempFile temp;
    temp.write(randomLog(31, 40000));
    const DocTest::LoadSnapshot whole = DocTest::takeLoadSnapshot(temp.path(), kWhole);
    ASSERT_EQ(whole.error, 0);
    ASSERT_GT(whole.rows.size(), size_t(2) * 16384); // 16384 rows a window: 64 KiB
    ASSERT_LT(whole.rows.size(), whole.elements.size()); // not every element a row
    for (const LoadOptions& split : {LoadOptions{4, 0, 0}, LoadOptions{3, 4096, 0}}) {
        EXPECT_EQ(DocTest::takeLoadSnapshot(temp.path(), split).differenceFrom(whole), "")
            << split.threads << " threads, pieces of " << split.pieceBytes << " bytes";
    }
}

TEST(LoadPieces, ACancelledLoadKeepsTheElementsBeforeTheCancelWhole)
{
    TempFile temp;
    temp.write(randomLog(5, 20000));
    const DocTest::LoadSnapshot whole = DocTest::takeLoadSnapshot(temp.path(), kWhole);
    ASSERT_EQ(whole.error, 0);
    for (uint64_t pieceBytes : {64, 512}) {
        for (int reports : {0, 2}) {
            SCOPED_TRACE("pieces of " + std::to_string(pieceBytes) + ", cancelled at report " +
                         std::to_string(reports + 1));
            // The cancel comes after the same piece however many threads
            // parse: what was taken before it is kept, whatever work on it
            // was still under way on other threads.
            const DocTest::LoadSnapshot one = DocTest::takeLoadSnapshot(temp.path(), {1, pieceBytes, 0}, reports);
            ASSERT_EQ(one.error, -485);
            ASSERT_GT(one.elements.size(), 0u);
            ASSERT_LT(one.elements.size(), whole.elements.size());
            for (size_t i = 0; i < one.elements.size(); ++i)
                ASSERT_EQ(one.elements[i], whole.elements[i]) << "element " << i;
            for (unsigned threads : {2u, 4u, 8u}) {
                const DocTest::LoadSnapshot many =
                    DocTest::takeLoadSnapshot(temp.path(), {threads, pieceBytes, 0}, reports);
                EXPECT_EQ(many.error, -485);
                EXPECT_EQ(many.elements, one.elements) << threads << " threads";
                EXPECT_TRUE(std::equal(std::begin(many.counts), std::end(many.counts), std::begin(one.counts)))
                    << threads << " threads";
                // The threads that write the elements note their PGNs and sources.
                EXPECT_EQ(many.pgnsSeen, one.pgnsSeen) << threads << " threads";
                EXPECT_EQ(many.sourcesSeen, one.sourcesSeen) << threads << " threads";
            }
        }
    }
}

TEST(LoadPieces, RandomBytesLoadTheSame)
{
    // Bytes drawn mostly from those that framing and escaping treat apart.
    static const uint8_t special[] = {0x1B, 0x01, 0x0A, 0x10, 0x02, 0x03, 0x0D, '$', '*', '0', 'T', 'x', ' '};
    std::mt19937 rng(77);
    for (int round = 0; round < 24; ++round) {
        Bytes file(200 + rng() % 3000);
        for (auto& b : file)
            b = rng() % 3 ? special[rng() % std::size(special)] : static_cast<uint8_t>(rng());
        expectSameLoads(file, "random bytes " + std::to_string(round));
    }
}

TEST(LoadPieces, FastPacketsLoadTheSameWholeInterleavedOrBroken)
{
    // Packets of a few senders, most whole, some interleaved, with frames
    // lost, repeated or late, other records between: the load takes the
    // whole ones at once and the rest frame by frame, as one thread does.
    static const CanHeader senders[] = {{129029, 1}, {129029, 2}, {126208, 3, 9}, {130824, 4}};
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        LogWriter w;
        uint16_t clock = 0;
        std::vector<std::vector<Bytes>> open;
        for (int packet = 0; packet < 60; ++packet) {
            const size_t length = rng() % 8 == 0 ? 223 : 1 + rng() % 40;
            open.push_back(fastPacketFrames(clock, senders[rng() % 4], uint8_t(rng() % 8), Bytes(length, uint8_t(packet))));
            while (!open.empty() && rng() % 4 != 0) {
                // Mostly the newest packet's next frame: most come whole.
                auto& p = rng() % 3 ? open.back() : open[rng() % open.size()];
                Bytes f = p.front();
                p.erase(p.begin());
                const unsigned fault = rng() % 30;
                clock = uint16_t(clock + (fault == 0 ? 800 : rng() % 50));
                f[2] = uint8_t(clock);
                f[3] = uint8_t(clock >> 8);
                if (fault != 1)
                    w.ktfTag(f);
                if (fault == 2)
                    w.ktfTag(f);
                if (fault == 3)
                    w.sentence("$GPGLL,4916.45,N,12311.12,W,225444,A");
                std::erase_if(open, [](const auto& q) { return q.empty(); });
            }
        }
        expectSameLoads(w.bytes(), "fast packets " + std::to_string(seed));
    }
}

TEST(LoadPieces, LongRawTrafficLoadsTheSame)
{
    // One raw segment of many pieces: items run over the borders, and a split
    // begun inside an item must meet the true one again.
    LogWriter w;
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        switch (rng() % 5) {
        case 0: w.sentence("$GPGLL,4916.45,N,12311.12,W,225444,A", rng() % 3 != 0); break;
        case 1: w.frame(ktf93({127488, uint8_t(rng() % 4)}, uint32_t(i * 100), Bytes{0x10, 0x1B, 0x10, 2, 3})); break;
        case 2: w.canAscii(uint32_t(i) * 37, false, canIdOf({130312, 4}), Bytes(8, 0x10)); break;
        case 3: w.rxTx(true, uint32_t(i), canIdOf({127250, 1}), Bytes(8, 0x02)); break;
        default: w.raw(std::string(rng() % 3000, 'z')); break;
        }
    }
    // A frame cut by a time tag at the very end of the long segment.
    const Bytes wire = ktfFramed(ktf95(7, {127250, 3}, Bytes(8, 9)));
    w.raw(Bytes(wire.begin(), wire.begin() + 6)).timeTag(someFileTime).raw(Bytes(wire.begin() + 6, wire.end()));
    expectSameLoads(w.bytes(), "long raw traffic");
}

TEST(LoadPieces, ClockRunsGiveTheSameTimesWhereverThePiecesEnd)
{
    // Both device clocks, time tags and direction tags: a piece can begin
    // anywhere in the run, so that its first reading of a clock wraps,
    // steps back or passes midnight from the state the pieces before left,
    // and a time tag pulls the clock forward or conflicts.
    const CanHeader heading{127250, 3}, engine{127488, 1};
    const Bytes data(8, 0x21);
    auto block = [&](LogWriter& w, uint64_t fileTime, uint16_t c16, uint32_t c32) {
        w.timeTag(fileTime)
            .ktfTag(ktf95(c16, heading, data))
            .ktfTag(ktf95(uint16_t(c16 + 736), heading, data)) // wraps from 65000 to 200
            .ktfTag(ktf93(engine, c32, data))
            .ktfTag(ktf93(engine, c32 - 100, data)) // a step back: ignored
            .ktfTag(ktf93(engine, c32 + 500, data))
            .direction(1)
            .ktfTag(ktf95(uint16_t(c16 + 836), heading, data))
            .timeTag(fileTime + 5000 * ticksPerMs) // pulls the clock forward
            .timeTag(fileTime + 4000 * ticksPerMs) // earlier: a conflict
            .canAscii(86'399'000, false, canIdOf(engine), data)
            .canAscii(1000, false, canIdOf(engine), data) // past midnight
            .ktfTag(ktf93(engine, 500, data))           // a step back from 1000: ignored
            .direction(7)                               // no direction
            .ktfTag(ktf95(uint16_t(c16 + 535), heading, data))
            .ktfTag(ktf95(uint16_t(c16 + 541), heading, data)) // wraps from 65535 to 5
            .timeTag(fileTime + 86'500'000 * ticksPerMs)
            .ktfTag(ktf93(engine, 0x8000'0000u + 1000, data)) // half the clock on: a step back
            .ktfTag(ktf93(engine, 2000, data))
            .direction(0);
    };
    LogWriter w;
    w.version();
    block(w, someFileTime, 65000, 1000);
    // Again from the state the first run left: the readings part from it.
    block(w, someFileTime + 86'600'000 * ticksPerMs, 60000, 1500);
    TempFile temp;
    temp.write(w.bytes());
    const DocTest::LoadSnapshot whole = DocTest::takeLoadSnapshot(temp.path(), kWhole);
    ASSERT_EQ(whole.error, 0);
    // The first run's elements: the version, then the time tags and
    // messages, the direction tags making none.
    const std::vector<uint32_t> times{0,        0,        0,        736,      736,      736,      1236,
                                      1336,     5000,     5000,     86402500, 86404500, 86404500, 86469735,
                                      86469741, 86500000, 86500000, 86501000};
    // CAN packets carry their own direction (Rx) where no direction tag holds.
    const std::vector<uint8_t> directions{0, 0, 1, 1, 0, 0, 0, 2, 2, 2, 2, 2, 2, 1, 1, 0, 0, 0};
    ASSERT_GT(whole.elements.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(whole.elements[i].time, times[i]) << "element " << i;
        EXPECT_EQ(whole.elements[i].direction, directions[i]) << "element " << i;
    }
    for (unsigned threads : {2u, 8u}) {
        for (uint64_t pieceBytes = 1; pieceBytes <= 96; ++pieceBytes) {
            EXPECT_EQ(DocTest::takeLoadSnapshot(temp.path(), {threads, pieceBytes, 0}).differenceFrom(whole), "")
                << threads << " threads, pieces of " << pieceBytes << " bytes";
        }
    }
}

TEST(LoadPieces, ScanInPiecesGivesTheSameSegmentsBytesAndCounts)
{
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const Bytes file = randomLog(seed, 80);
        auto scan = [&](ScanSplit split, Bytes& buffer, RecordingLogger& log) {
            buffer = file;
            buffer.push_back(0);
            return TQRDocScanner(buffer.data(), file.size(), log, "x.tqr", split);
        };
        Bytes wholeBuffer;
        RecordingLogger wholeLog;
        const TQRDocScanner whole = scan(ScanSplit{}, wholeBuffer, wholeLog);
        std::vector<std::pair<TQRSegment, Bytes>> want;
        whole.forEachSegment([&](const TQRSegment& s, const uint8_t* bytes) {
            want.emplace_back(s, Bytes(bytes, bytes + s.length));
        });
        for (uint64_t piece : {1, 2, 5, 33}) {
            Bytes buffer;
            RecordingLogger log;
            const TQRDocScanner pieces = scan(ScanSplit{3, piece}, buffer, log);
            size_t i = 0;
            bool same = true;
            pieces.forEachSegment([&](const TQRSegment& s, const uint8_t* bytes) {
                same = same && i < want.size() && s.offset == want[i].first.offset &&
                       s.length == want[i].first.length && s.isTag == want[i].first.isTag &&
                       Bytes(bytes, bytes + s.length) == want[i].second;
                ++i;
            });
            EXPECT_TRUE(same && i == want.size()) << "seed " << seed << ", pieces of " << piece;
            EXPECT_EQ(log.entries(), wholeLog.entries()) << "seed " << seed << ", pieces of " << piece;
            // What the escapes freed lies outside every segment and adds up
            // to what they took.
            uint64_t spare = 0;
            for (const auto& [from, to] : pieces.spare())
                spare += to - from;
            EXPECT_EQ(spare, file.size() - pieces.counts().finalSize) << "seed " << seed;
        }
    }
}

TEST(LoadPieces, OneThreadIsForcedByTheEnvironment)
{
    ASSERT_EQ(setenv("VELMORA_THREADS", "1", 1), 0);
    EXPECT_EQ(TQRDoc().loadThreads(), 1u);
    ASSERT_EQ(setenv("VELMORA_THREADS", "3", 1), 0);
    EXPECT_EQ(TQRDoc().loadThreads(), 3u);
    unsetenv("VELMORA_THREADS");
    TQRDoc doc;
    doc.setLoadOptions(LoadOptions{2, 0, 0});
    EXPECT_EQ(doc.loadThreads(), 2u);
}

// A load on one thread works out the rows as it stores the elements; they
// are the rows a rebuild over the elements gives, whatever view flags the
// filters hold when the parse starts, and a range set then is kept too.
TEST(LoadPieces, HiddenPacketsAreNoRowsOfTheLoad)
{
    // With internal messages hidden, a fast packet wrapping one is kept with
    // the hidden kind; the rows worked out while loading leave it out as a
    // rebuild does. Packets of both kinds mixed, in blocks of every length.
    const bool wasHidden = hideInternalMessages.exchange(true);
    const CanHeader wrapper{.pgn = 126720, .source = 5, .priority = 3};
    const CanHeader gnss{.pgn = 129029, .source = 7, .priority = 3};
    const Bytes internal = {0x11, 0x99, KtfCommand::Reboot, 1, 2, 3, 4, 5, 6, 7};
    LogWriter w;
    for (uint8_t i = 0; i < 24; ++i) {
        const bool hide = i % 3 != 1;
        for (const Bytes& f : fastPacketFrames(10, hide ? wrapper : gnss, i % 8, internal))
            w.ktfTag(f);
    }
    TempFile temp;
    temp.write(w.bytes());
    TQRDoc doc;
    doc.setLoadOptions(LoadOptions{1, 0, 0});
    doc.readDocument(temp.path().c_str());
    doc.filters()->setViewFlags(ViewFilterFlags(ViewFilterFlags::FastPacketFrames |
                                                ViewFilterFlags::ReassembledFastPackets));
    doc.parse(nullptr);
    hideInternalMessages = wasHidden;
    size_t hidden = 0;
    for (uint32_t e = 0; e < doc.elementCount(); ++e)
        hidden += doc.elementAt(e).variant().content == MV_HIDDEN;
    EXPECT_EQ(hidden, 16u);
    std::vector<uint32_t> loaded, rebuilt;
    for (uint32_t r = 0; r < doc.rowCount(); ++r)
        loaded.push_back(doc.elementIndexAt(r).value_or(UINT32_MAX));
    doc.refilter();
    for (uint32_t r = 0; r < doc.rowCount(); ++r)
        rebuilt.push_back(doc.elementIndexAt(r).value_or(UINT32_MAX));
    EXPECT_EQ(loaded, rebuilt);
    EXPECT_EQ(loaded.size(), doc.elementCount() - hidden);
}

TEST(LoadPieces, RowsWorkedOutDuringALoadAreTheRowsOfARebuild)
{
    TempFile temp;
    temp.write(randomLog(7, 3000));
    auto rowsOf = [](const TQRDoc& doc) {
        std::vector<uint32_t> rows;
        for (uint32_t r = 0; r < doc.rowCount(); ++r)
            rows.push_back(doc.elementIndexAt(r).value_or(UINT32_MAX));
        return rows;
    };
    std::set<size_t> rowCounts; // the flags must matter to this log
    for (uint32_t flags : {ViewFilterFlags::Default, 0u, 0x01u, 0x03u, 0x06u, 0x0Au, 0x12u, 0x1Fu}) {
        for (bool range : {false, true}) {
            SCOPED_TRACE("flags " + std::to_string(flags) + (range ? ", range set" : ""));
            // On several threads each stretch's rows are worked out apart;
            // small pieces put the stretches' ends inside the words of bits.
            const LoadOptions splits[] = {{1, 0, 0}, {4, 0, 0}, {3, 509, 0}};
            std::vector<uint32_t> loaded[std::size(splits)];
            for (size_t k = 0; k < std::size(splits); ++k) {
                TQRDoc doc;
                doc.setLoadOptions(splits[k]);
                doc.readDocument(temp.path().c_str());
                doc.filters()->setViewFlags(ViewFilterFlags(flags));
                if (range)
                    doc.filters()->setRangeStart(5);
                doc.parse(nullptr);
                loaded[k] = rowsOf(doc);
                doc.refilter();
                EXPECT_EQ(loaded[k], rowsOf(doc)) << splits[k].threads << " threads, pieces of "
                                                  << splits[k].pieceBytes << " bytes";
            }
            for (size_t k = 1; k < std::size(splits); ++k)
                EXPECT_EQ(loaded[0], loaded[k]) << splits[k].threads << " threads";
            rowCounts.insert(loaded[0].size());
        }
    }
    EXPECT_GE(rowCounts.size(), 6u);
}

TEST(LoadPieces, RowsWorkedOutDuringALargeLoadAreTheRowsOfARebuild)
{
    // Elements in several store chunks, whose row bits are kept apart, and
    // enough rows for their rebuild to be split between threads.
    TempFile temp;
    temp.write(randomLog(11, 250000));
    for (unsigned threads : {1u, 4u}) {
        TQRDoc doc;
        doc.setLoadOptions(LoadOptions{threads, 0, 0});
        doc.load(temp.path().c_str(), nullptr);
        ASSERT_GT(doc.elementCount(), 2u * 131072u) << threads << " threads";
        ASSERT_LT(doc.rowCount(), doc.elementCount()) << threads << " threads"; // not every element a row
        std::vector<uint32_t> loaded;
        for (uint32_t r = 0; r < doc.rowCount(); ++r)
            loaded.push_back(doc.elementIndexAt(r).value_or(UINT32_MAX));
        doc.refilter();
        ASSERT_EQ(doc.rowCount(), loaded.size()) << threads << " threads";
        for (uint32_t r = 0; r < doc.rowCount(); ++r)
            ASSERT_EQ(doc.elementIndexAt(r).value_or(UINT32_MAX), loaded[r]) << "row " << r << ", " << threads << " threads";
    }
}
