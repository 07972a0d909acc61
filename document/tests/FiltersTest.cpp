/*
 * Builds TQRDoc documents element by element, or from a written log file. It then checks which
 * element indices become rows under the view flags, the PGN and source filters and the element
 * index range, and what the queries over rows in view return. fill() keeps the filters' seen sets
 * in step with the elements it adds, and rowsOf() turns rows back into element indices. The
 * Refilter tests run once for each LoadOptions value and must give the same rows each time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "tests/support/LogWriter.h"
#include "tests/support/Pvmqb.h"

using namespace Velmora;

namespace {

// One element for fill(). A PGN of 0 and a source of 255 stand for none and are not noted as seen.
// firstByte leads the element's bytes, and kMixedLog uses it to tell its two tag elements apart.
struct ElementPlan {
    uint8_t container, content;
    uint32_t pgn = 0;
    uint8_t source = 255;
    uint8_t direction = 0;
    bool assembled = false;
    bool consumed = false;
    uint8_t firstByte = 0x42;
};

// Adds the elements and notes their PGNs and sources as the parser does.
void fill(TQRDoc& doc, const std::vector<ElementPlan>& specs)
{
    auto filters = doc.filters();
    for (const ElementPlan& s : specs) {
        // Nine bytes per element; only the first comes from the plan.
        uint8_t bytes[] = {s.firstByte, 1, 2, 3, 4, 5, 6, 7, 8};
        TQRElement e(0, ElementVariant(s.container, s.content, 0), false, bytes, sizeof bytes);
        e.setPgn(s.pgn);
        e.setSource(s.source);
        e.setDirection(s.direction);
        e.setAssembled(s.assembled);
        e.setConsumed(s.consumed);
        doc.addElement(std::move(e));
        if (s.pgn)
            filters->pgnFilter().noteSeen(s.pgn);
        if (s.source != 255)
            filters->sourceFilter().noteSeen(s.source);
    }
}

// Returns the element index of each row in row order; the dereference assumes every row maps to an
// element.
std::vector<uint32_t> rowsOf(const TQRDoc& doc)
{
    std::vector<uint32_t> out;
    for (uint32_t r = 0; r < doc.rowCount(); ++r)
        out.push_back(*doc.elementIndexAt(r));
    return out;
}

// A log with one element of every sort the filters tell apart.
const std::vector<ElementPlan> kMixedLog = {
    /*0*/ {0x10, 0x10, 0, 255, 0, false, false, 1},      // version tag
    /*1*/ {0x10, 0x10, 0, 255, 0, false, false, 3},      // time tag
    /*2*/ {0x50, 0x71, 129029, 10, 1, false, true},      // consumed frame, Rx
    /*3*/ {0x50, 0x50, 129029, 10, 1, true, false},      // reassembled packet, Rx
    /*4*/ {0x50, 0x71, 127250, 11, 2},                   // single frame, Tx
    /*5*/ {0x20, 0x20},                                  // sentence, no direction
    /*6*/ {0x50, 0x43, 0, 255, 2},                       // JXC in PGN 126720, no PGN recorded
    /*7*/ {0x50, 0x50, 127250, 255},                     // no source
};

} // namespace

// Rows rebuilt on one thread, and on several in blocks of a few elements so
// that block borders fall between every sort of element.
class Refilter : public ::testing::TestWithParam<LoadOptions> {};

// Each parameter is named from its thread count and row block, for example 3threadsBlocksOf1: one
// thread with block 0, three threads with one-element blocks, and four with blocks of three.
INSTANTIATE_TEST_SUITE_P(Threads, Refilter,
                         ::testing::Values(LoadOptions{1, 0, 0}, LoadOptions{3, 0, 1}, LoadOptions{4, 0, 3}),
                         [](const auto& info) {
                             return std::to_string(info.param.threads) + "threadsBlocksOf" +
                                    std::to_string(info.param.rowBlock);
                         });

