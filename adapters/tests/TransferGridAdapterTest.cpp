// The adapters of the gateway's transfer messages: KTF-FT file transfer and
// the mass data transfer blocks.
#include "adapters/KtfFTGridAdapter.h"
#include "adapters/MdtControlGridAdapter.h"
#include "adapters/MdtDataGridAdapter.h"
#include "adapters/tests/AdapterFixtures.h"

// The protocol's decoded block beside the adapter's: the two headers are used together.
#include "protocol/ktf/Mdt.h"

#include "protocol/n2k/tests/N2KTestSupport.h"

#include <gtest/gtest.h>

using namespace Velmora;
using namespace AdapterTest;
using Velmora::n2ktest::DisplayGuard;

namespace {

std::shared_ptr<IGrid> ftGrid(const Bytes& bytes, const JxcWrapperInfo& wrapper = {})
{
    // kNoon becomes the "12:00:00:000" timestamp text. An empty wrapper leaves Src, Dest, PGN and
    // Pri blank.
    return std::make_shared<KtfFTGridAdapter>(bufferOf(bytes, kNoon), wrapper);
}

std::shared_ptr<IGrid> mdtDataGrid(const Bytes& bytes, const JxcWrapperInfo& wrapper = {})
{
    return std::make_shared<MdtDataGridAdapter>(bufferOf(bytes, kNoon), wrapper);
}

struct ListCells {
    const char* what;
    std::shared_ptr<IGrid> grid;
    std::vector<std::pair<std::string, std::string>> cells;
};

// Checks only the listed columns of row 0 of the list table and names the case in any failure.
void expectListCells(const ListCells& c)
{
    SCOPED_TRACE(c.what);
    for (const auto& [column, text] : c.cells)
        EXPECT_EQ(cell(*c.grid, "list", 0, column), text) << column;
}

// Type 0xC1 with length byte 0x0A means ten body bytes: sub ID 0x00, transfer 7, channel 2, data
// index 10 00 00 00 (little-endian 16), direction 0x01, then data AA BB.
const Bytes kDataBlock{0xC1, 0x0A, 0x00, 0x07, 0x02, 0x10, 0x00, 0x00, 0x00, 0x01, 0xAA, 0xBB};

} // namespace

TEST(KtfFTGridAdapter, DataBlockTables)
{
    auto grid = ftGrid(kDataBlock);
    EXPECT_EQ(grid->name(), "KtfFT");
    // The body bytes set the row counts: five header fields plus one row per data byte gives
    // seven.
    expectTables(*grid, {{"list", "KTF-FT Message", 1, kMessageListColumns},
                         {"title", "KTF-FT Message", 3, {""}},
                         {"fields", "KTF-FT data payload", 7, kFieldColumns}});
    // Size and Data count the body only, without the type and length bytes.
    expectListCells({"data block", grid,
                     {{"Line", ""},
                      {"Timestamp", "12:00:00:000"},
                      {"Type", "KTF-FT 0xC1"},
                      {"Name", "KTF-FT: Data Block"},
                      {"Size", " 10"},
                      {"Data", "00 07 02 10 00 00 00 01 AA BB"},
                      {"Src", ""},
                      {"Dest", ""},
                      {"PGN", ""},
                      {"Pri", ""},
                      {"MsgSrc", ""}}});
    // The title's code joins the type byte and the sub ID (0xC1, 0x00), giving 0xC100.
    EXPECT_EQ(titleRows(*grid, 4),
              (std::vector<std::string>{"KTF-FT: Data Block (0xC100)",
                                        "KTF File Transfer protocol message",
                                        "Transfer ID: 7, Channel ID: 2, Data Index: 16", ""}));
    EXPECT_EQ(fieldRows(*grid), (Rows{{"1", "KTF Sub ID", "0x00 (Data Block)", ""},
                                      {"2", "Transfer ID", "7", ""},
                                      {"3", "Channel ID", "2", ""},
                                      {"4", "Data Index", "16", ""},
                                      {"5", "Direction", "0x01", ""},
                                      {"6", "Data array", "0xAA", ""},
                                      {"7", "", "0xBB", ""}}));
    // Unlike the N2K fields table, a row past the end or an unknown column answers with empty text
    // rather than an error message.
    EXPECT_EQ(cell(*grid, "fields", 7, "Data"), "");
    EXPECT_EQ(cell(*grid, "fields", 0, "Value"), "");
}

