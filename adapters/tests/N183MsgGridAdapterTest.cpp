/*
 * Tests for the NMEA 0183 message grid. They cover its three tables and their columns, the
 * catalogue decoding of fields, and the title notes for sentences with no field definition, a
 * checksum mismatch or too many bytes. They also cover the 0x9D-prefixed wrapped form and tables
 * that outlive their grid. makeGridAdapter must keep one grid per message and give a copy its own,
 * and sentences are read back from a log through the document. Two sweeps build grids from every
 * prefix of known sentences and from random bytes on exact-size heap copies, then read every cell
 * so that any read past the buffer is caught.
 */
#include "adapters/N183MsgGridAdapter.h"
#include "adapters/Adapters.h"
#include "adapters/ElementGridFactory.h"

#include "document/TQRDoc.h"
#include "tests/support/LogWriter.h"
#include "tests/support/Pvmqb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Velmora;

// The degree sign as a single byte, spliced between string literals in the expected field texts.
#define DEG "\xB0"

namespace {

const char kGga[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

// The buffer's length and capacity are both the sentence size. The timestamp defaults to 0.
std::shared_ptr<N183MsgGridAdapter> gridOf(const std::string& sentence, uint32_t timestamp = 0)
{
    VelmBuf buffer(reinterpret_cast<const uint8_t*>(sentence.data()), sentence.size(), sentence.size());
    buffer.setTimestamp(timestamp);
    return std::make_shared<N183MsgGridAdapter>(buffer);
}

std::string cell(IGrid& grid, const std::string& table, uint64_t row, const std::string& column)
{
    return grid.tableByName(table)->cellText(row, column);
}

// Reads every row the title table reports, so the number of note rows is part of what gets
// compared.
std::vector<std::string> titleRows(IGrid& grid)
{
    GridTablePtr title = grid.tableByName("title");
    std::vector<std::string> rows;
    for (uint64_t r = 0; r < title->rowCount(); ++r)
        rows.push_back(title->cellText(r, ""));
    return rows;
}

} // namespace

TEST(N183MsgGridAdapter, HasThreeSortableTablesInOrder)
{
    auto grid = gridOf(kGga);
    EXPECT_EQ(grid->name(), "NMEA 0183 Message");
    ASSERT_EQ(grid->tableCount(), 3u);
    // Here the table order is title, fields, list, and each table reports itself as sortable.
    const char* names[] = {"title", "fields", "list"};
    const char* titles[] = {"N183 Message", "N183 message fields", "N183 Message"};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(grid->tableAt(i)->name(), names[i]);
        EXPECT_EQ(grid->tableAt(i)->title(), titles[i]);
        EXPECT_TRUE(grid->tableAt(i)->isSortable());
    }
    // The title table has no columns, yet its rows are read with the column name "".
    EXPECT_EQ(grid->tableByName("title")->columnCount(), 0u);
    GridTablePtr fields = grid->tableByName("fields");
    ASSERT_EQ(fields->columnCount(), 4u);
    EXPECT_EQ(fields->columnName(0), "Field");
    EXPECT_EQ(fields->columnName(3), "Units");
    GridTablePtr list = grid->tableByName("list");
    ASSERT_EQ(list->columnCount(), 8u);
    EXPECT_EQ(list->columnName(0), "Line");
    EXPECT_EQ(list->columnName(7), "Data");
    EXPECT_EQ(list->rowCount(), 1u);

    // Building the tables again replaces them rather than adding to them, so the count stays 3.
    grid->buildTables();
    EXPECT_EQ(grid->tableCount(), 3u);
}

