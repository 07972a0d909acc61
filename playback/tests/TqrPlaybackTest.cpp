/*
 * Drives TqrPlayback over documents built in memory or loaded from written log files, with a
 * recording sink that keeps each frame and the time it was sent. The tests cover the gap
 * calculation, refused starts, direction filtering, pacing against log times, pause, resume and
 * stop, live address remapping, looping with fast packet sequence numbers, and the error texts a
 * run ends with. Pause and stop are called both from the test thread and from inside the send
 * callback. Timing checks compare gaps as shares of the whole run, so a uniform scheduling delay
 * does not fail them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "playback/TqrPlayback.h"
#include "tests/support/PlaybackTestSupport.h"
#include "tests/support/LogWriter.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TimedCheck.h"

using namespace Velmora;
using namespace PlaybackTest;
namespace Log = Velmora::Test;
using Velmora::Test::timedCheck;

namespace {

// Gaps between consecutive frames, in ms.
std::vector<double> gaps(const std::vector<RecordingSink::Sent>& sent)
{
    // n frames give n-1 gaps, so an empty or single-frame record yields an empty vector.
    std::vector<double> result;
    for (size_t i = 1; i < sent.size(); ++i)
        result.push_back(msBetween(sent[i - 1].at, sent[i].at));
    return result;
}

bool finished(const TqrPlayback& engine)
{
    // A run that ends on its own, by error or by stop, goes back to Idle; tests poll this rather
    // than joining a thread.
    return engine.state() == PlaybackState::Idle;
}

} // namespace

// pacedGapMs(reference, time, speed) is expected to be (time - reference) / speed truncated toward
// zero, and 0 when time is not after reference; for example 1000 / 3.0 = 333.33 gives 333.
TEST(PlaybackSchedule, GapIsScaledAndTruncated)
{
    struct Case {
        uint64_t reference, time;
        double speed;
        uint64_t want;
    } cases[] = {
        {0, 1000, 2.0, 500},  {0, 1000, 0.5, 2000}, {0, 3, 2.0, 1},   {10, 13, 1.0, 3},
        {500, 400, 1.0, 0},   // earlier: no wait
        {500, 500, 2.0, 0},   // equal: no wait
        {0, 1000, 3.0, 333},  // truncated
        // Far from the epoch in 64 bits: the gap is what matters.
        {(uint64_t(1) << 32) - 50, (uint64_t(1) << 32) + 50, 1.0, 100},
    };
    // The last case puts both times around 2^32, so only their difference of 100 must survive, not
    // their 32-bit low parts.
    for (const Case& c : cases)
        EXPECT_EQ(pacedGapMs(c.reference, c.time, c.speed), c.want) << c.reference << " " << c.time << " " << c.speed;
    // A speed so small that the wait would overflow is capped, never wrapped.
    EXPECT_GT(pacedGapMs(0, 1000, 1e-300), uint64_t(1) << 39);
}

// Bad speeds give -1 with an error text, and a missing sink or document gives -1998; in every case
// the engine stays Idle.
TEST(PlaybackEngine, StartRefusesBadSpeedAndMissingParts)
{
    auto doc = canDocument(evenRows(3, 0));
    for (double speed : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        auto r = recordingEngine(doc.get());
        PlaybackOptions options;
        options.speed = speed;
        EXPECT_EQ(r.engine->start(options), -1) << speed;
        EXPECT_EQ(r.engine->state(), PlaybackState::Idle);
        EXPECT_FALSE(r.engine->lastError().empty());
    }
    TqrPlayback noSink(doc.get(), nullptr, nullptr);
    EXPECT_EQ(noSink.start(PlaybackOptions{}), -1998);
    EXPECT_EQ(noSink.state(), PlaybackState::Idle);
    TqrPlayback noDoc(nullptr, std::make_unique<RecordingSink>(), nullptr);
    EXPECT_EQ(noDoc.start(PlaybackOptions{}), -1998);
}

TEST(PlaybackEngine, EmptyViewEndsAtOnceWithAnError)
{
    // With no rows, playToEnd still finishes, but progress stays 0 and no frame reaches the sink.
    auto doc = canDocument({});
    auto r = recordingEngine(doc.get());
    ASSERT_TRUE(playToEnd(r, PlaybackOptions{}));
    EXPECT_EQ(r.engine->progress(), 0.0);
    EXPECT_EQ(r.engine->lastError(), TqrPlayback::kNoRows);
    EXPECT_EQ(r.record->count(), 0u);
}

// Direction 0 is taken as received, 2 as transmitted, 1 as counted with received, and 3 as always
// sent; each row's data[0] carries its own direction, so the list sent shows which ones went.
TEST(PlaybackEngine, RowsOfEveryDirectionFollowTheOptions)
{
    struct Case {
        bool rx, tx, untagged;
        std::vector<uint8_t> want; // directions of the rows sent, in order
    } cases[] = {
        {true, false, true, {0, 1, 3}},
        {false, true, false, {2, 3}},
        {true, true, true, {0, 1, 2, 3}},
        {false, false, false, {3}},
    };
    for (const Case& c : cases) {
        std::vector<CanRow> rows(4);
        // The row index equals the direction, so row d is the one tagged d.
        for (uint8_t d = 0; d < 4; ++d) {
            rows[d].direction = d;
            rows[d].data[0] = d;
        }
        auto doc = canDocument(rows);
        auto r = recordingEngine(doc.get());
        PlaybackOptions options;
        options.includeRx = c.rx;
        options.includeTx = c.tx;
        options.includeUntagged = c.untagged;
        ASSERT_TRUE(playToEnd(r, options));
        std::vector<uint8_t> got;
        for (const auto& s : r.record->copy())
            got.push_back(s.frame.data[0]);
        EXPECT_EQ(got, c.want) << c.rx << c.tx << c.untagged;
        EXPECT_TRUE(r.engine->lastError().empty());
    }
}

TEST(PlaybackEngine, SendsTheLoggedFrameAndCountsProgress)
{
    // Rows 0 to 2 are sent and row 3 is dropped by direction, so progress is 3 of 4 rows, 75, and
    // framesSent is 3.
    std::vector<CanRow> rows = evenRows(4, 0);
    rows[3].direction = 2; // left out: the last row never counts, progress stays below 100
    auto doc = canDocument(rows);
    auto r = recordingEngine(doc.get());
    ASSERT_TRUE(playToEnd(r, PlaybackOptions{}));
    const auto sent = r.record->copy();
    ASSERT_EQ(sent.size(), 3u);
    // The expected id has 0x23 as its low byte, the source address that the map tests below
    // rewrite.
    EXPECT_EQ(sent[0].frame.id, 0x09F80123u);
    EXPECT_EQ(sent[0].frame.length, 8);
    EXPECT_EQ(sent[2].frame.data[0], 2);
    EXPECT_EQ(r.engine->framesSent(), 3u);
    EXPECT_DOUBLE_EQ(r.engine->progress(), 75.0);
}

TEST(PlaybackEngine, GapsFollowTheLog)
{
    // Gaps of 80, 240 and 80 ms: each a share of the whole 400 ms.
    std::vector<CanRow> rows(4);
    // Times 0, 80, 320, 400 give gaps of 80, 240 and 80 ms, so the shares are 0.2, 0.6 and 0.2 of
    // 400.
    const uint32_t times[] = {0, 80, 320, 400};
    for (size_t i = 0; i < 4; ++i)
        rows[i].timeMs = times[i];
    auto doc = canDocument(rows);
    timedCheck([&] {
        auto r = recordingEngine(doc.get());
        ASSERT_TRUE(playToEnd(r, PlaybackOptions{}));
        const auto sent = r.record->copy();
        ASSERT_EQ(sent.size(), 4u);
        const double total = msBetween(sent.front().at, sent.back().at);
        const auto g = gaps(sent);
        const double want[] = {0.2, 0.6, 0.2};
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(g[i] / total, want[i], 0.1) << i;
        // Never ahead of the log: the whole run takes at least its span.
        EXPECT_GT(total, 400 * 0.95);
    });
}

TEST(PlaybackEngine, HalfSpeedTakesFourTimesDoubleSpeed)
{
    // Five rows 50 ms apart span 200 ms: at speed 0.5 that is about 400 ms and at 2.0 about 100
    // ms, a ratio of 4.
    auto doc = canDocument(evenRows(5, 50)); // 200 ms of log
    auto run = [&](double speed) {
        auto r = recordingEngine(doc.get());
        PlaybackOptions options;
        options.speed = speed;
        EXPECT_EQ(r.engine->start(options), 0);
        EXPECT_TRUE(eventually([&] { return finished(*r.engine); }));
        const auto sent = r.record->copy();
        // A short run returns 0, which the ASSERT on fast then reports instead of dividing by a
        // bad span.
        return sent.size() == 5 ? msBetween(sent.front().at, sent.back().at) : 0.0;
    };
    timedCheck([&] {
        const double slow = run(0.5);
        const double fast = run(2.0);
        ASSERT_GT(fast, 0.0);
        // Bounds of 3.2 and 5.0 around the ideal 4 allow for scheduling jitter on both runs.
        EXPECT_GT(slow / fast, 3.2);
        EXPECT_LT(slow / fast, 5.0);
    });
}

TEST(PlaybackEngine, AnEarlierRowGoesAtOnceAndPacesTheNext)
{
    std::vector<CanRow> rows(4);
    rows[0].timeMs = 100;
    rows[1].timeMs = 300; // 200 ms after the first
    rows[2].timeMs = 50;  // earlier: at once
    // Row 2 is earlier than row 1, so pacedGapMs gives 0 and it goes at once, but it becomes the
    // new reference, so row 3 waits 250 - 50 = 200 ms; the whole run is 200 + 0 + 200 = 400 ms.
    rows[3].timeMs = 250; // paced from 50: 200 ms later, 400 ms after the first
    auto doc = canDocument(rows);
    timedCheck([&] {
        auto r = recordingEngine(doc.get());
        ASSERT_TRUE(playToEnd(r, PlaybackOptions{}));
        const auto sent = r.record->copy();
        ASSERT_EQ(sent.size(), 4u);
        const double total = msBetween(sent[0].at, sent[3].at);
        EXPECT_NEAR(msBetween(sent[0].at, sent[1].at) / total, 0.5, 0.1);
        EXPECT_LT(msBetween(sent[1].at, sent[2].at) / total, 0.1);
        EXPECT_GT(total, 400 * 0.95);
    });
}

TEST(PlaybackEngine, ClockTimesAcrossA32BitWrapKeepTheirGap)
{
    // The first time tag puts the log's clock 40 ms before a multiple of
    // 2^32 ms; rows come every 80 ms, so the first gap crosses it.
    const uint64_t wrapMs = (uint64_t(Log::someFileTime / Log::ticksPerMs) >> 32) + 1;
    // wrapMs is the next multiple of 2^32 ms above the file time, and startTicks is 40 ms before
    // it, so rows at 0, 80 and 160 ms sit at -40, +40 and +120 around the wrap.
    const uint64_t startTicks = ((wrapMs << 32) - 40) * Log::ticksPerMs;
    Log::LogWriter w;
    w.version().timeTag(startTicks);
    for (uint8_t i = 0; i < 3; ++i)
        w.ktfTag(Log::ktf95(static_cast<uint16_t>(i * 80), {129025, 0x23}, {i, 0, 0, 0, 0, 0, 0, 0}));
    Log::TempFile file;
    w.save(file.path());
    TQRDoc doc;
    doc.load(file.path().c_str(), nullptr);
    ASSERT_EQ(doc.timeSourceCount(), 2u);
    // The document reports two time sources and the test paces with the second; the gaps must
    // still come out as 80 ms each, half of 160 for the first.
    doc.selectTimeSource(1);

    timedCheck([&] {
        auto r = recordingEngine(&doc);
        ASSERT_TRUE(playToEnd(r, PlaybackOptions{}));
        const auto sent = r.record->copy();
        ASSERT_EQ(sent.size(), 3u);
        const double total = msBetween(sent[0].at, sent[2].at);
        EXPECT_NEAR(msBetween(sent[0].at, sent[1].at) / total, 0.5, 0.15);
        EXPECT_GT(total, 160 * 0.95);
    });
}

TEST(PlaybackEngine, PauseHoldsEveryFrameEvenWithoutGaps)
{
    auto doc = canDocument(evenRows(10, 0));
    TqrPlayback* engine = nullptr;
    auto r = recordingEngine(doc.get(), [&](size_t index) {
        // The callback's index counts frames handed to the sink, so pausing at index 2 lets frames
        // 0, 1 and 2 out and holds the other seven.
        if (index == 2)
            engine->pause(); // from the engine's own thread, between rows
        return 0;
    });
    engine = r.engine.get();
    ASSERT_EQ(engine->start(PlaybackOptions{}), 0);
    ASSERT_TRUE(eventually([&] { return engine->state() == PlaybackState::Paused; }));
    // The sleep gives a running engine time to send more if the pause failed; rows with zero gaps
    // would all go at once.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(r.record->count(), 3u);
    EXPECT_EQ(engine->state(), PlaybackState::Paused);
    engine->resume();
    ASSERT_TRUE(eventually([&] { return finished(*engine); }));
    EXPECT_EQ(r.record->count(), 10u);
}

TEST(PlaybackEngine, PauseHoldsPacedRowsAndResumeSendsTheNextAtOnce)
{
    // Rows are 300 ms apart; pausing right after the first frame catches the engine inside the
    // first gap.
    auto doc = canDocument(evenRows(3, 300));
    timedCheck([&] {
        auto r = recordingEngine(doc.get());
        ASSERT_EQ(r.engine->start(PlaybackOptions{}), 0);
        ASSERT_TRUE(eventually([&] { return r.record->count() == 1; }));
        r.engine->pause();
        EXPECT_EQ(r.engine->state(), PlaybackState::Paused);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(r.record->count(), 1u);
        const auto resumed = Clock::now();
        r.engine->resume();
        ASSERT_TRUE(eventually([&] { return finished(*r.engine); }));
        const auto sent = r.record->copy();
        ASSERT_EQ(sent.size(), 3u);
        // The row that was waiting goes at once, not when its gap would have
        // ended (about 200 ms later); the next keeps its whole gap from there.
        EXPECT_LT(msBetween(resumed, sent[1].at), 100.0);
        const double next = msBetween(sent[1].at, sent[2].at);
        // The bounds of 0.9 to 1.3 of 300 ms check that the following gap starts from the resumed
        // frame and is neither shortened nor doubled.
        EXPECT_GT(next / 300, 0.9);
        EXPECT_LT(next / 300, 1.3);
    });
}

TEST(PlaybackEngine, StopEndsALongGapAtOnce)
{
    std::vector<CanRow> rows(2);
    // A 10 s gap means only a prompt stop can finish within the 500 ms bound below.
    rows[1].timeMs = 10'000;
    auto doc = canDocument(rows);
    timedCheck([&] {
        auto r = recordingEngine(doc.get());
        ASSERT_EQ(r.engine->start(PlaybackOptions{}), 0);
        ASSERT_TRUE(eventually([&] { return r.record->count() == 1; }));
        // Progress and elapsed are sampled after the first frame and must not change while the
        // engine waits.
        const double progress = r.engine->progress();
        const int64_t elapsed = r.engine->elapsed();
        std::this_thread::sleep_for(50ms);
        // During the gap the counters keep what the last row stored.
        EXPECT_EQ(r.engine->progress(), progress);
        EXPECT_EQ(r.engine->elapsed(), elapsed);
        const auto before = Clock::now();
        r.engine->stop();
        // Bounded by a few wait slices, a small part of the 10 s gap.
        EXPECT_LT(msBetween(before, Clock::now()), 500.0);
        EXPECT_EQ(r.engine->state(), PlaybackState::Idle);
        EXPECT_EQ(r.record->count(), 1u);
    });
}

TEST(PlaybackEngine, StopWhilePausedReturnsAtOnce)
{
    auto doc = canDocument(evenRows(3, 5000));
    // r is declared outside the timed block, so the state checks after it still use the engine it
    // ran.
    RecordingEngine r;
    timedCheck([&] {
        r = recordingEngine(doc.get());
        ASSERT_EQ(r.engine->start(PlaybackOptions{}), 0);
        ASSERT_TRUE(eventually([&] { return r.record->count() == 1; }));
        r.engine->pause();
        const auto before = Clock::now();
        r.engine->stop();
        EXPECT_LT(msBetween(before, Clock::now()), 500.0);
    });
    EXPECT_EQ(r.engine->state(), PlaybackState::Idle);
    // Calls on a stopped engine change nothing.
    r.engine->pause();
    r.engine->resume();
    r.engine->stop();
    EXPECT_EQ(r.engine->state(), PlaybackState::Idle);
}

TEST(PlaybackEngine, StartWhilePlayingLeavesTheRunAlone)
{
    auto doc = canDocument(evenRows(3, 5000));
    auto r = recordingEngine(doc.get());
    ASSERT_EQ(r.engine->start(PlaybackOptions{}), 0);
    ASSERT_TRUE(eventually([&] { return r.record->count() == 1; }));
    PlaybackOptions other;
    // Speed 0 fails validation at start, so a 0 return here shows that the options of a running or
    // paused engine are not read.
    other.speed = 0; // would be refused if it were looked at
    EXPECT_EQ(r.engine->start(other), 0);
    EXPECT_EQ(r.engine->state(), PlaybackState::Playing);
    r.engine->pause();
    EXPECT_EQ(r.engine->start(other), 0);
    EXPECT_EQ(r.engine->state(), PlaybackState::Paused);
}

TEST(PlaybackEngine, AFailedSendPausesAndResumeGoesOnWithTheNextRow)
{
    // Row 1 is a fast packet of 3 frames; its first frame fails.
    Log::LogWriter w;
    w.version();
    // Frame indices are 0 for this row, 1 to 3 for the fast packet below, and 4 for the last row;
    // a 20-byte payload splits as 6 + 7 + 7 bytes, giving exactly three frames.
    w.ktfTag(Log::ktf95(0, {129025, 0x23}, {1, 0, 0, 0, 0, 0, 0, 0}));
    for (const auto& f : Log::fastPacketFrames(0, {129029, 0x23}, 0, Bytes(20, 0xAB)))
        w.ktfTag(f);
    w.ktfTag(Log::ktf95(0, {129025, 0x23}, {2, 0, 0, 0, 0, 0, 0, 0}));
    Log::TempFile file;
    w.save(file.path());
    TQRDoc doc;
    doc.load(file.path().c_str(), nullptr);

    // Only index 1, the first frame of the packet, returns failure.
    auto r = recordingEngine(&doc, [](size_t index) { return index == 1 ? -1 : 0; });
    ASSERT_EQ(r.engine->start(PlaybackOptions{}), 0);
    ASSERT_TRUE(eventually([&] { return r.engine->state() != PlaybackState::Playing; }));
    EXPECT_EQ(r.engine->state(), PlaybackState::Paused);
    EXPECT_EQ(r.engine->lastError(), "Transport send failed; playback paused.");
    // The rest of the element still went to the sink, and every frame counts.
    EXPECT_EQ(r.engine->framesSent(), 4u);
    std::this_thread::sleep_for(50ms);
    // The sink records the failing frame as well, and the sleep checks that nothing more goes out
    // while paused.
    EXPECT_EQ(r.record->count(), 4u);
    r.engine->resume();
    ASSERT_TRUE(eventually([&] { return finished(*r.engine); }));
    const auto sent = r.record->copy();
    ASSERT_EQ(sent.size(), 5u);
    // After resume the engine goes on with the next row rather than resending the packet, so frame
    // 5 is the row carrying 2.
    EXPECT_EQ(sent[4].frame.data[0], 2);
}

TEST(PlaybackEngine, ALiveMapChangeTakesEffectFromTheNextRow)
{
    auto doc = canDocument(evenRows(3, 0));
    TqrPlayback* engine = nullptr;
    auto r = recordingEngine(doc.get(), [&](size_t index) {
        // A map set during frame 0 changes source 0x23 from the start map's 0x30 to 0x40 for
        // frames 1 and 2, but frame 0 keeps 0x30.
        if (index == 0)
            engine->setLiveAddressMap({{0x23, 0x40}});
        return 0;
    });
    engine = r.engine.get();
    PlaybackOptions options;
    options.sourceAddressMap = {{0x23, 0x30}};
    ASSERT_EQ(engine->start(options), 0);
    ASSERT_TRUE(eventually([&] { return finished(*engine); }));
    const auto sent = r.record->copy();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].frame.id, 0x09F80130u);
    EXPECT_EQ(sent[1].frame.id, 0x09F80140u);
    EXPECT_EQ(sent[2].frame.id, 0x09F80140u);
}

TEST(PlaybackEngine, SystemInstanceMapPatchesAddressClaims)
{
    std::vector<CanRow> rows(1);
    rows[0].id = 0x18EEFF10; // ISO Address Claim from 0x10
    rows[0].data = {1, 2, 3, 4, 5, 6, 7, 0xA3};
    auto doc = canDocument(rows);
    auto r = recordingEngine(doc.get());
    PlaybackOptions options;
    // The source map moves the claim's low id byte from 0x10 to 0x80; the instance map is keyed by
    // the original address 0x10, and the test expects it to change data[7] from 0xA3 to 0xA5.
    options.sourceAddressMap = {{0x10, 0x80}};
    options.systemInstanceMap = {{0x10, 0x25}};
    ASSERT_TRUE(playToEnd(r, options));
    const auto sent = r.record->copy();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frame.id, 0x18EEFF80u);
    EXPECT_EQ(sent[0].frame.data[7], 0xA5);
}

TEST(PlaybackEngine, LoopStartsAgainAndKeepsTheFastPacketSequence)
{
    // One reassembled fast packet (frames hidden): split anew on every pass.
    Log::LogWriter w;
    w.version();
    // Ten payload bytes fit in two frames, 6 + 4; the logged sequence number 5 does not carry into
    // the output.
    for (const auto& f : Log::fastPacketFrames(0, {129029, 0x23}, 5, Bytes(10, 0x11)))
        w.ktfTag(f);
    Log::TempFile file;
    w.save(file.path());
    TQRDoc doc;
    doc.load(file.path().c_str(), nullptr);
    ASSERT_EQ(doc.rowCount(), 2u); // the version tag and the reassembled message

    TqrPlayback* engine = nullptr;
    auto r = recordingEngine(&doc, [&](size_t index) {
        // Index 5 is the second frame of the third pass, so pausing there stops after 6 frames
        // with the pass complete, and progress is 100.
        if (index == 5)
            engine->pause();
        return 0;
    });
    engine = r.engine.get();
    PlaybackOptions options;
    options.loop = true;
    ASSERT_EQ(engine->start(options), 0);
    ASSERT_TRUE(eventually([&] { return engine->state() == PlaybackState::Paused; }));
    engine->stop();
    const auto sent = r.record->copy();
    ASSERT_EQ(sent.size(), 6u); // three passes of two frames
    // The expected first bytes are 0x00 and 0x01 in pass one, then 0x20 and 0x40 at the start of
    // passes two and three: the low bits count frames within the packet and the bits above them
    // advance by one each pass.
    EXPECT_EQ(sent[0].frame.data[0], 0x00);
    EXPECT_EQ(sent[1].frame.data[0], 0x01);
    EXPECT_EQ(sent[2].frame.data[0], 0x20);
    EXPECT_EQ(sent[4].frame.data[0], 0x40);
    EXPECT_DOUBLE_EQ(engine->progress(), 100.0);
}

TEST(PlaybackEngine, LoopOverRowsNoneOfWhichGoesEndsWithAnError)
{
    std::vector<CanRow> rows(3);
    // Direction 2 is left out by the default options, so a pass sends nothing; looping must end
    // with kNoRowsPass instead of repeating an empty pass forever.
    for (auto& row : rows)
        row.direction = 2;
    auto doc = canDocument(rows);
    auto r = recordingEngine(doc.get());
    PlaybackOptions options;
    options.loop = true;
    ASSERT_TRUE(playToEnd(r, options));
    EXPECT_EQ(r.engine->lastError(), TqrPlayback::kNoRowsPass);
    EXPECT_EQ(r.record->count(), 0u);
}

TEST(PlaybackEngine, RowsWithoutCanFramesEndTheRunWithAnError)
{
    // A sentence and a tag, at one time: nothing to send, so looping must
    // not spin over them.
    auto doc = std::make_unique<TQRDoc>();
    const std::string sentence = "$GPGLL,,,,,,V*00\r\n";
    // An NMEA 0183 sentence and a TQR tag yield no CAN frame, so both runs end with kNoFrames
    // after walking every row, which is why progress still reads 100.
    doc->addElement(TQRElement(0, ElementVariant(MV_N183), false, reinterpret_cast<const uint8_t*>(sentence.data()),
                               sentence.size()));
    const uint8_t tag[] = {1, 2, 3};
    doc->addElement(TQRElement(0, ElementVariant(MV_TQR), false, tag, sizeof tag));
    doc->refilter();
    ASSERT_EQ(doc->rowCount(), 2u);
    for (bool loop : {false, true}) {
        auto r = recordingEngine(doc.get());
        PlaybackOptions options;
        options.loop = loop;
        ASSERT_TRUE(playToEnd(r, options));
        EXPECT_EQ(r.engine->lastError(), TqrPlayback::kNoFrames);
        EXPECT_DOUBLE_EQ(r.engine->progress(), 100.0);
    }
}

TEST(PlaybackEngine, AnErrorInTheSinkEndsTheRunWithItsText)
{
    auto doc = canDocument(evenRows(3, 0));
    auto r = recordingEngine(doc.get(), [](size_t index) -> int {
        // The exception thrown from the sink at index 1 ends the run, and its message has to
        // appear in lastError.
        if (index == 1)
            throw std::runtime_error("sink broke");
        return 0;
    });
    ASSERT_TRUE(playToEnd(r, PlaybackOptions{}));
    EXPECT_NE(r.engine->lastError().find("sink broke"), std::string::npos);
    // It can be started again once it has ended.
    ASSERT_TRUE(playToEnd(r, PlaybackOptions{}));
}

TEST(PlaybackEngine, EachLoggedPacketIsSentOnce)
{
    // A fast packet of three logged frames, then a single frame.
    const Bytes payload{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // Fifteen bytes split as 6 + 7 + 2 with padding, giving three frames, then a fourth single
    // frame carrying nines.
    const auto frames = Log::fastPacketFrames(0, {129029, 0x23}, 2, payload);
    ASSERT_EQ(frames.size(), 3u);
    Log::LogWriter w;
    w.version();
    for (const auto& f : frames)
        w.ktfTag(f);
    w.ktfTag(Log::ktf95(0, {129025, 0x23}, {9, 9, 9, 9, 9, 9, 9, 9}));
    Log::TempFile file;
    w.save(file.path());

    struct Case {
        uint32_t flags;
        size_t frames; // frames sent in all
    } cases[] = {
        {ViewFilterFlags::ReassembledFastPackets, 4},                                // split again
        {ViewFilterFlags::FastPacketFrames, 4},                                      // the logged frames
        {ViewFilterFlags::FastPacketFrames | ViewFilterFlags::ReassembledFastPackets, 4}, // not twice
    };
    for (const Case& c : cases) {
        TQRDoc doc;
        doc.load(file.path().c_str(), nullptr);
        doc.applyViewFilterFlags(ViewFilterFlags(c.flags));
        auto r = recordingEngine(&doc);
        ASSERT_TRUE(playToEnd(r, PlaybackOptions{}));
        const auto sent = r.record->copy();
        ASSERT_EQ(sent.size(), c.frames) << c.flags;
        // Whichever way, the packet leaves as three frames carrying the payload.
        Bytes carried(sent[0].frame.data.begin() + 2, sent[0].frame.data.end());
        for (size_t i = 1; i < 3; ++i)
            carried.insert(carried.end(), sent[i].frame.data.begin() + 1, sent[i].frame.data.end());
        carried.resize(payload.size());
        EXPECT_EQ(carried, payload) << c.flags;
        // The mask drops the source byte and the top id bits, leaving 129029 (0x1F805) shifted
        // above the source address.
        EXPECT_EQ(sent[0].frame.id & 0x3FFFF00, 0x1F80500u) << c.flags;
        EXPECT_EQ(sent[3].frame.data[0], 9) << c.flags;
    }
}
