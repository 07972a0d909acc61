/*
 * These tests cover N2KMsgGridAdapter, which shows one NMEA 2000 message as three tables: a
 * one-row message list, a title table of text lines, and a fields table with one decoded field per
 * row. Payloads are built with the n2ktest Payload helpers and wrapped into a carrier frame by
 * gridOf, or passed as N2KMsg objects, then read back cell by cell through the IGrid and table
 * interfaces. Cells are formatted when they are read, so hex display and unit settings changed
 * after a grid is built still show up. DisplayGuard.set(index, value) selects those settings. The
 * tests also check out-of-range answers, malformed buffers, whether the message is copied or
 * shared, and makeGridAdapter.
 */
#include "adapters/N2KMsgGridAdapter.h"
#include "adapters/Adapters.h"
#include "adapters/tests/AdapterTestSupport.h"

#include "protocol/n2k/tests/N2KTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Velmora;
using namespace Velmora::n2ktest;

namespace {

// Position, rapid update: 51.5 N, 1.25 W.
std::vector<uint8_t> positionRapid()
{
    // Each coordinate is a signed 32-bit count of 1e-7 degrees, written little-endian: 515000000 =
    // 0x1EB246C0 gives C0 46 B2 1E, and -12500000 = 0xFF4143E0 gives E0 43 41 FF, the Data cell
    // expected below.
    return Payload().i32(515000000).i32(-12500000).bytes;
}

// Transmission parameters: seven fields, among them a pressure and a
// temperature, whose units follow the user's choice.
std::vector<uint8_t> transmission()
{
    // The 0xFC byte puts 0 in the two-bit gear field, shown as "0 (Forward)", and ones in the six
    // reserved bits, shown as "111111". Pressure and temperature are raw counts that the adapter
    // scales when a cell is read.
    return Payload()
        .u8(0)        // instance
        .u8(0xFC)     // gear forward, reserved bits set
        .u16(3000)    // oil pressure, 300 kPa in 100 Pa
        .u16(3531)    // oil temperature, 353.1 K in 0.1 K
        .u8(0)        // discrete status
        .u8(0xFF)     // reserved
        .bytes;
}

// ISO request for PGN 60928.
const std::vector<uint8_t> kIsoRequest{0x00, 0xEE, 0x00};

// The defaults (source 35, global destination 255, priority 2, timestamp 0) are what the expected
// texts assume when a case leaves them out.
std::shared_ptr<N2KMsgGridAdapter> gridOf(uint32_t pgn, const std::vector<uint8_t>& data,
                                          uint8_t source = 35, uint8_t destination = 255,
                                          uint8_t priority = 2, uint32_t timestamp = 0)
{
    // The grid is built from the framed bytes, so these tests also exercise how a carrier frame is
    // unpacked into a message.
    const VelmBuf frame = carrier92(pgn, data, source, destination, priority, timestamp);
    return std::make_shared<N2KMsgGridAdapter>(frame);
}

// The table pointer is dereferenced without a check, so callers pass one of the names "list",
// "title" or "fields".
std::string cell(IGrid& grid, const std::string& table, uint64_t row, const std::string& column)
{
    return grid.tableByName(table)->cellText(row, column);
}

} // namespace

