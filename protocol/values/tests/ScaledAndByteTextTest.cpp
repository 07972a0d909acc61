#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/core/VelmBuf.h"
#include "protocol/values/ByteText.h"
#include "protocol/values/ScaledValueText.h"

using namespace Velmora;

namespace {
const std::string deg(1, '\xB0');
}

TEST(ValueText, ScaledValuesAreWrittenAsExactDecimals)
{
    struct Case {
        ScaledValue value;
        int decimals;
        const char* want;
    } cases[] = {
        {ScaledValue::fromRaw(5, -3), -1, "0.005"},
        {ScaledValue::fromRaw(123, -3), -1, "0.123"},
        {ScaledValue::fromRaw(-7, -20), -1, "-0.00000000000000000007"},
        {ScaledValue::fromRaw(-1234, -2), -1, "-12.34"},
        {ScaledValue::fromRaw(12, 2), -1, "1200"},
        {ScaledValue::fromRaw(1000, -3, -32), -1, "0.031"},
        {ScaledValue::fromRaw(123456, -4), 2, "12.35"},
        {ScaledValue::fromRaw(-123456, -4), 2, "-12.35"},
        {ScaledValue::fromRaw(0, -2), -1, "0.00"},
        {ScaledValue::fromRaw(42, 0), -1, "42"},
        {ScaledValue::fromRaw(42, 0), 3, "42.000"},
        {ScaledValue::fromRaw(25, -1, 4), -1, "10.0"},
        {ScaledValue::fromRaw(100, -1, -1), -1, "10.0"},
        {ScaledValue::fromRaw(INT64_MIN, 0), -1, "-9223372036854775808"},
        {ScaledValue::fromRaw(INT64_MAX, 0, 10), -1, "Overflow Error"},
        // Rounding to decimals past what 64 bits hold.
        {ScaledValue::fromRaw(INT64_MAX, 0), 2, "Overflow Error"},
        {ScaledValue::fromRaw(1, 0, 1, FieldStatus::DataNotAvailable), -1, "Data not available"},
        {ScaledValue::fromRaw(1, 0, 1, FieldStatus::Reserved), 2, "RESERVED"},
        {ScaledValue::fromRaw(1, 0, 0), -1, "Multipler set to zero"},
        {ScaledValue::fromRaw(7, 0, 1, FieldStatus::OutOfRange), -1, "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value.raw << " e" << int(c.value.exponent) << " m"
                                        << int(c.value.multiplier) << " d" << c.decimals);
        EXPECT_EQ(scaledValueText(c.value, static_cast<int8_t>(c.decimals)), c.want);
    }
    EXPECT_EQ(degreesText(ScaledValue::fromRaw(515000000, -7)), "51.5000000" + deg);
}

