/*
 * Exercises the KTF codec: field accessors over carrier buffers, decoding of carriers 0x92 to 0x95
 * and 0xD0 into N2K messages or in-place views, the layout check over every command, and parsing
 * of ASCII CAN frame lines into 0x95 messages. Each buffer wraps exactly the bytes a vector holds,
 * so an accessor or decoder that reads past them trips the address sanitizer. Table rows pin
 * single layouts by hand. Seeded random rounds then compare the codec with slow reference rules
 * kept in this file (referenceDecode, referenceValidate, referenceLine and referenceCompactLine).
 * Those rounds also count accepted inputs, so a run that only ever reached refusals would fail.
 */
#include "protocol/ktf/KtfCodec.h"
#include "protocol/core/DesktopErr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/Hex.h"

using Bytes = std::vector<uint8_t>;

using namespace Velmora;

namespace {

using TestSupport::hex;

// A record viewing the bytes; its length is exactly what the vector holds,
// so a read past them is caught by the address sanitizer.
VelmBuf_s view(Bytes& bytes, uint32_t timestamp = 0)
{
    VelmBuf_s b{};
    velmBufWrap(&b, bytes.data(), bytes.size());
    // Decodes fall back to this buffer timestamp when a carrier has no device time of its own; the
    // tables pass 777 or 5 so it can be told apart from a parsed time.
    b.timestamp = timestamp;
    return b;
}

// Hex text of the bytes, so a failed comparison prints which byte differs rather than a bare
// vector mismatch.
std::string text(const Bytes& b)
{
    std::string s;
    // Two hex digits, the blank and the terminator fill all four bytes.
    char part[4];
    for (uint8_t v : b) {
        std::snprintf(part, sizeof part, "%02X ", v);
        s += part;
    }
    return s;
}

} // namespace

// Byte 7 holds the data page in bit 0, the priority in bits 2 to 4 and the direction in bit 7:
// 0x89 gives page 1, (0x89 >> 2) & 7 = 2, and transmitted. PF 0xF8 is at least 240, so PS stays in
// the PGN: 0x1F801. The CAN id packs priority, PGN and source: 2 << 26 | 0x1F801 << 8 | 0x23 =
// 0x09F80123.
TEST(KtfAccessors, CanPacketFields)
{
    // Time 0x1234, source 0x23, PS 0x01, PF 0xF8, byte 7: data page 1,
    // priority 2, transmitted.
    Bytes m = hex("95 09 34 12 23 01 F8 89 AA");
    const VelmBuf_s b = view(m);
    EXPECT_EQ(ktfCommand(b), 0x95);
    EXPECT_EQ(ktfLength(b), 0x09);
    EXPECT_EQ(ktf95Time(b), 0x1234);
    EXPECT_EQ(ktf95Source(b), 0x23);
    EXPECT_EQ(ktf95Pgn(b), 0x1F801u);
    EXPECT_EQ(ktf95Destination(b), 255);
    EXPECT_EQ(ktf95Priority(b), 2);
    EXPECT_TRUE(ktf95Direction(b));
    EXPECT_EQ(ktf95CanId(b), 0x09F80123u);
    // One data byte: the one left after the eight-byte header in this nine-byte buffer.
    EXPECT_EQ(ktf95DataLength(b), 1u);
    EXPECT_EQ(*ktf95Data(b), 0xAA);
}

TEST(KtfAccessors, DestinationSpecificPgnLeavesThePsByteOut)
{
    // PF 0xEE < 240: PS is the destination.
    Bytes m = hex("95 06 00 00 05 FF EE 18");
    const VelmBuf_s b = view(m);
    // With PS 0xFF the PGN 0xEE00 (60928) is the same however PS is read, so the write below tells
    // the two readings apart.
    EXPECT_EQ(ktf95Pgn(b), 60928u);
    EXPECT_EQ(ktf95Destination(b), 255);
    // The test expects b to see this write, since b wraps m's own bytes; PS 0x42 now shows as the
    // destination and stays out of the PGN.
    m[5] = 0x42;
    EXPECT_EQ(ktf95Pgn(b), 0xEE00u);
    EXPECT_EQ(ktf95Destination(b), 0x42);
    // Byte 7 is 0x18: bit 7 clear, so received, and (0x18 >> 2) & 7 = 6.
    EXPECT_FALSE(ktf95Direction(b));
    EXPECT_EQ(ktf95Priority(b), 6);
}

TEST(KtfAccessors, ShortBuffersReadOnlyWhatIsThere)
{
    Bytes m = hex("95 06 01");
    const VelmBuf_s b = view(m);
    // Three bytes only: the data pointer sits at the buffer end with length 0, not at the header's
    // offset 8.
    EXPECT_EQ(ktf95DataLength(b), 0u);
    EXPECT_EQ(ktf95Data(b), m.data() + 3);
    // Only the low time byte is there, so the time reads 0x01; the CAN id and the 0xD0 time lie
    // wholly past the end and read 0.
    EXPECT_EQ(ktf95Time(b), 0x01);
    EXPECT_EQ(ktf95CanId(b), 0u);
    EXPECT_EQ(ktfD0Time(b), 0u);
    // A default record has no bytes at all: command 0 and a null data pointer.
    const VelmBuf_s none{};
    EXPECT_EQ(ktfCommand(none), 0);
    EXPECT_EQ(ktf95Data(none), nullptr);
    // The 0xD0 device time is bytes 9 to 12, little-endian.
    Bytes d0 = hex("D0 0D 00 FF 01 02 03 04 01 78 56 34 12");
    EXPECT_EQ(ktfD0Time(view(d0)), 0x12345678u);
}

