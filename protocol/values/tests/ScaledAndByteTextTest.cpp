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
        // Numbers on either side of a digit more, with and without places
        // and sign: the text is counted before it is written.
        {ScaledValue::fromRaw(9, 0), -1, "9"},
        {ScaledValue::fromRaw(10, 0), -1, "10"},
        {ScaledValue::fromRaw(99, 0), -1, "99"},
        {ScaledValue::fromRaw(100, 0), -1, "100"},
        {ScaledValue::fromRaw(999999999999999999, 0), -1, "999999999999999999"},
        {ScaledValue::fromRaw(1000000000000000000, 0), -1, "1000000000000000000"},
        {ScaledValue::fromRaw(INT64_MAX, 0), -1, "9223372036854775807"},
        {ScaledValue::fromRaw(-9, -1), -1, "-0.9"},
        {ScaledValue::fromRaw(-10, -1), -1, "-1.0"},
        {ScaledValue::fromRaw(99999, -2), -1, "999.99"},
        {ScaledValue::fromRaw(100000, -2), -1, "1000.00"},
        {ScaledValue::fromRaw(-100, 1), -1, "-1000"},
        {ScaledValue::fromRaw(5, 3), -1, "5000"},
        {ScaledValue::fromRaw(123456789, -8), -1, "1.23456789"},
        {ScaledValue::fromRaw(-1, -9), -1, "-0.000000001"},
        // Each count of places up to seven is written by a writer of its own:
        // zeros inside the places, several digits before the point, signs.
        {ScaledValue::fromRaw(305, -1), -1, "30.5"},
        {ScaledValue::fromRaw(-1, -2), -1, "-0.01"},
        {ScaledValue::fromRaw(1000, -3), -1, "1.000"},
        {ScaledValue::fromRaw(50001, -4), -1, "5.0001"},
        {ScaledValue::fromRaw(INT64_MIN, -4), -1, "-922337203685477.5808"},
        {ScaledValue::fromRaw(1, -5), -1, "0.00001"},
        {ScaledValue::fromRaw(-120000, -5), -1, "-1.20000"},
        {ScaledValue::fromRaw(INT64_MAX, -5), -1, "92233720368547.75807"},
        {ScaledValue::fromRaw(7, -6), -1, "0.000007"},
        {ScaledValue::fromRaw(-1443499, -6), -1, "-1.443499"},
        {ScaledValue::fromRaw(4792517, -7), -1, "0.4792517"},
        {ScaledValue::fromRaw(100000001, -7), -1, "10.0000001"},
        {ScaledValue::fromRaw(INT64_MAX, -7), -1, "922337203685.4775807"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value.raw << " e" << int(c.value.exponent) << " m"
                                        << int(c.value.multiplier) << " d" << c.decimals);
        EXPECT_EQ(scaledValueText(c.value, static_cast<int8_t>(c.decimals)), c.want);
    }
    // Magnitudes of all 64 bits (unsigned fields from 2^63 up).
    const struct {
        uint64_t magnitude;
        int8_t exponent;
        const char* want;
    } magnitudes[] = {
        {UINT64_MAX, 0, "18446744073709551615"},
        {10000000000000000000u, 0, "10000000000000000000"},
        {9999999999999999999u, 0, "9999999999999999999"},
        {UINT64_MAX, -2, "184467440737095516.15"},
        {UINT64_MAX, -7, "1844674407370.9551615"},
    };
    for (const auto& m : magnitudes) {
        std::string text = "x=";
        appendDecimalText(text, m.magnitude, m.exponent, 1, false);
        EXPECT_EQ(text, std::string("x=") + m.want);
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

    // Widths that end inside a byte and span several: the digits come a
    // byte at a time, most significant first, the first byte's cut short.
    const struct {
        int64_t raw;
        unsigned count;
        bool keepLeadingZeros;
        const char* text;
    } cases[] = {
        {0x0123456789ABCDEF, 1, true, "1"},
        {0x0123456789ABCDEF, 7, true, "1101111"},
        {0x0123456789ABCDEF, 8, true, "11101111"},
        {0x0123456789ABCDEF, 9, true, "111101111"},
        {0x0123456789ABCDEF, 12, true, "110111101111"},
        {0x0123456789ABCDEF, 16, true, "1100110111101111"},
        {0x0123456789ABCDEF, 17, true, "11100110111101111"},
        {0x0123456789ABCDEF, 33, true, "110001001101010111100110111101111"},
        {0x0123456789ABCDEF, 63, true, "000000100100011010001010110011110001001101010111100110111101111"},
        {0x0123456789ABCDEF, 64, true, "0000000100100011010001010110011110001001101010111100110111101111"},
        {0x0123456789ABCDEF, 64, false, "100100011010001010110011110001001101010111100110111101111"},
        {0x1A5, 16, false, "110100101"},
        {0x1A5, 16, true, "0000000110100101"},
        {static_cast<int64_t>(0x80000000000000F0), 64, false,
         "1000000000000000000000000000000000000000000000000000000011110000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.raw << std::dec << ", " << c.count << " bits");
        EXPECT_EQ(binaryDigitsText(ScaledValue::fromRaw(c.raw, 0), c.count, c.keepLeadingZeros), c.text);
        // After text already written, which the digits leave alone.
        std::string line = "a,b,";
        appendBinaryDigitsText(line, ScaledValue::fromRaw(c.raw, 0), c.count, c.keepLeadingZeros);
        EXPECT_EQ(line, std::string("a,b,") + c.text);
    }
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
