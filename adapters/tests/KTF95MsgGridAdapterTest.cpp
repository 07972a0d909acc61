/*
 * Tests for the grid adapter that shows one KTF95 packet wrapping an N2K CAN frame. For a
 * single-frame packet the "fields" table matches N2KMsgGridAdapter's decoding of the same buffer.
 * For a fast-packet frame it lists the raw data bytes. The tests also check the text colour by
 * frame kind, the empty-payload texts, and the hex-display flag, which changes the list's
 * addresses but not the title. Packets are built by ktf95 with a CanHeader of PGN, source,
 * destination and priority, and stamped with kNoon.
 */
#include "adapters/KTF95MsgGridAdapter.h"
#include "adapters/N2KMsgGridAdapter.h"
#include "adapters/tests/AdapterTestSupport.h"

#include "protocol/n2k/tests/N2KTestSupport.h"
#include "tests/support/LogWriter.h"

#include <gtest/gtest.h>

using namespace Velmora;
using namespace AdapterTest;
using Velmora::n2ktest::DisplayGuard;
using Velmora::Test::CanHeader;
using Velmora::Test::ktf95;

namespace {

// Half a day as a buffer timestamp: 12:00:00.
constexpr uint32_t kNoon = 0x8000;

VelmBuf isoRequestPacket()
{
    // PGN 59904 from source 3 to 255 at priority 6, carrying three data bytes; the adapter decodes
    // it as "ISO Request".
    return bufferOf(ktf95(0, CanHeader{59904, 3, 255, 6}, {0x00, 0xEE, 0x00}), kNoon);
}

VelmBuf fastPacketFrame(const Bytes& data)
{
    // PGN 129029 from source 7 to 255 at priority 3. The adapter treats it as a fast-packet frame
    // and lists its bytes rather than decoding them.
    return bufferOf(ktf95(0, CanHeader{129029, 7, 255, 3}, data), kNoon);
}

} // namespace

TEST(KTF95MsgGridAdapter, SingleFramePacketShowsTheDecodedFields)
{
    DisplayGuard guard;
    setHexDisplay(0);
    const VelmBuf packet = isoRequestPacket();
    auto grid = std::make_shared<KTF95MsgGridAdapter>(packet);
    EXPECT_EQ(grid->name(), "NMEA 2000 Single-packet message");
    expectTables(*grid, {{"list", "KTF95 Message", 1, kMessageListColumns},
                         {"title", "N2K Message", 5, {""}},
                         {"fields", "KTF 95 data payload", 1, kFieldColumns}});

    // Columns the KTF95 list does not have answer "Column Out Of Range" rather than the empty text
    // the N183 grid gives.
    const std::pair<const char*, const char*> list[] = {
        {"Timestamp", "12:00:00:000"},
        {"Type", "SINGLE"},
        {"PGN", " 59904"},
        {"Src", "  3"},
        {"Dest", "255"},
        {"Name", "ISO Request"},
        {"Pri", "  6"},
        {"Size", "  3"},
        {"Data", "00 EE 00"},
        {"Line", "Column Out Of Range"},
        {"MsgSrc", "Column Out Of Range"},
        {"Talker", "Column Out Of Range"},
        {"Formatter", "Column Out Of Range"},
    };
    for (const auto& [column, text] : list)
        EXPECT_EQ(cell(*grid, "list", 0, column), text) << column;

    // The PGN is shown both in six-digit decimal and in five-digit hex. The sixth row asked for
    // lies past the five-row title and reads "Bad row".
    EXPECT_EQ(titleRows(*grid, 6),
              (std::vector<std::string>{"PGN 059904 / 0EA00", "ISO Request",
                                        "Source Address 3 to 255 (Global)", "Priority 6",
                                        "Single Packet, 3 data bytes", "Bad row"}));

    // The fields are those of the NMEA 2000 grid of the same packet.
    auto fields = grid->tableByName("fields");
    EXPECT_EQ(fields->cellText(0, "Field"), "1");
    EXPECT_EQ(fields->cellText(0, "Name"), "PGN");
    N2KMsgGridAdapter plain(packet);
    // The whole field table must match the plain N2K grid of the same packet, row by row.
    EXPECT_EQ(fieldRows(*grid), fieldRows(plain));
    EXPECT_EQ(fields->cellText(1, "Field"), "Row Out Of Range");
    // Metadata at column index 3, the last field column, is "Valid"; index 4 is past the columns
    // and gives "Error".
    EXPECT_EQ(fields->cellMetaData(0, 3), "Valid");
    EXPECT_EQ(fields->cellMetaData(0, 4), "Error");
}

