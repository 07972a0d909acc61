/*
 * Tests how a PGN 126208 group function payload is decoded into name, value and units rows, and
 * how the grid adapter shows that decoding as list, title and fields tables. As the cases show,
 * the payload starts with a function code byte and a three-byte little-endian referenced PGN,
 * followed by fields that depend on the function. decodedRows wraps the bytes in a carrier with
 * carrier92, runs decode and flattens the rows, so each case compares plain triples. The adapter
 * tests switch between decimal and hex display under DisplayGuard and read cells through the
 * shared test helpers.
 */
#include "adapters/GroupFunctionDecoding.h"
#include "adapters/GroupFunctionGridAdapter.h"
#include "adapters/tests/AdapterTestSupport.h"

#include "protocol/n2k/tests/N2KTestSupport.h"

#include <gtest/gtest.h>

using namespace Velmora;
using namespace Velmora::n2ktest;
using namespace AdapterTest;

namespace {

constexpr uint32_t kGroupFunction = 126208;

// Rows as (name, value, units).
using DecodedRows = Rows;

DecodedRows decodedRows(const Bytes& data)
{
    // Source 35, destination 255 and priority 3 are the same values the adapter tests expect to
    // see in the Src, Dest and Pri cells.
    const VelmBuf frame = carrier92(kGroupFunction, data, 35, 255, 3);
    GroupFunctionDecoding decoding(*frame.record());
    decoding.decode();
    DecodedRows rows;
    for (const auto& row : decoding.rows())
        rows.push_back({row.name, row.value, row.units});
    return rows;
}

// The three rows every function of 4 bytes or more starts with, for PGN
// 126996.
DecodedRows head(const char* function)
{
    // The PGN bytes 14 F0 01 read little-endian give 0x1F014, which is 126996; the name row comes
    // from that PGN.
    return {{"Function Code", function, ""},
            {"Referenced PGN", "126996 (0x1F014)", ""},
            {"Referenced PGN Name", "Product Information", ""}};
}

// The header rows of the read and write functions for manufacturer 137 of
// industry group 4 (bytes 89 80), unique id 5.
DecodedRows fieldsHead(const char* selections, const char* pairs)
{
    // The bytes 89 80 read little-endian give 0x8089: its low 11 bits are 0x089, which is 137, and
    // shifting it right by 13 gives 4.
    return {{"Manufacturer Code", "137", ""},
            {"Industry Group", "4", ""},
            {"Unique ID", "5", ""},
            {"Number of Selection Pairs", selections, ""},
            {"Number of Parameter Pairs", pairs, ""}};
}

struct DecodeCase {
    const char* what;
    Bytes data;
    DecodedRows rows;
};

} // namespace