TEST(ValueText, StatusNames)
{
    struct Case {
        int status;
        const char* want;
    } cases[] = {
        {0, "Valid"},
        {1, "Derived"},
        {2, "Out of range"},
        {3, "Invalid"},
        {4, "Data not available"},
        {5, "Time Out"},
        {6, "Error"},
        {7, "Sign Error"},
        {8, "Multipler set to zero"},
        {9, "Overflow Error"},
        {10, "RESERVED"},
        {11, "N183 Units Incorrect"},
        {12, "N183 Units Missing"},
        {13, "No Data Yet"},
        {14, "Access to the status flag was invalid"},
        {15, "Unknown field status!!"},
        {-1, "Unknown field status!!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fieldStatusText(ScaledValue::fromRaw(0, 0, 1, FieldStatus{c.status})), c.want) << c.status;
    EXPECT_EQ(fieldStatusText(ScaledValue::fromRaw(0, 0, 0)), "Multipler set to zero");
}

TEST(ValueText, TimesOfDay)
{
    EXPECT_EQ(timeOfDayText(ScaledValue::fromRaw(37255000, -4)), "01:02:05.500");
    EXPECT_EQ(timeOfDayText(ScaledValue::fromRaw(90000, 0)), "25:00:00");
    EXPECT_EQ(timeOfDayText(ScaledValue::fromRaw(43200, 0)), "12:00:00");
    // Below a millisecond no fraction is written.
    EXPECT_EQ(timeOfDayText(ScaledValue::fromRaw(5, -4)), "00:00:00");
    EXPECT_EQ(timeOfDayText(ScaledValue::fromRaw(3600, 0, 0)), "00:00:00(Invalid)");
    // A time to a mark already passed: 90.5 s ago.
    EXPECT_EQ(timeOfDayText(ScaledValue::fromRaw(-90500, -3)), "-00:01:30.500");
}

TEST(ValueText, BinaryDigits)
{
    const auto five = ScaledValue::fromRaw(5, 0);
    EXPECT_EQ(binaryDigitsText(five, 8, true), "00000101");
    EXPECT_EQ(binaryDigitsText(five, 8, false), "101");
    EXPECT_EQ(binaryDigitsText(five, 2, true), "01");
    EXPECT_EQ(binaryDigitsText(five, 0, true), "0");
    EXPECT_EQ(binaryDigitsText(ScaledValue::fromRaw(0, 0), 6, false), "0");
    EXPECT_EQ(binaryDigitsText(ScaledValue::fromRaw(-1, 0), 100, false), std::string(64, '1'));
}

TEST(ValueText, CharacterNames)
{
    EXPECT_EQ(asciiCharName(0x00), "NUL");
    EXPECT_EQ(asciiCharName(0x0A), "LF");
    EXPECT_EQ(asciiCharName(0x1F), "US");
    EXPECT_EQ(asciiCharName(0x41), "A");
    EXPECT_EQ(asciiCharName(0x20), " ");
    EXPECT_EQ(asciiCharName(0x7F), "DEL");
    EXPECT_EQ(asciiCharName(0xC8), "");
}

TEST(ValueText, ByteArrays)
{
    const uint8_t two[] = {0x01, 0xAB};
    EXPECT_EQ(bytesToHexText(two, 2, nullptr, " "), "01 AB");
    EXPECT_EQ(bytesToHexText(two, 2, "0x", ","), "0x01,0xAB");
    EXPECT_EQ(bytesToHexText(two, 2, "", nullptr), "01AB");
    EXPECT_EQ(bytesToHexText(nullptr, 2, nullptr, " "), "None");
    EXPECT_EQ(bytesToHexText(two, 0, nullptr, " "), "<Zero size array>");
    const std::vector<uint8_t> big(1001, 0);
    EXPECT_EQ(bytesToHexText(big.data(), 1000, nullptr, nullptr), std::string(2000, '0'));
    EXPECT_EQ(bytesToHexText(big.data(), 1001, nullptr, nullptr), "ERROR: ARRAY SIZE > 1000!");

    uint8_t storage[] = {0xDE, 0xAD};
    VelmBuf_s view{};
    velmBufWrap(&view, storage, 2);
    EXPECT_EQ(bytesToHexText(view, nullptr, "-"), "DE-AD");

    EXPECT_EQ(bytesToDecimalText(two, 2, nullptr, ","), "1,171,");
    EXPECT_EQ(bytesToDecimalText(two, 2, "#", nullptr), "#1#171");
    EXPECT_EQ(bytesToDecimalText(two, 0, nullptr, ","), "");
}

TEST(ValueText, EscapedAndPrintableText)
{
    const uint8_t bytes[] = {0x41, 0x0D, 0x0A, 0x80};
    EXPECT_EQ(escapedText(bytes, 4), "A<CR><LF><80>");
    const uint8_t more[] = {0x00, 0x7F, 0x7E, 0xFF};
    EXPECT_EQ(escapedText(std::span<const uint8_t>(more)), "<NUL><DEL>~<FF>");

    EXPECT_TRUE(isPrintableText("AB c}\r\n", 7));
    EXPECT_TRUE(isPrintableText("A\0B", 3));
    EXPECT_FALSE(isPrintableText("A~", 2));
    EXPECT_FALSE(isPrintableText("A\tB", 3));
    EXPECT_FALSE(isPrintableText("\x80", 1));
}

TEST(ValueText, KeyTextLookupFallsBackToTheFirstEntry)
{
    const KeyText table[] = {{-1, "UNKNOWN"}, {3, "three"}, {7, "seven"}, {3, "again"}};
    EXPECT_STREQ(lookupKeyText(table, 4, 3), "three");
    EXPECT_STREQ(lookupKeyText(table, 4, 7), "seven");
    EXPECT_STREQ(lookupKeyText(table, 4, 9), "UNKNOWN");
    EXPECT_STREQ(lookupKeyText(table, 2, 7), "UNKNOWN");
}