// Layouts as these rows show them: 0x92 has priority at 2 (low 3 bits), a 3-byte little-endian PGN
// at 3 (low 17 bits, so FD EE 00 gives 0x1EE00), destination at 6, source at 7 and a count at 8.
// 0x93 adds a device time in bytes 8 to 11 and counts at 12. 0x94 has no source byte (255) and
// counts at 7. 0xD0 holds its total in bytes 1 and 2 and data from 13; byte 8 of 1 takes the
// destination from PS, 2 takes byte 3.
TEST(KtfDecode, CarriersWithAHeaderOfTheirOwn)
{
    struct Case {
        const char* name;
        const char* bytes;
        uint32_t pgn, timestamp;
        uint8_t priority, source, destination;
        const char* data;
    };
    // Buffer timestamp 777 in every case.
    const Case cases[] = {
        {"0x92 with source", "92 09 03 01 F8 01 FF 23 02 AA BB", 0x1F801, 777, 3, 0x23, 0xFF, "AA BB"},
        {"0x92 PGN bits above 17 ignored", "92 07 0B 00 EE FD 05 07 00", 0x1EE00, 777, 3, 7, 5, ""},
        {"0x93 with device time", "93 0C 06 00 EA 00 FF 24 78 56 34 12 01 EE", 0xEA00, 0x12345678, 6, 0x24,
         0xFF, "EE"},
        {"0x94 to send", "94 08 02 00 EA 00 31 02 00 EE", 0xEA00, 777, 2, 255, 0x31, "00 EE"},
        {"0x95 without data", "95 06 00 00 05 FF EE 18", 0xEE00, 777, 6, 5, 255, ""},
        {"0x95 eight bytes", "95 0E 00 00 05 01 F8 09 01 02 03 04 05 06 07 08", 0x1F801, 777, 2, 5, 255,
         "01 02 03 04 05 06 07 08"},
        {"0xD0 destination derived", "D0 0F 00 77 05 42 EE 18 01 44 33 22 11 01 02", 0xEE00, 0x11223344, 6, 5,
         0x42, "01 02"},
        {"0xD0 destination from byte 3", "D0 0E 00 77 05 42 EE 18 02 00 00 00 00 09", 0xEE00, 0, 6, 5, 0x77,
         "09"},
        {"0xD0 T shorter than the buffer", "D0 0D 00 77 05 FF F8 18 00 00 00 00 00 99", 0x0F8FF, 0, 6, 5,
         255, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes m = hex(c.bytes);
        N2KMsg_s out{};
        // Only the 0x93 and 0xD0 rows replace the buffer timestamp 777, with their device time; a
        // 0xD0 total of 13 leaves no data even though a byte follows it.
        ASSERT_EQ(decodeKtfN2kFrame(view(m, 777), out), 0);
        EXPECT_EQ(out.pgn, c.pgn);
        EXPECT_EQ(out.timestamp, c.timestamp);
        EXPECT_EQ(out.priority, c.priority);
        EXPECT_EQ(out.source, c.source);
        EXPECT_EQ(out.destination, c.destination);
        // The expected data are exactly the bytes after the count byte, or from offset 13 for
        // 0xD0, compared as hex text so a failure names the bytes.
        EXPECT_EQ(text(Bytes(out.data, out.data + out.dataLength)), text(hex(c.data)));
    }
}

// Each row breaks one rule a carrier must meet: the count byte present, L + 2 equal to the buffer
// size, data inside the buffer, at most 224 data bytes, 0x95's L from 6 to 14, and 0xD0's total
// from 13 up to the buffer size. A layout refusal returns -1097; an unknown, layoutless or missing
// command returns -1099.
TEST(KtfDecode, RefusesLengthsThatDoNotFitTheLayout)
{
    struct Case {
        const char* name;
        Bytes bytes;
        int code;
    };
    Bytes big92 = hex("92 E8 03 00 EA 00 FF 23 E1");
    big92.resize(9 + 225, 0x55); // 225 data bytes, L consistent
    // Likewise 0xE7 = 231 plus 2 is 8 + 225, and 0xD0's total 0x00EE = 238 is 13 + 225, so only
    // the 224-byte limit is broken.
    Bytes big94 = hex("94 E7 03 00 EA 00 FF E1");
    big94.resize(8 + 225, 0x55);
    Bytes bigD0 = hex("D0 EE 00 FF 05 FF F8 18 00 00 00 00 00");
    bigD0.resize(13 + 225, 0x55);
    const Case cases[] = {
        {"0x92 ends before its data length", hex("92 06 03 00 EA 00 FF 23"), -1097},
        {"0x92 length byte disagrees", hex("92 09 03 00 EA 00 FF 23 01 AA"), -1097},
        {"0x92 data runs past the buffer", hex("92 08 03 00 EA 00 FF 23 05 AA"), -1097},
        {"0x92 more than 224 data bytes", big92, -1097},
        {"0x93 ends before its data length", hex("93 0A 06 00 EA 00 FF 24 78 56 34 12"), -1097},
        {"0x94 shorter than its header", hex("94 05 02 00 EA 00 31"), -1097},
        {"0x94 data runs past the buffer", hex("94 07 02 00 EA 00 31 03 00"), -1097},
        {"0x94 more than 224 data bytes", big94, -1097},
        {"0x95 nine data bytes", hex("95 0F 00 00 05 FF EE 18 01 02 03 04 05 06 07 08 09"), -1097},
        {"0x95 length byte disagrees", hex("95 07 00 00 05 FF EE 18"), -1097},
        {"0x95 shorter than its header", hex("95 04 00 00 05 FF"), -1097},
        {"0xD0 shorter than its header", hex("D0 0C 00 77 05 42 EE 18 01 44 33 22"), -1097},
        {"0xD0 T below 13", hex("D0 0C 00 77 05 42 EE 18 01 44 33 22 11"), -1097},
        {"0xD0 T beyond the buffer", hex("D0 0E 00 77 05 42 EE 18 01 44 33 22 11"), -1097},
        {"0xD0 more than 224 data bytes", bigD0, -1097},
        {"not a carrier", hex("A0 01 11"), -1099},
        {"0x90 has no layout", hex("90 00"), -1099},
        {"empty", Bytes{}, -1099},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes m = c.bytes;
        N2KMsg_s out{};
        // Stale values before the call: the test expects a refused decode to zero dataLength and
        // timestamp, not leave them as they were.
        out.dataLength = 99;
        out.timestamp = 99;
        EXPECT_EQ(decodeKtfN2kFrame(view(m, 5), out), c.code);
        EXPECT_EQ(out.dataLength, 0u);
        EXPECT_EQ(out.timestamp, 0u);
    }
}

TEST(KtfDecode, AFrameViewTakesEveryDataByte)
{
    // More data than a decoded message holds: the view takes all of it, in
    // place, where the decode refuses the message.
    Bytes big92 = hex("92 F7 03 00 EA 00 FF 23 F0");
    // L 0xF7 = 247 matches the 9 + 240 bytes; below, the 0xD0 total 0x0139 = 313 is 13 + 300, with
    // byte 7 0x1D giving page 1 and priority 7.
    big92.resize(9 + 240, 0x55);
    Bytes bigD0 = hex("D0 39 01 FF 05 04 FF 1D 01 44 33 22 11");
    bigD0.resize(13 + 300, 0x66);
    Bytes small = hex("93 0C 06 00 EA 00 FF 24 78 56 34 12 01 EE");
    // Every other carrier: each field where its layout puts it, no data
    // pointer where there are no data bytes.
    Bytes can1 = hex("95 0A 34 12 05 23 EA 18 01 02 03 04");
    // PF 0xF1 keeps PS in the PGN: page 1 from 0x09 gives 0x1F112, with priority (0x09 >> 2) & 7 =
    // 2.
    Bytes can2Empty = hex("95 06 00 00 07 12 F1 09");
    Bytes toSend = hex("94 08 03 00 EA 00 42 02 AA BB");
    Bytes sourceEmpty = hex("92 07 02 10 F0 01 33 44 00");
    Bytes addressed = hex("D0 0F 00 42 05 04 FF 1D 02 44 33 22 11 AB CD");
    // Total 0x0E = 14 in a 15-byte buffer: data stop at the total, so only one of the two trailing
    // bytes is taken.
    Bytes shortTotal = hex("D0 0E 00 42 05 04 FF 1D 01 44 33 22 11 AB CD");
    Bytes reassembledEmpty = hex("D0 0D 00 42 05 04 FF 1D 01 44 33 22 11");
    // Marks rows that expect a null data pointer rather than one into the buffer.
    constexpr size_t kNoData = SIZE_MAX;
    struct Case {
        const char* name;
        Bytes* bytes;
        uint32_t pgn, timestamp;
        uint8_t priority, source, destination;
        size_t dataAt, dataLength;
        int decodeCode;
    };
    const Case cases[] = {
        {"0x92 of 240 data bytes", &big92, 0xEA00, 5, 3, 0x23, 0xFF, 9, 240, -1097},
        {"0xD0 of 300 data bytes", &bigD0, 0x1FF04, 0x11223344, 7, 5, 0xFF, 13, 300, -1097},
        {"0x93 of one data byte", &small, 0xEA00, 0x12345678, 6, 0x24, 0xFF, 13, 1, 0},
        {"0x95 to a destination", &can1, 0xEA00, 5, 6, 0x05, 0x23, 8, 4, 0},
        {"0x95 broadcast without data", &can2Empty, 0x1F112, 5, 2, 0x07, 0xFF, kNoData, 0, 0},
        {"0x94 has no source", &toSend, 0xEA00, 5, 3, 0xFF, 0x42, 8, 2, 0},
        {"0x92 without data", &sourceEmpty, 0x1F010, 5, 2, 0x44, 0x33, kNoData, 0, 0},
        {"0xD0 addressed", &addressed, 0x1FF04, 0x11223344, 7, 5, 0x42, 13, 2, 0},
        {"0xD0 whose total stops short of its bytes", &shortTotal, 0x1FF04, 0x11223344, 7, 5, 0xFF, 13, 1, 0},
        {"0xD0 without data", &reassembledEmpty, 0x1FF04, 0x11223344, 7, 5, 0xFF, kNoData, 0, 0},
    };
    // The inline view the row walks use gives the same, over a view whose
    // fields hold stale values from an earlier message.
    using View = int (*)(const VelmBufView&, N2KMsgView&);
    // Both readers must give identical results on the same rows.
    const std::pair<const char*, View> views[] = {{"out of line", viewKtfN2kFrame}, {"inline", viewKtfN2kCarrier}};
    for (const auto& [how, viewOf] : views) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(how) + ": " + c.name);
            // Every field starts stale, with the data pointer aimed at v itself, so a field the
            // view leaves unset, or a data pointer not nulled for empty data, shows up.
            N2KMsgView v{};
            v.timestamp = 0xDEAD;
            v.pgn = 0xBEEF;
            v.priority = v.source = v.destination = 0x77;
            v.dataLength = v.capacity = 999;
            v.data = reinterpret_cast<const uint8_t*>(&v);
            // Buffer timestamp 5 is what every row without a device time expects.
            ASSERT_EQ(viewOf(view(*c.bytes, 5), v), 0);
            EXPECT_EQ(v.pgn, c.pgn);
            EXPECT_EQ(v.timestamp, c.timestamp);
            EXPECT_EQ(v.priority, c.priority);
            EXPECT_EQ(v.source, c.source);
            EXPECT_EQ(v.destination, c.destination);
            EXPECT_EQ(v.data, c.dataAt == kNoData ? nullptr : c.bytes->data() + c.dataAt);
            EXPECT_EQ(v.dataLength, c.dataLength);
            // A view's capacity is its own data length, unlike a decoded message's fixed 224.
            EXPECT_EQ(v.capacity, c.dataLength);
        }

        // A layout that does not hold is refused, and the view is left as it was.
        SCOPED_TRACE(how);
        // L 9 with ten bytes breaks L + 2 = size.
        Bytes wrong = hex("92 09 03 00 EA 00 FF 23 01 AA");
        N2KMsgView untouched{};
        untouched.dataLength = 77;
        untouched.pgn = 66;
        EXPECT_EQ(viewOf(view(wrong), untouched), -1097);
        Bytes other = hex("A0 01 11");
        EXPECT_EQ(viewOf(view(other), untouched), -1099);
        // A length without bytes is no message.
        EXPECT_EQ(viewOf(VelmBufView(nullptr, 12, 5), untouched), -1099);
        // Unlike a refused decode, which zeroes its output, a refused view keeps every field it
        // had.
        EXPECT_EQ(untouched.dataLength, 77u);
        EXPECT_EQ(untouched.pgn, 66u);
    }
    // The same rows through the decode: 0 for the small ones, -1097 for the 240- and 300-byte ones
    // that exceed 224.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        N2KMsg_s out{};
        EXPECT_EQ(decodeKtfN2kFrame(view(*c.bytes, 5), out), c.decodeCode);
    }
}

