/*
 * Tests RollUpTable. It gathers timed text samples into keyed columns and builds one row per
 * period, from the first time to the first period at or after the last. Each cell holds the
 * column's latest sample by time. The tests also cover how shared column headers are told apart by
 * their labels, stripUnits, and rollUpColumnsOf, which turns a decoded N2K message into keyed
 * records. rowsOf copies built rows into comparable values, and messageOf decodes test bytes
 * through a carrier frame.
 */
#include <gtest/gtest.h>

#include "exports/RollUp.h"
#include "protocol/ktf/N2kCarrier.h"
#include "protocol/n2k/N2KMsg.h"
#include "tests/support/LogWriter.h"

using namespace Velmora;

namespace {

struct Row {
    uint64_t index;
    uint64_t ms;
    std::vector<std::string> cells;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rowsOf(RollUpTable& table, uint64_t max = 1000)
{
    std::vector<Row> out;
    for (const RollUpRow& r : table.buildRows(max))
        out.push_back({r.index, r.ms, r.cells});
    return out;
}

N2KMsg messageOf(uint32_t pgn, uint8_t source, const Velmora::Test::Bytes& data)
{
    const Velmora::Test::Bytes frame = Velmora::Test::ktf92({pgn, source, 255, 2}, data);
    VelmBuf_s view{};
    velmBufWrap(&view, const_cast<uint8_t*>(frame.data()), frame.size());
    return n2kMsgOfCarrier(view);
}

} // namespace

TEST(RollUpTable, RowsRunFromTheFirstTimeToTheFirstPeriodAtOrAfterTheLast)
{
    RollUpTable table(10);
    const uint32_t a = table.addColumn("a", "A", "", "", "");
    table.addSample(0, a, "x");
    table.addSample(4000, a, "y");
    table.addSample(25000, a, "z");
    // With a 10 s period, times 0 to 25000 ms need rows at 0, 10000, 20000 and 30000. Since 25000
    // falls between periods the table runs on to 30000, and rows 10000 and 20000 repeat y.
    EXPECT_EQ(table.rowsNeeded(), 4u);
    EXPECT_EQ(rowsOf(table), (std::vector<Row>{{0, 0, {"x"}}, {1, 10000, {"y"}}, {2, 20000, {"y"}}, {3, 30000, {"z"}}}));

    // A time exactly on a period ends there.
    RollUpTable exact(10);
    exact.addSample(5000, exact.addColumn("a", "A", "", "", ""), "x");
    // Rows count from the first time, 5000. 25000 is two whole periods on, so it ends the table at
    // three rows, and noteTime extends the range without adding a sample.
    exact.noteTime(25000);
    EXPECT_EQ(rowsOf(exact), (std::vector<Row>{{0, 5000, {"x"}}, {1, 15000, {"x"}}, {2, 25000, {"x"}}}));
}

TEST(RollUpTable, EdgesOfTheTable)
{
    RollUpTable single(0); // a period of 0 counts as 1 s
    EXPECT_EQ(single.periodSeconds(), 1u);
    // Rows need both a noted time and a column: either alone gives none, and a max of 0 gives none
    // either.
    EXPECT_TRUE(single.buildRows(10).empty()) << "no time, no column";
    single.noteTime(7);
    EXPECT_TRUE(single.buildRows(10).empty()) << "no column";
    single.addSample(7, single.addColumn("a", "A", "", "", ""), "v");
    EXPECT_EQ(rowsOf(single), (std::vector<Row>{{0, 7, {"v"}}})) << "one message, one row";
    EXPECT_TRUE(single.buildRows(0).empty());

    // An unknown column index is ignored, time and all.
    RollUpTable table(1);
    table.addColumn("a", "A", "", "", "");
    table.addSample(100, 0, "first");
    // Column 5 does not exist, so both the sample and its time are dropped and lastMs stays 100.
    table.addSample(900000, 5, "ignored");
    EXPECT_EQ(table.lastMs(), 100u);

    // Two values in one period: the later wins; equal times keep their order.
    table.addSample(600, 0, "second");
    table.addSample(600, 0, "third");
    table.addSample(300, 0, "earlier");
    // Row 0 at 100 keeps first, since 300 and 600 come after it. Row 1 at 1100 takes the latest
    // time, 600, and of the two at 600 the one added later. earlier was added last but is at 300,
    // so it loses.
    EXPECT_EQ(rowsOf(table), (std::vector<Row>{{0, 100, {"first"}}, {1, 1100, {"third"}}}));

    // An existing key keeps its index and its texts.
    EXPECT_EQ(table.addColumn("a", "Other", "x", "y", "z"), 0u);
    EXPECT_EQ(table.columns()[0].header, "A");
}

TEST(RollUpTable, CellsStayEmptyUntilTheirFirstSampleAndRowsAreCapped)
{
    RollUpTable table(1);
    const uint32_t a = table.addColumn("a", "A", "", "", "");
    const uint32_t b = table.addColumn("b", "B", "", "", "");
    table.addSample(0, a, "a0");
    table.addSample(2500, b, "b1");
    table.addSample(5000, a, "a1");
    // The result is capped at 3 of the 6 rows needed. Column b stays empty through 2000 ms because
    // its first sample is at 2500.
    EXPECT_EQ(rowsOf(table, 3), (std::vector<Row>{{0, 0, {"a0", ""}}, {1, 1000, {"a0", ""}}, {2, 2000, {"a0", ""}}}));
    // 0 to 5000 ms at 1 s per row gives rows at 0, 1000, ..., 5000: six.
    EXPECT_EQ(table.rowsNeeded(), 6u);
}

TEST(RollUpTable, TimesBeyondThirtyTwoBitsKeepTheirOrder)
{
    // Either side of 2^32 ms: one period apart, not 49 days.
    const uint64_t wrap = uint64_t(1) << 32;
    RollUpTable table(1);
    const uint32_t a = table.addColumn("a", "A", "", "", "");
    table.addSample(wrap - 500, a, "before");
    table.addSample(wrap + 400, a, "after");
    // wrap - 500 and wrap + 400 are 900 ms apart, so there are two rows, and the second, at wrap +
    // 500, holds after.
    EXPECT_EQ(rowsOf(table), (std::vector<Row>{{0, wrap - 500, {"before"}}, {1, wrap + 500, {"after"}}}));
}

TEST(RollUpTable, SharedHeadersAreToldApartByTheirLabels)
{
    struct Column {
        const char* key;
        const char* header;
        const char* source;
        const char* instance;
        const char* type;
    };
    struct Case {
        const char* what;
        std::vector<Column> columns;
        std::vector<std::string> want;
    } cases[] = {
        {"instances", {{"1", "F", "SA 1", "Inst 0", ""}, {"2", "F", "SA 1", "Inst 1", ""}}, {"F [Inst 0]", "F [Inst 1]"}},
        {"sources", {{"1", "F", "SA 1", "", ""}, {"2", "F", "SA 2", "", ""}}, {"F [SA 1]", "F [SA 2]"}},
        {"instance and source",
         {{"1", "F", "SA 1", "Inst 0", ""}, {"2", "F", "SA 2", "Inst 1", ""}},
         {"F [Inst 0, SA 1]", "F [Inst 1, SA 2]"}},
        {"type first", {{"1", "F", "SA 1", "Inst 0", "Oil"}, {"2", "F", "SA 2", "Inst 0", "Fuel"}},
         {"F [Oil, SA 1]", "F [Fuel, SA 2]"}},
        {"an empty label is left out", {{"1", "F", "SA 1", "", "Oil"}, {"2", "F", "SA 1", "", ""}}, {"F [Oil]", "F"}},
        {"equal labels, numbered", {{"1", "F", "SA 1", "", ""}, {"2", "F", "SA 1", "", ""}, {"3", "F", "SA 1", "", ""}},
         {"F", "F #1", "F #2"}},
        {"unique headers stay", {{"1", "F", "SA 1", "", ""}, {"2", "G", "SA 2", "", ""}}, {"F", "G"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RollUpTable table(1);
        for (const Column& col : c.columns)
            table.addColumn(col.key, col.header, col.source, col.instance, col.type);
        // Only labels that differ among the columns sharing a header are shown, with empty ones
        // dropped, and type and instance come before source. Columns whose labels all match get
        // #1, #2 after the first, and unique headers stay bare.
        EXPECT_EQ(table.columnHeaders(), c.want);
    }
}

TEST(RollUpColumns, StripUnits)
{
    // Text is cut from the first space followed by '(' onward; a '(' without that space is kept.
    EXPECT_EQ(stripUnits("0 (Port)"), "0");
    EXPECT_EQ(stripUnits("12 (x) (y)"), "12");
    EXPECT_EQ(stripUnits("3"), "3");
    EXPECT_EQ(stripUnits(" ("), "");
    EXPECT_EQ(stripUnits("("), "(");
    EXPECT_EQ(stripUnits("a(b)"), "a(b)");
}

TEST(RollUpColumns, LabelsComeFromTheInstanceAndTypeFields)
{
    // Temperature: instance 2, source 3 (Engine Room Temperature), 292.95 K.
    N2KMsg temperature = messageOf(130312, 7, {0x01, 0x02, 0x03, 0x6F, 0x72, 0xFF, 0xFF, 0xFF});
    const std::vector<RollUpRecord> records = rollUpColumnsOf(temperature, kCatalogueUnits);
    std::vector<std::string> keys;
    // Each key joins PGN, source address, instance label, type label and field name with '|'.
    for (const RollUpRecord& r : records) {
        keys.push_back(r.key + "=" + r.value);
        EXPECT_EQ(r.sourceLabel, "SA 7");
        EXPECT_EQ(r.instanceLabel, "Inst 2");
        EXPECT_EQ(r.typeLabel, "Engine Room Temperature");
    }
    // The unavailable set temperature gives no column.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "130312|7|Inst 2|Engine Room Temperature|SID=1",
                        "130312|7|Inst 2|Engine Room Temperature|Actual Temperature=292.95",
                        "130312|7|Inst 2|Engine Room Temperature|Reserved=11111111"}));

    // An instance with a description is stripped to its number.
    N2KMsg engine = messageOf(127488, 3, {0x01, 0x10, 0x27, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF});
    const std::vector<RollUpRecord> engineRecords = rollUpColumnsOf(engine, kCatalogueUnits);
    ASSERT_FALSE(engineRecords.empty());
    // The type label is empty here, leaving two bars in a row, and the instance label keeps only
    // its number.
    EXPECT_EQ(engineRecords.front().key, "127488|3|Inst 1||Speed");
    EXPECT_EQ(engineRecords.front().value, "2500");

    N2KMsg empty;
    // A default-constructed message yields no records.
    EXPECT_TRUE(rollUpColumnsOf(empty, kCatalogueUnits).empty());
}
