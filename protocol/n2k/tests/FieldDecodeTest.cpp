/*
 * Checks the decoders that turn stored bytes into a ScaledValue, which holds a raw number, a
 * power-of-ten exponent, a multiplier and a status. decodeN2KInteger and decodeN2KBits read NMEA
 * 2000 numbers and bit fields at a given bit offset. They flag the top codes of a width as not
 * available, out of range or reserved. decodeKtfNumber does the same for numbers whose layout
 * comes from a KTF field type found with findKtfFieldType. The last test settles a field's width
 * and offset once, with n2kIntegerRead or n2kBitsRead, and reuses that settled read across several
 * rows of data.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "protocol/core/DesktopErr.h"
#include "protocol/n2k/FieldDecode.h"
#include "protocol/ktf/LibKtfFieldType.h"

using namespace Velmora;

namespace {

// Short aliases keep the case tables below in readable columns.
constexpr auto Ok = FieldStatus::Valid;
constexpr auto NA = FieldStatus::DataNotAvailable;
constexpr auto OOR = FieldStatus::OutOfRange;
constexpr auto Rsv = FieldStatus::Reserved;

// Splits v into its lowest bytes, least significant first. For example, littleEndian(0xFFF0, 2)
// gives {0xF0, 0xFF}. Any bits above 8 * bytes are dropped.
std::vector<uint8_t> littleEndian(uint64_t v, unsigned bytes)
{
    std::vector<uint8_t> out;
    for (unsigned i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

} // namespace

// For an unsigned width, all-ones is not available, one below is out of range and two below is
// reserved. A signed width counts the same three codes down from its largest positive value. So a
// signed 0x7F is not available, while 0xFF reads as -1 and is valid.
TEST(FieldDecode, N2KIntegersMarkTheTopCodesOfEachWidth)
{
    struct Case {
        bool isSigned;
        int bits;
        uint64_t stored;
        // This is the expected int64_t result: an unsigned 64-bit all-ones comes back as -1,
        // because the bits are kept unchanged.
        int64_t raw;
        FieldStatus status;
    } cases[] = {
        {false, 8, 0xFF, 0xFF, NA},
        {false, 8, 0xFE, 0xFE, OOR},
        {false, 8, 0xFD, 0xFD, Rsv},
        {false, 8, 0xFC, 0xFC, Ok},
        {true, 8, 0x7F, 0x7F, NA},
        {true, 8, 0x7E, 0x7E, OOR},
        {true, 8, 0x7D, 0x7D, Rsv},
        {true, 8, 0x80, -128, Ok},
        {true, 8, 0xFF, -1, Ok},
        {false, 16, 0xFFFF, 0xFFFF, NA},
        {false, 16, 0xFFFE, 0xFFFE, OOR},
        {true, 16, 0x7FFF, 0x7FFF, NA},
        {true, 16, 0x8000, -32768, Ok},
        {true, 16, 0xFFF0, -16, Ok},
        {false, 24, 0xFFFFFF, 0xFFFFFF, NA},
        {true, 24, 0x7FFFFF, 0x7FFFFF, NA},
        {true, 24, 0x800000, -8388608, Ok},
        {false, 32, 0xFFFFFFFF, 0xFFFFFFFF, NA},
        {false, 32, 0xFFFFFFFD, 0xFFFFFFFD, Rsv},
        {true, 32, 0x7FFFFFFF, 0x7FFFFFFF, NA},
        {true, 32, 0xFFFFFFFF, -1, Ok},
        {false, 48, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFF, NA},
        {false, 64, ~0ULL, -1, NA},
        {false, 64, ~0ULL - 1, -2, OOR},
        {true, 64, 0x7FFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFF, NA},
        {true, 64, 0x8000000000000000, INT64_MIN, Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.isSigned ? "int" : "uint") << c.bits << " 0x" << std::hex << c.stored);
        // The field sits after two other bytes, with one more byte after it.
        auto data = littleEndian(0xAAAA, 2);
        auto field = littleEndian(c.stored, static_cast<unsigned>(c.bits / 8));
        data.insert(data.end(), field.begin(), field.end());
        data.push_back(0x55);

        ScaledValue v;
        // The braced argument is {signedness, exponent, multiplier, offset}. The exponent -2 must
        // come through whatever the status is.
        decodeN2KInteger(v, {c.isSigned, -2, 1, 0}, data.data(), data.size(), c.bits, 16);
        EXPECT_EQ(v.raw, c.raw);
        EXPECT_EQ(v.status, c.status);
        EXPECT_EQ(v.exponent, -2);
    }
}

TEST(FieldDecode, N2KIntegersThatRunPastTheDataAreNotAvailable)
{
    const uint8_t data[] = {0x10, 0x20, 0x30};
    ScaledValue v;
    // Sixteen bits from bit 8 take bytes 0x20 and 0x30, least significant first, which gives
    // 0x3020.
    decodeN2KInteger(v, {false, 0, 1, 0}, data, 3, 16, 8);
    EXPECT_EQ(v.raw, 0x3020);
    EXPECT_EQ(v.status, Ok);

    decodeN2KInteger(v, {false, 0, 1, 0}, data, 3, 16, 16); // one byte present of two
    EXPECT_EQ(v.status, NA);
    decodeN2KInteger(v, {false, 0, 1, 0}, data, 3, 8, 64); // starts past the data
    EXPECT_EQ(v.status, NA);
    // An empty buffer with a null pointer must only mark the value absent.
    decodeN2KInteger(v, {false, 0, 1, 0}, nullptr, 0, 8, 0);
    EXPECT_EQ(v.status, NA);

    // Preloading raw with 77 shows what a 72-bit width does: a width wider than any int64_t sets
    // the status and leaves raw as it was.
    v = ScaledValue::fromRaw(77, 0);
    decodeN2KInteger(v, {false, 0, 1, 0}, data, 3, 72, 0); // too long to hold
    EXPECT_EQ(v.status, NA);
    EXPECT_EQ(v.raw, 77);
}

TEST(FieldDecode, N2KIntegerTakesScaleAndOffsetFromItsType)
{
    // A Peukert exponent stored as 0 means 1.0: raw offset 500 at resolution 0.002.
    const uint8_t zero[] = {0x00};
    ScaledValue v;
    // The offset is added to the stored number, so a stored 0 becomes raw 500. The multiplier and
    // exponent are carried through unchanged for the caller to apply.
    decodeN2KInteger(v, {false, -3, 2, 500}, zero, 1, 8, 0);
    EXPECT_EQ(v.raw, 500);
    EXPECT_EQ(v.exponent, -3);
    EXPECT_EQ(v.multiplier, 2);
    EXPECT_EQ(v.status, Ok);
}

TEST(FieldDecode, BitFieldsAtAnyPosition)
{
    struct Case {
        std::vector<uint8_t> data;
        int bits;
        uint32_t offset;
        // markSpecial asks for the top codes to be flagged. For four bits, 0xF is not available,
        // 0xE is out of range and 0xD stays valid, so bit fields have no reserved code, unlike the
        // integers.
        bool markSpecial;
        int64_t raw;
        FieldStatus status;
    } cases[] = {
        {{0xA5}, 4, 0, false, 0x5, Ok},
        {{0xA5}, 4, 4, false, 0xA, Ok},
        // Ten bits straddling two bytes from bit 6.
        {{0xC0, 0xAB, 0x00}, 10, 6, false, 0x2AF, Ok},
        {{0xF0}, 4, 4, true, 0xF, NA},
        {{0xF0}, 4, 4, false, 0xF, Ok},
        {{0xE0}, 4, 4, true, 0xE, OOR},
        {{0xD0}, 4, 4, true, 0xD, Ok},
        {{0x03}, 2, 0, true, 3, NA},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 56, 4, false, 0x80706050403020, Ok},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 57, 0, false, 0, NA},
        // The last bit lies in a byte that is not there.
        {{0xFF, 0xFF}, 10, 8, false, 0, NA},
        {{0xFF}, 4, 8, false, 0, NA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits at " << c.offset);
        // Every case starts from raw 99, exponent 3 and multiplier 7. The checks therefore show
        // that the call always resets the scale to 10^0 and 1, and sets raw to 0 when the bits run
        // past the data.
        ScaledValue v = ScaledValue::fromRaw(99, 3, 7);
        // Worked case: ten bits from bit 6 take bits 6 and 7 of 0xC0, giving 3, then all of 0xAB,
        // so 3 | 0xAB << 2 = 0x2AF. Fifty-six bits from bit 4 give 0x0807060504030201 >> 4 masked
        // to 56 bits, which is 0x80706050403020. Fifty-seven bits are refused even with eight
        // bytes present.
        decodeN2KBits(v, c.bits, c.data.data(), c.data.size(), c.offset, c.markSpecial);
        EXPECT_EQ(v.raw, c.raw);
        EXPECT_EQ(v.status, c.status);
        EXPECT_EQ(v.exponent, 0);
        EXPECT_EQ(v.multiplier, 1);
    }
}

// Signed KTF types sign-extend from their own width and flag only all-ones as not available. Type
// 1's 0xFF is therefore -1 with NA, while type 3's 0x7FFF is valid, unlike a signed N2K integer.
TEST(FieldDecode, KtfNumbersAreSignExtendedForSignedTypes)
{
    struct Case {
        uint8_t type;
        std::vector<uint8_t> bytes;
        int64_t raw;
        int exponent;
        FieldStatus status;
    } cases[] = {
        {0, {0xF0}, 0xF0, 0, Ok},
        {1, {0xF0}, -16, 0, Ok},
        {0, {0xFF}, 0xFF, 0, NA},
        {1, {0xFF}, -1, 0, NA},
        {2, {0xFE, 0xFF}, 0xFFFE, 0, OOR},
        {2, {0xFD, 0xFF}, 0xFFFD, 0, Rsv},
        {3, {0xF0, 0xFF}, -16, 0, Ok},
        {3, {0xFF, 0x7F}, 0x7FFF, 0, Ok},
        {5, {0x00, 0x00, 0x00, 0x80}, INT32_MIN, 0, Ok},
        {7, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -16, 0, Ok},
        {6, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1, 0, NA},
        // Version 3.56 with two decimals.
        {19, {0x64, 0x01}, 356, -2, Ok},
        // -1.5 V, in microvolts.
        {48, {0xA0, 0x1C, 0xE9, 0xFF}, -1500000, -6, Ok},
        {51, {0xC4, 0x09, 0x00, 0x00}, 2500, -2, Ok},
        {34, {0x00, 0xF1, 0x01}, 127232, 0, Ok},
    };
    // Worked cases: type 48's bytes A0 1C E9 FF form 0xFFE91CA0 = -1500000 at exponent -6. Type 51
    // gives 0x09C4 = 2500 at exponent -2. Type 34 reads three bytes, 0x01F100 = 127232.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type));
        const LibKtfFieldType_s* type = findKtfFieldType(c.type);
        ASSERT_NE(type, nullptr);
        ScaledValue v;
        // The return is 0 for every numeric type here. The exponent comes from the type alone, and
        // the multiplier stays 1.
        EXPECT_EQ(decodeKtfNumber(v, *type, c.bytes.data(), c.bytes.size()), 0);
        EXPECT_EQ(v.raw, c.raw);
        EXPECT_EQ(v.exponent, c.exponent);
        EXPECT_EQ(v.multiplier, 1);
        EXPECT_EQ(v.status, c.status);
    }
}

TEST(FieldDecode, KtfSixtyFourBitNumbersKeepEveryBit)
{
    // The unsigned 64-bit types keep every bit, the top one included, so
    // that their texts can read them as the unsigned numbers they are; only
    // the signed type is marked signed.
    struct Case {
        uint8_t type;
        std::vector<uint8_t> bytes;
        uint64_t bits;
        bool isSigned;
    };
    const Case cases[] = {
        {6, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, 0x8000000000000001ull, false},
        {36, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}, 0xFEDCBA9876543210ull, false},
        {45, {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0xF1}, 0xF1605F4E3D2C1B00ull, false},
        {7, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, 0x8000000000000001ull, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type));
        const LibKtfFieldType_s* type = findKtfFieldType(c.type);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(isSignedKtfFieldType(*type), c.isSigned);
        ScaledValue v;
        // ASSERT keeps a refused type from being checked for a value it never decoded.
        ASSERT_EQ(decodeKtfNumber(v, *type, c.bytes.data(), c.bytes.size()), 0);
        EXPECT_EQ(v.status, FieldStatus::Valid);
        // The comparison goes through uint64_t, so type 7's negative raw matches the same bit
        // pattern as the unsigned types.
        EXPECT_EQ(static_cast<uint64_t>(v.raw), c.bits);
    }
}

TEST(FieldDecode, KtfNumbersRefuseNonNumericTypesAndShortData)
{
    const uint8_t bytes[32] = {};
    ScaledValue v;
    // Non-numeric type codes return BadFieldType and leave the status DataNotAvailable.
    EXPECT_EQ(decodeKtfNumber(v, *findKtfFieldType(KtfFieldTypeCode::Null), bytes, sizeof bytes), ErrCode::BadFieldType);
    EXPECT_EQ(v.status, NA);
    EXPECT_EQ(decodeKtfNumber(v, *findKtfFieldType(10), bytes, sizeof bytes), ErrCode::BadFieldType);
    EXPECT_EQ(decodeKtfNumber(v, *findKtfFieldType(41), bytes, sizeof bytes), ErrCode::BadFieldType);
    // A copy of type 0 relabelled as code 60 is refused, so the refusal goes by the code, not by
    // the rest of the record.
    LibKtfFieldType_s beyond = *findKtfFieldType(0);
    beyond.code = 60;
    EXPECT_EQ(decodeKtfNumber(v, beyond, bytes, sizeof bytes), ErrCode::BadFieldType);

    // Three bytes left of a four-byte number.
    v = ScaledValue();
    // Short or null data is not an error: the call returns 0, and only the status says that the
    // number is missing.
    EXPECT_EQ(decodeKtfNumber(v, *findKtfFieldType(4), bytes, 3), 0);
    EXPECT_EQ(v.status, NA);
    EXPECT_EQ(decodeKtfNumber(v, *findKtfFieldType(0), nullptr, 0), 0);
    EXPECT_EQ(v.status, NA);
}

TEST(FieldDecode, ReadsSettledOnceServeAnyData)
{
    // A field settles where its number lies once and reads every row's data
    // with it: the read holds no data of its own.
    const N2KIntegerRead signed16 = n2kIntegerRead({true, -4, 1, 0}, 16, 8);
    const N2KBitsRead bits5 = n2kBitsRead(5, 13);
    struct Case {
        std::vector<uint8_t> data;
        int64_t numberRaw;
        FieldStatus numberStatus;
        int64_t bitsRaw;
        FieldStatus bitsStatus;
    } cases[] = {
        {{0x00, 0x18, 0xFC}, -1000, Ok, 0x00, Ok},
        {{0x00, 0xFF, 0x7F}, 0x7FFF, NA, 0x1F, NA},
        {{0x00, 0xFE, 0x7F}, 0x7FFE, OOR, 0x1F, NA},
        {{0x00, 0xFD, 0x7F}, 0x7FFD, Rsv, 0x1F, NA},
        {{0x00, 0xC0, 0x03}, 960, Ok, 0x1E, OOR},
        {{0x00, 0x00, 0x80}, -32768, Ok, 0x00, Ok},
        {{0x00, 0x34, 0x12, 0xEE}, 0x1234, Ok, 0x11, Ok},
        // Too short for either.
        {{0x00, 0x34}, 0, NA, 0, NA},
    };
    // Worked case: for {0x00, 0xC0, 0x03}, the number is 0x03C0 = 960. The bits are 0xC0 >> 5 = 6
    // plus (0x03 & 3) << 3 = 24, giving 0x1E, which is out of range. Likewise, 0xFC18 reads as
    // -1000.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.data.size() << " bytes, number " << c.numberRaw);
        ScaledValue v;
        // The type is passed again next to the settled read, which carries only position and
        // width.
        decodeN2KInteger(v, {true, -4, 1, 0}, signed16, c.data.data(), c.data.size());
        EXPECT_EQ(v.raw, c.numberRaw);
        EXPECT_EQ(v.status, c.numberStatus);
        EXPECT_EQ(v.exponent, -4);
        // The same v is reused, so the raw and status checked next come from the bit read, not the
        // number.
        decodeN2KBits(v, bits5, c.data.data(), c.data.size(), true);
        EXPECT_EQ(v.raw, c.bitsRaw);
        EXPECT_EQ(v.status, c.bitsStatus);
    }
    // Lengths no number or bit field can have read nothing, whatever the data.
    const uint8_t data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ScaledValue v;
    // Settled reads refuse a 72-bit number and a 57-bit field even though nine bytes are there.
    decodeN2KInteger(v, {false, 0, 1, 0}, n2kIntegerRead({false, 0, 1, 0}, 72, 0), data, sizeof data);
    EXPECT_EQ(v.status, NA);
    decodeN2KBits(v, n2kBitsRead(57, 0), data, sizeof data, false);
    EXPECT_EQ(v.status, NA);
    // A refused bit field also sets raw to 0.
    EXPECT_EQ(v.raw, 0);
}