// Converting a decoded message to a view keeps the data pointer into the message, reports its
// 224-byte capacity and carries the other fields over unchanged.
TEST(KtfDecode, ViewSharesTheData)
{
    // L 8 leaves 8 - 6 = 2 data bytes.
    Bytes m = hex("95 08 00 00 05 FF EE 18 01 02");
    N2KMsg_s out{};
    ASSERT_EQ(decodeKtfN2kFrame(view(m, 9), out), 0);
    const N2KMsgView v = out;
    EXPECT_EQ(v.capacity, 224u);
    EXPECT_EQ(v.data, out.data);
    EXPECT_EQ(v.dataLength, 2u);
    EXPECT_EQ(v.pgn, out.pgn);
    EXPECT_EQ(v.timestamp, 9u);
    EXPECT_EQ(v.source, 5);
    EXPECT_EQ(v.destination, 255);
    EXPECT_EQ(v.priority, 6);
}

// The check covers every command, not only carriers. 0x92, 0x93 and 0x94 need L equal to the count
// plus 7, 11 and 6 and at least one data byte; 0x95 needs 9 to 16 bytes whatever L says; 0xA0 and
// 0xA9 return -1077 when any of bytes 10 to 13 is set; the long forms compare their 16-bit total
// with the size; 0xA1, 0xC0 and 0xC1 pass at any length; the rest need L = size - 2. So a 0x95 or
// 0xD0 carrier without data passes the decode but not this check.
TEST(KtfValidate, LayoutOfEveryCommand)
{
    struct Case {
        const char* name;
        const char* bytes;
        int code;
    };
    const Case cases[] = {
        {"0x92 consistent", "92 08 03 00 EA 00 FF 23 01 AA", 0},
        {"0x92 length disagrees", "92 09 03 00 EA 00 FF 23 01 AA", -1097},
        {"0x92 too short", "92 07 03 00 EA 00 FF 23 00", -1097},
        {"0x93 consistent", "93 0C 06 00 EA 00 FF 24 78 56 34 12 01 EE", 0},
        {"0x93 too short", "93 0B 06 00 EA 00 FF 24 78 56 34 12 00", -1097},
        {"0x94 consistent", "94 07 02 00 EA 00 31 01 EE", 0},
        {"0x94 length disagrees", "94 08 02 00 EA 00 31 01 EE", -1097},
        {"0x95 without data", "95 06 00 00 05 FF EE 18", -1097},
        {"0x95 one data byte", "95 07 00 00 05 FF EE 18 01", 0},
        {"0x95 eight data bytes", "95 0E 00 00 05 FF EE 18 01 02 03 04 05 06 07 08", 0},
        {"0x95 nine data bytes", "95 0F 00 00 05 FF EE 18 01 02 03 04 05 06 07 08 09", -1097},
        {"0xA0 without error", "A0 0C 11 01 34 12 78 56 34 12 00 00 00 00", 0},
        {"0xA0 with error", "A0 0C 11 01 34 12 78 56 34 12 00 00 00 80", -1077},
        {"0xA0 short of its header", "A0 0B 11 01 34 12 78 56 34 12 00 00 00", -1097},
        {"0xA9 with error", "A9 0C 00 01 34 12 78 56 34 12 01 00 00 00", -1077},
        {"0xA1 any length", "A1", 0},
        {"0xC0 any length", "C0 FF", 0},
        {"0xC1 any length", "C1", 0},
        {"0xD0 consistent", "D0 0E 00 77 05 42 EE 18 01 44 33 22 11 01", 0},
        {"0xD0 without data", "D0 0D 00 77 05 42 EE 18 01 44 33 22 11", -1097},
        {"0xD0 total disagrees", "D0 0F 00 77 05 42 EE 18 01 44 33 22 11 01", -1097},
        {"0x9D consistent", "9D 02 01 02", 0},
        {"0x9D length disagrees", "9D 03 01 02", -1097},
        {"0x11 reboot", "11 00", 0},
        {"one byte", "11", -1097},
        {"empty", "", -1097},
        {"long form beyond 0xD0", "D5 05 00 01 02", 0},
        {"long form total disagrees", "D5 03 00 01 02", -1097},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes m = hex(c.bytes);
        EXPECT_EQ(validateKtfFrame(view(m)), c.code);
    }
}

