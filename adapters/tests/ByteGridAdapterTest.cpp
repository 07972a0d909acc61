// The two adapters that show an element as a table of its bytes: the raw
// buffer adapter and the log tag adapter.
#include "adapters/TQRElementGridAdapter.h"
#include "adapters/VelmBufGridAdapter.h"
#include "adapters/tests/AdapterTestSupport.h"

#include <gtest/gtest.h>

using namespace Velmora;
using namespace AdapterTest;

namespace {

// A raw byte grid over a buffer of exactly these bytes, with timestamp 0.
std::shared_ptr<IGrid> rawGrid(const Bytes& bytes)
{
    return std::make_shared<VelmBufGridAdapter>(bufferOf(bytes));
}

std::shared_ptr<IGrid> tagGrid(const Bytes& bytes)
{
    // A default TQRElement is passed because the adapter takes the kind and the data from the
    // bytes alone.
    return std::make_shared<TQRElementGridAdapter>(bufferOf(bytes), TQRElement());
}

// The fixed columns of ByteGridTable, shared by the field tables of both adapters.
const std::vector<std::string> kByteColumns{"Index", "Hex", "Decimal", "Char"};

} // namespace

TEST(VelmBufGridAdapter, TablesAndTexts)
{
    auto grid = rawGrid({0x41, 0x0A, 0xC3});
    EXPECT_EQ(grid->name(), "VelmBuf");
    // Checks table order, names, titles, row counts and columns; the field table has one row per
    // byte.
    expectTables(*grid, {{"list", "VelmBuf", 1, {"Size", "Data"}},
                         {"title", "VelmBuf", 3, {""}},
                         {"fields", "Velmbuf data", 3, kByteColumns}});
    EXPECT_EQ(cell(*grid, "list", 0, "Size"), "3");
    // The list's hex text is space-separated pairs of upper-case digits.
    EXPECT_EQ(cell(*grid, "list", 0, "Data"), "41 0A C3");
    for (const char* other : {"Type", "Name", "Line", "Timestamp"})
        EXPECT_EQ(cell(*grid, "list", 0, other), "") << other;
    // Asks for four rows of a three-row title: the fourth falls to the default case and reads Bad
    // row.
    EXPECT_EQ(titleRows(*grid, 4),
              (std::vector<std::string>{"Binary data", "Binary data shown as an array",
                                        "3 data bytes", "Bad row"}));
    // 0x0A is below 0x20 and shows nothing; 0xC3 is above 0x7F and shows ?.
    EXPECT_EQ(fieldRows(*grid), (Rows{{"0", "0x41", "65", "A"},
                                      {"1", "0x0A", "10", ""},
                                      {"2", "0xC3", "195", "?"}}));
}

TEST(VelmBufGridAdapter, ByteTableOutOfRange)
{
    auto grid = rawGrid({0x41, 0x0A, 0xC3});
    auto fields = grid->tableByName("fields");
    EXPECT_EQ(fields->cellText(3, "Index"), "Row Out Of Range");
    EXPECT_EQ(fields->cellText(0, "ASCII"), "Column Out Of Range");
    EXPECT_EQ(fields->columnName(4), "Error");
    // Metadata reads Valid inside the 3 by 4 range and Error past the last column or the last row.
    EXPECT_EQ(fields->cellMetaData(0, 3), "Valid");
    EXPECT_EQ(fields->cellMetaData(0, 4), "Error");
    EXPECT_EQ(fields->cellMetaData(3, 0), "Error");
    EXPECT_EQ(fields->rowId(2), "field = 2");
}

TEST(VelmBufGridAdapter, CharacterColumnLimits)
{
    // The bytes on each side of the two limits: 0x1F and 0x20, then 0x7F and 0x80.
    auto grid = rawGrid({0x1F, 0x20, 0x7E, 0x7F, 0x80});
    EXPECT_EQ(fieldRows(*grid), (Rows{{"0", "0x1F", "31", ""},
                                      {"1", "0x20", "32", " "},
                                      {"2", "0x7E", "126", "~"},
                                      {"3", "0x7F", "127", "\x7F"},
                                      {"4", "0x80", "128", "?"}}));
}

TEST(VelmBufGridAdapter, EmptyAndOversizedBuffers)
{
    auto empty = rawGrid({});
    EXPECT_EQ(empty->tableByName("fields")->rowCount(), 0u);
    EXPECT_EQ(cell(*empty, "list", 0, "Size"), "0");
    // For an empty buffer the list's Data gives a placeholder text instead of hex, and every row
    // of the field table is out of range.
    EXPECT_EQ(cell(*empty, "list", 0, "Data"), "<Zero size array>");
    EXPECT_EQ(cell(*empty, "title", 2, ""), "0 data bytes");
    EXPECT_EQ(cell(*empty, "fields", 0, "Hex"), "Row Out Of Range");

    // 1001 bytes is past the list's hex limit, so Data shows an error text, while the field table
    // still holds every byte.
    auto large = rawGrid(Bytes(1001, 0x55));
    EXPECT_EQ(cell(*large, "list", 0, "Size"), "1001");
    EXPECT_EQ(cell(*large, "list", 0, "Data"), "ERROR: ARRAY SIZE > 1000!");
    EXPECT_EQ(large->tableByName("fields")->rowCount(), 1001u);
}