TEST_P(Refilter, ViewFlagsTruthTable)
{
    // Read from the cases against kMixedLog: 0x01 shows the consumed frame (2), 0x02 the
    // reassembled packet (3) and 0x10 the time tag (1). 0x04 hides direction 2 (4, 6) and 0x08
    // hides direction 1 (3). The version tag (0) and the undirected sentence (5) are rows in every
    // case, and Default, 0x02, gives {0, 3, 4, 5, 6, 7}.
    struct Case {
        uint32_t bits;
        std::vector<uint32_t> rows;
    } cases[] = {
        {ViewFilterFlags::Default, {0, 3, 4, 5, 6, 7}},
        {0x01 | 0x02, {0, 2, 3, 4, 5, 6, 7}},
        {0x00, {0, 4, 5, 6, 7}},
        {0x01, {0, 2, 4, 5, 6, 7}},
        {0x02 | 0x10, {0, 1, 3, 4, 5, 6, 7}},
        {0x02 | 0x04, {0, 3, 5, 7}},
        {0x02 | 0x08, {0, 4, 5, 6, 7}},
        {0x02 | 0x04 | 0x08, {0, 5, 7}},
    };
    for (const auto& c : cases) {
        TQRDoc doc;
        doc.setLoadOptions(GetParam());
        fill(doc, kMixedLog);
        doc.applyViewFilterFlags(ViewFilterFlags(c.bits));
        EXPECT_EQ(rowsOf(doc), c.rows) << "bits " << c.bits;
        // Applying the flags leaves no pending filter changes.
        EXPECT_FALSE(doc.filters()->hasChanges());
    }
}

TEST_P(Refilter, PgnAndSourceFilters)
{
    TQRDoc doc;
    doc.setLoadOptions(GetParam());
    fill(doc, kMixedLog);
    auto f = doc.filters();
    // Removing 127250 hides elements 4 and 7; element 2 stays hidden as a consumed frame under the
    // default flags.
    f->pgnFilter().enabled.erase(127250);
    // markDirty is what makes applyFilterChanges rebuild the rows.
    f->pgnFilter().markDirty();
    doc.applyFilterChanges();
    // PGN 0 (element 6) is never hidden by the PGN filter.
    EXPECT_EQ(rowsOf(doc), (std::vector<uint32_t> {0, 3, 5, 6}));

    f->pgnFilter().selectAll();
    // Clearing the enabled sources hides sources 10 and 11, so elements 3 and 4 go.
    f->sourceFilter().enabled.clear();
    f->sourceFilter().markDirty();
    doc.applyFilterChanges();
    // Source 255 passes whatever the source filter holds.
    EXPECT_EQ(rowsOf(doc), (std::vector<uint32_t> {0, 5, 6, 7}));

    // No changes marked: the rows stay as they are.
    f->sourceFilter().enabled.insert(10);
    doc.applyFilterChanges();
    EXPECT_EQ(rowsOf(doc), (std::vector<uint32_t> {0, 5, 6, 7}));
}

TEST_P(Refilter, EmptySeenSetsLetEverythingThrough)
{
    TQRDoc doc;
    doc.setLoadOptions(GetParam());
    uint8_t bytes[] = {1};
    TQRElement e(0, ElementVariant(0x50), false, bytes, 1);
    e.setPgn(127250);
    e.setSource(3);
    // The element is added without its PGN or source being noted, so both seen sets stay empty.
    doc.addElement(std::move(e));
    doc.filters()->pgnFilter().enabled.clear();
    doc.filters()->sourceFilter().enabled.clear();
    doc.refilter();
    EXPECT_EQ(doc.rowCount(), 1u);
}

TEST_P(Refilter, ElementIndexRange)
{
    struct Case {
        int start, end; // -1: not set
        std::vector<uint32_t> rows;
    } cases[] = {
        {-1, -1, {0, 1, 2, 3, 4, 5}},
        {3, 3, {3}},
        {2, -1, {2, 3, 4, 5}},
        {-1, 1, {0, 1}},
    };
    for (const auto& c : cases) {
        TQRDoc doc;
        doc.setLoadOptions(GetParam());
        // Six plain elements. The range counts element indices and includes both ends, so 3..3
        // keeps only element 3.
        fill(doc, std::vector<ElementPlan>(6, ElementPlan {0x61, 0x61}));
        doc.refilter();
        if (c.start >= 0)
            doc.setTimeRangeStart(uint32_t(c.start));
        if (c.end >= 0)
            doc.setTimeRangeEnd(uint32_t(c.end));
        EXPECT_EQ(rowsOf(doc), c.rows) << c.start << ".." << c.end;
        EXPECT_EQ(doc.isTimeRangeStartSet(), c.start >= 0);
        EXPECT_EQ(doc.isTimeRangeEndSet(), c.end >= 0);
    }

    TQRDoc doc;
    doc.setLoadOptions(GetParam());
    fill(doc, std::vector<ElementPlan>(12, ElementPlan {0x61, 0x61}));
    // Each range setter rebuilds the rows by itself; no refilter call follows.
    doc.setTimeRangeEnd(5);
    doc.setTimeRangeStart(10); // unsets the end
    EXPECT_FALSE(doc.isTimeRangeEndSet());
    EXPECT_EQ(rowsOf(doc), (std::vector<uint32_t> {10, 11}));
    doc.clearTimeRange();
    EXPECT_EQ(doc.rowCount(), 12u);
}