TEST(KTF95MsgGridAdapter, ListTextColourByFrameKind)
{
    auto single = std::make_shared<KTF95MsgGridAdapter>(isoRequestPacket());
    auto fast = std::make_shared<KTF95MsgGridAdapter>(fastPacketFrame({1, 2, 3, 4, 5, 6, 7, 8}));
    // For each of these columns a single-frame packet is drawn in 0x008000 and a fast-packet frame
    // in 0x008CFF. cellTraits must report true for both.
    for (const char* column : {"Type", "Data", "MsgSrc"}) {
        GridCellTraits traits;
        EXPECT_TRUE(single->tableByName("list")->cellTraits(0, column, traits));
        Colour colour = 0;
        traits.textColour(colour);
        EXPECT_EQ(colour, 0x008000u);
        GridCellTraits fastTraits;
        EXPECT_TRUE(fast->tableByName("list")->cellTraits(0, column, fastTraits));
        fastTraits.textColour(colour);
        EXPECT_EQ(colour, 0x008CFFu);
    }
}

TEST(KTF95MsgGridAdapter, FastPacketFrameShowsItsBytes)
{
    auto grid = std::make_shared<KTF95MsgGridAdapter>(
        fastPacketFrame({0x0A, 0x41, 0x7F, 0x80, 0x00, 0x20, 0xFF, 0x31}));
    EXPECT_EQ(grid->name(), "NMEA 2000 Fast-packet message");
    expectTables(*grid, {{"list", "KTF95 Message", 1, kMessageListColumns},
                         {"title", "N2K Message", 5, {""}},
                         {"fields", "KTF 95 data payload", 8, {"Offset", "Decimal", "Hex", "ASCII"}}});
    EXPECT_EQ(cell(*grid, "list", 0, "Type"), "FAST");
    EXPECT_EQ(cell(*grid, "list", 0, "Name"), "GNSS Position Data");
    EXPECT_EQ(cell(*grid, "list", 0, "Pri"), "  3");
    EXPECT_EQ(cell(*grid, "list", 0, "Size"), "  8");
    EXPECT_EQ(cell(*grid, "list", 0, "Data"), "0A 41 7F 80 00 20 FF 31");
    EXPECT_EQ(cell(*grid, "title", 0, ""), "PGN 129029 / 1F805");
    EXPECT_EQ(cell(*grid, "title", 4, ""), "Fast Packet, 8 data bytes");
    // Offsets count from 1, Decimal comes before Hex, and hex has no "0x" prefix. Bytes 0x80 and
    // 0xFF get an empty ASCII cell, while 0x0A, 0x7F and 0x00 show "LF", "DEL" and "NUL".
    EXPECT_EQ(fieldRows(*grid), (Rows{{"1", "10", "0A", "LF"},
                                      {"2", "65", "41", "A"},
                                      {"3", "127", "7F", "DEL"},
                                      {"4", "128", "80", ""},
                                      {"5", "0", "00", "NUL"},
                                      {"6", "32", "20", " "},
                                      {"7", "255", "FF", ""},
                                      {"8", "49", "31", "1"}}));
    auto fields = grid->tableByName("fields");
    // An unknown column here gives "Bits Unknown", unlike the list's "Column Out Of Range".
    EXPECT_EQ(fields->cellText(0, "Bits"), "Bits Unknown");
    EXPECT_EQ(fields->cellText(8, "Hex"), "Row Out Of Range");
    EXPECT_EQ(fields->cellMetaData(7, 3), "Valid");
    // Row 8 is past the eight data bytes, so its metadata is "Error" even at column 0.
    EXPECT_EQ(fields->cellMetaData(8, 0), "Error");
}

TEST(KTF95MsgGridAdapter, PacketWithoutDataBytes)
{
    auto grid = std::make_shared<KTF95MsgGridAdapter>(fastPacketFrame({}));
    EXPECT_EQ(cell(*grid, "list", 0, "Size"), "  0");
    // An empty payload keeps the fast-packet title and produces no byte rows; the Data cell shows
    // a placeholder text instead.
    EXPECT_EQ(cell(*grid, "list", 0, "Data"), "<Zero size array>");
    EXPECT_EQ(cell(*grid, "title", 4, ""), "Fast Packet, 0 data bytes");
    EXPECT_EQ(grid->tableByName("fields")->rowCount(), 0u);
}

TEST(KTF95MsgGridAdapter, AddressesFollowTheHexFlag)
{
    DisplayGuard guard;
    // With the hex flag set, the list shows the PGN as five hex digits and the addresses as two,
    // each with "0x". The title's address row stays decimal.
    setHexDisplay(1);
    auto grid = std::make_shared<KTF95MsgGridAdapter>(isoRequestPacket());
    EXPECT_EQ(cell(*grid, "list", 0, "PGN"), "0x0EA00");
    EXPECT_EQ(cell(*grid, "list", 0, "Src"), "0x03");
    EXPECT_EQ(cell(*grid, "list", 0, "Dest"), "0xFF");
    EXPECT_EQ(cell(*grid, "title", 2, ""), "Source Address 3 to 255 (Global)");
}