TEST(TQRElementGridAdapter, TablesOfAVersionTag)
{
    // The four bytes after the kind read little-endian as 0x03EA = 1002 thousandths, so Data is
    // v1.002.
    auto grid = tagGrid({0x01, 0xEA, 0x03, 0x00, 0x00});
    EXPECT_EQ(grid->name(), "TQR Element");
    expectTables(*grid, {{"list", "VelmBuf", 1, {"Line", "Type", "Name", "Size", "Data"}},
                         {"title", "VelmBuf", 4, {""}},
                         {"fields", "Velmbuf data", 5, kByteColumns}});
    EXPECT_EQ(cell(*grid, "list", 0, "Type"), "TQR");
    EXPECT_EQ(cell(*grid, "list", 0, "Name"), "TQR File Version");
    EXPECT_EQ(cell(*grid, "list", 0, "Size"), "5");
    EXPECT_EQ(cell(*grid, "list", 0, "Data"), "v1.002");
    // The list has no PGN, address or timestamp of its own, so those names give empty cells.
    for (const char* other : {"Line", "Timestamp", "PGN", "Src", "Dest"})
        EXPECT_EQ(cell(*grid, "list", 0, other), "") << other;
    // Asks for five rows of a four-row title; the fifth reads Bad row.
    EXPECT_EQ(titleRows(*grid, 5),
              (std::vector<std::string>{"TQR Element 0x01", "TQR File Version Information",
                                        "5 data bytes", "Binary content shown below", "Bad row"}));
}

struct TagCase {
    const char* what;
    Bytes bytes;
    const char* name;
    const char* data;
    const char* titleRow0;
    const char* titleRow1;
};

TEST(TQRElementGridAdapter, ListAndTitleByTagKind)
{
    // 2024-01-01 00:00:12.345 as a FILETIME: 0x01DA3C457DE57290.
    const Bytes time{0x03, 0x90, 0x72, 0xE5, 0x7D, 0x45, 0x3C, 0xDA, 0x01};
    // Kinds 2 and 7 are not decoded and show their hex. Version 0x01F4 = 500 gives v0.500. The
    // short tags lack the 5 and 9 bytes dataText needs. The empty tag has kind 0, so it is unknown
    // and its title carries no number.
    const TagCase cases[] = {
        {"time", time, "TQR Timestamp", "0x01DA3C457DE57290 (00:00:12.345)", "TQR Element 0x03",
         "TQR Timestamp (Windows FILETIME, 100-ns since 1601-01-01)"},
        {"description", {0x02, 'a', 'b'}, "TQR Description", "02 61 62", "TQR Element 0x02",
         "TQR File Description"},
        {"kind 7", {0x07, 0x01}, "Unknown TQR Element", "07 01", "TQR Element 0x07",
         "Unknown TQR File element"},
        {"version 0.5", {0x01, 0xF4, 0x01, 0x00, 0x00}, "TQR File Version", "v0.500",
         "TQR Element 0x01", "TQR File Version Information"},
        // Tags too short for their number show their bytes.
        {"short version", {0x01, 0xEA, 0x03}, "TQR File Version", "01 EA 03", "TQR Element 0x01",
         "TQR File Version Information"},
        {"short time", {0x03, 0x90, 0x72, 0xE5, 0x7D, 0x45, 0x3C, 0xDA}, "TQR Timestamp",
         "03 90 72 E5 7D 45 3C DA", "TQR Element 0x03",
         "TQR Timestamp (Windows FILETIME, 100-ns since 1601-01-01)"},
        // A tag without bytes has no kind.
        {"empty", {}, "Unknown TQR Element", "<Zero size array>", "TQR Element",
         "Unknown TQR File element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto grid = tagGrid(c.bytes);
        EXPECT_EQ(cell(*grid, "list", 0, "Name"), c.name);
        EXPECT_EQ(cell(*grid, "list", 0, "Data"), c.data);
        // The size cell and the third title line both follow the byte count.
        EXPECT_EQ(cell(*grid, "list", 0, "Size"), std::to_string(c.bytes.size()));
        EXPECT_EQ(cell(*grid, "title", 0, ""), c.titleRow0);
        EXPECT_EQ(cell(*grid, "title", 1, ""), c.titleRow1);
        EXPECT_EQ(cell(*grid, "title", 2, ""), std::to_string(c.bytes.size()) + " data bytes");
    }
}

TEST(TQRElementGridAdapter, ByteTable)
{
    auto grid = tagGrid({0x05, 0x20, 0x7E, 0x7F, 0xA0});
    // The tag field table pads no hex digits and shows nothing for 0x7F or 0xA0, where the raw
    // table shows 0x7F itself and ? for high bytes.
    EXPECT_EQ(fieldRows(*grid), (Rows{{"0", "0x5", "5", ""},
                                      {"1", "0x20", "32", " "},
                                      {"2", "0x7E", "126", "~"},
                                      {"3", "0x7F", "127", ""},
                                      {"4", "0xA0", "160", ""}}));
    auto fields = grid->tableByName("fields");
    EXPECT_EQ(fields->cellText(5, "Index"), "Row Out Of Range");
    EXPECT_EQ(fields->cellText(0, "ASCII"), "Column Out Of Range");
    EXPECT_EQ(fields->columnName(4), "Error");
    EXPECT_EQ(fields->cellMetaData(0, 4), "Error");
    EXPECT_EQ(fields->cellMetaData(4, 3), "Valid");
    // TQRElementGridTableFields does not override rowId, so these texts come from PlainGridTable
    // rather than the field = n form of the raw table.
    EXPECT_EQ(fields->rowId(0), "ROW_00");
    EXPECT_EQ(fields->rowId(5), "Row Id Error");
}