TEST(Filters, ChangeMarks)
{
    TQRDocFilters f;
    // A new filter set starts marked as changed.
    EXPECT_TRUE(f.hasChanges());
    f.clearChanges();
    EXPECT_FALSE(f.hasChanges());
    // Setting flags equal to the current ones is no change. 0x12 differs, and its 0x10 bit shows
    // timestamps.
    f.setViewFlags(ViewFilterFlags(ViewFilterFlags::Default));
    EXPECT_FALSE(f.hasChanges());
    f.setViewFlags(ViewFilterFlags(0x12));
    EXPECT_TRUE(f.hasChanges());
    EXPECT_TRUE(f.viewFlags().showTimestamps());
    f.clearChanges();
    f.clearRange(); // nothing set: no change
    EXPECT_FALSE(f.hasChanges());
    f.setRangeStart(4);
    f.setRangeEnd(2); // lies before the start: unsets it
    EXPECT_FALSE(f.isRangeStartSet());
    EXPECT_TRUE(f.isRangeEndSet());
    f.clearChanges();
    // noteSeen returns true only the first time a PGN is seen, and that first sighting marks a
    // change.
    EXPECT_TRUE(f.pgnFilter().noteSeen(5));
    EXPECT_FALSE(f.pgnFilter().noteSeen(5));
    EXPECT_TRUE(f.hasChanges());

    ViewFilterFlags flags;
    // Flags start at 0x02, the default, and start marked as changed; assigning an equal value
    // after clearChanged marks nothing.
    EXPECT_EQ(flags.bits, 0x02u);
    EXPECT_TRUE(flags.isChanged());
    flags.clearChanged();
    flags.assign(ViewFilterFlags(0x02));
    EXPECT_FALSE(flags.isChanged());
    flags.toggleHideRx();
    EXPECT_TRUE(flags.hideRx());
    EXPECT_TRUE(flags.isChanged());
}

TEST(Filters, FastPacketPgnsLeaveTheListWithBothFastPacketViewsOff)
{
    TQRDoc doc;
    // Two assembled packets. 129029 counts as a fast-packet PGN here and 127250 does not, and the
    // list is sorted ascending.
    fill(doc, {{0x50, 0x50, 129029, 1}, {0x50, 0x50, 127250, 2}});
    auto& pgns = doc.filters()->pgnFilter();
    pgns.refreshList();
    EXPECT_EQ(pgns.list, (std::vector<uint32_t> {127250, 129029}));

    // With 0x01 and 0x02 both off, the fast-packet PGN leaves the list and the selection; turning
    // 0x01 back on restores it.
    doc.applyViewFilterFlags(ViewFilterFlags(0));
    EXPECT_EQ(pgns.list, (std::vector<uint32_t> {127250}));
    EXPECT_EQ(doc.selectedPgns(), (std::vector<uint32_t> {127250}));
    doc.applyViewFilterFlags(ViewFilterFlags(0x01));
    EXPECT_EQ(pgns.list, (std::vector<uint32_t> {127250, 129029}));

    pgns.enabled.erase(127250);
    // selectedPgns gives the listed PGNs that are still enabled.
    EXPECT_EQ(doc.selectedPgns(), (std::vector<uint32_t> {129029}));
    EXPECT_TRUE(doc.hasSelectedPgns());
    pgns.enabled.clear();
    EXPECT_FALSE(doc.hasSelectedPgns());

    TQRDoc fastOnly;
    fill(fastOnly, {{0x50, 0x50, 129029, 1}});
    fastOnly.applyViewFilterFlags(ViewFilterFlags(0));
    EXPECT_FALSE(fastOnly.hasSelectedPgns());
    EXPECT_TRUE(fastOnly.selectedPgns().empty());
}

TEST(Queries, SourceAddressesOfRowsInView)
{
    TQRDoc doc;
    // The sources are 40, 3, 40, none and 7. Flags 0x02|0x04 hide the direction-2 element, so the
    // result is {3, 40}, sorted, with the duplicate dropped and 255 left out.
    fill(doc, {{0x50, 0x50, 1, 40}, {0x50, 0x50, 1, 3}, {0x50, 0x50, 1, 40}, {0x61, 0x61}, {0x50, 0x50, 2, 7, 2}});
    doc.applyViewFilterFlags(ViewFilterFlags(0x02 | 0x04));
    EXPECT_EQ(doc.sourceAddresses(), (std::vector<uint8_t> {3, 40}));
}

