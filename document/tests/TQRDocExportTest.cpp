/*
 * Checks the one-line text forms used on export, each by comparing a whole output string against
 * fixed input. The forms are an ASCII CAN frame line, an ASCII NMEA 2000 line, a CSV row with a
 * quoted name, and a CSV line for a sentence. It also checks the PGN name lookup, including its
 * fallback text for PGNs the dictionary does not know.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "document/TQRDocExport.h"
#include "protocol/N2KDictionary.h"

using namespace Velmora;

namespace {

// Builds a value-initialised N2KMsg_s, so unset fields are zero. The data list is copied into
// m.data and must not be longer than that array.
N2KMsg_s message(uint32_t pgn, uint8_t source, uint8_t destination, uint8_t priority,
                 std::initializer_list<uint8_t> data)
{
    N2KMsg_s m{};
    m.pgn = pgn;
    m.source = source;
    m.destination = destination;
    m.priority = priority;
    m.dataLength = static_cast<uint32_t>(data.size());
    std::copy(data.begin(), data.end(), m.data);
    return m;
}

// One fixed eight-byte message with PGN 127250 from source 4, shared by several tests so their
// expected strings agree.
const N2KMsg_s kRudder = message(127250, 4, 255, 2, {0xFF, 0xC2, 0x11, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD});

} // namespace

TEST(ExportLines, CanFrameAscii)
{
    PlaybackFrame frame;
    frame.id = 0x09F11204;
    frame.length = 8;
    std::memcpy(frame.data.data(), kRudder.data, 8);
    // The line is the time text, then R, then the 29-bit id as eight uppercase hex digits, then
    // each data byte as two hex digits, all separated by single spaces.
    EXPECT_EQ(canFrameAsciiLine("00:01:05.250", frame), "00:01:05.250 R 09F11204 FF C2 11 FF 7F FF 7F FD");

    PlaybackFrame shortFrame;
    shortFrame.id = 0x00EA0723;
    shortFrame.length = 3;
    // Only length bytes are written, so the fourth byte 0x99 never appears. With length 0 the line
    // ends right after the id, with no trailing space.
    shortFrame.data = {0x00, 0xEE, 0x00, 0x99};
    EXPECT_EQ(canFrameAsciiLine("12:00:00.000", shortFrame), "12:00:00.000 R 00EA0723 00 EE 00");
    shortFrame.length = 0;
    EXPECT_EQ(canFrameAsciiLine("12:00:00.000", shortFrame), "12:00:00.000 R 00EA0723");
}

TEST(ExportLines, N2kAscii)
{
    // After A and the time text come three groups. The first is source, destination and priority
    // in hex (04, FF, 2), the second is the PGN as five hex digits (127250 is 1F112), and the
    // third is the data bytes with no spaces between them.
    EXPECT_EQ(n2kAsciiLine("000105.250", kRudder), "A000105.250 04FF2 1F112 FFC211FF7FFF7FFD");
    // The priority is cut to 3 bits; short PGNs are padded to 5 hex digits.
    EXPECT_EQ(n2kAsciiLine("235959.999", message(59904, 0x23, 0x07, 0xFE, {0x00, 0xEE, 0x00})),
              "A235959.999 23076 0EA00 00EE00");
    // With no data the space before the data field is still written, so the line ends in a space.
    EXPECT_EQ(n2kAsciiLine("000000.000", message(60928, 0xFE, 0xFF, 6, {})), "A000000.000 FEFF6 0EE00 ");
}

TEST(ExportLines, RawCsv)
{
    // Fields are index, time text, kind, PGN right-aligned in six characters, quoted name, source
    // and destination each in three, priority, size in three, then each data byte in decimal
    // followed by its own comma.
    EXPECT_EQ(rawCsvLine(7, "65.250", "N2K", kRudder, "Rudder"),
              "7,65.250,N2K,127250,\"Rudder\",  4,255,2,  8,255,194,17,255,127,255,127,253,");
    // No data: the line ends after the padded size and its comma.
    EXPECT_EQ(rawCsvLine(0, "00.000", "CANPACKET", message(59904, 35, 7, 6, {}), "ISO Request"),
              "0,00.000,CANPACKET, 59904,\"ISO Request\", 35,  7,6,  0,");
    // A name holding a quote keeps the row intact.
    EXPECT_EQ(rawCsvLine(1, "01.000", "N2K", message(1, 1, 1, 1, {9}), "a \"b\", c"),
              "1,01.000,N2K,     1,\"a \"\"b\"\", c\",  1,  1,1,  1,9,");
}

TEST(ExportLines, SentenceSideFile)
{
    // The sentence is quoted whole, so its commas stay inside one CSV field; a quote inside it is
    // doubled, as in the second case.
    EXPECT_EQ(rawCsvSentenceLine("05.250", "$GPGLL,4916.45,N*2D<CR><LF>"), "05.250,\"$GPGLL,4916.45,N*2D<CR><LF>\"");
    EXPECT_EQ(rawCsvSentenceLine("05.250", "$X,\"q\""), "05.250,\"$X,\"\"q\"\"\"");
}

TEST(ExportLines, PgnNames)
{
    // A known PGN gives the dictionary's name; an unknown one gives the fallback text with the
    // number in parentheses.
    EXPECT_EQ(pgnNameOf(127250), N2KPgnInfo(127250).name());
    EXPECT_NE(pgnNameOf(127250).find("Heading"), std::string::npos);
    EXPECT_EQ(pgnNameOf(127000), "Unknown PGN (127000)");
}