namespace {

// The carrier layouts read slowly, one rule at a time: the result code of a
// decode and where its data lie.
struct ReferenceDecode {
    // -1099 is the code for a command that is no carrier, so it stays when no case below matches.
    int code = -1099;
    // Offset and count of the data bytes in the buffer, meaningful only when code is 0.
    size_t dataAt = 0;
    size_t dataLength = 0;
};

// Example: "92 09 03 01 F8 01 FF 23 02 AA BB" has len 11 = 9 + 2, count 2 at byte 8, and 8 + 1 + 2
// = 11 fits, so the data lie at 9 for 2 bytes.
ReferenceDecode referenceDecode(const Bytes& m)
{
    const size_t len = m.size();
    ReferenceDecode r;
    if (len == 0)
        return r;
    // A one-byte buffer has no length byte; L 0 then fails every len == L + 2 test.
    const size_t L = len > 1 ? m[1] : 0;
    // For carriers whose count byte sits at a fixed offset: once the command is known, any failure
    // is a layout refusal, so the code turns to -1097 before the checks run.
    auto fixed = [&](size_t countAt) {
        r.code = -1097;
        if (len <= countAt)
            return;
        const size_t n = m[countAt];
        // The data must end inside the buffer but need not reach its end; the buffer size itself
        // is tied to L instead.
        if (n > 224 || len != L + 2 || countAt + 1 + n > len)
            return;
        r = {0, countAt + 1, n};
    };
    switch (m[0]) {
    case 0x92: fixed(8); break;
    case 0x93: fixed(12); break;
    case 0x94: fixed(7); break;
    case 0x95:
        r.code = -1097;
        // 0x95 has no count byte: its data are the L - 6 bytes after the 8-byte header, 0 to 8 of
        // them.
        if (len >= 2 && L >= 6 && L <= 14 && len == L + 2)
            r = {0, 8, L - 6};
        break;
    case 0xD0: {
        r.code = -1097;
        if (len < 13)
            break;
        // Example: "D0 0F 00 ..." gives a total of 15; in a 15-byte buffer that is data at 13 for
        // 2 bytes.
        const size_t t = m[1] | size_t{m[2]} << 8;
        if (t >= 13 && t <= len && t - 13 <= 224)
            r = {0, 13, t - 13};
        break;
    }
    default: break;
    }
    return r;
}

// The layout check read the same way.
int referenceValidate(const Bytes& m)
{
    // Only the commands the random rounds draw are spelled out; every other command falls to the
    // default rule.
    const size_t n = m.size();
    if (n == 0)
        return -1097;
    auto ok = [](bool holds) { return holds ? 0 : -1097; };
    switch (m[0]) {
    // Example: "92 08 03 00 EA 00 FF 23 01 AA" has 10 bytes and L 8 = 1 + 7.
    case 0x92: return ok(n >= 10 && m[1] == m[8] + 7);
    case 0x93: return ok(n >= 14 && m[1] == m[12] + 11);
    case 0x94: return ok(n >= 9 && m[1] == m[7] + 6);
    case 0x95: return ok(n >= 9 && n <= 16);
    case 0xA0:
    case 0xA9:
        if (n < 14)
            return -1097;
        // Once the header is present, any nonzero byte among 10 to 13 is an error report, -1077.
        return (m[10] | m[11] | m[12] | m[13]) != 0 ? -1077 : 0;
    // 0xD0 needs at least one data byte past its 13-byte header; 0xD7 needs only the three bytes
    // that hold its total.
    case 0xD0: return ok(n >= 14 && (m[1] | size_t{m[2]} << 8) == n);
    case 0xD7: return ok(n >= 3 && (m[1] | size_t{m[2]} << 8) == n);
    default: return ok(n >= 2 && m[1] == n - 2);
    }
}

} // namespace

TEST(KtfDecode, RandomBuffersDecodeAsTheLayoutsSay)
{
    // A fixed seed keeps every round the same from run to run, so a failure printed with text(m)
    // can be replayed.
    std::mt19937 rng(42);
    const uint8_t commands[] = {0x92, 0x93, 0x94, 0x95, 0xD0, 0xA0, 0xA9, 0xD7, 0x11};
    int decoded = 0;
    for (int round = 0; round < 5000; ++round) {
        // Sizes 0 to 40 cover empty, header-short and over-long buffers.
        Bytes m(std::uniform_int_distribution<size_t>(0, 40)(rng));
        for (auto& b : m)
            b = static_cast<uint8_t>(rng());
        if (!m.empty())
            m[0] = commands[rng() % sizeof commands];
        // Half the time the length byte is made to match the size; random bytes alone would almost
        // never pass L + 2 = size.
        if (m.size() > 1 && rng() % 2)
            m[1] = static_cast<uint8_t>(m.size() - 2);
        // Fix the count byte of the fixed carriers now and then, so that
        // their accepted layouts come up too.
        if (rng() % 2) {
            // 0 means no fixed count byte, which also covers empty buffers; the count written
            // makes the data end exactly at the buffer's end.
            const size_t countAt = m.empty() ? 0 : m[0] == 0x92 ? 8 : m[0] == 0x93 ? 12 : m[0] == 0x94 ? 7 : 0;
            if (countAt != 0 && m.size() > countAt)
                m[countAt] = static_cast<uint8_t>(m.size() - countAt - 1);
        }
        const VelmBuf_s b = view(m);
        const ReferenceDecode want = referenceDecode(m);
        N2KMsg_s out{};
        ASSERT_EQ(decodeKtfN2kFrame(b, out), want.code) << text(m);
        if (want.code == 0) {
            ++decoded;
            EXPECT_EQ(text(Bytes(out.data, out.data + out.dataLength)),
                      text(Bytes(m.begin() + want.dataAt, m.begin() + want.dataAt + want.dataLength)))
                << text(m);
        } else {
            // A refused decode leaves no data length behind.
            EXPECT_EQ(out.dataLength, 0u);
        }
        // The layout check is compared on every round, accepted or not.
        EXPECT_EQ(validateKtfFrame(b), referenceValidate(m)) << text(m);
        // The inline reading of a whole 0x93 carrier, and the PGN alone, agree
        // with the reading of any carrier.
        const KtfCarrierFields fields = ktfCarrierFields(b);
        const KtfCarrierFields any = ktfCarrierFieldsAny(b);
        EXPECT_EQ(fields.pgn, any.pgn) << text(m);
        EXPECT_EQ(fields.source, any.source) << text(m);
        EXPECT_EQ(fields.hasDeviceTime, any.hasDeviceTime) << text(m);
        EXPECT_EQ(fields.deviceTime, any.deviceTime) << text(m);
        // The payloads are compared as spans into b: same start and same size, not merely equal
        // contents.
        EXPECT_EQ(fields.payload.data(), any.payload.data()) << text(m);
        EXPECT_EQ(fields.payload.size(), any.payload.size()) << text(m);
        EXPECT_EQ(ktfCarrierPgn(b), any.pgn) << text(m);
        (void)ktf95Pgn(b);
        (void)ktf95CanId(b);
        (void)ktfD0Time(b);
    }
    // The rounds reach the accepted layouts, not only the refusals.
    EXPECT_GT(decoded, 200);
}

namespace {

// One line-parsing row: the output gets outCapacity bytes, code is the expected result, and ms -1
// means the time is not checked.
struct AsciiCase {
    const char* name;
    const char* line;
    size_t outCapacity;
    int code;
    int32_t ms;          // checked when code is 0 or the time was read
    const char* message; // checked when code is 0
};

} // namespace

class CanFrameAscii : public ::testing::TestWithParam<AsciiCase> {};

