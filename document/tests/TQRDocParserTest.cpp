/*
 * Drives TQRDocParser over logs built with LogWriter and written to a temporary file, then checks
 * the elements the document holds. The checks cover kinds, bytes, PGN, source, direction and time,
 * plus the parser's counts and summary log lines. TimestampTracker is first tested alone through
 * parameterised sequences of clock events. Later groups cover frames cut by tags, fast-packet
 * reassembly, items whose bytes are rebuilt, allocation per element, and progress with cancel.
 * parseLog is the shared path: it sets options and logger, writes and reads the file, parses, then
 * copies the counts and the tracker's final time.
 */
#include "document/TQRDocParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/core/KtfCommand.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LogWriter.h"
#include "tests/support/RecordingLogger.h"

using namespace Velmora;
using Velmora::Test::Bytes;
using Velmora::Test::CanHeader;
using Velmora::Test::LogWriter;
using Velmora::Test::RecordingLogger;
using Velmora::Test::someFileTime;
using Velmora::Test::ticksPerMs;

namespace {

// ---- TimestampTracker ----

struct ClockEvent {
    // Tag feeds a file time to addTimeTag; Dev16 and Dev32 are device clock readings of those
    // widths. NoDev16 is a record without a reading, and TimeOfDay is milliseconds since midnight.
    enum Kind { Tag, Dev16, NoDev16, Dev32, TimeOfDay } kind;
    uint64_t value;
    uint32_t expectMs;
    bool expectConflict = false;
};

struct ClockCase {
    const char* name;
    std::vector<ClockEvent> events;
};

void PrintTo(const ClockCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrackerCases : public ::testing::TestWithParam<ClockCase> {};

// Events go in order to one tracker, and currentMs is checked after each step, so each case spells
// out how its clocks move the one shared time.
TEST_P(TrackerCases, AdvancesElementTime)
{
    TimestampTracker t;
    int step = 0;
    for (const ClockEvent& e : GetParam().events) {
        SCOPED_TRACE(step++);
        bool conflict = false;
        switch (e.kind) {
        // A tag's time counts from the first tag and only pulls currentMs forward: T + sec gives
        // 1000 over 500, but not back from 3000 to 2000. A tag earlier than one before it returns
        // true as a conflict.
        case ClockEvent::Tag: conflict = t.addTimeTag(e.value); break;
        // A 16-bit step wraps modulo 65536: 65530 then 4 adds 10. In the no-reading case, 130 then
        // 10 adds 65,416, giving 65,446.
        case ClockEvent::Dev16: t.addDeviceTime16(uint16_t(e.value)); break;
        case ClockEvent::NoDev16: t.addDeviceTime16If(false, uint16_t(e.value)); break;
        // A 32-bit reading below the highest so far moves nothing, and the next step counts from
        // that highest: 5000, 4000, 4500, then 6000 adds 1000.
        case ClockEvent::Dev32: t.addDeviceTime32(uint32_t(e.value)); break;
        // Days wrap at 86,400,000 ms: 86,399,900 then 100 adds 200. A step back of up to half a
        // day is ignored. Larger steps back count as midnight, so 50,000,010 then 6,800,009 adds
        // 43,199,999.
        case ClockEvent::TimeOfDay: t.addTimeOfDay(uint32_t(e.value)); break;
        }
        EXPECT_EQ(conflict, e.expectConflict);
        EXPECT_EQ(t.currentMs, e.expectMs);
    }
}

constexpr uint64_t T = someFileTime;
constexpr uint64_t sec = 1000 * ticksPerMs;

// The first reading of each clock only sets its base, so currentMs stays where it was. Clocks then
// add their own steps to one total: in clocksAddUp, 20 after 10 gives 10, and 130 after 100 adds
// 30 more, giving 40.
INSTANTIATE_TEST_SUITE_P(
    Parser, TrackerCases,
    ::testing::Values(
        ClockCase{"sixteenBitWraps", {{ClockEvent::Dev16, 65530, 0}, {ClockEvent::Dev16, 4, 10}, {ClockEvent::Dev16, 4, 10}}},
        ClockCase{"thirtyTwoBitIgnoresSteps Back",
                  {{ClockEvent::Dev32, 5000, 0}, {ClockEvent::Dev32, 4000, 0}, {ClockEvent::Dev32, 4500, 0},
                   {ClockEvent::Dev32, 6000, 1000}}},
        ClockCase{"firstTagMovesNothing",
                  {{ClockEvent::Dev16, 100, 0}, {ClockEvent::Dev16, 600, 500}, {ClockEvent::Tag, T, 500},
                   {ClockEvent::Tag, T + sec, 1000}}},
        ClockCase{"tagsPullForwardNeverBack",
                  {{ClockEvent::Tag, T, 0}, {ClockEvent::Dev32, 1, 0}, {ClockEvent::Dev32, 3001, 3000},
                   {ClockEvent::Tag, T + 2 * sec, 3000}, {ClockEvent::Tag, T + 5 * sec, 5000}}},
        ClockCase{"backwardsTagIsAConflict",
                  {{ClockEvent::Tag, T, 0}, {ClockEvent::Tag, T + 2 * sec, 2000},
                   {ClockEvent::Tag, T + sec, 2000, true}, {ClockEvent::Tag, T + 3 * sec, 3000}}},
        // 23:59:59.900, 00:00:00.100, 00:00:01.100; then a small step back.
        ClockCase{"timeOfDayPassesMidnight",
                  {{ClockEvent::TimeOfDay, 86'399'900, 0}, {ClockEvent::TimeOfDay, 100, 200},
                   {ClockEvent::TimeOfDay, 1100, 1200}, {ClockEvent::TimeOfDay, 600, 1200},
                   {ClockEvent::TimeOfDay, 1300, 1400}}},
        // Back by exactly half a day is a step back; a millisecond more is a midnight.
        ClockCase{"timeOfDayHalfDayBack",
                  {{ClockEvent::TimeOfDay, 50'000'000, 0}, {ClockEvent::TimeOfDay, 6'800'000, 0},
                   {ClockEvent::TimeOfDay, 50'000'010, 10}, {ClockEvent::TimeOfDay, 6'800'009, 43'200'009}}},
        // Records with no reading carry whatever value: it neither starts the
        // clock nor becomes the last reading.
        ClockCase{"noReadingLeavesSixteenBitClock",
                  {{ClockEvent::NoDev16, 500, 0}, {ClockEvent::Dev16, 100, 0}, {ClockEvent::NoDev16, 50, 0},
                   {ClockEvent::Dev16, 130, 30}, {ClockEvent::NoDev16, 65000, 30}, {ClockEvent::NoDev16, 0, 30},
                   {ClockEvent::Dev16, 10, 65'446}}},
        ClockCase{"clocksAddUp",
                  {{ClockEvent::Dev16, 10, 0}, {ClockEvent::Dev32, 100, 0}, {ClockEvent::Dev16, 20, 10},
                   {ClockEvent::Dev32, 130, 40}}}),
    [](const ::testing::TestParamInfo<ClockCase>& info) {
        std::string n = info.param.name;
        // Test names must be identifiers, and one case name holds a space, so spaces are dropped.
        std::erase(n, ' ');
        return n;
    });

// ---- Parsing a file built in the test ----

struct Parsed {
    Velmora::Test::TempFile file{"trip.tqr"};
    TQRDoc doc;
    std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();
    ParseCounts counts;
    uint32_t finalMs = 0;

    // Copies every stored element by index, in storage order.
    std::vector<TQRElement> elements() const
    {
        std::vector<TQRElement> out;
        for (uint32_t i = 0; i < doc.elementCount(); ++i)
            out.push_back(doc.elementAt(i));
        return out;
    }
};

// The options and the logger are set on the document before readDocument. The counts and the
// tracker's time are read from the parser before it goes out of scope.
std::unique_ptr<Parsed> parseLog(const LogWriter& w, ProgressCallback progress = {}, LoadOptions options = {})
{
    auto p = std::make_unique<Parsed>();
    p->doc.setLoadOptions(options);
    p->file.write(w.bytes());
    p->doc.setLogger(p->log);
    p->doc.readDocument(p->file.path().c_str());
    TQRDocParser parser(&p->doc);
    parser.parse(std::move(progress));
    p->counts = parser.counts();
    p->finalMs = parser.tracker().currentMs;
    return p;
}

Bytes bytesOf(const TQRElement& e)
{
    return Bytes(e.data(), e.data() + e.length());
}

uint8_t contentOf(const TQRElement& e)
{
    return e.variant().content;
}

const CanHeader rapid{.pgn = 129025, .source = 9, .priority = 2};     // single frame
const CanHeader gnss{.pgn = 129029, .source = 7, .priority = 3};      // fast packet
// Per the wrapper test below, PGN 126720 carries a KTF message when its payload starts with 11 99.
const CanHeader wrapper{.pgn = 126720, .source = 12, .priority = 3};

TEST(Parser, TagsBecomeLogTagElementsReferencingTheWholeTag)
{
    LogWriter w;
    // The version, description, time and type-3 tags each become an MV_TQR element over the whole
    // tag, starting with its type byte. The type-3 tag with four bytes is still kept as an
    // element.
    w.version().description("Tuesday").timeTag(T).tag(3, {1, 2, 3, 4});
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_EQ(els.size(), 3u);
    EXPECT_EQ(bytesOf(els[0]), (Bytes{0x01, 0xEA, 0x03, 0x00, 0x00}));
    EXPECT_EQ(bytesOf(els[1]), Velmora::Test::concat({{0x02}, Velmora::Test::bytesOf("Tuesday")}));
    EXPECT_EQ(els[2].length(), 9u);
    EXPECT_EQ(els[2].data()[0], 3);
    for (const TQRElement& e : els)
        EXPECT_EQ(e.variant(), ElementVariant(MV_TQR));
    // The short time tag is ignored: one time tag kept.
    EXPECT_EQ(p->doc.timeTags().size(), 1u);
    EXPECT_EQ(p->doc.timeTags()[0], TimeTicks(T));
}

TEST(Parser, DirectionTagsApplyToLaterElements)
{
    LogWriter w;
    w.raw("a").direction(1).raw("b").ktfTag(Velmora::Test::ktf92(rapid, {1})).direction(0).raw("c")
        .direction(2).raw("d").direction(1).tag(5, {}).raw("e");
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_EQ(els.size(), 6u);
    // Each element gets the direction of the last direction tag written before it; the KTF tag
    // right after direction(1) is Tx like the raw b before it.
    const std::vector<uint8_t> expected{Direction::None, Direction::Tx, Direction::Tx,
                                        Direction::Rx, Direction::None, Direction::Tx};
    for (size_t i = 0; i < els.size(); ++i)
        EXPECT_EQ(els[i].direction(), expected[i]) << i;
}

TEST(Parser, CanPacketDirectionComesFromItsBitUnlessATagSaysOtherwise)
{
    CanHeader tx = rapid;
    tx.tx = true;
    LogWriter w;
    // With no direction tag yet, each 0x95 packet takes its direction from the header's tx bit: Tx
    // with the bit set, Rx without. After direction(1) the tag wins over the clear bit.
    w.ktfTag(Velmora::Test::ktf95(0, tx, {1, 2, 3, 4, 5, 6, 7, 8}))
        .ktfTag(Velmora::Test::ktf95(0, rapid, {1, 2, 3, 4, 5, 6, 7, 8}))
        .direction(1)
        .ktfTag(Velmora::Test::ktf95(0, rapid, {1, 2, 3, 4, 5, 6, 7, 8}));
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_EQ(els.size(), 3u);
    EXPECT_EQ(els[0].direction(), Direction::Tx);
    EXPECT_EQ(els[1].direction(), Direction::Rx);
    EXPECT_EQ(els[2].direction(), Direction::Tx);
    EXPECT_EQ(els[0].variant(), ElementVariant(MV_N2K, MV_CANPACKET95, 0));
}

struct KtfCase {
    const char* name;
    Bytes message;
    // framed and badChecksum choose how the message is written into the log. The expected fields
    // use PGN 0 and source 255 for none, matching the filter checks below.
    bool framed;        // raw traffic with serial framing, else a frame tag
    bool badChecksum;
    uint8_t container;
    uint8_t content;
    uint32_t pgn;
    uint8_t source;
};

void PrintTo(const KtfCase& c, std::ostream* os)
{
    *os << c.name;
}

class KtfTyping : public ::testing::TestWithParam<KtfCase> {};

TEST_P(KtfTyping, KindPgnAndSource)
{
    const KtfCase& c = GetParam();
    LogWriter w;
    if (!c.framed)
        w.ktfTag(c.message);
    else if (c.badChecksum)
        w.raw(Velmora::Test::ktfFramedBadChecksum(c.message));
    else
        w.frame(c.message);
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_EQ(els.size(), 1u);
    EXPECT_EQ(els[0].variant().container, c.container);
    EXPECT_EQ(els[0].variant().content, c.content);
    EXPECT_EQ(els[0].pgn(), c.pgn);
    EXPECT_EQ(els[0].source(), c.source);
    // The element's bytes equal the message exactly, with any serial framing removed.
    EXPECT_EQ(bytesOf(els[0]), c.message);
    auto filters = p->doc.filters();
    // A PGN is added to both the seen and enabled sets only when nonzero, and a source to the seen
    // set only when it is not 255.
    EXPECT_EQ(filters->pgnFilter().seen.count(c.pgn), c.pgn != 0 ? 1u : 0u);
    EXPECT_EQ(filters->pgnFilter().enabled.count(c.pgn), c.pgn != 0 ? 1u : 0u);
    EXPECT_EQ(filters->sourceFilter().seen.count(c.source), c.source != 255 ? 1u : 0u);
}

const CanHeader request{.pgn = 59904, .source = 1, .destination = 0x42, .priority = 6};
const CanHeader highPage{.pgn = 0x1F801, .source = 0x23, .priority = 2};

INSTANTIATE_TEST_SUITE_P(
    Parser, KtfTyping,
    ::testing::Values(
        KtfCase{"ktf92", Velmora::Test::ktf92(highPage, {1, 2}), false, false, 0x50, 0x50, 0x1F801, 0x23},
        KtfCase{"ktf93", Velmora::Test::ktf93(rapid, 10, {1, 2}), false, false, 0x50, 0x50, 129025, 9},
        KtfCase{"ktf94HasNoSource", Velmora::Test::ktf94(rapid, {1}), false, false, 0x50, 0x50, 129025, 255},
        KtfCase{"ktf95Pdu1", Velmora::Test::ktf95(0, request, {0x00, 0xEE, 0x00}), false, false, 0x50, 0x71, 59904, 1},
        KtfCase{"ktfD0", Velmora::Test::ktfD0(gnss, 5, Bytes(12, 1)), false, false, 0x50, 0x50, 129029, 7},
        KtfCase{"noCarrier", {0x9D, 0x01, 0x05}, false, false, 0x30, 0x30, 0, 255},
        KtfCase{"badLayout", Velmora::Test::ktfMessage(0x95, Bytes(20, 0)), false, false, 0x33, 0x33, 0, 0},
        KtfCase{"emptyTag", {}, false, false, 0x33, 0x33, 0, 255},
        KtfCase{"commandOnly", {0x95}, false, false, 0x33, 0x33, 0, 255},
        KtfCase{"truncatedCarrier", {0x93, 0x20, 0x03, 0x01}, false, false, 0x33, 0x33, 0, 255},
        KtfCase{"framed", Velmora::Test::ktf93(rapid, 10, Bytes(4, 0x10)), true, false, 0x50, 0x50, 129025, 9},
        KtfCase{"framedBadChecksum", Velmora::Test::ktf92(rapid, {1}), true, true, 0x34, 0x34, 129025, 9},
        KtfCase{"jxcErrorWordIsNotBad",
                Velmora::Test::ktfMessage(0xA0, {0xFF, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}), false, false, 0x40,
                0x40, 0, 255},
        KtfCase{"wrappedJxc",
                Velmora::Test::ktf93(wrapper, 1, Velmora::Test::concat({{0x11, 0x99}, Velmora::Test::ktfMessage(0xA0, {1})})),
                false, false, 0x50, 0x40, 126720, 12}),
    [](const ::testing::TestParamInfo<KtfCase>& info) { return std::string(info.param.name); });

// Every parse lists the PGNs of its own log, whatever parses ran on the
// thread before it or are under way there meanwhile.
TEST(Parser, EachParseListsThePgnsOfItsOwnLog)
{
    // The expected sets are per log, so any PGN leaking from an earlier or concurrent parse shows
    // as an extra entry.
    LogWriter both, one;
    both.ktfTag(Velmora::Test::ktf93(rapid, 10, {1, 2})).ktfTag(Velmora::Test::ktf95(0, request, {0x00, 0xEE, 0x00}));
    one.ktfTag(Velmora::Test::ktf93(rapid, 20, {3}));
    const std::set<uint32_t> bothPgns{59904, 129025}, onePgn{129025};
    auto seen = [](const TQRDoc& doc) { return doc.filters()->pgnFilter().seen; };

    EXPECT_EQ(seen(parseLog(both)->doc), bothPgns);
    EXPECT_EQ(seen(parseLog(one)->doc), onePgn);

    // Two parsers alive at once on the thread.
    Parsed earlier, later;
    earlier.file.write(both.bytes());
    later.file.write(one.bytes());
    earlier.doc.readDocument(earlier.file.path().c_str());
    later.doc.readDocument(later.file.path().c_str());
    {
        // Both parsers exist before either parses, and each still fills only its own document's
        // seen set.
        TQRDocParser first(&earlier.doc);
        TQRDocParser second(&later.doc);
        first.parse({});
        second.parse({});
    }
    EXPECT_EQ(seen(earlier.doc), bothPgns);
    EXPECT_EQ(seen(later.doc), onePgn);
    EXPECT_EQ(seen(parseLog(one)->doc), onePgn);
    EXPECT_EQ(seen(parseLog(both)->doc), bothPgns);
}

TEST(Parser, DeviceClocksOfCarriersTimeTheElements)
{
    LogWriter w;
    // 0x93 carriers run the 32-bit clock: 5000 sets the base, 4000 and 4500 are ignored, and 6000
    // gives 1000. The 0x95 packets run the 16-bit clock: 65530 sets its base at 1000, then 4 adds
    // 10, giving 1010.
    for (uint32_t t : {5000u, 4000u, 4500u, 6000u})
        w.ktfTag(Velmora::Test::ktf93(rapid, t, {1}));
    w.ktfTag(Velmora::Test::ktf95(65530, rapid, Bytes(8, 0))).ktfTag(Velmora::Test::ktf95(4, rapid, Bytes(8, 0)));
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_EQ(els.size(), 6u);
    const std::vector<uint32_t> times{0, 0, 0, 1000, 1000, 1010};
    for (size_t i = 0; i < els.size(); ++i)
        EXPECT_EQ(els[i].time(), times[i]) << i;
}

TEST(Parser, ElementsWithoutAClockLeaveThe16BitClockAsItWas)
{
    // A sentence, raw bytes and a version tag carry no clock between two CAN packets.
    LogWriter w;
    w.ktfTag(Velmora::Test::ktf95(1000, rapid, Bytes(8, 0)))
        .sentence("$GPGLL,4916.45,N,12311.12,W,225444,A")
        .ktfTag(Velmora::Test::ktf95(1010, rapid, Bytes(8, 0)))
        .raw("AB")
        .ktfTag(Velmora::Test::ktf95(1030, rapid, Bytes(8, 0)));
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_EQ(els.size(), 5u);
    // 1000 sets the 16-bit base; 1010 gives 10 and 1030 gives 30, whatever lies between them.
    const std::vector<uint32_t> times{0, 0, 10, 10, 30};
    for (size_t i = 0; i < els.size(); ++i)
        EXPECT_EQ(els[i].time(), times[i]) << i;
}

TEST(Parser, TimeTagsMoveTimeForwardAndCountConflicts)
{
    LogWriter w;
    w.timeTag(T).raw("a").timeTag(T + 2 * sec).raw("b").timeTag(T + sec).raw("c");
    auto p = parseLog(w);
    const auto els = p->elements();
    // Each time tag is itself an element, so three tags and three raw items make six. The third
    // tag is earlier, so it counts as a conflict and the time stays at 2000. All three tags are
    // kept in the list.
    ASSERT_EQ(els.size(), 6u);
    const std::vector<uint32_t> times{0, 0, 2000, 2000, 2000, 2000};
    for (size_t i = 0; i < els.size(); ++i)
        EXPECT_EQ(els[i].time(), times[i]) << i;
    EXPECT_EQ(p->counts.conflicts, 1u);
    EXPECT_EQ(p->doc.timeTags().size(), 3u);
    // The conflict summary is logged at level 1, with the file's name and the count.
    EXPECT_TRUE(p->log->has(1, "TQR file \"trip.tqr\" read, there were 1 timestamp conflicts found. "
                               "Possible reason - two time sources on system"));
}

TEST(Parser, RawTrafficIsSplitIntoItsItems)
{
    LogWriter w;
    // The first, checksummed sentence becomes plain N183 with flags 0, while the one written with
    // false gets flags 2. CAN ASCII and Rx/Tx lines become 0x95 CAN packets.
    w.frame(Velmora::Test::ktf93(rapid, 7, {1, 2}))
        .sentence("$GPGLL,4916.45,N,12311.12,W,225444,A")
        .sentence("$GPGLL,1", false)
        .canAscii(1000, false, 0x09F80123, {1, 2, 3})
        .canAscii(1500, true, 0x09F80123, {4})
        .rxTx(true, 2000, 0x09F80101, Bytes(8, 7))
        .raw("AB");
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_EQ(els.size(), 7u);
    EXPECT_EQ(contentOf(els[0]), MV_N2K);
    EXPECT_EQ(els[1].variant(), ElementVariant(MV_N183));
    EXPECT_EQ(bytesOf(els[1]), Velmora::Test::bytesOf(Velmora::Test::nmeaSentence("$GPGLL,4916.45,N,12311.12,W,225444,A")));
    EXPECT_EQ(els[2].variant(), ElementVariant(MV_N183, uint16_t(2)));
    EXPECT_EQ(contentOf(els[3]), MV_CANPACKET95);
    EXPECT_EQ(els[3].direction(), Direction::Rx);
    EXPECT_EQ(els[4].direction(), Direction::Tx);
    // Carrier device times and line times drive one 32-bit clock.
    EXPECT_EQ(els[3].time(), 993u);
    EXPECT_EQ(els[4].time(), 1493u);
    EXPECT_EQ(els[5].time(), 1993u);
    EXPECT_EQ(els[6].variant(), ElementVariant(MV_ASCII));
    EXPECT_EQ(bytesOf(els[6]), Velmora::Test::bytesOf("AB"));
}

TEST(Parser, RawRunsAreCutIntoClassifiedChunks)
{
    LogWriter w;
    // Raw runs are cut into chunks of at most 1024 bytes. 2500 text bytes give 1024, 1024 and 452,
    // and 1030 zero bytes give 1024 and 6. The direction tag ends the first run, and the
    // three-byte type-0 tag becomes a binary element.
    w.raw(std::string(2500, 'A')).direction(0).raw(Bytes(1030, 0x00)).tag(0, Velmora::Test::bytesOf("xy\x01"));
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_EQ(els.size(), 6u);
    const std::vector<std::pair<uint8_t, uint16_t>> expected{
        {MV_ASCII, 1024}, {MV_ASCII, 1024}, {MV_ASCII, 452}, {MV_BINARY, 1024}, {MV_BINARY, 6}, {MV_BINARY, 3}};
    for (size_t i = 0; i < els.size(); ++i) {
        EXPECT_EQ(els[i].variant(), ElementVariant(expected[i].first)) << i;
        EXPECT_EQ(els[i].length(), expected[i].second) << i;
    }
}

// A frame cut in two by tags: time and direction tags inside the cut wait
// until the frame is whole.
TEST(Parser, FrameCutByTimeTagIsRejoined)
{
    const Bytes message = Velmora::Test::ktf93(rapid, 50, Bytes(20, 0x10));
    const Bytes framed = Velmora::Test::ktfFramed(message);
    LogWriter w;
    const Bytes before = Velmora::Test::ktf92(rapid, {4});
    // The framed message is cut after its ninth byte. The time tag and the direction tag in the
    // cut are held until the rest arrives, then applied after the rejoined frame.
    w.timeTag(T).frame(before).raw(Bytes(framed.begin(), framed.begin() + 9)).timeTag(T + 5 * sec).direction(1)
        .raw(Bytes(framed.begin() + 9, framed.end())).raw("tail");
    // Every core, and one alone, which stores some copies over their text:
    // the joined frame's text lies in two places, and neither may be written.
    for (unsigned threads : {0u, 1u}) {
        SCOPED_TRACE(threads);
        // The first field of LoadOptions is the thread count: 0 stands for every core and 1 for
        // one thread alone, as the comment above says.
        auto p = parseLog(w, {}, LoadOptions{threads, 0, 0});
        const auto els = p->elements();
        ASSERT_EQ(els.size(), 5u);
        EXPECT_EQ(contentOf(els[0]), MV_TQR);
        EXPECT_EQ(bytesOf(els[1]), before);
        EXPECT_EQ(bytesOf(els[2]), message);
        EXPECT_EQ(els[2].time(), 0u);                 // the time from before the tag
        EXPECT_EQ(els[2].direction(), Direction::None);
        EXPECT_EQ(contentOf(els[3]), MV_TQR);         // the deferred time tag
        EXPECT_EQ(els[3].time(), 5000u);
        EXPECT_EQ(bytesOf(els[4]), Velmora::Test::bytesOf("tail"));
        EXPECT_EQ(els[4].direction(), Direction::Tx);
        EXPECT_EQ(p->counts.rejoins, 1u);
        EXPECT_EQ(p->counts.fallbacks, 0u);
        EXPECT_TRUE(p->log->has(0, "KTF mid-frame rejoins = 1 (fallbacks = 0)"));
    }
}

TEST(Parser, EveryFrameCutByATagIsRejoined)
{
    // Time tags cut a stream of frames at every point: nothing is lost.
    std::vector<Bytes> messages;
    Bytes stream;
    for (uint8_t i = 0; i < 6; ++i) {
        messages.push_back(Velmora::Test::ktf93(rapid, 100u * i, Bytes(size_t(5 + i), uint8_t(0x10 + i))));
        const Bytes f = Velmora::Test::ktfFramed(messages.back());
        stream.insert(stream.end(), f.begin(), f.end());
    }
    LogWriter w;
    size_t at = 0;
    // Cuts fall every 29 bytes from byte 13, so they land at varied points inside the six frames.
    // The tag times rise with each cut.
    for (size_t cut = 13; cut < stream.size(); cut += 29) {
        w.raw(Bytes(stream.begin() + long(at), stream.begin() + long(cut))).timeTag(T + cut * ticksPerMs);
        at = cut;
    }
    w.raw(Bytes(stream.begin() + long(at), stream.end()));
    auto p = parseLog(w);
    std::vector<Bytes> frames;
    for (const TQRElement& e : p->elements()) {
        if (contentOf(e) != MV_TQR)
            frames.push_back(bytesOf(e));
    }
    // All six messages come out in order and whole, with none falling back to binary.
    EXPECT_EQ(frames, messages);
    EXPECT_EQ(p->counts.fallbacks, 0u);
}

TEST(Parser, CutFrameBeforeAnotherTagFallsBackToBinaryChunks)
{
    const Bytes framed = Velmora::Test::ktfFramed(Velmora::Test::ktf93(rapid, 50, {1, 2, 3}));
    const Bytes head(framed.begin(), framed.begin() + 7);
    LogWriter w;
    // The version tag arrives while the seven-byte head still waits for its rest. That ends the
    // wait: the head becomes a binary element, followed by the held time tag and then the version.
    w.raw(head).timeTag(T).version().raw(Bytes(framed.begin() + 7, framed.end()));
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_GE(els.size(), 3u);
    EXPECT_EQ(els[0].variant(), ElementVariant(MV_BINARY));
    EXPECT_EQ(bytesOf(els[0]), head);
    EXPECT_EQ(els[1].data()[0], 3);   // the deferred time tag, then the version
    EXPECT_EQ(els[2].data()[0], 1);
    EXPECT_EQ(p->counts.fallbacks, 1u);
    EXPECT_EQ(p->counts.rejoins, 0u);
    EXPECT_TRUE(p->log->has(0, "KTF mid-frame rejoins = 0 (fallbacks = 1)"));
}

// A KTF tag after a cut frame ends the wait for its rest too, also where
// tags and raw traffic come in a long run.
TEST(Parser, CutFrameBeforeAKtfTagFallsBack)
{
    const Bytes framed = Velmora::Test::ktfFramed(Velmora::Test::ktf93(rapid, 50, {1, 2, 3}));
    const Bytes head(framed.begin(), framed.begin() + 7);
    const Bytes tagged = Velmora::Test::ktf92(rapid, {4});
    LogWriter w;
    // The KTF tag ends the wait the same way, so the head becomes binary and the tag's message is
    // stored after it unchanged.
    w.version().raw(head).ktfTag(tagged).raw(Bytes(framed.begin() + 7, framed.end()));
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_GE(els.size(), 4u);
    EXPECT_EQ(contentOf(els[0]), MV_TQR);
    EXPECT_EQ(els[1].variant(), ElementVariant(MV_BINARY));
    EXPECT_EQ(bytesOf(els[1]), head);
    EXPECT_EQ(bytesOf(els[2]), tagged);
    EXPECT_EQ(p->counts.fallbacks, 1u);
    EXPECT_EQ(p->counts.rejoins, 0u);
}

TEST(Parser, CutFrameAtTheEndFallsBack)
{
    const Bytes framed = Velmora::Test::ktfFramed(Velmora::Test::ktf93(rapid, 50, {1, 2, 3}));
    LogWriter w;
    // The file ends while the six-byte head waits. The head becomes the only element, binary, and
    // the trailing direction tag adds no element.
    w.raw(Bytes(framed.begin(), framed.begin() + 6)).direction(1);
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_EQ(els.size(), 1u);
    EXPECT_EQ(els[0].variant(), ElementVariant(MV_BINARY));
    EXPECT_EQ(p->counts.fallbacks, 1u);
}

TEST(Parser, FastPacketFramesAreReassembled)
{
    Bytes payload(20);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(0xA0 + i);
    LogWriter w;
    // A 20-byte payload takes three fast-packet frames, of 6 + 7 + 7 data bytes.
    for (const Bytes& f : Velmora::Test::fastPacketFrames(10, gnss, 1, payload))
        w.ktfTag(f);
    w.ktfTag(Velmora::Test::ktf95(20, rapid, Bytes(8, 1)));
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_EQ(els.size(), 5u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(els[i].consumed()) << i;
        EXPECT_FALSE(els[i].assembled()) << i;
    }
    // The three frames are marked consumed, and the packet built from them follows as a fourth
    // element. Its 33 bytes are a 13-byte header starting 0xD0, then the 20 payload bytes. It
    // takes Rx, as a packet without the tx bit does.
    const TQRElement& packet = els[3];
    EXPECT_TRUE(packet.assembled());
    EXPECT_EQ(packet.pgn(), 129029u);
    EXPECT_EQ(packet.source(), 7);
    EXPECT_EQ(packet.direction(), Direction::Rx);
    ASSERT_EQ(packet.length(), 33u);
    EXPECT_EQ(packet.data()[0], 0xD0);
    EXPECT_EQ(Bytes(packet.data() + 13, packet.data() + 33), payload);
    EXPECT_FALSE(els[4].consumed());   // a single-frame PGN is left alone
    EXPECT_EQ(p->counts.fastPackets, 1u);
    EXPECT_EQ(p->counts.fastPacketBytes, 33u);
    EXPECT_TRUE(p->log->has(0, "Fast packets = 1"));
    EXPECT_TRUE(p->log->has(0, "Fast packet storage = 33"));
}

// The payload of a fast packet made of the frames' data bytes.
Bytes sequencePayload(size_t n, uint8_t first)
{
    // n bytes counting up from first, wrapping modulo 256.
    Bytes payload(n);
    for (size_t i = 0; i < n; ++i)
        payload[i] = uint8_t(first + i);
    return payload;
}

std::vector<TQRElement> assembledOf(const Parsed& p)
{
    std::vector<TQRElement> out;
    for (const TQRElement& e : p.elements())
        if (e.assembled())
            out.push_back(e);
    return out;
}

TEST(Parser, FastPacketTakesTheDataBytesEachFrameHolds)
{
    // Frames of 16 bytes whose length bytes say fewer data bytes: the frame
    // check passes them, and their elements show all eight.
    const Bytes payload = sequencePayload(20, 0x30);
    auto frames = Velmora::Test::fastPacketFrames(10, gnss, 1, payload);
    // Byte 1 of each frame message is its length byte; the payload still comes back whole from the
    // eight data bytes each frame holds.
    frames[0][1] = 7;  // says only the frame counter
    frames[1][1] = 9;  // says three data bytes
    LogWriter w;
    for (const Bytes& f : frames)
        w.ktfTag(f);
    auto p = parseLog(w);
    const auto packets = assembledOf(*p);
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_EQ(packets[0].length(), 33u);
    EXPECT_EQ(Bytes(packets[0].data() + 13, packets[0].data() + 33), payload);
}

TEST(Parser, FastPacketOfTheWrapperPgnIsTypedByWhatItCarries)
{
    // PGN 126720 with the 11 99 prefix carries a KTF message; the same PGN
    // without it, and any other PGN, is a plain NMEA 2000 packet.
    const CanHeader wrapper{.pgn = 126720, .source = 5, .priority = 3};
    const Bytes carried = {0x11, 0x99, KtfCommand::MdtControl, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Bytes plain = {0x12, 0x99, KtfCommand::MdtControl, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Only the wrapper PGN with the 11 99 prefix takes the carried message's kind as content. The
    // other two come out as plain N2K.
    const struct {
        const char* what;
        CanHeader header;
        Bytes payload;
        ElementVariant kind;
    } cases[] = {
        {"wrapper with a message", wrapper, carried, ElementVariant(MV_N2K, MV_MDTCTL, 0)},
        {"wrapper PGN without the prefix", wrapper, plain, ElementVariant(MV_N2K)},
        {"another PGN", gnss, carried, ElementVariant(MV_N2K)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogWriter w;
        for (const Bytes& f : Velmora::Test::fastPacketFrames(10, c.header, 2, c.payload))
            w.ktfTag(f);
        auto p = parseLog(w);
        const auto packets = assembledOf(*p);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].variant(), c.kind);
        EXPECT_EQ(packets[0].pgn(), c.header.pgn);
    }
}

TEST(Parser, FastPacketFramesWeeksApartDoNotJoin)
{
    // The log time jumps by 30 days (more than 2^31 ms) between the first
    // frame of a packet and the rest of it.
    const auto frames = Velmora::Test::fastPacketFrames(10, gnss, 1, sequencePayload(20, 0));
    LogWriter w;
    // 30 days is 2,592,000,000 ms, more than 2^31 = 2,147,483,648, so the later frames do not join
    // the first. No packet is built.
    w.timeTag(T).ktfTag(frames[0]).timeTag(T + 30ull * 86'400 * sec).ktfTag(frames[1]).ktfTag(frames[2]);
    auto p = parseLog(w);
    EXPECT_EQ(p->elements().back().time(), 2'592'000'000u);
    EXPECT_TRUE(assembledOf(*p).empty());
    EXPECT_EQ(p->counts.fastPackets, 0u);
}

TEST(Parser, FrameWithBadChecksumStaysOutOfReassembly)
{
    const Bytes payload = sequencePayload(20, 0x60);
    const auto frames = Velmora::Test::fastPacketFrames(10, gnss, 1, payload);
    Bytes corrupt = frames[1];
    // Flipping byte 9 breaks the checksum, so this copy becomes a KTFXC element outside reassembly
    // and is not consumed.
    corrupt[9] ^= 0xFF;
    LogWriter w;
    // Frames are written in the order 0, corrupt 1, 2, good 1. The packet completes only when the
    // good frame 1 arrives, even though frame 2 came first.
    w.frame(frames[0]).raw(Velmora::Test::ktfFramedBadChecksum(corrupt)).frame(frames[2]).frame(frames[1]);
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_EQ(els.size(), 5u);
    EXPECT_EQ(els[1].variant(), ElementVariant(MV_KTFXC));
    EXPECT_FALSE(els[1].consumed());
    // The packet completes with the good copy of frame 1, never the corrupt one.
    EXPECT_FALSE(els[2].assembled());
    ASSERT_TRUE(els[4].assembled());
    EXPECT_EQ(Bytes(els[4].data() + 13, els[4].data() + 33), payload);
}

TEST(Parser, CanAsciiLinesPassingMidnightKeepAdvancing)
{
    LogWriter w;
    w.canAscii(86'399'900, false, 0x09F80123, {1}).canAscii(100, false, 0x09F80123, {2})
        .canAscii(1'100, false, 0x09F80123, {3}).canAscii(600, false, 0x09F80123, {4});
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_EQ(els.size(), 4u);
    // 86,399,900 to 100 crosses midnight, adding 200. 1,100 adds 1,000, and 600 is a step back
    // that changes nothing.
    const std::vector<uint32_t> times{0, 200, 1200, 1200};
    for (size_t i = 0; i < els.size(); ++i)
        EXPECT_EQ(els[i].time(), times[i]) << i;
}

// Items whose bytes are not as the file holds them (a CAN frame ASCII line,
// an Rx/Tx line, a frame with doubled DLE bytes): loaded alone, their bytes
// may be put over the item's own text. They must read the same as loaded on
// several threads, and leave the items around them as they were.
struct CopiedItemCase {
    const char* name;
    std::function<void(LogWriter&)> item;
    Bytes bytes; // the element's, as written out
};

class CopiedItems : public ::testing::TestWithParam<CopiedItemCase> {};

TEST_P(CopiedItems, ReadTheSameAloneAndOnSeveralThreads)
{
    const CopiedItemCase& c = GetParam();
    const std::string before = Velmora::Test::nmeaSentence("$GPGLL,4916.45,N,12311.12,W,225444,A");
    const std::string after = Velmora::Test::nmeaSentence("$SDDPT,11.0,0.5,");
    LogWriter w;
    w.sentence("$GPGLL,4916.45,N,12311.12,W,225444,A");
    c.item(w);
    // Two copies of the same item one after the other: each must keep its own bytes, even where
    // one item's rebuilt bytes sit over its own text.
    c.item(w); // two in a row: the first's bytes do not run into the second's text
    w.sentence("$SDDPT,11.0,0.5,").raw("AB");
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        auto p = parseLog(w, {}, LoadOptions{threads, 0, 0});
        const auto els = p->elements();
        ASSERT_EQ(els.size(), 5u);
        EXPECT_EQ(bytesOf(els[0]), Velmora::Test::bytesOf(before));
        EXPECT_EQ(bytesOf(els[1]), c.bytes);
        EXPECT_EQ(bytesOf(els[2]), c.bytes);
        EXPECT_EQ(bytesOf(els[3]), Velmora::Test::bytesOf(after));
        EXPECT_EQ(bytesOf(els[4]), Velmora::Test::bytesOf("AB"));
        // With one thread the rebuilt bytes must lie inside the file buffer doc.data() ..
        // doc.data() + size().
        if (threads == 1) {
            // Alone, no memory of the store's own is taken for them.
            const uint8_t* file = p->doc.data();
            for (size_t i : {1u, 2u})
                EXPECT_TRUE(els[i].data() >= file && els[i].data() + els[i].length() <= file + p->doc.size()) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parser, CopiedItems,
    ::testing::Values(
        CopiedItemCase{"canAsciiLine",
                       [](LogWriter& w) { w.canAscii(1000, false, 0x09F80123, {1, 2, 3}); },
                       {0x95, 0x09, 0xE8, 0x03, 0x23, 0x01, 0xF8, 0x09, 0x01, 0x02, 0x03}},
        CopiedItemCase{"rxTxLine",
                       [](LogWriter& w) { w.rxTx(true, 2000, 0x09F80101, Bytes(8, 7)); },
                       {0x95, 0x0E, 0xD0, 0x07, 0x01, 0x01, 0xF8, 0x89, 7, 7, 7, 7, 7, 7, 7, 7}},
        CopiedItemCase{"frameWithDoubledDle",
                       [](LogWriter& w) { w.frame(Velmora::Test::ktf93(rapid, 0x10, {0x10, 0x10, 3})); },
                       {0x93, 0x0E, 0x02, 0x01, 0xF8, 0x01, 0xFF, 0x09, 0x10, 0, 0, 0, 0x03, 0x10, 0x10, 0x03}}),
    [](const ::testing::TestParamInfo<CopiedItemCase>& info) { return std::string(info.param.name); });

TEST(Parser, HiddenMessagesAreCountedButNotKept)
{
    LogWriter w;
    // The 0xA7 message is counted in the ktfJxc group but not stored, so only the raw a remains as
    // an element.
    w.ktfTag(Velmora::Test::ktfMessage(0xA7, Bytes(12, 0x44))).raw("a");
    auto p = parseLog(w);
    EXPECT_EQ(p->doc.elementCount(), 1u);
    EXPECT_EQ(p->doc.groupCounts().ktfJxc, 1u);
}

TEST(Parser, TheCipherNeverRewritesLoggedBytes)
{
    // Messages that fail their checks reach the cipher; their bytes stay as logged.
    const Bytes bootData = Velmora::Test::ktfMessage(0xA7, {0x10, 1, 2, 3, 4});
    const Bytes wrapped = Velmora::Test::ktf93(wrapper, 1, Velmora::Test::concat({{0x11, 0x99}, {0xA8, 3, 9, 9, 9}}));
    LogWriter w;
    // The 0xA7 boot data appears twice, once as a tag and once framed with a bad checksum, along
    // with the wrapped 0xA8 message. Each stored copy must still equal the bytes written.
    w.ktfTag(Velmora::Test::ktfMessage(0xA5, {0x10, 0, 0})).ktfTag(bootData)
        .raw(Velmora::Test::ktfFramedBadChecksum(bootData)).raw(Velmora::Test::ktfFramedBadChecksum(wrapped));
    auto p = parseLog(w);
    const auto els = p->elements();
    ASSERT_EQ(els.size(), 4u);
    EXPECT_EQ(bytesOf(els[1]), bootData);
    EXPECT_EQ(bytesOf(els[2]), bootData);
    EXPECT_EQ(bytesOf(els[3]), wrapped);
}

TEST(Parser, SummaryLines)
{
    LogWriter w;
    w.version().raw("abc");
    auto p = parseLog(w);
    // The fast-packet lines are written even at zero, while the rejoin and conflict lines appear
    // only when those counts are nonzero.
    EXPECT_TRUE(p->log->has(0, "Fast packets = 0"));
    EXPECT_TRUE(p->log->has(0, "Fast packet storage = 0"));
    // The scanner's and the parser's element counts share their text.
    EXPECT_EQ(p->log->withPrefix("TQR elements = ").back(), (Velmora::Test::LogEntry{0, "TQR elements = 2 "}));
    EXPECT_FALSE(p->log->contains("rejoins"));
    EXPECT_FALSE(p->log->contains("conflicts"));
}

TEST(ParserCost, NoAllocationPerElement)
{
    // Frame tags, sentences and text between them: every element references
    // the file buffer or the document's own storage, so the parse allocates
    // per file, not per element.
    LogWriter w;
    // 4000 rounds of four items each give 16000 elements. The parse must stay under 200
    // allocations in all, far fewer than one per element.
    for (uint32_t i = 0; i < 4000; ++i) {
        w.ktfTag(Velmora::Test::ktf93(rapid, i, {1, 2, 3, 4})).ktfTag(Velmora::Test::ktf95(uint16_t(i), rapid, Bytes(8, 5)));
        w.sentence("$GPGLL,1").raw("text");
    }
    auto p = std::make_unique<Parsed>();
    p->file.write(w.bytes());
    p->doc.readDocument(p->file.path().c_str());
    Velmora::Test::AllocationCounter allocations;
    TQRDocParser parser(&p->doc);
    parser.parse({});
    EXPECT_EQ(p->doc.elementCount(), 16000u);
    EXPECT_LT(allocations.count(), 200u);
}

// ---- Progress and cancel ----

TEST(ParserProgress, ReportsEvery2048SegmentsAndCancels)
{
    LogWriter w;
    // 2100 segments is just over 2048, so exactly one progress call comes, with the offset parsed
    // up to so far and the file's total size.
    for (int i = 0; i < 2100; ++i)
        w.direction(0);
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    // One tag of six file bytes per piece: progress comes after the piece
    // that holds the 2048th segment, with the offset parsed up to.
    auto p = parseLog(
        w,
        [&](uint64_t done, uint64_t total) {
            calls.emplace_back(done, total);
            return true;
        },
        LoadOptions{1, 6});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 2048u * 2);
    EXPECT_EQ(calls[0].second, w.size());

    try {
        // With default options the callback returns false at its first call, and parse throws
        // DesktopErr with UserCancelled.
        parseLog(w, [](uint64_t, uint64_t) { return false; });
        FAIL() << "no cancel";
    } catch (const DesktopErr& e) {
        EXPECT_EQ(e.code, ErrCode::UserCancelled);
        EXPECT_EQ(e.message, "User cancelled load");
    }
}

TEST(ParserProgress, FewSegmentsNeverCallIt)
{
    LogWriter w;
    // 2047 segments never reach a report, so a callback that would cancel is never called and the
    // parse completes.
    for (int i = 0; i < 2047; ++i)
        w.direction(0);
    int calls = 0;
    parseLog(w, [&](uint64_t, uint64_t) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 0);
}

TEST(ParserProgress, LargeRawSegmentsReportByBytesAndCanBeCancelled)
{
    LogWriter w;
    // Three full kProgressBytes blocks plus 100 bytes. Reading 256 KiB at a time, a report comes
    // as each block is passed, then one at the end with the full length.
    w.raw(std::string(3 * TQRDocParser::kProgressBytes + 100, 'z'));
    std::vector<uint64_t> done;
    // Pieces of 256 KiB: a report after each MiB parsed, and at the end.
    parseLog(
        w,
        [&](uint64_t d, uint64_t) {
            done.push_back(d);
            return true;
        },
        LoadOptions{1, 256 << 10});
    EXPECT_EQ(done, (std::vector<uint64_t>{TQRDocParser::kProgressBytes, 2 * TQRDocParser::kProgressBytes,
                                           3 * TQRDocParser::kProgressBytes + 100}));
    int calls = 0;
    // The first report returns false, so the parse throws after exactly one call.
    auto cancelled = [&] {
        parseLog(w, [&](uint64_t, uint64_t) {
            ++calls;
            return false;
        });
    };
    EXPECT_THROW(cancelled(), DesktopErr);
    EXPECT_EQ(calls, 1);
}

} // namespace
