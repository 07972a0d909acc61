#include "protocol/core/DesktopErr.h"
#include "protocol/n2k/N2KFieldInfo.h"

#include "N2KTestSupport.h"
#include "protocol/n2k/LibN2K_Enum.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Velmora;
using namespace Velmora::n2ktest;

TEST(N2KFieldInfo, StatusPairAndNotAvailableFlag)
{
    // Switch bank: indicator 1 with both bits set.
    N2KMsg bank = message(127501, {0, 0xFF, 0, 0, 0, 0, 0, 0});
    ASSERT_GT(bank.fieldCount(), 1u);
    EXPECT_EQ(bank.fieldAt(1)->valueText(kCatalogueUnits), "3 (Null, Unavailable, Unknown)");
    EXPECT_EQ(bank.fieldAt(1)->rawValueText(), "Invalid value");

    // The time source of System Time carries the not-available flag.
    N2KMsg time = message(126992, {0, 0xFF, 0x10, 0x4D, 0, 0, 0, 0});
    ASSERT_GE(time.fieldCount(), 2u);
    EXPECT_EQ(time.fieldAt(1)->name(), "Source");
    EXPECT_EQ(time.fieldAt(1)->valueText(kCatalogueUnits), "Data not available");

    // A 4-bit lookup without the flag shows the number and its name, if any.
    N2KMsg tank = message(127505, {0xF1, 0x10, 0x27, 0xE8, 0x03, 0, 0, 0xFF});
    ASSERT_GE(tank.fieldCount(), 2u);
    EXPECT_EQ(tank.fieldAt(1)->name(), "Type");
    EXPECT_EQ(tank.fieldAt(1)->valueText(kCatalogueUnits), "15"); // the tank types end at 5
    EXPECT_TRUE(tank.fieldAt(0)->isInstanceField());
    EXPECT_TRUE(tank.fieldAt(1)->isTypeField());
    N2KMsg water = message(127505, {0x11, 0x10, 0x27, 0xE8, 0x03, 0, 0, 0xFF});
    ASSERT_GE(water.fieldCount(), 2u);
    EXPECT_EQ(water.fieldAt(1)->valueText(kCatalogueUnits), "1 (Water)");
}