TEST(GroupFunctionDecoding, RowsByFunction)
{
    // Each case gives a label for SCOPED_TRACE, the payload bytes and every row expected, in
    // order; a truncation error ends the rows that have been decoded so far.
    const DecodeCase cases[] = {
        {"empty", {}, {{"Error", "Message too short", ""}}},
        {"two bytes", {0x00, 0x10},
         {{"Function Code", "Request", ""},
          {"Error", "Message truncated (need at least 4 bytes)", ""}}},
        {"request, no change", {0x00, 0x14, 0xF0, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
         head("Request") + DecodedRows{{"Transmission Interval", "No change (transmit now)", "ms"},
                                       {"Transmission Offset", "No change", ""},
                                       {"Number of Parameter Pairs", "0", ""}}},
        {"request with interval, offset and a pair",
         {0x00, 0x14, 0xF0, 0x01, 0xE8, 0x03, 0x00, 0x00, 0x05, 0x00, 0x01, 0x02, 0x01, 0x02},
         head("Request") + DecodedRows{{"Transmission Interval", "1000", "ms"},
                                       {"Transmission Offset", "50", "ms"},
                                       {"Number of Parameter Pairs", "1", ""},
                                       {"Pair 1 \x97 Field #2", "01 02", ""}}},
        {"request of 10 bytes", {0x00, 0x14, 0xF0, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         head("Request") + DecodedRows{{"Error", "Request message truncated", ""}}},
        {"command, two pairs share the bytes",
         {0x01, 0x14, 0xF0, 0x01, 0xF2, 0x02, 0x03, 0xAA, 0xBB, 0x04, 0xCC},
         head("Command") + DecodedRows{{"Priority", "2", ""},
                                       {"Number of Parameter Pairs", "2", ""},
                                       {"Pair 1 \x97 Field #3", "AA BB", ""},
                                       {"Pair 2 \x97 Field #4", "CC", ""}}},
        // Nine bytes for three pairs: 8 / 3 = 2, then 5 / 2 = 2, then 2 / 1 = 2 bytes of
        // value, whatever the widths of the referenced PGN's fields.
        {"command, three pairs share the bytes unevenly",
         {0x01, 0x14, 0xF0, 0x01, 0xF2, 0x03, 0x01, 0xAA, 0xBB, 0xCC, 0x02, 0xDD, 0x03, 0xEE, 0xFF},
         head("Command") + DecodedRows{{"Priority", "2", ""},
                                       {"Number of Parameter Pairs", "3", ""},
                                       {"Pair 1 \x97 Field #1", "AA BB", ""},
                                       {"Pair 2 \x97 Field #204", "02 DD", ""},
                                       {"Pair 3 \x97 Field #3", "EE FF", ""}}},
        {"command, pairs cut short, reserved bits",
         {0x01, 0x14, 0xF0, 0x01, 0x32, 0x03, 0x03, 0xAA},
         head("Command") + DecodedRows{{"Priority", "2", ""},
                                       {"Reserved", "0x3", ""},
                                       {"Number of Parameter Pairs", "3", ""},
                                       {"Pair 1 \x97 Field #3", "AA", ""}}},
        {"command, field number without value", {0x01, 0x14, 0xF0, 0x01, 0xF2, 0x01, 0x07},
         head("Command") + DecodedRows{{"Priority", "2", ""},
                                       {"Number of Parameter Pairs", "1", ""},
                                       {"Pair 1 \x97 Field #7", "", ""}}},
        {"command of 5 bytes", {0x01, 0x14, 0xF0, 0x01, 0xF2},
         head("Command") + DecodedRows{{"Error", "Command message truncated", ""}}},
        {"acknowledge", {0x02, 0x14, 0xF0, 0x01, 0x41, 0x02, 0x00, 0x07},
         head("Acknowledge") + DecodedRows{{"PGN Error Code", "PGN Not Supported (1)", ""},
                                           {"Transmission Interval Error", "Not Supported (4)", ""},
                                           {"Number of Parameters", "2", ""},
                                           {"Parameter 1 Error", "Acknowledged (0)", ""},
                                           {"Parameter 2 Error", "Reserved (7)", ""}}},
        {"acknowledge, reserved codes, parameters cut short",
         {0x02, 0x14, 0xF0, 0x01, 0x55, 0x03, 0x06},
         head("Acknowledge") + DecodedRows{{"PGN Error Code", "Reserved (5)", ""},
                                           {"Transmission Interval Error", "Reserved (5)", ""},
                                           {"Number of Parameters", "3", ""},
                                           {"Parameter 1 Error", "Read Only (6)", ""}}},
        {"acknowledge of 5 bytes", {0x02, 0x14, 0xF0, 0x01, 0x00},
         head("Acknowledge") + DecodedRows{{"Error", "Acknowledge message truncated", ""}}},
        {"read fields",
         {0x03, 0x14, 0xF0, 0x01, 0x89, 0x80, 0x05, 0x02, 0x02, 0x01, 0xAA, 0x02, 0xBB, 0x03, 0x04},
         head("Read Fields") + fieldsHead("2", "2")
             + DecodedRows{{"Selection 1 \x97 Field #1", "0xAA", ""},
                           {"Selection 2 \x97 Field #2", "0xBB", ""},
                           {"Read Field #3", "(requested)", ""},
                           {"Read Field #4", "(requested)", ""}}},
        {"read fields, last selection without value",
         {0x03, 0x14, 0xF0, 0x01, 0x89, 0x80, 0x05, 0x02, 0x01, 0x01, 0xAA, 0x02},
         head("Read Fields") + fieldsHead("2", "1")
             + DecodedRows{{"Selection 1 \x97 Field #1", "0xAA", ""},
                           {"Selection 2 \x97 Field #2", "", ""}}},
        {"read fields of 8 bytes", {0x03, 0x14, 0xF0, 0x01, 0x89, 0x80, 0x05, 0x02},
         head("Read Fields") + DecodedRows{{"Error", "Read Fields message truncated", ""}}},
        {"write fields",
         {0x05, 0x14, 0xF0, 0x01, 0x89, 0x80, 0x05, 0x01, 0x02, 0x01, 0xAA, 0x03, 0xBB, 0xCC, 0x04,
          0xDD},
         head("Write Fields") + fieldsHead("1", "2")
             + DecodedRows{{"Selection 1 \x97 Field #1", "0xAA", ""},
                           {"Parameter 1 \x97 Field #3", "BB CC", ""},
                           {"Parameter 2 \x97 Field #4", "DD", ""}}},
        {"read fields reply", {0x04, 0x14, 0xF0, 0x01, 0x89, 0x80, 0x05, 0x00, 0x01, 0x09, 0x10},
         head("Read Fields Reply") + fieldsHead("0", "1")
             + DecodedRows{{"Parameter 1 \x97 Field #9", "10", ""}}},
        {"write fields of 8 bytes", {0x05, 0x14, 0xF0, 0x01, 0x89, 0x80, 0x05, 0x00},
         head("Write Fields") + DecodedRows{{"Error", "Read Fields Reply message truncated", ""}}},
        {"write fields reply of 8 bytes", {0x06, 0x14, 0xF0, 0x01, 0x89, 0x80, 0x05, 0x00},
         head("Write Fields Reply")
             + DecodedRows{{"Error", "Read Fields Reply message truncated", ""}}},
        {"function 9", {0x09, 0x14, 0xF0, 0x01, 0xAA, 0xBB},
         head("Unknown (0x09)") + DecodedRows{{"Raw Data", "AA BB", ""}}},
        {"function 9, no bytes after the PGN", {0x09, 0x14, 0xF0, 0x01},
         head("Unknown (0x09)") + DecodedRows{{"Raw Data", "", ""}}},
        {"undefined PGN", {0x09, 0x28, 0xFE, 0x01},
         {{"Function Code", "Unknown (0x09)", ""},
          {"Referenced PGN", "130600 (0x1FE28)", ""},
          {"Referenced PGN Name", "Unknown PGN", ""},
          {"Raw Data", "", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodedRows(c.data), c.rows);
    }
}

TEST(GroupFunctionDecoding, DecodeReplacesTheRows)
{
    const VelmBuf frame = carrier92(kGroupFunction, {0x00, 0x10});
    GroupFunctionDecoding decoding(*frame.record());
    // decode drops every earlier row, including one added by hand, so decoding twice leaves only
    // the two rows of this message.
    decoding.addRow("Extra", "row", "x");
    decoding.decode();
    decoding.decode();
    EXPECT_EQ(decoding.rows().size(), 2u);
}

TEST(GroupFunctionDecoding, SummaryAndNames)
{
    const VelmBuf request = carrier92(
        kGroupFunction, {0x00, 0x14, 0xF0, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
    EXPECT_EQ(GroupFunctionDecoding(*request.record()).summaryText(),
              "Request for PGN 126996 (Product Information)");
    // Three bytes cannot hold a function code and the whole PGN, so the summary only says the
    // message is truncated.
    const VelmBuf shortOne = carrier92(kGroupFunction, {0x00, 0x14, 0xF0});
    EXPECT_EQ(GroupFunctionDecoding(*shortOne.record()).summaryText(),
              "Group Function (truncated)");

    EXPECT_EQ(groupFunctionName(6), "Write Fields Reply");
    EXPECT_EQ(groupFunctionName(0xFF), "Unknown (0xFF)");
    // A null pointer with length 0 gives empty text; otherwise each byte is written as two
    // uppercase hex digits, with single spaces between bytes.
    EXPECT_EQ(hexBytesText(nullptr, 0), "");
    const uint8_t bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(hexBytesText(bytes, 2), "0A FF");
}

namespace {

// A request that changes nothing and holds zero pairs: 11 bytes, the shortest request that decodes
// without a truncation error.
const Bytes kRequest{0x00, 0x14, 0xF0, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

std::shared_ptr<IGrid> groupGrid(const Bytes& data)
{
    return std::make_shared<GroupFunctionGridAdapter>(carrier92(kGroupFunction, data, 35, 255, 3));
}

} // namespace

TEST(GroupFunctionGridAdapter, RequestTables)
{
    DisplayGuard guard;
    setHexDisplay(0);
    auto grid = groupGrid(kRequest);
    EXPECT_EQ(grid->name(), "PGN 126208 Group Function");
    // Expected tables as name, title, row count and columns: one message row, five title lines and
    // six decoded fields.
    expectTables(*grid, {{"list", "Group Function", 1, kMessageListColumns},
                         {"title", "Group Function", 5, {""}},
                         {"fields", "Group Function Fields", 6, kFieldColumns}});
    const std::pair<const char*, const char*> list[] = {
        {"Line", ""},
        {"Timestamp", ""},
        {"Type", "FAST"},
        {"PGN", "126208"},
        {"Name", "Request for PGN 126996 (Product Information)"},
        {"Src", "35"},
        {"Dest", "255"},
        {"Pri", "3"},
        {"Size", "11"},
        {"Data", "00 14 F0 01 FF FF FF FF FF FF 00"},
        {"MsgSrc", ""},
    };
    for (const auto& [column, text] : list)
        EXPECT_EQ(cell(*grid, "list", 0, column), text) << column;
    // One more title line is asked for than the table has, and it reads as empty text. 126208 is
    // 0x1ED00, hence the first line.
    EXPECT_EQ(titleRows(*grid, 6),
              (std::vector<std::string>{"PGN 126208 / 1ED00",
                                        "Request for PGN 126996 (Product Information)",
                                        "Group Function: Request", "Source 35 to 255",
                                        "6 decoded fields, 11 data bytes", ""}));
    EXPECT_EQ(fieldRows(*grid),
              (Rows{{"1", "Function Code", "Request", ""},
                    {"2", "Referenced PGN", "126996 (0x1F014)", ""},
                    {"3", "Referenced PGN Name", "Product Information", ""},
                    {"4", "Transmission Interval", "No change (transmit now)", "ms"},
                    {"5", "Transmission Offset", "No change", ""},
                    {"6", "Number of Parameter Pairs", "0", ""}}));
    auto fields = grid->tableByName("fields");
    // Row 99, which is past the six fields, and the Value column of row 0 both read as empty text.
    EXPECT_EQ(fields->cellText(99, "Field"), "");
    EXPECT_EQ(fields->cellText(0, "Value"), "");
}

TEST(GroupFunctionGridAdapter, HexDisplayLeavesTheTitleDecimal)
{
    DisplayGuard guard;
    setHexDisplay(1);
    auto grid = groupGrid(kRequest);
    // In hex display the PGN, Src and Dest cells change, with 35 becoming 0x23, while the title
    // keeps decimal source and destination.
    EXPECT_EQ(cell(*grid, "list", 0, "PGN"), "0x1ED00");
    EXPECT_EQ(cell(*grid, "list", 0, "Src"), "0x23");
    EXPECT_EQ(cell(*grid, "list", 0, "Dest"), "0xFF");
    EXPECT_EQ(cell(*grid, "title", 3, ""), "Source 35 to 255");
}

TEST(GroupFunctionGridAdapter, MessageWithoutData)
{
    // An empty 126208 message, and a buffer that is no carrier at all.
    for (const VelmBuf& buffer : {carrier92(kGroupFunction, {}, 35, 255, 3), bufferOf({0x92})}) {
        auto grid = std::make_shared<GroupFunctionGridAdapter>(buffer);
        EXPECT_EQ(cell(*grid, "list", 0, "Name"), "Group Function (truncated)");
        EXPECT_EQ(cell(*grid, "list", 0, "Data"), "");
        EXPECT_EQ(titleRows(*grid, 5),
                  (std::vector<std::string>{"PGN 126208 / 1ED00", "Group Function (truncated)",
                                            "Group Function: Unknown (0xFF)",
                                            cell(*grid, "title", 3, ""),
                                            "1 decoded fields, 0 data bytes"}));
        EXPECT_EQ(fieldRows(*grid), (Rows{{"1", "Error", "Message too short", ""}}));
    }
}