TEST(N2KMsgGridAdapter, HasThreeSortableTablesInOrder)
{
    // The transmission message is used because it has seven fields, so each table's row count
    // differs.
    auto grid = gridOf(127493, transmission());
    EXPECT_EQ(grid->name(), "NMEA 2000 Message");
    ASSERT_EQ(grid->tableCount(), 3u);

    struct Expected {
        std::string name, title;
        uint64_t rows;
        std::vector<std::string> columns;
    };
    // The title table has five text rows and a single column whose name is empty. The fields table
    // has one row per decoded field.
    const Expected expected[] = {
        {"list", "N2K Message", 1,
         {"Line", "Timestamp", "Type", "PGN", "Name", "Src", "Dest", "Pri", "Size", "Data"}},
        {"title", "N2K Message", 5, {""}},
        {"fields", "N2K PGN Fields", 7, {"Field", "Name", "Data", "Units"}},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        auto table = grid->tableAt(i);
        // tableAt and tableByName must return the very same object, not two equal copies.
        EXPECT_EQ(table, grid->tableByName(expected[i].name));
        EXPECT_EQ(table->name(), expected[i].name);
        EXPECT_EQ(table->title(), expected[i].title);
        EXPECT_EQ(table->rowCount(), expected[i].rows);
        ASSERT_EQ(table->columnCount(), expected[i].columns.size());
        for (uint64_t c = 0; c < table->columnCount(); ++c)
            EXPECT_EQ(table->columnName(c), expected[i].columns[c]);
        EXPECT_TRUE(table->isSortable());
        GridCellTraits traits;
        // No table colours its cells: cellTraits reports false and leaves textColourSet unset.
        EXPECT_FALSE(table->cellTraits(0, table->columnName(0), traits));
        EXPECT_FALSE(traits.textColourSet);
    }
}

TEST(N2KMsgGridAdapter, SecondBuildAddsNothing)
{
    auto grid = gridOf(129025, positionRapid());
    const auto list = grid->tableAt(0);
    const auto fields = grid->tableAt(2);
    // buildTables already ran in the constructor. Calling it again must neither append tables nor
    // replace the existing pointers.
    grid->buildTables();
    EXPECT_EQ(grid->tableCount(), 3u);
    EXPECT_EQ(grid->tableAt(0), list);
    EXPECT_EQ(grid->tableAt(2), fields);
    // An index past the three tables gets a stand-by table named "Title", capitalised, unlike the
    // "title" table at index 1.
    EXPECT_EQ(grid->tableAt(3)->name(), "Title"); // the fallback, not a fourth table
}

struct ListCase {
    const char* what;
    uint32_t pgn;
    std::vector<uint8_t> data;
    uint8_t source, destination, priority;
    uint32_t timestamp;
    // Selects hex display for the case, which changes PGN, Src and Dest formatting but not Pri,
    // Size or Timestamp.
    bool hex;
    std::vector<std::pair<std::string, std::string>> cells;
};