TEST(N2KFieldInfo, BinaryFieldAtTheEndOfThePayload)
{
    // The variable-length binary Data field of PGN 126720, placed by the
    // caller (as the group function views place the fields they list) at the
    // end of a two-byte payload and past it.
    N2KMsg msg = message(126720, {0x11, 0x99});
    const N2KPgnInfo pgn(126720);
    N2KFieldInfo data(&msg, pgn.field(3));
    EXPECT_EQ(data.name(), "Data");
    struct Case {
        const char* what;
        uint32_t bitOffset;
        const char* text;
    };
    const Case cases[] = {
        {"inside the payload", 8, "99"},
        {"where the payload ends", 16, "Empty data array"},
        {"past the payload", 24, "Error: byte index out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.setBitOffset(c.bitOffset);
        EXPECT_EQ(data.valueText(kCatalogueUnits), c.text);
    }
}

TEST(N2KFieldInfo, ReservedAndSpareBits)
{
    N2KMsg heading = message(127250, {0, 0, 0, 0, 0, 0, 0, 0x15});
    ASSERT_EQ(heading.fieldCount(), 6u);
    EXPECT_EQ(heading.fieldAt(5)->valueText(kCatalogueUnits), "000101");
    EXPECT_EQ(heading.fieldAt(5)->bitLength(), 6u);

    // Address claim: the spare bit shows nothing.
    N2KMsg claim = message(60928, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_GT(claim.fieldCount(), 5u);
    EXPECT_EQ(claim.fieldAt(5)->name(), "Spare");
    EXPECT_EQ(claim.fieldAt(5)->valueText(kCatalogueUnits), "");
}

TEST(N2KFieldInfo, BinaryDataAndItsOffsets)
{
    N2KMsg msg = message(126720, {0x87, 0x98, 0xAB});
    ASSERT_EQ(msg.fieldCount(), 4u);
    N2KFieldInfo* data = msg.fieldAt(3);
    EXPECT_EQ(data->valueText(kCatalogueUnits), "AB");
    EXPECT_EQ(data->byteOffset(), 2u);

    // The wrapped KTF message form: the data field takes the rest of the payload.
    N2KMsg wrapped = message(126720, {0x11, 0x99, 0xA0, 0x01, 0x02});
    ASSERT_EQ(wrapped.fieldCount(), 4u);
    EXPECT_EQ(wrapped.fieldAt(3)->valueText(kCatalogueUnits), "A0 01 02");

    // A field that does not start on a byte refuses byte access.
    EXPECT_THROW((void)msg.fieldAt(1)->byteOffset(), DesktopErr);
    try {
        (void)msg.fieldAt(2)->byteLength();
        FAIL();
    } catch (const DesktopErr& e) {
        EXPECT_EQ(e.code, -1998);
        EXPECT_STREQ(e.what(), "N2KFieldInfo::Unaligned Byte Access");
    }
}

TEST(N2KFieldInfo, TruncatedFieldsReadAsNotAvailable)
{
    // 129029 cut inside the longitude: it is listed but not read past the data.
    std::vector<uint8_t> data(20, 0x00);
    N2KMsg msg = message(129029, data);
    ASSERT_EQ(msg.fieldCount(), 5u);
    EXPECT_EQ(msg.fieldAt(4)->name(), "Longitude");
    EXPECT_EQ(msg.fieldAt(4)->valueText(kCatalogueUnits), "Data not available");
    EXPECT_EQ(msg.fieldAt(4)->rawValueText(), "Invalid value");

    // A reserved field cut short.
    N2KMsg engine = message(127488, {0, 0, 0, 0, 0, 0, 0xFF});
    ASSERT_EQ(engine.fieldCount(), 5u);
    EXPECT_EQ(engine.fieldAt(4)->valueText(kCatalogueUnits), "Data not available");
}

// A 64-bit unsigned field keeps its bit pattern in the signed raw value; a NAME
// from an NMEA 2000 device has its top bit (arbitrary address capable) set.
TEST(N2KFieldInfo, UnsignedSixtyFourBitFieldsAboveTheSignedRange)
{
    struct Case {
        uint64_t name;
        const char* value;
        const char* raw;
    } cases[] = {
        // Garmin (229), function 145, class 60, marine, arbitrary address capable.
        {0xC07891001CA12345ULL, "13868994482153792325", "13868994482153792325"},
        {0x007891001CA12345ULL, "33936426871628613", "33936426871628613"},
        {0xFFFFFFFFFFFFFFFDULL, "RESERVED", "Invalid value"},
        {0xFFFFFFFFFFFFFFFFULL, "Data not available", "Invalid value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // 130061: channel, status and mask bits, then the source NAME from byte 3.
        N2KMsg msg = message(130061, Payload().u8(1).u8(0xFF).u8(0xFF).le(c.name, 8).le(127250, 3).bytes);
        ASSERT_GT(msg.fieldCount(), 4u);
        ASSERT_EQ(msg.fieldAt(4)->name(), "Source NAME");
        EXPECT_EQ(msg.fieldAt(4)->valueText(kCatalogueUnits), c.value);
        EXPECT_EQ(msg.fieldAt(4)->valueText(unitPreferences()), c.value);
        EXPECT_EQ(msg.fieldAt(4)->rawValueText(), c.raw);
    }
}

TEST(N2KFieldInfo, UnitTextsFollowThePreferences)
{
    DisplayGuard guard;
    N2KMsg temperature = message(130312, {1, 2, 3, 0x93, 0x72, 0xFF, 0xFF, 0xFF});
    ASSERT_EQ(temperature.fieldCount(), 6u);
    N2KFieldInfo* actual = temperature.fieldAt(3);
    EXPECT_EQ(actual->unitText(kCatalogueUnits), "Kelvin");
    const struct {
        uint8_t code;
        const char* unit;
        const char* value;
    } cases[] = {{0, "\xB0 C", "20.16"}, {1, "\xB0 F", "68.29"}, {2, "K", "293.31"}};
    for (const auto& c : cases) {
        guard.set(1, c.code);
        EXPECT_EQ(actual->unitText(unitPreferences()), c.unit) << int(c.code);
        EXPECT_EQ(actual->valueText(unitPreferences()), c.value) << int(c.code);
    }

    N2KMsg depth = message(128267, {0, 0x10, 0x27, 0, 0, 0, 0, 0xFF});
    ASSERT_GT(depth.fieldCount(), 1u);
    const struct {
        uint8_t code;
        const char* unit;
    } distances[] = {{0, "NM"}, {1, "Miles"}, {2, "km"}};
    for (const auto& d : distances) {
        guard.set(3, d.code);
        EXPECT_EQ(depth.fieldAt(1)->unitText(unitPreferences()), d.unit);
    }
}

TEST(N2KFieldInfo, ByteAndPgnTexts)
{
    DisplayGuard guard;
    setHexDisplay(0);
    EXPECT_EQ(byteText(5, 3), "  5");
    EXPECT_EQ(byteText(5, 0), "5");
    EXPECT_EQ(pgnText(127250, 7), " 127250");
    EXPECT_EQ(pgnText(59904, -1), "59904");
    setHexDisplay(1);
    EXPECT_EQ(byteText(5, 3), "0x05");
    EXPECT_EQ(pgnText(59904, 7), "0x0EA00");
}

TEST(N2KFieldInfo, HeaderTextsOfAMessage)
{
    DisplayGuard guard;
    setHexDisplay(1); // the view forms take the choice as an argument
    N2KMsg msg = message(127250, {0xFF, 0xC2, 0x11, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD}, 1, 255, 2);
    EXPECT_EQ(n2kSummaryText(msg),
              "PGN 127250/0x1F112, Src:   1, Dst: 255, Pri: 2, Size:   8,  Data: FF C2 11 FF 7F FF 7F FD");

    struct Case {
        std::string (*text)(const N2KMsgView&, bool);
        const char* decimal;
        const char* hex;
    };
    const Case cases[] = {
        {n2kPgnText, "127250", "0x1F112"},
        {n2kPriorityText, "2", "0x02"},
        {n2kSourceText, "  1", "0x01"},
        {n2kDestinationText, "255", "0xFF"},
        {n2kLengthText, "  8", "0x08"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text(msg, false), c.decimal);
        EXPECT_EQ(c.text(msg, true), c.hex);
    }
    EXPECT_EQ(n2kDataText(msg, true, false), "FF C2 11 FF 7F FF 7F FD");
    EXPECT_EQ(n2kDataText(msg, true, true), "FF,C2,11,FF,7F,FF,7F,FD");
    EXPECT_EQ(n2kDataText(msg, false, true), "255,194,17,255,127,255,127,253,");

    N2KMsg small = message(59904, {0x00, 0xEE, 0x00}, 3, 0x20, 6);
    EXPECT_EQ(n2kPgnText(small, false), " 59904");
    EXPECT_EQ(n2kSummaryText(small), "PGN  59904/0x0EA00, Src:   3, Dst:  32, Pri: 6, Size:   3,  Data: 00 EE 00");
}

// The walk advances by a field definition's bit length while the value texts
// read the DD's: wherever the DD fixes a length, the two must agree.
TEST(N2KFieldInfo, FieldAndDdLengthsAgree)
{
    for (size_t i = 0; i < libN2KFieldTableSize; ++i) {
        const LibN2KField_s& field = libN2KFieldTable[i];
        ASSERT_LT(field.ddIndex, libN2KDDTableSize) << field.pgn << " " << field.name;
        const LibN2KDD_s& dd = libN2KDDTable[field.ddIndex];
        if (dd.bitLength == 0 || dd.bitLength == kN2KVariableLength)
            continue;
        EXPECT_EQ(field.bitLength, dd.bitLength) << field.pgn << " " << field.name;
    }
}