TEST_P(CanFrameAscii, Decodes)
{
    const AsciiCase& c = GetParam();
    // 0xCC filler exposes any byte the parse writes wrongly, and the exact size makes a write past
    // outCapacity trip the sanitizer.
    std::vector<uint8_t> out(c.outCapacity, 0xCC);
    // Parsed times are never negative, so -1 tells an unwritten time from a parsed one.
    int32_t ms = -1;
    const int rc = parseCanFrameAscii(c.line, std::strlen(c.line), out.data(), out.size(), &ms);
    ASSERT_EQ(rc, c.code);
    if (c.ms >= 0) {
        EXPECT_EQ(ms, c.ms);
    }
    if (rc == 0) {
        const Bytes want = hex(c.message);
        // Byte 1 counts the bytes after the first two, so it fixes how much of the output the
        // message fills.
        ASSERT_EQ(out[1] + 2u, want.size());
        EXPECT_EQ(text(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(want.size()))),
                  text(want));
    }
}

// Worked row: 12:34:56.789 gives ((12 * 60 + 34) * 60 + 56) * 1000 + 789 = 45296789 ms. The
// message keeps its low 16 bits, 45296789 mod 65536 = 0x2C95, stored as 95 2C, then the identifier
// little-endian with its top byte cut to 5 bits and bit 7 set for T, then the data. Non-blank text
// of 16 characters or fewer is -2, a misshapen field -496, and no room in the output -1397.
INSTANTIATE_TEST_SUITE_P(
    Forms, CanFrameAscii,
    ::testing::Values(
        AsciiCase{"colon form", "12:34:56.789 R 09F80123 01 02 03", 16, 0, 45296789,
                  "95 09 95 2C 23 01 F8 09 01 02 03"},
        AsciiCase{"hhmmss form", "123456 T 18EAFF00 00EE00", 16, 0, 45296000,
                  "95 09 80 29 00 FF EA 98 00 EE 00"},
        AsciiCase{"hhmmss.fff form", "123456.789 R 09F80123 0102", 16, 0, 45296789,
                  "95 08 95 2C 23 01 F8 09 01 02"},
        AsciiCase{"tabs, line end and lower case", "\t12:34:56.789  T  09f80123 0a 0B\r\n", 16, 0, 45296789,
                  "95 08 95 2C 23 01 F8 89 0A 0B"},
        AsciiCase{"no data bytes", "12:34:56.789 R 09F80123", 8, 0, 45296789, "95 06 95 2C 23 01 F8 09"},
        AsciiCase{"non-hex counts as zero", "123456 T 18EAFZ00 0G", 16, 0, 45296000,
                  "95 07 80 29 00 F0 EA 98 00"},
        AsciiCase{"identifier bits above 28 dropped", "123456 R FFFFFFFF 01", 16, 0, 45296000,
                  "95 07 80 29 FF FF FF 1F 01"},
        AsciiCase{"times are not range-checked", "99:99:99.999 R 00000000", 8, 0,
                  ((99 * 60 + 99) * 60 + 99) * 1000 + 999, "95 06 3F 65 00 00 00 00"},
        AsciiCase{"sixteen characters", "123456 T 18EAFF00 0", 16, -2, -1, ""},
        AsciiCase{"blanks do not count", "1234 56 T 18EAFF0 ", 16, -2, -1, ""},
        AsciiCase{"colon form without milliseconds", "12:34:56 R 09F80123", 16, -496, -1, ""},
        AsciiCase{"letter in the time", "12:3x:56.789 R 09F80123", 16, -496, -1, ""},
        AsciiCase{"letter in hhmmss", "12345x T 18EAFF00 00", 16, -496, -1, ""},
        AsciiCase{"unknown direction", "12:34:56.789 X 09F80123", 16, -496, 45296789, ""},
        AsciiCase{"identifier cut short", "12:34:56.789 R 09F801", 16, -496, 45296789, ""},
        AsciiCase{"odd digit left over", "12:34:56.789 R 09F80123 01 0", 16, -496, 45296789, ""},
        AsciiCase{"output full", "12:34:56.789 R 09F80123 01 02 03", 10, -1397, 45296789, ""},
        AsciiCase{"output below eight bytes", "12:34:56.789 R 09F80123", 7, -1397, -1, ""},
        // 21 characters of time, direction and identifier, then 18 or 19 more.
        AsciiCase{"39 characters kept", "12:34:56.789 R 09F80123 010203040506070809", 64, 0, 45296789,
                  "95 0F 95 2C 23 01 F8 09 01 02 03 04 05 06 07 08 09"},
        AsciiCase{"40 characters kept", "12:34:56.789 R 09F80123 010203040506070809 1", 64, -1397, -1, ""}),
    [](const ::testing::TestParamInfo<AsciiCase>& info) {
        // Test parameter names may hold only letters, digits and underscores, so every other
        // character of the row name becomes '_'.
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Each layout gateways write: the three forms of the time; the data bytes
// each after a blank, run together after a blank, or run on from the
// identifier; 0 to 9 data bytes; then lines a field too short or too long,
// with blanks where they do not belong, or with characters that are not
// what their place wants.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CanFrameAscii,
    ::testing::Values(
        AsciiCase{"colon, blanks, no data", "12:34:56.789 R 09F80123", 16, 0, 45296789, "95 06 95 2C 23 01 F8 09"},
        AsciiCase{"colon, blanks, one byte", "12:34:56.789 T 09F80123 A5", 16, 0, 45296789, "95 07 95 2C 23 01 F8 89 A5"},
        AsciiCase{"colon, blanks, seven bytes", "01:02:03.004 R 1CFF0A17 01 02 03 04 05 06 07", 16, 0, 3723004, "95 0D FC CE 17 0A FF 1C 01 02 03 04 05 06 07"},
        AsciiCase{"colon, blanks, eight bytes", "23:59:59.999 T 09F80123 F0 E1 D2 C3 B4 A5 96 87", 16, 0, 86399999, "95 0E FF 5B 23 01 F8 89 F0 E1 D2 C3 B4 A5 96 87"},
        AsciiCase{"colon, blanks, nine bytes", "12:34:56.789 R 09F80123 01 02 03 04 05 06 07 08 09", 17, 0, 45296789, "95 0F 95 2C 23 01 F8 09 01 02 03 04 05 06 07 08 09"},
        AsciiCase{"colon, blanks, nine bytes, eight fit", "12:34:56.789 R 09F80123 01 02 03 04 05 06 07 08 09", 16, -1397, 45296789, ""},
        AsciiCase{"colon, run together", "12:34:56.789 R 09F80123 0102030405", 16, 0, 45296789, "95 0B 95 2C 23 01 F8 09 01 02 03 04 05"},
        AsciiCase{"colon, run together from the identifier", "12:34:56.789 R 09F801230102030405", 16, 0, 45296789, "95 0B 95 2C 23 01 F8 09 01 02 03 04 05"},
        AsciiCase{"dotted, blanks, no data", "123456.789 R 09F80123", 16, 0, 45296789, "95 06 95 2C 23 01 F8 09"},
        AsciiCase{"dotted, blanks, two bytes", "000000.001 T 18EAFF00 00 EE", 16, 0, 1, "95 08 01 00 00 FF EA 98 00 EE"},
        AsciiCase{"dotted, blanks, eight bytes", "123456.789 R 09F80123 01 02 03 04 05 06 07 08", 16, 0, 45296789, "95 0E 95 2C 23 01 F8 09 01 02 03 04 05 06 07 08"},
        AsciiCase{"dotted, run together", "123456.789 T 09F80123 0102030405060708", 16, 0, 45296789, "95 0E 95 2C 23 01 F8 89 01 02 03 04 05 06 07 08"},
        AsciiCase{"dotted, run together from the identifier", "123456.789 T 09F801230102", 16, 0, 45296789, "95 08 95 2C 23 01 F8 89 01 02"},
        AsciiCase{"hhmmss, blanks, one byte", "123456 R 09F80123 7F", 16, 0, 45296000, "95 07 80 29 23 01 F8 09 7F"},
        AsciiCase{"hhmmss, blanks, eight bytes", "235959 T 09F80123 01 02 03 04 05 06 07 08", 16, 0, 86399000, "95 0E 18 58 23 01 F8 89 01 02 03 04 05 06 07 08"},
        AsciiCase{"hhmmss, no data", "123456 R 09F80123", 16, -2, -1, ""},
        AsciiCase{"hhmmss, run together from the identifier", "123456 R 09F8012301020304050607", 16, 0, 45296000, "95 0D 80 29 23 01 F8 09 01 02 03 04 05 06 07"},
        AsciiCase{"hhmmss, run together, eight bytes", "123456 T 18EAFF00 0102030405060708", 16, 0, 45296000, "95 0E 80 29 00 FF EA 98 01 02 03 04 05 06 07 08"},
        AsciiCase{"hhmmss, run together from the identifier, eight bytes", "123456 T 18EAFF000102030405060708", 16, 0, 45296000, "95 0E 80 29 00 FF EA 98 01 02 03 04 05 06 07 08"},
        AsciiCase{"dotted, blanks, eight bytes, lower case", "000001.002 T 1cff0a17 f0 e1 d2 c3 b4 a5 96 87", 16, 0, 1002, "95 0E EA 03 17 0A FF 9C F0 E1 D2 C3 B4 A5 96 87"},
        AsciiCase{"hhmmss, nine bytes", "123456 T 18EAFF00 010203040506070809", 16, -1397, 45296000, ""},
        AsciiCase{"hhmmss, twelve bytes kept", "123456 T 18EAFF00 010203040506070809101112", 64, 0, 45296000, "95 12 80 29 00 FF EA 98 01 02 03 04 05 06 07 08 09 10 11 12"},
        AsciiCase{"hhmmss, thirteen bytes", "123456 T 18EAFF00 01020304050607080910111213", 64, -1397, -1, ""},
        AsciiCase{"dotted, blanks, four bytes", "235959.999 R 0CF00400 10 20 30 40", 16, 0, 86399999,
                  "95 0A FF 5B 00 04 F0 0C 10 20 30 40"},
        AsciiCase{"hhmmss, blanks, six bytes", "000001 T 09F80123 AA BB CC DD EE FF", 16, 0, 1000,
                  "95 0C E8 03 23 01 F8 89 AA BB CC DD EE FF"},
        AsciiCase{"hhmmss, run together, three bytes", "120000 R 09F80123A1B2C3", 16, 0, 43200000,
                  "95 09 00 2E 23 01 F8 09 A1 B2 C3"},
        AsciiCase{"dotted, run together after a blank, six bytes", "120000.500 T 1DEFF00A 0A0B0C0D0E0F", 16, 0,
                  43200500, "95 0C F4 2F 0A F0 EF 9D 0A 0B 0C 0D 0E 0F"},
        AsciiCase{"bad hex in identifier and data", "123456.789 R 09G80123 0Z g1", 16, 0, 45296789, "95 08 95 2C 23 01 08 09 00 01"},
        AsciiCase{"lower case hex", "12:34:56.789 T 1cff0a17 ab cd ef", 16, 0, 45296789, "95 09 95 2C 17 0A FF 9C AB CD EF"},
        AsciiCase{"identifier one digit short", "12:34:56.789 R 09F8012 01 02", 16, -496, 45296789, ""},
        AsciiCase{"identifier one digit long", "12:34:56.789 R 09F801234 01 02", 16, -496, 45296789, ""},
        AsciiCase{"data byte of three digits", "123456.789 R 09F80123 012 03", 16, -496, 45296789, ""},
        AsciiCase{"data byte of one digit", "123456.789 R 09F80123 01 2 03", 16, -496, 45296789, ""},
        AsciiCase{"data bytes of one and three digits", "123456.789 R 09F80123 0 120 3", 16, -496, 45296789, ""},
        AsciiCase{"two blanks after the time", "12:34:56.789  R 09F80123 01 02", 16, 0, 45296789, "95 08 95 2C 23 01 F8 09 01 02"},
        AsciiCase{"tab after the direction", "123456.789 R\t09F80123 01 02", 16, 0, 45296789, "95 08 95 2C 23 01 F8 09 01 02"},
        AsciiCase{"blank at the end", "123456 R 09F80123 01 02 ", 16, 0, 45296000, "95 08 80 29 23 01 F8 09 01 02"},
        AsciiCase{"blank at the start", " 123456 R 09F80123 01 02", 16, 0, 45296000, "95 08 80 29 23 01 F8 09 01 02"},
        AsciiCase{"blank inside the time", "12:34: 56.789 R 09F80123 01", 16, 0, 45296789, "95 07 95 2C 23 01 F8 09 01"},
        AsciiCase{"blank inside the identifier", "123456 T 09F8 0123 01", 16, 0, 45296000, "95 07 80 29 23 01 F8 89 01"},
        AsciiCase{"no blank after the time", "123456.789R 09F80123 01 02", 16, 0, 45296789, "95 08 95 2C 23 01 F8 09 01 02"},
        AsciiCase{"direction not R or T", "123456 X 09F80123 01 02", 16, -496, 45296000, ""},
        AsciiCase{"direction lower case", "123456.789 t 09F80123 01 02", 16, -496, 45296789, ""},
        AsciiCase{"colon form with a comma for the point", "12:34:56,789 R 09F80123 01", 16, -496, -1, ""},
        AsciiCase{"letter in the milliseconds", "123456.78x R 09F80123 01", 16, -496, -1, ""},
        AsciiCase{"hhmmss form with a letter", "1234S6 R 09F80123 01", 16, -496, -1, ""},
        AsciiCase{"output of eight bytes", "123456 R 09F80123 01", 8, -1397, 45296000, ""},
        AsciiCase{"output of nine bytes, two data", "123456.789 R 09F80123 01 02", 9, -1397, 45296789, ""}),
    [](const ::testing::TestParamInfo<AsciiCase>& info) {
        // Row names must stay unique within the suite once blanks and commas have turned into '_'.
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Any null argument returns -1998 before parsing. A capacity of 9 cannot hold the 8-byte header
// plus three data bytes, and the output is left as a 0x95 message of length 0, not a partial one.
TEST(CanFrameAsciiErrors, MissingArgumentsAndAFullOutputMarkTheMessageEmpty)
{
    uint8_t out[16];
    int32_t ms = 0;
    const char* line = "123456 T 18EAFF00 00EE00";
    EXPECT_EQ(parseCanFrameAscii(nullptr, 5, out, sizeof out, &ms), -1998);
    EXPECT_EQ(parseCanFrameAscii(line, 24, nullptr, sizeof out, &ms), -1998);
    EXPECT_EQ(parseCanFrameAscii(line, 24, out, sizeof out, nullptr), -1998);
    EXPECT_EQ(parseCanFrameAsciiCompact(nullptr, 5, out, sizeof out, &ms), -1998);
    EXPECT_EQ(parseCanFrameAscii(line, 24, out, 9, &ms), -1397);
    EXPECT_EQ(out[0], 0x95);
    EXPECT_EQ(out[1], 0x00);
}

// The compact form takes no blanks; a carriage return ends its data, so "junk" after it is not
// read and 00EE00 gives L 9.
TEST(CanFrameAsciiErrors, CompactFormStopsAtACarriageReturn)
{
    uint8_t out[16];
    int32_t ms = 0;
    const std::string ok = "123456T18EAFF0000EE00\rjunk";
    ASSERT_EQ(parseCanFrameAsciiCompact(ok.data(), ok.size(), out, sizeof out, &ms), 0);
    EXPECT_EQ(out[1], 9);
    // Seven hex digits before the carriage return leave an odd digit, refused with -496.
    const std::string odd = "123456T18EAFF0000EE0\r";
    EXPECT_EQ(parseCanFrameAsciiCompact(odd.data(), odd.size(), out, sizeof out, &ms), -496);
}

namespace {

// The CAN frame line rules read slowly: the result code and, when it is 0,
// the time and the 0x95 message.
struct ReferenceLine {
    // Code 0 with message filled is an accepted line; ms is also kept for refusals found after the
    // time was read.
    int code = 0;
    int32_t ms = 0;
    Bytes message;
};

// Builds a refusal with no message; ms defaults to 0 for refusals found before the time.
ReferenceLine failed(int code, int32_t ms = 0)
{
    ReferenceLine r;
    r.code = code;
    r.ms = ms;
    return r;
}

// Any character but a hex digit counts as 0.
int hexValue(char c)
{
    return std::max(TestSupport::hexDigit(c), 0);
}

// Rules in order: a capacity below the 8-byte header is -1397, 16 characters or fewer is -2, then
// the time form is picked by where ':' and '.' sit, its digits are checked and summed, the
// direction and identifier are read, and hex pairs are appended until the end or a carriage
// return.
ReferenceLine referenceCompactLine(const std::string& t, size_t capacity)
{
    ReferenceLine r;
    const size_t m = t.size();
    if (capacity < 8)
        return failed(-1397);
    // Beyond 16 characters, every fixed index the form checks below (up to 8) exists.
    if (m <= 16)
        return failed(-2);
    auto digit = [&](size_t i) { return t[i] >= '0' && t[i] <= '9'; };
    auto number = [&](size_t i, size_t count) {
        int v = 0;
        for (size_t k = 0; k < count; ++k)
            v = v * 10 + (t[i + k] - '0');
        return v;
    };
    // The default is hhmmss with the direction at 6; "hh:mm:ss.fff" moves it to 12 and
    // "hhmmss.fff" to 10.
    size_t hAt = 0, minAt = 2, sAt = 4, fffAt = 0, direction = 6;
    bool millis = false;
    if (t[2] == ':' && t[5] == ':') {
        // The colon form must carry milliseconds; "12:34:56 R ..." fails here before any time is
        // set.
        if (t[8] != '.')
            return failed(-496);
        minAt = 3, sAt = 6, fffAt = 9, direction = 12, millis = true;
    } else if (t[6] == '.') {
        fffAt = 7, direction = 10, millis = true;
    }
    for (size_t i : {hAt, hAt + 1, minAt, minAt + 1, sAt, sAt + 1})
        if (!digit(i))
            return failed(-496);
    if (millis && !(digit(fffAt) && digit(fffAt + 1) && digit(fffAt + 2)))
        return failed(-496);
    // Example: 12:34:56.789 gives 45296789; fields are not range-checked, so 99:99:99.999 gives
    // 362439999.
    r.ms = ((number(hAt, 2) * 60 + number(minAt, 2)) * 60 + number(sAt, 2)) * 1000 +
           (millis ? number(fffAt, 3) : 0);
    // One direction letter and eight identifier digits come before the data.
    const size_t dataAt = direction + 9;
    // From here on a refusal keeps the time already read.
    if (m < dataAt || (t[direction] != 'R' && t[direction] != 'T'))
        return failed(-496, r.ms);
    uint32_t id = 0;
    for (size_t k = 0; k < 8; ++k)
        id = id << 4 | uint32_t(hexValue(t[direction + 1 + k]));
    // Bytes 4 to 7 hold the identifier little-endian, its top byte cut to 5 bits so 0xFFFFFFFF
    // keeps 29 bits, with bit 7 set for T; the length byte at 1 is filled in last.
    r.message = {0x95, 0, uint8_t(r.ms), uint8_t(r.ms >> 8), uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16),
                 uint8_t((id >> 24 & 0x1F) | (t[direction] == 'T' ? 0x80 : 0))};
    for (size_t p = dataAt; p < m && t[p] != '\r'; p += 2) {
        // A digit with no partner, at the end or before a carriage return, is -496.
        if (p + 1 >= m || t[p + 1] == '\r')
            return failed(-496, r.ms);
        // Checked before each append: capacity 10 takes two data bytes after the 8-byte header,
        // and a third returns -1397.
        if (r.message.size() >= capacity)
            return failed(-1397, r.ms);
        r.message.push_back(uint8_t(hexValue(t[p]) << 4 | hexValue(t[p + 1])));
    }
    r.message[1] = uint8_t(r.message.size() - 2);
    return r;
}

ReferenceLine referenceLine(const std::string& t, size_t capacity)
{
    // Keeps only bytes above 0x20, so blanks, tabs, line ends and other control characters vanish
    // anywhere in the line while high bytes such as 0xB0 stay; the unsigned cast stops them
    // reading as negative.
    std::string kept;
    for (char c : t)
        if (static_cast<unsigned char>(c) > 0x20)
            kept += c;
    // Example: 21 characters of time, direction and identifier plus 18 hex digits make 39 and
    // pass; one more digit makes 40 and returns -1397 before capacity or time are looked at.
    if (kept.size() >= 40)
        return failed(-1397);
    return referenceCompactLine(kept, capacity);
}

// The line decoded as the slow rules say, into an output of capacity bytes;
// decoded tells whether it was.
void expectAsTheRulesSay(const std::string& s, size_t capacity, bool& decoded)
{
    // The expected result comes from the slow rules; the parse gets an exact-size copy of the
    // text, so a read past its length trips the sanitizer.
    const ReferenceLine want = referenceLine(s, capacity);
    std::vector<char> exact(s.begin(), s.end());
    std::vector<uint8_t> out(capacity, 0xCC);
    int32_t ms = -1;
    // An ASSERT in a void helper only returns from the helper; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so the round stops too.
    ASSERT_EQ(parseCanFrameAscii(exact.data(), exact.size(), out.data(), capacity, &ms), want.code);
    decoded = want.code == 0;
    if (decoded) {
        EXPECT_EQ(ms, want.ms);
        // Only the bytes the reference wrote are compared, so the filler after the message is left
        // unchecked.
        EXPECT_EQ(text(Bytes(out.begin(), out.begin() + want.message.size())), text(want.message));
    }
}

} // namespace

TEST(CanFrameAsciiErrors, RandomTextDecodesAsTheRulesSay)
{
    std::mt19937 rng(3);
    // Digits, separators, both directions, non-hex letters, blanks, control characters and one
    // high byte; the sizeof - 1 below leaves out the terminator.
    const char alphabet[] = "0123456789:.RTxAFaf \r\n\t\xB0";
    // Lines of the right shape now and then, so that every step is reached.
    const char* shapes[] = {"12:34:56.789 R 09F80123 01 02 03", "123456 T 18EAFF00 00EE00",
                            "123456.789 R 09F80123 0102030405060708"};
    // As gateways write it, with 0 to 10 data bytes (9 is the most a line holds).
    auto writtenForm = [&rng] {
        std::string s = "12:34:56.789 T 18EAFF00";
        // With 10 bytes the kept line has 21 + 20 = 41 characters, past the 39 allowed, so the
        // over-long refusal is drawn too.
        for (int k = int(rng() % 11); k > 0; --k)
            s += " 5A";
        return s;
    };
    int decoded = 0;
    for (int round = 0; round < 8000; ++round) {
        std::string s;
        // A third of the rounds change up to two characters of a well-shaped line; the rest are
        // random text of up to 50 characters.
        if (rng() % 3 == 0) {
            s = rng() % 2 ? writtenForm() : shapes[rng() % 3];
            for (int k = int(rng() % 3); k > 0; --k)
                s[rng() % s.size()] = alphabet[rng() % (sizeof alphabet - 1)];
        } else {
            s.assign(std::uniform_int_distribution<size_t>(0, 50)(rng), ' ');
            for (auto& c : s)
                c = alphabet[rng() % (sizeof alphabet - 1)];
        }
        std::vector<char> exact(s.begin(), s.end()); // exact size for the sanitizer
        const char* line = exact.empty() ? "" : exact.data(); // never a null text
        // Capacities 0 to 20 reach the below-header refusal as well as cuts in the middle of the
        // data.
        const size_t capacity = std::uniform_int_distribution<size_t>(0, 20)(rng);
        // Each decoder is checked against its own reference: the spaced one drops blanks first,
        // the compact one reads the text as given.
        struct Decoder {
            const char* name;
            int (*decode)(const char*, size_t, uint8_t*, size_t, int32_t*);
            ReferenceLine want;
        } decoders[] = {{"spaced", parseCanFrameAscii, referenceLine(s, capacity)},
                        {"compact", parseCanFrameAsciiCompact, referenceCompactLine(s, capacity)}};
        for (const Decoder& d : decoders) {
            SCOPED_TRACE(testing::Message() << d.name << " \"" << s << "\" capacity " << capacity);
            std::vector<uint8_t> out(capacity + 1); // never a null output
            int32_t ms = -1;
            ASSERT_EQ(d.decode(line, exact.size(), out.data(), capacity, &ms), d.want.code);
            if (d.want.code == 0) {
                ++decoded;
                EXPECT_EQ(ms, d.want.ms);
                EXPECT_EQ(text(Bytes(out.begin(), out.begin() + d.want.message.size())), text(d.want.message));
            }
        }
    }
    EXPECT_GT(decoded, 200);
}

// A CAN frame line of random digits: the time form with its zeros drawn, a
// direction, an identifier, then `dataBytes` data bytes each after `join`;
// on odd rounds one or two characters changed to ones of `changes`.
std::string randomCanLine(std::mt19937& rng, int round, const char* changes, const char* time, const char* afterId,
                          const char* join, int dataBytes)
{
    // This local hex yields one hex digit of either case, hiding TestSupport::hex within this
    // function.
    static const char hexDigits[] = "0123456789ABCDEFabcdef";
    auto hex = [&rng] { return hexDigits[rng() % (sizeof hexDigits - 1)]; };
    std::string s = time;
    // Only the zeros of the time template are drawn, so its colons and point stay in place.
    for (char& c : s)
        if (c == '0')
            c = char('0' + rng() % 10);
    s += rng() % 2 ? " T " : " R ";
    for (int k = 0; k < 8; ++k)
        s += hex();
    s += afterId;
    for (int k = 0; k < dataBytes; ++k) {
        s += join;
        s += hex();
        s += hex();
    }
    const size_t changesCount = std::strlen(changes);
    // Even rounds stay as built; odd rounds change one or two characters at random positions.
    for (int k = round % 2 == 0 ? 0 : int(rng() % 2) + 1; k > 0; --k)
        s[rng() % s.size()] = changes[rng() % changesCount];
    return s;
}

// The layouts read a block at a time -- the usual line, "hh:mm:ss.fff" with
// eight data bytes after blanks, and the two others, "hhmmss.fff" with them
// after blanks and "hhmmss" with them run on from the identifier: every digit
// in its place, either case, and single characters changed anywhere (to a
// non-hex letter, a high byte, a blank or a control character) against the
// rules read slowly.
TEST(CanFrameAsciiErrors, BlockLayoutLinesDecodeAsTheRulesSay)
{
    const char changes[] = "0123456789:.RTxGgAFaf@`/ \r\n\t\x01\x7F\xB0\xE6";
    struct Layout {
        const char* time;
        const char* beforeData; // before each data byte
        size_t length;
        unsigned seed;
        int rounds;
        int leastDecoded;
    };
    // Lengths: 12 + 3 + 8 + 8 * 3 = 47, 10 + 3 + 8 + 24 = 45 and 6 + 3 + 8 + 16 = 33; the size
    // check below catches any change in how lines are built.
    const Layout layouts[] = {
        {"00:00:00.000", " ", 47, 11, 4000, 1500},
        {"000000.000", " ", 45, 17, 3000, 1100},
        {"000000", "", 33, 18, 3000, 1100},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.time);
        std::mt19937 rng(layout.seed);
        int decoded = 0;
        for (int round = 0; round < layout.rounds; ++round) {
            const std::string s = randomCanLine(rng, round, changes, layout.time, "", layout.beforeData, 8);
            ASSERT_EQ(s.size(), layout.length);
            // Every fiftieth round gives 15 bytes, one short of the 8-byte header plus 8 data
            // bytes, so the full-output refusal is reached.
            const size_t capacity = round % 50 == 0 ? 15 : 16;
            SCOPED_TRACE(testing::Message() << "\"" << s << "\" capacity " << capacity);
            bool done = false;
            ASSERT_NO_FATAL_FAILURE(expectAsTheRulesSay(s, capacity, done));
            decoded += done;
        }
        EXPECT_GT(decoded, layout.leastDecoded);
    }
}

// Lines of every written layout (each time form; data bytes after blanks,
// run together after a blank or run on from the identifier; 0 to 10 of
// them), in either case, now and then with characters changed, against the
// rules read slowly.
TEST(CanFrameAsciiErrors, WrittenLayoutsDecodeAsTheRulesSay)
{
    std::mt19937 rng(29);
    const char changes[] = "0123456789:.RTxGg \t\r\x01\xB0";
    const char* times[] = {"00:00:00.000", "000000.000", "000000"};
    // By layout: 0 puts a blank before each byte, 1 puts one blank after the identifier and runs
    // the bytes together, and 2 runs them on from the identifier.
    const char* joins[] = {" ", "", ""}; // before each data byte
    const char* afterId[] = {"", " ", ""};
    int decoded = 0;
    for (int round = 0; round < 6000; ++round) {
        // The layout is drawn while the time form follows the round, so every pairing of the two
        // comes up.
        const int layout = int(rng() % 3);
        const int dataBytes = int(rng() % 11);
        const std::string s =
            randomCanLine(rng, round, changes, times[round % 3], afterId[layout], joins[layout], dataBytes);
        // Every seventh round draws a capacity of 8 to 17, from the header alone up to room for
        // nine data bytes.
        const size_t capacity = round % 7 == 0 ? 8 + rng() % 10 : 16;
        SCOPED_TRACE(testing::Message() << "\"" << s << "\" capacity " << capacity);
        bool done = false;
        ASSERT_NO_FATAL_FAILURE(expectAsTheRulesSay(s, capacity, done));
        decoded += done;
    }
    EXPECT_GT(decoded, 2500);
}

TEST(KtfHelpers, HexAndLittleEndian)
{
    // Non-hex characters count as 0 in either place: "g1" is 0x01 and "1 " is 0x10.
    EXPECT_EQ(hexPairToByte("A5"), 0xA5);
    EXPECT_EQ(hexPairToByte("fe"), 0xFE);
    EXPECT_EQ(hexPairToByte("g1"), 0x01);
    EXPECT_EQ(hexPairToByte("1 "), 0x10);
    // hexToU32 keeps all 32 bits; the 29-bit cut happens only in the line parse.
    EXPECT_EQ(hexToU32("09f80123"), 0x09F80123u);
    EXPECT_EQ(hexToU32("FFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(hexToU32("0000000z"), 0u);
    // Reads start at offset 1, so the 0xFF at 0 must never appear; the 64-bit read ends on 0x88,
    // its top byte.
    const uint8_t b[] = {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    EXPECT_EQ(readU16LE(b, 1), 0x0201);
    EXPECT_EQ(readU32LE(b, 1), 0x04030201u);
    EXPECT_EQ(readU64LE(b, 1), 0x8807060504030201ull);
}