TEST(N183MsgGridAdapter, SentenceWithADefinition)
{
    // The timestamp is shown as the raw number, and the third title row keeps the sentence with
    // its CR LF.
    auto grid = gridOf(std::string(kGga) + "\r\n", 123456);
    EXPECT_EQ(titleRows(*grid),
              (std::vector<std::string> {"Global Positioning System Fix Data", "GPGGA", std::string(kGga) + "\r\n"}));
    EXPECT_EQ(cell(*grid, "title", 3, ""), "Bad row");

    EXPECT_EQ(cell(*grid, "list", 0, "Timestamp"), "123456");
    EXPECT_EQ(cell(*grid, "list", 0, "Type"), "NMEA0183");
    EXPECT_EQ(cell(*grid, "list", 0, "Talker"), "GP");
    EXPECT_EQ(cell(*grid, "list", 0, "Formatter"), "GGA");
    EXPECT_EQ(cell(*grid, "list", 0, "Name"), "Global Positioning System Fix Data");
    // kGga is 65 characters and the appended CR LF makes 67, so Size counts the line end. Data is
    // the text between the first comma and the '*'.
    EXPECT_EQ(cell(*grid, "list", 0, "Size"), "67");
    EXPECT_EQ(cell(*grid, "list", 0, "Data"), "123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    // Columns this list lacks, including an unknown name, and a row past the only one all give "".
    for (const char* column : {"Line", "PGN", "Src", "Dest", "MsgSrc", "Pri", "Bogus"})
        EXPECT_EQ(cell(*grid, "list", 0, column), "") << column;
    EXPECT_EQ(cell(*grid, "list", 1, "Talker"), "");

    GridTablePtr fields = grid->tableByName("fields");
    ASSERT_EQ(fields->rowCount(), 10u);
    EXPECT_EQ(fields->cellText(1, "Field"), "2");
    EXPECT_EQ(fields->cellText(1, "Name"), "Latitude");
    EXPECT_EQ(fields->cellText(1, "Data"), "48" DEG " 07.038' N");
    EXPECT_EQ(fields->cellText(1, "Units"), "-");
    EXPECT_EQ(fields->cellText(6, "Data"), "545.4 Metres");
    // The out-of-range texts here are lower case, unlike the JXC and KTF95 grids.
    EXPECT_EQ(fields->cellText(10, "Field"), "Row out of range");
    EXPECT_EQ(fields->cellText(1, "Value"), "Column out of range");
}

// What a viewer cannot decode says so in the heading.
TEST(N183MsgGridAdapter, NotesOfWhatCouldNotBeDecoded)
{
    // An unknown formatter still splits its data into unnamed fields. A fourth title row notes the
    // missing definition, and the fifth row is past the end.
    auto unknown = gridOf("$GPXYZ,1,2*4F");
    EXPECT_EQ(titleRows(*unknown), (std::vector<std::string> {"No name available", "GPXYZ", "$GPXYZ,1,2*4F",
                                                               "note: NMEA 0183 field definition not available"}));
    EXPECT_EQ(cell(*unknown, "title", 4, ""), "Bad row");
    EXPECT_EQ(cell(*unknown, "fields", 0, "Name"), "-");
    EXPECT_EQ(cell(*unknown, "fields", 1, "Data"), "2");

    // A sentence whose catalogue record splits no fields.
    auto xdr = gridOf("$YXXDR,C,19.52,C,TempAir*18");
    EXPECT_EQ(cell(*xdr, "title", 0, ""), "Transducer Measurement");
    EXPECT_EQ(cell(*xdr, "title", 3, ""), "note: NMEA 0183 field definition not available");

    // The data checksums to 19 while the sentence gives 1A. The note reports both values, and the
    // fields are decoded anyway.
    auto badChecksum = gridOf("$HEHDT,274.07,T*1A");
    EXPECT_EQ(titleRows(*badChecksum),
              (std::vector<std::string> {"Heading - True", "HEHDT", "$HEHDT,274.07,T*1A",
                                         "note: NMEA 0183 checksum error: the sentence gives *1A, its data gives 19"}));
    EXPECT_EQ(cell(*badChecksum, "fields", 0, "Data"), "274.07" DEG " True");

    // A non-hex checksum shows as "?". The note lands at index 4 because the missing-definition
    // note takes index 3.
    auto malformedChecksum = gridOf(std::string("$GPXYZ,1*\x01"));
    EXPECT_EQ(titleRows(*malformedChecksum)[4],
              "note: NMEA 0183 checksum error: the sentence gives *?, its data gives 51");

    // 7 + 500 = 507 bytes, over the 399 kept. The sentence is dropped: the key and text rows are
    // empty, there are no fields, and the list shows Size "0" and empty Data.
    const std::string tooLong = "$GPXYZ," + std::string(500, '7');
    auto dropped = gridOf(tooLong);
    EXPECT_EQ(titleRows(*dropped), (std::vector<std::string> {
                                       "No name available", "", "",
                                       "note: NMEA 0183 field definition not available",
                                       "note: NMEA 0183 sentence of 507 bytes too long to show (at most 399)"}));
    EXPECT_EQ(dropped->tableByName("fields")->rowCount(), 0u);
    EXPECT_EQ(cell(*dropped, "list", 0, "Size"), "0");
    EXPECT_EQ(cell(*dropped, "list", 0, "Data"), "");
}

TEST(N183MsgGridAdapter, EncodedBinarySentence)
{
    // An encoded binary sentence reports its kind, PVMQB, as Type instead of "NMEA0183". The title
    // notes that there is no field definition.
    auto grid = gridOf(Velmora::Test::pvmqbSentence({0xA0, 0x02, 0x10, 0x00}));
    EXPECT_EQ(cell(*grid, "list", 0, "Type"), "PVMQB");
    EXPECT_EQ(cell(*grid, "list", 0, "Talker"), "P");
    EXPECT_EQ(cell(*grid, "list", 0, "Formatter"), "VMQB");
    EXPECT_EQ(cell(*grid, "title", 1, ""), "PVMQB");
    EXPECT_EQ(cell(*grid, "title", 3, ""), "note: NMEA 0183 field definition not available");
}

TEST(N183MsgGridAdapter, WrappedSentenceShowsTheSentence)
{
    const std::string hdt = "$HEHDT,274.07,T*19";
    // The wrapped form is byte 0x9D, a length byte, then the sentence. The grid shows the inner
    // sentence, and Size is its 18 bytes, not the 20 of the buffer.
    std::vector<uint8_t> bytes {0x9D, static_cast<uint8_t>(hdt.size())};
    bytes.insert(bytes.end(), hdt.begin(), hdt.end());
    const VelmBuf buffer(bytes.data(), bytes.size(), bytes.size());
    N183MsgGridAdapter grid(buffer);
    EXPECT_EQ(cell(grid, "title", 2, ""), hdt);
    EXPECT_EQ(cell(grid, "list", 0, "Size"), "18");
}

TEST(N183MsgGridAdapter, TablesOutliveTheirGrid)
{
    GridTablePtr fields;
    GridTablePtr list;
    {
        // Both tables are still read after the grid and the message have gone out of scope.
        N183Msg message{std::string_view(kGga)};
        auto grid = std::make_shared<N183MsgGridAdapter>(message);
        fields = grid->tableByName("fields");
        list = grid->tableByName("list");
    }
    EXPECT_EQ(fields->cellText(0, "Data"), "12:35:19");
    EXPECT_EQ(list->cellText(0, "Formatter"), "GGA");
}

TEST(N183MsgGridAdapter, MakeGridAdapterKeepsOneGridPerMessage)
{
    // The adapters must be registered before makeGridAdapter can return a grid.
    registerMessageAdapters();
    N183Msg message{std::string_view(kGga)};
    const GridPtr first = message.makeGridAdapter();
    const GridPtr second = message.makeGridAdapter();
    ASSERT_NE(first, nullptr);
    // A second call on the same message returns the same grid object.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->name(), "NMEA 0183 Message");
    // Its weak self-reference is set.
    EXPECT_EQ(first->shared_from_this(), first);

    // A copy of the message makes its own.
    N183Msg copy(message);
    EXPECT_NE(copy.makeGridAdapter(), first);
    // The grid holds its own copy: it stays valid without the message.
    {
        N183Msg shortLived{std::string_view("$HEHDT,274.07,T*19")};
        const GridPtr grid = shortLived.makeGridAdapter();
        // Assigning a new sentence to the message does not change the grid made earlier; only a
        // new call reflects the new sentence.
        shortLived = N183Msg(std::string_view("$GPXYZ,1"));
        EXPECT_EQ(cell(*grid, "title", 0, ""), "Heading - True");
        EXPECT_EQ(cell(*shortLived.makeGridAdapter(), "title", 0, ""), "No name available");
    }
}

// Sentences logged as raw traffic, read back through the document as a user
// opens a log: each element's grid shows the sentence, its fields and what
// was wrong with it. Checksums and texts worked out by hand.
TEST(N183MsgGridAdapter, SentencesReadFromALog)
{
    registerMessageAdapters();
    Velmora::Test::LogWriter w;
    // The RMC line is 70 bytes with its CR LF, the size the first expected entry gives.
    w.raw("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n");
    w.raw("$WIMWV,214.8,R,0.1,K,A*28\r\n");
    w.raw("$HEHDT,274.07,T*1A\r\n");  // the checksum of its data is 19
    w.raw("$GPXYZ,1,2*4F\r\n");
    w.raw("!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C\r\n");
    Velmora::Test::TempFile file;
    file.write(w.bytes());
    TQRDoc doc;
    doc.load(file.path().c_str(), [](uint64_t, uint64_t) { return true; });
    ASSERT_EQ(doc.elementCount(), 5u);

    struct Row {
        uint64_t row;
        const char* field;
        const char* name;
        const char* data;
    };
    struct Expected {
        const char* title0;
        const char* title1;
        std::vector<std::string> notes;
        const char* size;
        uint64_t fieldRows;
        std::vector<Row> rows;
    };
    // Each entry gives the two leading title rows, the note rows, the list Size including CR LF,
    // the field row count and chosen field rows, in the log's order.
    const Expected expected[] = {
        {"Recommended Minimum Specific GNSS Data", "GPRMC", {}, "70", 8,
         {{0, "1", "UTC of position fix", "12:35:19"},
          {2, "3", "Latitude", "48" DEG " 07.038' N"},
          {3, "5", "Longitude", "011" DEG " 31.000' E"},
          {4, "7", "Speed over ground, knots", "022.4 Knots"},
          {5, "8", "Course over ground, degrees true", "084.4" DEG},
          {6, "9", "Date", "23-03-94"},
          {7, "10", "Magnetic variation", "003.1" DEG " W"}}},
        {"Wind Speed and Angle", "WIMWV", {}, "27", 3,
         {{0, "1", "Wind angle", "214.8" DEG " Relative/Apparent"},
          {1, "3", "Wind speed", "0.1 KPH"},
          {2, "5", "-", "A"}}},
        {"Heading - True", "HEHDT",
         {"note: NMEA 0183 checksum error: the sentence gives *1A, its data gives 19"}, "20", 1,
         {{0, "1", "Heading, degrees true", "274.07" DEG " True"}}},
        {"No name available", "GPXYZ", {"note: NMEA 0183 field definition not available"}, "15", 2,
         {{0, "1", "-", "1"}, {1, "2", "-", "2"}}},
        {"AIS VHF Data-Link Message", "AIVDM", {}, "49", 6,
         {{3, "4", "AIS channel", "B"},
          {4, "5", "Encapsulated ITU-R M.1371 radio message", "177KQJ5000G?tO`K>RA1wUbN0TKH"}}},
    };
    for (uint32_t i = 0; i < doc.elementCount(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.title1);
        // Each document element is turned into its grid through the element factory, not directly.
        const GridPtr grid = makeElementGrid(doc.elementAt(i));
        EXPECT_EQ(grid->name(), "NMEA 0183 Message");
        const std::vector<std::string> title = titleRows(*grid);
        // Three fixed title rows (name, key and sentence text) come first, followed by any notes.
        ASSERT_EQ(title.size(), 3 + e.notes.size());
        EXPECT_EQ(title[0], e.title0);
        EXPECT_EQ(title[1], e.title1);
        // The sentence text must start with its key behind the lead character, which is '!' for
        // the AIVDM sentence at index 4 and '$' for all others.
        EXPECT_EQ(title[2].substr(0, 6), std::string(e.title1).insert(0, 1, i == 4 ? '!' : '$'));
        EXPECT_EQ(std::vector<std::string>(title.begin() + 3, title.end()), e.notes);
        EXPECT_EQ(cell(*grid, "list", 0, "Type"), "NMEA0183");
        // The line end is part of the logged sentence.
        EXPECT_EQ(cell(*grid, "list", 0, "Size"), e.size);
        GridTablePtr fields = grid->tableByName("fields");
        EXPECT_EQ(fields->rowCount(), e.fieldRows);
        for (const Row& r : e.rows) {
            SCOPED_TRACE(r.row);
            EXPECT_EQ(fields->cellText(r.row, "Field"), r.field);
            EXPECT_EQ(fields->cellText(r.row, "Name"), r.name);
            EXPECT_EQ(fields->cellText(r.row, "Data"), r.data);
            EXPECT_EQ(fields->cellText(r.row, "Units"), "-");
        }
    }
}

namespace {

// Asks every cell of every table, and a row and a column beyond them.
void touchEveryCell(IGrid& grid)
{
    // The loop runs to tableCount inclusive, so tableAt must also return a usable table for index
    // 3.
    ASSERT_EQ(grid.tableCount(), 3u);
    for (uint32_t t = 0; t <= grid.tableCount(); ++t) {
        GridTablePtr table = grid.tableAt(t);
        std::vector<std::string> columns {"", "Bogus", "Line", "Timestamp", "Type", "Talker",
                                          "Formatter", "Name", "Size", "Data", "Field", "Units"};
        // columnName is asked for each index up to columnCount, so the name for the index past the
        // columns is tried as well.
        for (uint64_t c = 0; c <= table->columnCount(); ++c)
            columns.push_back(table->columnName(c));
        size_t total = 0;
        for (uint64_t r = 0; r <= table->rowCount(); ++r) {
            total += table->rowId(r).size();
            for (size_t c = 0; c < columns.size(); ++c) {
                GridCellTraits traits;
                table->cellTraits(r, columns[c], traits);
                // The column index c is used for metadata too, and it runs far past the table's
                // real columns.
                total += table->cellText(r, columns[c]).size() + table->cellMetaData(r, c).size();
            }
        }
        // Every table, including the one fetched past the end, must give some text.
        EXPECT_GT(total, 0u);
    }
}

// Builds the grid from an exact-size heap copy of the bytes, so that a read
// past them shows under the address sanitizer.
void sweep(const std::vector<uint8_t>& bytes)
{
    // The copy is exactly as long as the input, so even a one-byte overrun leaves the allocation.
    auto copy = std::make_unique<uint8_t[]>(bytes.size());
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    VelmBuf_s view {};
    // An empty input is wrapped as a null pointer of size 0, so the empty buffer is swept too.
    velmBufWrap(&view, bytes.empty() ? nullptr : copy.get(), bytes.size());
    // The grid and a message are both built from the same view. The field loop includes index
    // fieldCount, one past the last field, and the message's text, key and buffer conversions are
    // each called as well.
    EXPECT_NO_THROW({
        N183MsgGridAdapter grid(view);
        touchEveryCell(grid);
        N183Msg message(view);
        for (uint64_t i = 0; i <= message.fieldCount(); ++i) {
            const N183FieldInfo& f = message.fieldAt(i);
            (void)(f.numberText() + f.name() + f.valueText() + f.unitText());
        }
        (void)(message.key() + message.fieldsText() + message.text());
        (void)message.toVelmBuf();
    });
}

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

} // namespace

// Every sentence kind of the catalogue's split sentences, cut at every length,
// plain and wrapped: no read past the bytes, no exception from a cell.
TEST(N183MsgGridAdapter, BoundsSweepOverCutSentences)
{
    // Sentences of many catalogue kinds, including AIS, proprietary, an undefined-field XDR and an
    // RMC made of empty fields.
    const char* fixtures[] = {
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A,S*6A\r\n",
        "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n",
        "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00,1*69\r\n",
        "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1,1*39",
        "$GPAPB,A,A,0.10,R,N,V,V,011,M,DEST,011,M,011,M,A*3C",
        "$GPRMB,A,0.66,L,003,004,4917.24,N,12309.57,W,001.3,052.5,000.5,V,A*20",
        "$GPXTE,A,A,0.67,L,N,A*6F",
        "$GPZDA,201530.00,04,07,2002,00,00*60",
        "$GPDTM,W84,,0.0,N,0.0,E,0.0,W84*6F",
        "$IIMDA,30.2,I,1.02,B,18.5,C,17.9,C,55.0,,10.1,C,270.0,T,265.5,M,12.0,N,6.2,M*00",
        "$IIVWR,045.0,L,12.6,N,6.5,M,23.3,K*52",
        "$TIROT,-0.3,A*15",
        "$IIRSA,10.5,A,-3.0,A*4D",
        "$CDDSE,1,1,A,3380400790,00,46504437,01,16161850*00",
        "$GPGRS,123519,0,0.1,-0.2,0.3,0.4,0.5,-0.6,0.7,0.8,0.9,1.0,1.1,1.2,1,1*00",
        "!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C",
        "$PXYZA,1,2*49",
        "$YXXDR,C,19.52,C,TempAir*18",
        "$GPRMC,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,*00",
    };
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const std::vector<uint8_t> full = bytesOf(fixture);
        // Every prefix from 0 bytes up to the full sentence is swept.
        for (size_t n = 0; n <= full.size(); ++n) {
            std::vector<uint8_t> cut(full.begin(), full.begin() + n);
            sweep(cut);
            // The wrapped form carries a length byte equal to the cut's size, followed by the cut
            // bytes.
            std::vector<uint8_t> wrapped {0x9D, static_cast<uint8_t>(n)};
            wrapped.insert(wrapped.end(), cut.begin(), cut.end());
            sweep(std::vector<uint8_t>(wrapped.begin(), wrapped.begin() + std::min<size_t>(wrapped.size(), n + 2)));
        }
    }
    // Around the longest sentence kept.
    for (size_t n : {398u, 399u, 400u, 401u}) {
        std::string s = "$GPGSV";
        while (s.size() < n)
            s += ",1";
        // Appending ",1" can overshoot by one character, so the string is trimmed to exactly n.
        s.resize(n);
        sweep(bytesOf(s));
    }
}