TEST(KtfFTGridAdapter, ShortBodiesAndSubCommands)
{
    // L = 4: no header, four data rows.
    auto four = ftGrid({0xC1, 0x04, 0x10, 0x01, 0x02, 0x03});
    EXPECT_EQ(cell(*four, "list", 0, "Name"), "KTF-FT: XON (Resume)");
    EXPECT_EQ(titleRows(*four, 3),
              (std::vector<std::string>{"KTF-FT: XON (Resume) (0xC110)",
                                        "KTF File Transfer protocol message", ""}));
    EXPECT_EQ(fieldRows(*four), (Rows{{"1", "Data array", "0x10", ""},
                                      {"2", "", "0x01", ""},
                                      {"3", "", "0x02", ""},
                                      {"4", "", "0x03", ""}}));

    // A length byte that promises more than the buffer holds counts what it holds.
    auto lying = ftGrid({0xC1, 0x0A, 0x00, 0x07});
    EXPECT_EQ(cell(*lying, "list", 0, "Size"), "  2");
    EXPECT_EQ(cell(*lying, "list", 0, "Data"), "00 07");
    EXPECT_EQ(fieldRows(*lying), (Rows{{"1", "Data array", "0x00", ""}, {"2", "", "0x07", ""}}));

    // With no body at all, the name and title fall back to the bare type, without a sub ID.
    auto twoBytes = ftGrid({0xC1, 0x0A});
    EXPECT_EQ(cell(*twoBytes, "list", 0, "Name"), "KTF-FT");
    EXPECT_EQ(cell(*twoBytes, "list", 0, "Size"), "  0");
    EXPECT_EQ(cell(*twoBytes, "list", 0, "Data"), "");
    EXPECT_EQ(cell(*twoBytes, "title", 0, ""), "KTF-FT File Transfer (0xC1)");
    EXPECT_EQ(twoBytes->tableByName("fields")->rowCount(), 0u);

    // Length 0 wins over the byte that follows it: the trailing 0x00 is not read as a sub ID.
    auto zeroLength = ftGrid({0xC1, 0x00, 0x00});
    EXPECT_EQ(cell(*zeroLength, "list", 0, "Name"), "KTF-FT");
    EXPECT_EQ(zeroLength->tableByName("fields")->rowCount(), 0u);

    // Codes outside the seven known ones are formatted as "Unknown (0xNN)" with two hex digits.
    const std::pair<uint8_t, const char*> names[] = {
        {0x00, "Data Block"},   {0x01, "Data Block Ack"}, {0x02, "Abort"},
        {0x03, "Abort Ack"},    {0x10, "XON (Resume)"},   {0x11, "XOFF (Pause)"},
        {0x12, "XOFF Ack"},     {0x20, "Unknown (0x20)"}, {0x04, "Unknown (0x04)"},
    };
    for (const auto& [code, name] : names)
        EXPECT_EQ(ktfFtSubCommandName(code), name);
}

TEST(KtfFTGridAdapter, WrapperCellsFollowTheHexFlag)
{
    DisplayGuard guard;
    setHexDisplay(0);
    // The wrapper fills the list's addressing cells. Decimal pads Src to three characters, and hex
    // shows 35 as 0x23 and 126720 as 0x1EF00, while Pri stays decimal.
    expectListCells({"decimal", ftGrid(kDataBlock, wrapperOfPgn126720()),
                     {{"Src", " 35"}, {"Dest", "255"}, {"PGN", "126720"}, {"Pri", "7"}}});
    setHexDisplay(1);
    expectListCells({"hex", ftGrid(kDataBlock, wrapperOfPgn126720()),
                     {{"Src", "0x23"}, {"Dest", "0xFF"}, {"PGN", "0x1EF00"}, {"Pri", "7"}}});
}

