/*
 * Tests the text produced for n2k field values: length-and-type-prefixed strings, raw ASCII bytes,
 * five-byte DSC addresses and positions converted from degrees to radians. Each radian case writes
 * through a TextOut over a string that already holds a prefix, so the output must be appended, not
 * replace it. Expected strings, error messages included, are matched exactly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "protocol/n2k/ValueText.h"
#include "protocol/values/ByteText.h"

using namespace Velmora;

TEST(ValueText, Strings)
{
    // Byte 0 is the total length including the two-byte header, byte 1 the type code; 5 is 2 plus
    // three characters, so a buffer of 4 fails.
    const uint8_t abc[] = {0x05, 0x01, 'A', 'B', 'C'};
    EXPECT_EQ(n2kStringText(abc, 5), "ABC");
    EXPECT_EQ(n2kStringText(abc, 4), "Buffer size gievn is too small [Size=4, Expected 5]");
    const uint8_t wrongType[] = {0x05, 0x00, 'A', 'B', 'C'};
    EXPECT_EQ(n2kStringText(wrongType, 5), "Not a valid string type [Code=0]");
    // A declared length of 1 is shorter than the header itself and gives empty text, not an error
    // message.
    const uint8_t tooShortL[] = {0x01, 0x01, 'A'};
    EXPECT_EQ(n2kStringText(tooShortL, 3), "");
    // The header itself must be present before it is read.
    EXPECT_EQ(n2kStringText(abc, 1), "Buffer size gievn is too small [Size=1, Expected 2]");
    // A null buffer of size 0 gets the header-size error, so the size is checked before any byte
    // is read.
    EXPECT_EQ(n2kStringText(nullptr, 0), "Buffer size gievn is too small [Size=0, Expected 2]");

    // The NUL is kept, output stops at 0x80 so the following x is dropped, and the expected string
    // is built with length 4 to keep the embedded NUL.
    const uint8_t mixed[] = {'h', 'i', 0x00, '!', 0x80, 'x'};
    EXPECT_EQ(asciiText(mixed, sizeof mixed), std::string("hi\0!", 4));
    EXPECT_EQ(asciiText(mixed, 2), "hi");
    EXPECT_EQ(textFromBytes(mixed, 6), std::string("hi\0!", 4));
    // A null pointer gives empty text even with a nonzero size.
    EXPECT_EQ(asciiText(nullptr, 4), "");
}

TEST(ValueText, DscAddresses)
{
    // Each byte becomes two decimal digits: 1 gives 01, then 23, 45, 67, 89.
    const uint8_t address[] = {1, 23, 45, 67, 89};
    EXPECT_EQ(dscAddressText(address, 5), "0123456789");
    EXPECT_EQ(dscAddressText(address, 4), "Error - DSC Message address not 5 bytes");
    const uint8_t withHundred[] = {1, 100, 45, 255, 9};
    // Bytes of 100 or more add no digits, so only 01, 45 and 09 remain.
    EXPECT_EQ(dscAddressText(withHundred, 5), "014509");
}

TEST(ValueText, PositionsInRadians)
{
    // 71/4068 radians to a degree, the quotient rounded half away from zero;
    // a value too large for the product first loses six digits (truncated).
    const struct {
        int64_t raw;
        int8_t exponent;
        const char* text;
    } cases[] = {
        {10000000, -7, "0.0174533"},
        // 6102 x 71 / 4068 is 106.5 exactly.
        {6102, -7, "0.0000107"},
        {-6102, -7, "-0.0000107"},
        {900000000000000000, -16, "1.5707964602"},
        {-900000000000000000, -16, "-1.5707964602"},
        {123456789012345678, -16, "0.2154727635"},
        {-123456789012345678, -16, "-0.2154727635"},
        // Either side of the largest value taken whole.
        {9223372036854, -16, "0.0000160978223849"},
        {9223372036855, -16, "0.0000160978"},
        {-9223372036855, -16, "-0.0000160978"},
        // No exponent is left for the six digits.
        {9223372036855, 122, "Overflow Error"},
    };
    for (const auto& c : cases) {
        std::string text = "cell:";
        {
            // The inner block ends the TextOut's lifetime before text is compared.
            TextOut out(text);
            appendCataloguePositionInRadians(out, ScaledValue::fromRaw(c.raw, c.exponent));
        }
        EXPECT_EQ(text, std::string("cell:") + c.text) << c.raw << "e" << int(c.exponent);
    }
    std::string text;
    {
        TextOut out(text);
        // A DataNotAvailable status prints its status text instead of a number.
        appendCataloguePositionInRadians(out, ScaledValue::fromRaw(5, -7, 1, FieldStatus::DataNotAvailable));
    }
    EXPECT_EQ(text, "Data not available");
}

TEST(ValueText, PositionsInRadiansAtEachWidth)
{
    // Seven places from 1e-7 degrees, ten or sixteen from 1e-16: zero, the
    // quarter and half turns, the ends of 32 and 64 bits, the smallest
    // values, and the statuses that are still shown as numbers.
    const struct {
        ScaledValue value;
        const char* want;
    } cases[] = {
        {ScaledValue::fromRaw(0, -7, 1, FieldStatus::Valid), "0.0000000"},
        {ScaledValue::fromRaw(900000000, -7, 1, FieldStatus::Valid), "1.5707965"},
        {ScaledValue::fromRaw(-900000000, -7, 1, FieldStatus::Valid), "-1.5707965"},
        {ScaledValue::fromRaw(1800000000, -7, 1, FieldStatus::Valid), "3.1415929"},
        {ScaledValue::fromRaw(-1800000000, -7, 1, FieldStatus::Valid), "-3.1415929"},
        {ScaledValue::fromRaw(INT32_MAX, -7, 1, FieldStatus::Valid), "3.7480663"},
        {ScaledValue::fromRaw(INT32_MIN, -7, 1, FieldStatus::Valid), "-3.7480663"},
        {ScaledValue::fromRaw(1, -7, 1, FieldStatus::Valid), "0.0000000"},
        {ScaledValue::fromRaw(-1, -7, 1, FieldStatus::Valid), "0.0000000"},
        {ScaledValue::fromRaw(573, -7, 1, FieldStatus::Valid), "0.0000010"},
        {ScaledValue::fromRaw(515000000, -7, 1, FieldStatus::Valid), "0.8988446"},
        {ScaledValue::fromRaw(1, -7, 1, FieldStatus::Derived), "0.0000000"},
        {ScaledValue::fromRaw(1, -7, 1, FieldStatus::OutOfRange), "0.0000000"},
        {ScaledValue::fromRaw(0, -16, 1, FieldStatus::Valid), "0.0000000000000000"},
        {ScaledValue::fromRaw(900000000000000000, -16, 1, FieldStatus::Valid), "1.5707964602"},
        {ScaledValue::fromRaw(-1800000000000000000, -16, 1, FieldStatus::Valid), "-3.1415929204"},
        {ScaledValue::fromRaw(INT64_MAX, -16, 1, FieldStatus::Valid), "16.0978223849"},
        {ScaledValue::fromRaw(INT64_MIN, -16, 1, FieldStatus::Valid), "-16.0978223849"},
        {ScaledValue::fromRaw(9223372036854, -16, 1, FieldStatus::Valid), "0.0000160978223849"},
        {ScaledValue::fromRaw(9223372036855, -16, 1, FieldStatus::Valid), "0.0000160978"},
        {ScaledValue::fromRaw(-9223372036854, -16, 1, FieldStatus::Valid), "-0.0000160978223849"},
        {ScaledValue::fromRaw(1, -16, 1, FieldStatus::Valid), "0.0000000000000000"},
        {ScaledValue::fromRaw(-57, -16, 1, FieldStatus::Valid), "-0.0000000000000001"},
        {ScaledValue::fromRaw(123456789012345678, -16, 1, FieldStatus::Valid), "0.2154727635"},
        {ScaledValue::fromRaw(515000000000000000, -16, 1, FieldStatus::Valid), "0.8988446411"},
    };
    for (const auto& c : cases) {
        std::string text = "x=";
        {
            TextOut out(text);
            appendRadiansOfDegrees(out, c.value);
            // The trailing comma checks that the writer adds nothing after the number and leaves
            // out usable.
            out.put(',');
        }
        EXPECT_EQ(text, std::string("x=") + c.want + ",") << c.value.raw << "e" << int(c.value.exponent);
    }
}