TEST(N183MsgGridAdapter, BoundsSweepOverRandomBytes)
{
    // The fixed seed makes every run sweep the same 3000 inputs.
    std::mt19937 random(183);
    const std::string alphabet = "$!,*PGRMCA0123456789.NSEWTMLKf\r\n";
    for (int round = 0; round < 3000; ++round) {
        const size_t n = random() % 90;
        std::vector<uint8_t> bytes(n);
        // Every third round uses arbitrary byte values; the others draw from sentence-like
        // characters so that parsing gets further.
        const bool anyByte = round % 3 == 0;
        for (uint8_t& b : bytes)
            b = anyByte ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(alphabet[random() % alphabet.size()]);
        // Make most of them look like sentences of a known kind.
        static const char* const heads[] = {"$GPRMC,", "$GPGGA,", "$GPGSV,", "$GPAPB,", "$GPZDA,", "!AIVDM,",
                                            "$WIMWV,", "$GPDTM,", "$CDDSE,", "$GPGRS,", "$P", ""};
        // The heads cycle with the round number. The empty head leaves the random bytes
        // unprefixed, and each input is at most 89 bytes plus its head.
        const std::string head = heads[round % std::size(heads)];
        bytes.insert(bytes.begin(), head.begin(), head.end());
        sweep(bytes);
    }
}