TEST(MdtDataGridAdapter, BlockOfFourDataBytes)
{
    // Ten body bytes: transfer 5, channel 1, data index 10 00 00 00 = 16, and four data bytes.
    // There is no sub ID byte here, unlike KTF-FT.
    auto grid = mdtDataGrid({0xC0, 0x0A, 0x05, 0x01, 0x10, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(grid->name(), "MdtData");
    expectTables(*grid, {{"list", "MDT Data Block", 1, kMessageListColumns},
                         {"title", "MDT Data Block", 3, {""}},
                         {"fields", "MDT data payload", 7, kFieldColumns}});
    expectListCells({"N = 10", grid,
                     {{"Line", ""},
                      {"Timestamp", "12:00:00:000"},
                      {"Type", "MDT Data 0xC0"},
                      {"Name", "MDT Data Block"},
                      {"Size", " 10"},
                      {"Data", "05 01 10 00 00 00 11 22 33 44"},
                      {"Src", ""},
                      {"PGN", ""}}});
    // Four data bytes come from ten body bytes minus the six header bytes.
    EXPECT_EQ(titleRows(*grid, 4),
              (std::vector<std::string>{"MDT Data Block (0xC0)", "Transfer ID: 5, Channel ID: 1",
                                        "Data Index: 16, 4 data bytes", ""}));
    EXPECT_EQ(fieldRows(*grid), (Rows{{"1", "Transfer ID", "5", ""},
                                      {"2", "Channel ID", "1", ""},
                                      {"3", "Data Index", "16", ""},
                                      {"4", "Data array", "0x11", ""},
                                      {"5", "", "0x22", ""},
                                      {"6", "", "0x33", ""},
                                      {"7", "", "0x44", ""}}));
}

TEST(MdtDataGridAdapter, ShowsWhatTheTransferDecoderReads)
{
    const Bytes bytes{0xC0, 0x0A, 0x05, 0x01, 0x10, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44};
    const VelmBuf message = bufferOf(bytes, kNoon);
    MdtDataBlock decoded;
    // A return of 0 from the protocol decoder is taken as success before its fields are compared
    // with the adapter's view.
    ASSERT_EQ(decodeMdtDataBlock(*message.record(), &decoded), 0);
    EXPECT_EQ(decoded.transferId, 5);
    EXPECT_EQ(decoded.channelId, 1);
    EXPECT_EQ(decoded.dataIndex, 16u);
    ASSERT_EQ(decoded.data.length, 4u);
    EXPECT_EQ(Bytes(decoded.data.data, decoded.data.data + decoded.data.length), (Bytes{0x11, 0x22, 0x33, 0x44}));

    // The adapter's own view of the same buffer must agree with the decoder: body(0) is the
    // transfer ID, body(1) the channel ID, and bodyLength the ten bytes after the length byte.
    const MdtDataBlockMessage shown(message, JxcWrapperInfo{});
    EXPECT_TRUE(shown.hasHeader());
    EXPECT_EQ(shown.body(0), 5);
    EXPECT_EQ(shown.body(1), 1);
    EXPECT_EQ(shown.dataIndex(), 16u);
    EXPECT_EQ(shown.bodyLength, 10u);
}

TEST(MdtDataGridAdapter, ShortBlocks)
{
    // Six body bytes fill the header exactly: index bytes 00 01 00 00 read as 256, with no data
    // bytes.
    auto six = mdtDataGrid({0xC0, 0x06, 0x05, 0x01, 0x00, 0x01, 0x00, 0x00});
    EXPECT_EQ(cell(*six, "title", 2, ""), "Data Index: 256, 0 data bytes");
    EXPECT_EQ(fieldRows(*six), (Rows{{"1", "Transfer ID", "5", ""},
                                     {"2", "Channel ID", "1", ""},
                                     {"3", "Data Index", "256", ""}}));

    // With fewer than six body bytes there is no header. All bytes become data rows, and the
    // second and third title rows are empty.
    auto four = mdtDataGrid({0xC0, 0x04, 0x05, 0x01, 0x10, 0x00});
    EXPECT_EQ(titleRows(*four, 3), (std::vector<std::string>{"MDT Data Block (0xC0)", "", ""}));
    EXPECT_EQ(fieldRows(*four), (Rows{{"1", "Data array", "0x05", ""},
                                      {"2", "", "0x01", ""},
                                      {"3", "", "0x10", ""},
                                      {"4", "", "0x00", ""}}));

    // The list's Data cell shows the whole body, header included, not just the data bytes after
    // it.
    auto eight = mdtDataGrid({0xC0, 0x08, 0x05, 0x01, 0x10, 0x00, 0x00, 0x00, 0x11, 0x22});
    EXPECT_EQ(cell(*eight, "list", 0, "Data"), "05 01 10 00 00 00 11 22");

    auto twoBytes = mdtDataGrid({0xC0, 0x08});
    EXPECT_EQ(cell(*twoBytes, "list", 0, "Size"), "  0");
    EXPECT_EQ(cell(*twoBytes, "list", 0, "Data"), "");
    EXPECT_EQ(twoBytes->tableByName("fields")->rowCount(), 0u);
    // With no rows, the fields table answers empty text for row 0.
    EXPECT_EQ(cell(*twoBytes, "fields", 0, "Field"), "");

    // A length byte that promises more than the buffer holds: the bytes present.
    auto lying = mdtDataGrid({0xC0, 0x0A, 0x05, 0x01, 0x10});
    EXPECT_EQ(cell(*lying, "list", 0, "Size"), "  3");
    EXPECT_EQ(cell(*lying, "list", 0, "Data"), "05 01 10");
    EXPECT_EQ(fieldRows(*lying), (Rows{{"1", "Data array", "0x05", ""},
                                       {"2", "", "0x01", ""},
                                       {"3", "", "0x10", ""}}));
}

TEST(MdtDataGridAdapter, WrapperCells)
{
    DisplayGuard guard;
    setHexDisplay(0);
    expectListCells({"in 126720", mdtDataGrid({0xC0, 0x00, 0x00}, wrapperOfPgn126720()),
                     {{"Src", " 35"}, {"Dest", "255"}, {"PGN", "126720"}, {"Pri", "7"}}});
}

namespace {

std::shared_ptr<IGrid> mdtControlGrid(const Bytes& bytes, const JxcWrapperInfo& wrapper = {})
{
    return std::make_shared<MdtControlGridAdapter>(bufferOf(bytes, kNoon), wrapper);
}

// A control message of a model that is not in the table (0xFFFF), serial 1234.
Bytes control(uint8_t subCommand, const Bytes& payload, uint32_t error = 0)
{
    // The header fields are sub-command, sequence 2, model 0xFFFF, serial 1234 and error word,
    // followed by the payload.
    return jxcResponse(0xA9, subCommand, 2, 0xFFFF, 1234, error, payload);
}

// Model 0xFFFF has no table entry and is shown as dashes with the number in brackets.
const Rows kControlHeader{{"1", "Sub-command ID", "0x01 (End of Transfer)", ""},
                          {"2", "Sequence ID", "2", ""},
                          {"3", "Model ID", "-------- (65535)", ""},
                          {"4", "Serial ID", "1234", ""},
                          {"5", "VMQ Error Code", "0 (No error)", ""}};

} // namespace

TEST(MdtControlGridAdapter, EndOfTransfer)
{
    // The payload holds transfer 7, channel 2, total 00 10 00 00 = 4096 and CRC EF BE AD DE, read
    // little-endian as 0xDEADBEEF.
    auto grid = mdtControlGrid(control(1, {7, 2, 0x00, 0x10, 0x00, 0x00, 0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_EQ(grid->name(), "MdtControl");
    expectTables(*grid, {{"list", "MDT Control", 1, kMessageListColumns},
                         {"title", "MDT Control", 4, {""}},
                         {"fields", "MDT control payload", 9, kFieldColumns}});
    expectListCells({"end", grid,
                     {{"Line", ""},
                      {"Timestamp", "12:00:00:000"},
                      {"Type", "JXC Transfer 0xA9"},
                      {"Name", "MDT: End of Transfer"},
                      {"Size", " 22"},
                      {"Data", "07 02 00 10 00 00 EF BE AD DE"},
                      {"Src", ""},
                      {"Dest", ""},
                      {"PGN", ""},
                      {"Pri", ""}}});
    // The title joins the type byte 0xA9 and sub-command 0x01. The fourth row stays empty because
    // the error word is 0.
    EXPECT_EQ(titleRows(*grid, 5),
              (std::vector<std::string>{"MDT: End of Transfer (0xA901)",
                                        "Mass Data Transfer control message",
                                        "--------, Serial ID 1234", "", ""}));
    EXPECT_EQ(fieldRows(*grid), (kControlHeader + Rows{{"6", "Transfer ID", "7", ""},
                                                      {"7", "Channel ID", "2", ""},
                                                      {"8", "Total Bytes Transferred", "4096", ""},
                                                      {"9", "CRC Value", "0xDEADBEEF", ""}}));
    EXPECT_EQ(cell(*grid, "fields", 9, "Field"), "");
    EXPECT_EQ(cell(*grid, "fields", 0, "Value"), "");
}

TEST(MdtControlGridAdapter, StartOfTransferWithExtraBytes)
{
    // The fixture's start payload is longer than its seven fields, so the leftover bytes follow as
    // "Extra data" rows.
    auto grid = mdtControlGrid(mdtStartOfTransfer());
    const Rows rows = fieldRows(*grid);
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(Rows(rows.begin() + 5, rows.end()),
              (Rows{{"6", "Transfer ID", "7", ""},
                    {"7", "Channel ID", "2", ""},
                    {"8", "Max Bytes/Frame", "200", ""},
                    {"9", "Total Bytes", "4096", ""},
                    {"10", "Default Value", "0xFF", ""},
                    {"11", "CRC Size", "CRC-16", ""},
                    {"12", "Structure Variant", "0x00000001", ""},
                    {"13", "Extra data", "0x41 'A'", ""},
                    {"14", "", "0x7E", ""},
                    {"15", "", "0x0D", ""}}));
    EXPECT_EQ(rows[0][2], "0x00 (Start of Transfer)");
    // Model 3 is in the model table, so its name comes before the number.
    EXPECT_EQ(rows[2][2], "0183 Converter USB (3)");
}

TEST(MdtControlGridAdapter, OtherSubCommandsListTheirPayloadAsExtraData)
{
    // A sub-command with no field layout lists each payload byte as extra data: five header rows
    // plus six bytes gives eleven. Printable bytes show their character, as 0x7D shows '}', while
    // 0x01 shows none.
    auto nak = mdtControlGrid(control(0xF4, {1, 2, 3, 4, 5, 0x7D}));
    EXPECT_EQ(cell(*nak, "title", 0, ""), "MDT: Negative Acknowledge (0xA9F4)");
    const Rows rows = fieldRows(*nak);
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[5], (std::vector<std::string>{"6", "Extra data", "0x01", ""}));
    EXPECT_EQ(rows[10], (std::vector<std::string>{"11", "", "0x7D '}'", ""}));

    auto seven = mdtControlGrid(control(7, {}));
    EXPECT_EQ(cell(*seven, "list", 0, "Name"), "MDT: Unknown (0x07)");
    EXPECT_EQ(cell(*seven, "title", 0, ""), "MDT: Unknown (0x07) (0xA907)");
    EXPECT_EQ(cell(*seven, "fields", 0, "Data"), "0x07 (Unknown (0x07))");
    EXPECT_EQ(cell(*seven, "list", 0, "Data"), "");

    EXPECT_EQ(mdtControlSubCommandName(2), "Request Transfer");

    // A start or end whose payload is too short for its fields: extra bytes only.
    auto shortStart = mdtControlGrid(control(0, Bytes(12, 0x30)));
    EXPECT_EQ(shortStart->tableByName("fields")->rowCount(), 17u);
    EXPECT_EQ(cell(*shortStart, "fields", 5, "Name"), "Extra data");
    EXPECT_EQ(cell(*shortStart, "fields", 5, "Data"), "0x30 '0'");
}

TEST(MdtControlGridAdapter, CrcSizes)
{
    const std::pair<uint8_t, const char*> sizes[] = {
        {0, "None"}, {8, "CRC-8"}, {16, "CRC-16"}, {32, "CRC-32"}, {12, "12-bit"}};
    for (const auto& [bits, text] : sizes) {
        // The payload holds transfer 7, channel 2, max bytes 200, total 00 10 00 00, default 0xFF,
        // CRC bits, and structure variant 1. Row 10 is the CRC Size field.
        auto grid = mdtControlGrid(control(0, {7, 2, 200, 0, 0x10, 0, 0, 0xFF, bits, 1, 0, 0, 0}));
        EXPECT_EQ(cell(*grid, "fields", 10, "Data"), text);
    }
}

TEST(MdtControlGridAdapter, ErrorWords)
{
    // The error word is read as signed: 0xFFFFFBCB is -1077. A negative value is labelled an error
    // and a positive one a warning, and neither code here has a description.
    auto error = mdtControlGrid(control(1, {}, 0xFFFFFBCB));
    EXPECT_EQ(cell(*error, "title", 3, ""), "Error code -1077 = ");
    EXPECT_EQ(cell(*error, "fields", 4, "Data"), "-1077 ()");
    auto warning = mdtControlGrid(control(1, {}, 9));
    EXPECT_EQ(cell(*warning, "title", 3, ""), "Warning code 9 = ");
    EXPECT_EQ(cell(*warning, "fields", 4, "Data"), "9 ()");
}

TEST(MdtControlGridAdapter, MessagesEndingInsideTheHeader)
{
    // With no body, the name and title fall back to the bare type, and Size is "0" without the
    // padding the other adapters use.
    auto twoBytes = mdtControlGrid({0xA9, 0x0C});
    EXPECT_EQ(cell(*twoBytes, "list", 0, "Name"), "MDT Control");
    EXPECT_EQ(cell(*twoBytes, "list", 0, "Size"), "0");
    EXPECT_EQ(cell(*twoBytes, "title", 0, ""), "MDT Transfer Control (0xA9)");
    EXPECT_EQ(twoBytes->tableByName("fields")->rowCount(), 0u);

    // The header rows whose bytes are missing say so.
    auto seven = mdtControlGrid({0xA9, 0x0C, 0x01, 0x02, 0xFF, 0xFF, 0xD2});
    EXPECT_EQ(cell(*seven, "list", 0, "Size"), " 12");
    EXPECT_EQ(cell(*seven, "list", 0, "Data"), "");
    // With the serial missing, the model and serial row is blank, not partly filled.
    EXPECT_EQ(titleRows(*seven, 4),
              (std::vector<std::string>{"MDT: End of Transfer (0xA901)",
                                        "Mass Data Transfer control message", "", ""}));
    EXPECT_EQ(fieldRows(*seven), (Rows{{"1", "Sub-command ID", "0x01 (End of Transfer)", ""},
                                       {"2", "Sequence ID", "2", ""},
                                       {"3", "Model ID", "-------- (65535)", ""},
                                       {"4", "Serial ID", "<truncated>", ""},
                                       {"5", "VMQ Error Code", "<truncated>", ""}}));

    // An empty payload after a full header gives exactly the five header rows.
    auto headerOnly = mdtControlGrid(control(1, {}));
    EXPECT_EQ(fieldRows(*headerOnly), kControlHeader);
    EXPECT_EQ(cell(*headerOnly, "title", 2, ""), "--------, Serial ID 1234");
}

TEST(MdtControlGridAdapter, WrapperCells)
{
    DisplayGuard guard;
    setHexDisplay(0);
    // The control adapter fills its list's addressing cells from the wrapper the same way the two
    // data adapters do.
    expectListCells({"in 126720", mdtControlGrid(control(1, {}), wrapperOfPgn126720()),
                     {{"Src", " 35"}, {"Dest", "255"}, {"PGN", "126720"}, {"Pri", "7"}}});
}