TEST(Queries, AddressClaimsAndPositionSources)
{
    using namespace Velmora::Test;
    // A claim here is eight data bytes whose last byte is 0x80 ORed with the instance.
    auto claim = [](uint8_t instance) { return Bytes {1, 2, 3, 4, 5, 6, 7, uint8_t(0x80 | instance)}; };
    struct Item {
        Bytes message;
        uint8_t container, content;
        bool consumed = false;
    };
    std::vector<Item> items = {
        {ktf95(0, {60928, 0x23}, claim(2)), 0x50, 0x71},
        {ktf93({60928, 0x23}, 100, claim(5)), 0x50, 0x50},
        {ktf95(0, {60928, 0x30}, claim(7)), 0x50, 0x71},
        {ktf95(0, {60928, 0x31}, Bytes(7, 0)), 0x50, 0x71},       // 7 data bytes: not a claim
        {ktf93({129029, 0x40}, 100, Bytes(20, 0)), 0x50, 0x50},
        {ktf95(0, {129025, 0x41}, Bytes(8, 0)), 0x50, 0x71},
        {ktf95(0, {129025, 0x42}, Bytes(8, 0)), 0x50, 0x71, true}, // consumed: not decoded
        {ktf95(0, {127250, 0x43}, Bytes(8, 0)), 0x50, 0x71},
    };
    TQRDoc doc;
    for (const auto& item : items) {
        TQRElement e(0, ElementVariant(item.container, item.content, 0), false, item.message.data(),
                     item.message.size());
        e.setConsumed(item.consumed);
        doc.addElement(std::move(e));
    }
    // 0x03 also shows consumed frames and reassembled packets, so every item is a row.
    doc.applyViewFilterFlags(ViewFilterFlags(0x03));
    ASSERT_EQ(doc.rowCount(), items.size());
    // Source 0x23 ends with instance 5, from its second claim. The consumed element from 0x42 and
    // the 127250 element give no position source.
    EXPECT_EQ(doc.systemInstancesBySource(), (std::map<uint8_t, uint8_t> {{0x23, 5}, {0x30, 7}}));
    EXPECT_EQ(doc.positionSources(), (std::vector<uint8_t> {0x40, 0x41}));
}

// A KTF message 6-bit encoded in a "!PVMQB" sentence counts as the message it
// carries, as its row shows it, not as the sentence's characters.
TEST(Queries, WrappedMessagesCountAsTheMessagesTheyCarry)
{
    using namespace Velmora::Test;
    const Bytes claim{1, 2, 3, 4, 5, 6, 7, 0x80 | 3};
    LogWriter log;
    log.raw(pvmqbSentence(ktf93({60928, 0x23, 255, 6}, 0, claim)))
        .raw(pvmqbSentence(ktf95(0, {60928, 0x24, 255, 6}, Bytes{1, 2, 3, 4, 5, 6, 7, 0x80 | 6})))
        .raw(pvmqbSentence(ktf92({129025, 0x41, 255, 2}, Bytes(8, 0))))
        .raw(pvmqbSentence(ktf95(0, {129029, 0x42, 255, 3}, Bytes(8, 0))))
        .raw(pvmqbSentence(ktf93({127250, 0x43, 255, 2}, 0, Bytes(8, 0))));
    TempFile file;
    file.write(log.bytes());
    TQRDoc doc;
    // Loads the written log through the full parse rather than adding elements by hand.
    doc.load(file.path().c_str(), {});
    doc.applyViewFilterFlags(ViewFilterFlags(0x03));
    ASSERT_EQ(doc.rowCount(), 5u);
    // The first two rows are sentences whose variant content is the kind of message they wrap.
    ASSERT_EQ(doc.elementAt(0).variant(), ElementVariant(MV_N183, MV_N2K, 0));
    ASSERT_EQ(doc.elementAt(1).variant(), ElementVariant(MV_N183, MV_CANPACKET95, 0));
    EXPECT_EQ(doc.systemInstancesBySource(), (std::map<uint8_t, uint8_t>{{0x23, 3}, {0x24, 6}}));
    EXPECT_EQ(doc.positionSources(), (std::vector<uint8_t>{0x41, 0x42}));
}