TEST(N2KMsgGridAdapter, ListRowTexts)
{
    // Timestamp 123456 in milliseconds reads "123.456" and 5 reads "0.005". In decimal mode, PGN
    // is padded to six characters (" 59904") and Src, Dest and Size to three ("  3"). Hex gives
    // 129025 = 0x1F801, 59904 = 0x0EA00 and 35 = 0x23. Unknown columns such as "Talker", and
    // "data" whose case does not match "Data", answer with an empty string.
    const ListCase cases[] = {
        {"position, decimal", 129025, positionRapid(), 35, 255, 2, 123456, false,
         {{"Line", ""},
          {"Timestamp", "123.456"},
          {"Type", "SINGLE"},
          {"PGN", "129025"},
          {"Name", "Position (Rapid Update)"},
          {"Src", " 35"},
          {"Dest", "255"},
          {"Pri", "2"},
          {"Size", "  8"},
          {"Data", "C0 46 B2 1E E0 43 41 FF"},
          {"Talker", ""},
          {"data", ""}}},
        {"position, hex", 129025, positionRapid(), 35, 255, 2, 123456, true,
         {{"Timestamp", "123.456"},
          {"PGN", "0x1F801"},
          {"Src", "0x23"},
          {"Dest", "0xFF"},
          {"Pri", "2"},
          {"Size", "  8"},
          {"Data", "C0 46 B2 1E E0 43 41 FF"}}},
        {"request, addressed", 59904, kIsoRequest, 3, 7, 6, 5, false,
         {{"Timestamp", "0.005"},
          {"Type", "SINGLE"},
          {"PGN", " 59904"},
          {"Name", "ISO Request"},
          {"Src", "  3"},
          {"Dest", "  7"},
          {"Pri", "6"},
          {"Size", "  3"},
          {"Data", "00 EE 00"}}},
        {"request, hex", 59904, kIsoRequest, 3, 7, 6, 5, true,
         {{"PGN", "0x0EA00"}, {"Src", "0x03"}, {"Dest", "0x07"}}},
        {"fast packet", 129029, std::vector<uint8_t>(43, 0xFF), 1, 255, 3, 0, false,
         {{"Type", "FAST"}, {"Name", "GNSS Position Data"}, {"Size", " 43"}}},
        {"no data", 129025, {}, 35, 255, 2, 0, false,
         {{"Size", "  0"}, {"Data", "<Zero size array>"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own guard, so the hex flag is set inside that guard's lifetime.
        DisplayGuard guard;
        setHexDisplay(c.hex);
        // The grid is built after the flag is set, but later tests show the flag is also read on
        // every cell access.
        auto grid = gridOf(c.pgn, c.data, c.source, c.destination, c.priority, c.timestamp);
        for (const auto& [column, text] : c.cells) {
            EXPECT_EQ(cell(*grid, "list", 0, column), text) << column;
            // The list table has one row and ignores the row asked for.
            EXPECT_EQ(cell(*grid, "list", 9, column), text) << column;
        }
    }
}

struct TitleCase {
    const char* what;
    uint32_t pgn;
    std::vector<uint8_t> data;
    uint8_t source, destination, priority;
    bool hex;
    // Index 5 is one past the last title row and is expected to read "Bad row".
    std::vector<std::string> rows; // rows 0 to 5
};

TEST(N2KMsgGridAdapter, TitleRowTexts)
{
    // The title's PGN is zero-padded to six decimal digits ("059904") and followed by five hex
    // digits. "(Global)" is added only when the destination is 255. The field count comes from the
    // PGN definition: two for the rapid position, one for the ISO request, and none for the
    // undefined 130600, even with eight data bytes.
    const TitleCase cases[] = {
        {"global, decimal", 129025, positionRapid(), 35, 255, 2, false,
         {"PGN 129025 / 1F801", "Position (Rapid Update)", "Source Address 35 to 255 (Global)",
          "Priority 2", "2 data fields, 8 data bytes", "Bad row"}},
        {"global, hex", 129025, positionRapid(), 35, 255, 2, true,
         {"PGN 129025 / 1F801", "Position (Rapid Update)", "Source Address 0x23 to 0xFF (Global)",
          "Priority 2", "2 data fields, 8 data bytes", "Bad row"}},
        {"addressed", 59904, kIsoRequest, 3, 7, 6, false,
         {"PGN 059904 / 0EA00", "ISO Request", "Source Address 3 to 7", "Priority 6",
          "1 data fields, 3 data bytes", "Bad row"}},
        {"addressed, hex", 59904, kIsoRequest, 3, 7, 6, true,
         {"PGN 059904 / 0EA00", "ISO Request", "Source Address 0x03 to 0x07", "Priority 6",
          "1 data fields, 3 data bytes", "Bad row"}},
        {"undefined PGN", 130600, positionRapid(), 0, 255, 7, false,
         {"PGN 130600 / 1FE28", "Unknown PGN (130600)", "Source Address 0 to 255 (Global)",
          "Priority 7", "0 data fields, 8 data bytes", "Bad row"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayGuard guard;
        setHexDisplay(c.hex);
        auto grid = gridOf(c.pgn, c.data, c.source, c.destination, c.priority);
        auto title = grid->tableByName("title");
        for (uint64_t row = 0; row < c.rows.size(); ++row) {
            EXPECT_EQ(title->cellText(row, ""), c.rows[row]) << row;
            // The column name plays no part.
            EXPECT_EQ(title->cellText(row, "Name"), c.rows[row]) << row;
        }
        // The largest row index must not wrap around to a valid row.
        EXPECT_EQ(title->cellText(~uint64_t{0}, ""), "Bad row");
    }
}

TEST(N2KMsgGridAdapter, FieldRowsAndOutOfRangeAnswers)
{
    DisplayGuard guard;
    // Settings index 0 turns user units on, 1 selects the temperature unit and 4 the pressure
    // unit. Value 0 picks Celsius and PSI here.
    guard.set(0, 1); // user units on: Celsius and PSI
    guard.set(1, 0);
    guard.set(4, 0);
    auto grid = gridOf(127493, transmission());
    auto fields = grid->tableByName("fields");
    ASSERT_EQ(fields->rowCount(), 7u);

    // 3000 x 100 Pa = 300000 Pa = 43.51 PSI; 3531 x 0.1 K = 353.1 K = 79.95 degrees C.
    const std::string degC = std::string(1, '\xB0') + " C";
    EXPECT_EQ(AdapterTest::fieldRows(*grid),
              (AdapterTest::Rows{
                  {"1", "Instance", "0 (Single Engine or Dual Engine Port)", ""},
                  {"2", "Transmission Gear", "0 (Forward)", ""},
                  {"3", "Reserved", "111111", ""},
                  {"4", "Oil pressure", "43.51", "PSI"},
                  {"5", "Oil temperature", "79.95", degC},
                  {"6", "Discrete Status 1", "0", ""},
                  {"7", "Reserved", "11111111", ""}}));

    // For rows in range, only the four exact column names are known. "Value", the empty name and
    // the lowercase "field" get the column error.
    for (uint64_t row = 0; row < 7; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(fields->cellText(row, "Value"), "Column Out Of Range");
        EXPECT_EQ(fields->cellText(row, ""), "Column Out Of Range");
        EXPECT_EQ(fields->cellText(row, "field"), "Column Out Of Range");
    }
    // The row is checked before the column: row 7 (one past the last) and the largest index answer
    // with the row error, even for the unknown "Value" column.
    for (const char* column : {"Field", "Name", "Data", "Units", "Value"}) {
        EXPECT_EQ(fields->cellText(7, column), "Row Out Of Range");
        EXPECT_EQ(fields->cellText(~uint64_t{0}, column), "Row Out Of Range");
    }
}

TEST(N2KMsgGridAdapter, MessageWithoutFields)
{
    for (uint32_t pgn : {130600u, 129025u}) {
        SCOPED_TRACE(pgn);
        // 130600 has no definition; 129025 without data has no field that starts in it.
        auto grid = gridOf(pgn, pgn == 130600 ? positionRapid() : std::vector<uint8_t>{});
        auto fields = grid->tableByName("fields");
        EXPECT_EQ(fields->rowCount(), 0u);
        EXPECT_EQ(fields->cellText(0, "Field"), "Row Out Of Range");
        // rfind with position 0 serves as a starts-with test on the fifth title row.
        EXPECT_EQ(cell(*grid, "title", 4, "").rfind("0 data fields", 0), 0u);
    }
}

// A table stays safe if the message it reads is replaced by one with fewer
// fields: rows past the new fields answer as missing, not with stale fields.
TEST(N2KMsgGridAdapter, FieldRowWithoutFieldAnswersBadFieldRow)
{
    // The table shares this N2KMsg through the shared_ptr. It is not a copy, so assign below
    // changes what the table reads.
    auto shared = std::make_shared<N2KMsg>(message(127493, transmission()));
    // The row count is taken from the seven-field transmission message when the table is built.
    N2KMsgFieldsGridTableAdapter fields(shared);
    ASSERT_EQ(fields.rowCount(), 7u);
    // The ISO request has a single field, but the table still counts seven rows.
    shared->assign(message(59904, kIsoRequest));

    // Row 0 now shows the request's own first field, so cells are read from the current message.
    EXPECT_EQ(fields.cellText(0, "Name"), "PGN");
    // Rows 1 to 6 remain inside the old count but have no field. They answer "Bad field row" in
    // the Field column and empty text elsewhere.
    EXPECT_EQ(fields.cellText(3, "Field"), "Bad field row");
    for (const char* column : {"Name", "Data", "Units", "Value"})
        EXPECT_EQ(fields.cellText(3, column), "") << column;
    // Row 7 is still past the count of seven fixed at construction.
    EXPECT_EQ(fields.cellText(7, "Field"), "Row Out Of Range");
}

TEST(N2KMsgGridAdapter, SettingsChangeCellsOfBuiltTables)
{
    DisplayGuard guard;
    setHexDisplay(false);
    guard.set(0, 1); // user units on
    guard.set(1, 0); // Celsius
    guard.set(4, 0); // PSI

    // The tables are fetched once and reused across all the setting changes below, so nothing is
    // rebuilt.
    auto grid = gridOf(127493, transmission(), 35, 255);
    auto fields = grid->tableByName("fields");
    auto title = grid->tableByName("title");
    auto list = grid->tableByName("list");
    const uint64_t pressure = 3, temperature = 4;

    const std::string degC = std::string(1, '\xB0') + " C";
    EXPECT_EQ(fields->cellText(pressure, "Data"), "43.51");
    EXPECT_EQ(fields->cellText(pressure, "Units"), "PSI");
    EXPECT_EQ(fields->cellText(temperature, "Data"), "79.95");
    EXPECT_EQ(fields->cellText(temperature, "Units"), degC);

    // With user units off, the catalogue values come back: 3000 x 100 Pa = 300000 "Pascal" and
    // 3531 x 0.1 K = 353.1 "Kelvin".
    guard.set(0, 0); // user units off: catalogue units
    EXPECT_EQ(fields->cellText(pressure, "Data"), "300000");
    EXPECT_EQ(fields->cellText(pressure, "Units"), "Pascal");
    EXPECT_EQ(fields->cellText(temperature, "Data"), "353.1");
    EXPECT_EQ(fields->cellText(temperature, "Units"), "Kelvin");

    guard.set(0, 1);
    // Temperature value 2 selects Kelvin, which uses the same number as the catalogue but the
    // short unit label "K".
    guard.set(1, 2); // Kelvin
    guard.set(4, 1); // bar
    EXPECT_EQ(fields->cellText(temperature, "Data"), "353.1");
    EXPECT_EQ(fields->cellText(temperature, "Units"), "K");
    // 300000 Pa / 100000 Pa per bar = 3.000, given to three decimals.
    EXPECT_EQ(fields->cellText(pressure, "Data"), "3.000"); // 300000 Pa in bar
    EXPECT_EQ(fields->cellText(pressure, "Units"), "bar");

    // The hex flag changes the title and list cells of tables already built, in both directions.
    setHexDisplay(true);
    EXPECT_EQ(title->cellText(2, ""), "Source Address 0x23 to 0xFF (Global)");
    EXPECT_EQ(list->cellText(0, "Src"), "0x23");
    setHexDisplay(false);
    EXPECT_EQ(title->cellText(2, ""), "Source Address 35 to 255 (Global)");
    EXPECT_EQ(list->cellText(0, "Src"), " 35");
}

// Lengths in metres (depth, altitude, geoidal separation) follow the user's
// distance unit, to three decimals, like every other length; with user units
// off they are shown in metres.
TEST(N2KMsgGridAdapter, LengthsFollowTheDistanceUnit)
{
    // GNSS Position Data: 2022-01-08 10:00:00, 51.5 N 1.25 W, altitude 12.96 m,
    // GPS+SBAS fix, 12 satellites, HDOP 0.8, PDOP 1.2, separation 46.90 m.
    const auto fix = n2ktest::Payload()
                         .u8(1)
                         .u16(19000)
                         .u32(360000000)
                         .i64(515000000000000000LL)
                         .i64(-12500000000000000LL)
                         .i64(12960000)
                         .u8(0x13)
                         .u8(0xFC)
                         .u8(12)
                         .i16(80)
                         .i16(120)
                         .i32(4690)
                         .u8(0)
                         .bytes;
    // Water Depth: 5.30 m below the transducer, keel offset -0.500 m.
    const auto depth = n2ktest::Payload().u8(1).u32(530).i16(-500).u8(0xFF).bytes;

    struct Case {
        const char* what;
        uint8_t userUnits, distance;
        std::vector<std::string> altitude, separation, depth;
    };
    // Altitude 12.96 m, separation 46.90 m and depth 5.30 m, each divided by 1852 m, 1609.344 m or
    // 1000 m: 0.0070 to "0.007" NM, 0.0253 to "0.025" NM and 0.0029 to "0.003" NM. In miles:
    // 0.0081, 0.0291 and 0.0033. In km: 0.013, 0.047 and 0.005. With user units off, each field
    // keeps its own catalogue precision: six decimals for altitude, two for the others.
    const Case cases[] = {
        {"nautical miles", 1, 0, {"0.007", "NM"}, {"0.025", "NM"}, {"0.003", "NM"}},
        {"statute miles", 1, 1, {"0.008", "Miles"}, {"0.029", "Miles"}, {"0.003", "Miles"}},
        {"kilometres", 1, 2, {"0.013", "km"}, {"0.047", "km"}, {"0.005", "km"}},
        {"catalogue units", 0, 0, {"12.960000", "Metre"}, {"46.90", "Metre"}, {"5.30", "Metre"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayGuard guard;
        guard.set(0, c.userUnits);
        // Settings index 3 selects the distance unit: 0 nautical miles, 1 statute miles, 2
        // kilometres.
        guard.set(3, c.distance);
        auto gnss = gridOf(129029, fix);
        auto fields = gnss->tableByName("fields");
        // GNSS Position Data gives fifteen rows. Rows are zero-based, so Altitude is at 5, HDOP at
        // 11 and Geoidal Separation at 13.
        ASSERT_EQ(fields->rowCount(), 15u);
        EXPECT_EQ(fields->cellText(5, "Name"), "Altitude");
        EXPECT_EQ((std::vector<std::string>{fields->cellText(5, "Data"), fields->cellText(5, "Units")}),
                  c.altitude);
        EXPECT_EQ(fields->cellText(13, "Name"), "Geoidal Separation");
        EXPECT_EQ((std::vector<std::string>{fields->cellText(13, "Data"), fields->cellText(13, "Units")}),
                  c.separation);
        // HDOP 80 x 0.01 = 0.80 is the same in every case, since only lengths follow the distance
        // unit.
        EXPECT_EQ(fields->cellText(11, "Data"), "0.80"); // HDOP has no unit to convert
        // Water Depth is a second PGN, so the conversion is checked on more than one message
        // definition.
        auto water = gridOf(128267, depth)->tableByName("fields");
        EXPECT_EQ(water->cellText(1, "Name"), "Depth");
        EXPECT_EQ((std::vector<std::string>{water->cellText(1, "Data"), water->cellText(1, "Units")}),
                  c.depth);
    }
}

TEST(N2KMsgGridAdapter, BufferThatIsNoCarrierGivesAnEmptyMessage)
{
    // A JXC response and a 0x94 carrier whose data length byte claims 225 bytes.
    std::vector<uint8_t> oversized{0x94, 231, 2, 0x12, 0xF1, 0x01, 255, 225};
    oversized.resize(233, 0xAA);
    const std::vector<std::vector<uint8_t>> buffers{
        {0xA0, 0x05, 0x11, 0x00, 0x00, 0x00, 0x00},
        oversized,
    };
    for (const auto& bytes : buffers) {
        SCOPED_TRACE(bytes[0]);
        // frameOf wraps raw bytes directly, so the grid is built from the record rather than
        // through carrier92.
        const VelmBuf frame = frameOf(bytes, 777);
        N2KMsgGridAdapter grid(*frame.record());
        ASSERT_EQ(grid.tableCount(), 3u);
        // Both buffers give the same empty message: three tables, size 0, the "<Zero size array>"
        // data text, timestamp 0.000 and no field rows.
        EXPECT_EQ(cell(grid, "list", 0, "Size"), "  0");
        EXPECT_EQ(cell(grid, "list", 0, "Data"), "<Zero size array>");
        EXPECT_EQ(cell(grid, "list", 0, "Timestamp"), "0.000");
        EXPECT_EQ(grid.tableByName("fields")->rowCount(), 0u);
        EXPECT_EQ(cell(grid, "title", 4, "").rfind("0 data fields, 0 data bytes", 0), 0u);
    }
}

TEST(N2KMsgGridAdapter, BuiltFromMessageShowsItsOwnCopy)
{
    N2KMsg msg = message(129025, positionRapid(), 35, 255, 2);
    // This constructor takes the message by reference and keeps its own copy.
    N2KMsgGridAdapter grid(msg);
    // Changing the original afterwards must leave every table showing the rapid position.
    msg.assign(message(59904, kIsoRequest, 3, 7, 6));
    EXPECT_EQ(cell(grid, "title", 0, ""), "PGN 129025 / 1F801");
    EXPECT_EQ(cell(grid, "list", 0, "Name"), "Position (Rapid Update)");
    EXPECT_EQ(cell(grid, "fields", 1, "Name"), "Longitude");
}

TEST(N2KMsgGridAdapter, TablesOutliveTheirGrid)
{
    auto grid = gridOf(127493, transmission());
    auto list = grid->tableByName("list");
    auto title = grid->tableByName("title");
    auto fields = grid->tableByName("fields");
    // The grid is released first. The tables must keep their own hold on the message so their
    // cells stay readable.
    grid.reset();
    EXPECT_EQ(list->cellText(0, "PGN"), "127493");
    EXPECT_EQ(title->cellText(4, ""), "7 data fields, 8 data bytes");
    EXPECT_EQ(fields->cellText(4, "Name"), "Oil temperature");
}

TEST(N2KMsgGridAdapter, MakeGridAdapterBuildsANewGridEachCall)
{
    // The adapters are registered before makeGridAdapter is called on the message.
    registerMessageAdapters();
    N2KMsg msg = message(129025, positionRapid(), 35, 255, 2);
    GridPtr first = msg.makeGridAdapter();
    GridPtr second = msg.makeGridAdapter();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // Each call returns a new grid with its own tables, never a cached one.
    EXPECT_NE(first, second);
    EXPECT_NE(first->tableByName("fields"), second->tableByName("fields"));
    // shared_from_this must already work on the returned grid, so it is owned by a shared_ptr when
    // it comes back.
    EXPECT_EQ(first->shared_from_this(), first); // self-reference set
    EXPECT_EQ(first->name(), "NMEA 2000 Message");
    EXPECT_EQ(first->tableCount(), 3u);
    EXPECT_EQ(cell(*first, "title", 0, ""), "PGN 129025 / 1F801");
    EXPECT_EQ(cell(*second, "fields", 0, "Name"), "Latitude");

    // The grid holds a copy: later changes of the message do not reach it.
    msg.assign(message(59904, kIsoRequest, 3, 7, 6));
    EXPECT_EQ(cell(*first, "title", 0, ""), "PGN 129025 / 1F801");
    // A grid made after assign shows the new message, while the earlier grid keeps the old one.
    EXPECT_EQ(cell(*msg.makeGridAdapter(), "title", 0, ""), "PGN 059904 / 0EA00");
}
