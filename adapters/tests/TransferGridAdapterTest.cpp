// The adapters of the gateway's transfer messages: KTF-FT file transfer and
// the mass data transfer blocks.
#include "adapters/KtfFTGridAdapter.h"
#include "adapters/MdtDataGridAdapter.h"
#include "adapters/tests/AdapterTestSupport.h"

#include "protocol/n2k/tests/N2KTestSupport.h"

#include <gtest/gtest.h>

using namespace Velmora;
using namespace AdapterTest;
using Velmora::n2ktest::DisplayGuard;

namespace {

constexpr uint32_t kNoon = 0x8000;

JxcWrapperInfo inPgn126720()
{
    JxcWrapperInfo wrapper;
    wrapper.isN2k = true;
    wrapper.source = 35;
    wrapper.destination = 255;
    wrapper.pgn = 126720;
    wrapper.priority = 7;
    wrapper.displayLevelCount = 2;
    return wrapper;
}

std::shared_ptr<IGrid> ftGrid(const Bytes& bytes, const JxcWrapperInfo& wrapper = {})
{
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

void expectListCells(const ListCells& c)
{
    SCOPED_TRACE(c.what);
    for (const auto& [column, text] : c.cells)
        EXPECT_EQ(cell(*c.grid, "list", 0, column), text) << column;
}

const Bytes kDataBlock{0xC1, 0x0A, 0x00, 0x07, 0x02, 0x10, 0x00, 0x00, 0x00, 0x01, 0xAA, 0xBB};

} // namespace

TEST(KtfFTGridAdapter, DataBlockTables)
{
    auto grid = ftGrid(kDataBlock);
    EXPECT_EQ(grid->name(), "KtfFT");
    expectTables(*grid, {{"list", "KTF-FT Message", 1, kMessageListColumns},
                         {"title", "KTF-FT Message", 3, {""}},
                         {"fields", "KTF-FT data payload", 7, kFieldColumns}});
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

    auto twoBytes = ftGrid({0xC1, 0x0A});
    EXPECT_EQ(cell(*twoBytes, "list", 0, "Name"), "KTF-FT");
    EXPECT_EQ(cell(*twoBytes, "list", 0, "Size"), "  0");
    EXPECT_EQ(cell(*twoBytes, "list", 0, "Data"), "");
    EXPECT_EQ(cell(*twoBytes, "title", 0, ""), "KTF-FT File Transfer (0xC1)");
    EXPECT_EQ(twoBytes->tableByName("fields")->rowCount(), 0u);

    auto zeroLength = ftGrid({0xC1, 0x00, 0x00});
    EXPECT_EQ(cell(*zeroLength, "list", 0, "Name"), "KTF-FT");
    EXPECT_EQ(zeroLength->tableByName("fields")->rowCount(), 0u);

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
    expectListCells({"decimal", ftGrid(kDataBlock, inPgn126720()),
                     {{"Src", " 35"}, {"Dest", "255"}, {"PGN", "126720"}, {"Pri", "7"}}});
    setHexDisplay(1);
    expectListCells({"hex", ftGrid(kDataBlock, inPgn126720()),
                     {{"Src", "0x23"}, {"Dest", "0xFF"}, {"PGN", "0x1EF00"}, {"Pri", "7"}}});
}

TEST(MdtDataGridAdapter, BlockOfFourDataBytes)
{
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

TEST(MdtDataGridAdapter, ShortBlocks)
{
    auto six = mdtDataGrid({0xC0, 0x06, 0x05, 0x01, 0x00, 0x01, 0x00, 0x00});
    EXPECT_EQ(cell(*six, "title", 2, ""), "Data Index: 256, 0 data bytes");
    EXPECT_EQ(fieldRows(*six), (Rows{{"1", "Transfer ID", "5", ""},
                                     {"2", "Channel ID", "1", ""},
                                     {"3", "Data Index", "256", ""}}));

    auto four = mdtDataGrid({0xC0, 0x04, 0x05, 0x01, 0x10, 0x00});
    EXPECT_EQ(titleRows(*four, 3), (std::vector<std::string>{"MDT Data Block (0xC0)", "", ""}));
    EXPECT_EQ(fieldRows(*four), (Rows{{"1", "Data array", "0x05", ""},
                                      {"2", "", "0x01", ""},
                                      {"3", "", "0x10", ""},
                                      {"4", "", "0x00", ""}}));

    auto eight = mdtDataGrid({0xC0, 0x08, 0x05, 0x01, 0x10, 0x00, 0x00, 0x00, 0x11, 0x22});
    EXPECT_EQ(cell(*eight, "list", 0, "Data"), "05 01 10 00 00 00 11 22");

    auto twoBytes = mdtDataGrid({0xC0, 0x08});
    EXPECT_EQ(cell(*twoBytes, "list", 0, "Size"), "  0");
    EXPECT_EQ(cell(*twoBytes, "list", 0, "Data"), "");
    EXPECT_EQ(twoBytes->tableByName("fields")->rowCount(), 0u);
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
    expectListCells({"in 126720", mdtDataGrid({0xC0, 0x00, 0x00}, inPgn126720()),
                     {{"Src", " 35"}, {"Dest", "255"}, {"PGN", "126720"}, {"Pri", "7"}}});
}
