/*
 * Tests the texts of ScaledValueText.h and ByteText.h by comparing each against a literal expected
 * string. Values come from ScaledValue::fromRaw, given a raw integer and an exponent, and where it
 * matters a multiplier and a status. Most cases call either a form that returns a string or an
 * append form. Many of them write after a prefix such as "x=" and put a ',' through the same
 * TextOut afterwards. A writer that miscounts its length or touches bytes around its text then
 * shows up as a wrong neighbour. The cases sit on edges: digit-count boundaries, each place count
 * that has a writer of its own, full 64-bit magnitudes, 32-bit wraps of times and dates, and
 * statuses that replace the number.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/core/VelmBuf.h"
#include "protocol/values/ByteText.h"
#include "protocol/values/ScaledValueText.h"

using namespace Velmora;

namespace {
// One byte, 0xB0, the same byte as kDegreeSign; the expected texts compare it as a raw byte, so
// nothing here may turn it into UTF-8.
const std::string deg(1, '\xB0');
}

// The rounding cases rely on rescale: 123456 at e-4 with 2 decimals becomes 1235 at e-2, so
// "12.35". INT64_MAX with 2 decimals cannot be multiplied by 100 in 64 bits, so the status text
// comes out instead of digits.
TEST(ValueText, ScaledValuesAreWrittenAsExactDecimals)
{
    // decimals is an int here and is cast to int8_t at the call, so -1 asks for the value's own
    // exponent.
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
    // Among the multiplier cases, 1000 at e-3 with multiplier -32 divides 1000 by 32 and truncates
    // to 31, giving "0.031". Multiplier 4 turns 25 at e-1 into 100, giving "10.0". Multiplier -1
    // is neither above 1 nor below -1, so 100 at e-1 stays "10.0".
    for (const auto& c : cases) {
        // The trace prints raw, exponent, multiplier and decimals, so a failing row can be found
        // among several dozen similar ones.
        SCOPED_TRACE(testing::Message() << c.value.raw << " e" << int(c.value.exponent) << " m"
                                        << int(c.value.multiplier) << " d" << c.decimals);
        // Boundary rows check digitCount. For 10, odd is 11, 4 bits wide, and 4 * 1233 >> 12 = 1;
        // 11 >= kPowersOfTen[1] adds one, giving 2 digits. For 9 the estimate is also 1, but 9 <
        // 10, so it stays at 1 digit.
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
    // UINT64_MAX is 64 bits wide: 64 * 1233 >> 12 = 19, and UINT64_MAX >= 10^19 adds one, giving
    // 20 digits. That is why kPowersOfTen holds 20 powers, the last of which, 10^19, still fits in
    // 64 bits.
    for (const auto& m : magnitudes) {
        // The "x=" prefix checks that the append form adds after existing text and leaves it as it
        // was.
        std::string text = "x=";
        appendDecimalText(text, m.magnitude, m.exponent, 1, false);
        EXPECT_EQ(text, std::string("x=") + m.want);
    }
    // degreesText keeps the value's own seven places, so 515000000 at e-7 is "51.5000000" with its
    // trailing zeros, then the one-byte degree sign.
    EXPECT_EQ(degreesText(ScaledValue::fromRaw(515000000, -7)), "51.5000000" + deg);
}

TEST(ValueText, StatusNames)
{
    // status is a plain int so that values outside the named ones, 15 and -1, can be turned into a
    // FieldStatus and checked.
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
    // A Valid status with multiplier 0 still yields the multiplier text, not "Valid"; the text
    // keeps the spelling "Multipler".
    EXPECT_EQ(fieldStatusText(ScaledValue::fromRaw(0, 0, 0)), "Multipler set to zero");
}

TEST(ValueText, TimesOfDay)
{
    // 37255000 at e-4 is 3725.5 s: 1 h, 2 min, 5.5 s, so three fraction digits follow.
    EXPECT_EQ(timeOfDayText(ScaledValue::fromRaw(37255000, -4)), "01:02:05.500");
    // 90000 s is 25 h; hours are not taken modulo 24.
    EXPECT_EQ(timeOfDayText(ScaledValue::fromRaw(90000, 0)), "25:00:00");
    EXPECT_EQ(timeOfDayText(ScaledValue::fromRaw(43200, 0)), "12:00:00");
    // Below a millisecond no fraction is written.
    EXPECT_EQ(timeOfDayText(ScaledValue::fromRaw(5, -4)), "00:00:00");
    // Multiplier 0 makes the value unusable: the time part is all zeros and "(Invalid)" is added
    // after it.
    EXPECT_EQ(timeOfDayText(ScaledValue::fromRaw(3600, 0, 0)), "00:00:00(Invalid)");
    // A time to a mark already passed: 90.5 s ago.
    EXPECT_EQ(timeOfDayText(ScaledValue::fromRaw(-90500, -3)), "-00:01:30.500");
}

// Places from 8 to 128 go to putWithManyPlaces. The rows cover 8 to 16, past 16, and the extremes
// 20, 24, 25, 33 and 128. Each has both signs, INT64_MIN and INT64_MAX, zeros inside the places,
// and whole parts of several digits.
TEST(ValueText, ManyPlacesAreWrittenEightAtATime)
{
    // From eight places on, up to 16 in two words of eight digits, past 16
    // eight at a time and the rest; the places before and after the seven
    // that have writers of their own.
    struct Case {
        ScaledValue value;
        const char* want;
    } cases[] = {
        {ScaledValue::fromRaw(12345678, -8, 1), "0.12345678"},
        {ScaledValue::fromRaw(-12345678, -8, 1), "-0.12345678"},
        {ScaledValue::fromRaw(1, -8, 1), "0.00000001"},
        {ScaledValue::fromRaw(0, -8, 1), "0.00000000"},
        {ScaledValue::fromRaw(100000000, -8, 1), "1.00000000"},
        {ScaledValue::fromRaw(123456789, -9, 1), "0.123456789"},
        {ScaledValue::fromRaw(-1, -9, 1), "-0.000000001"},
        {ScaledValue::fromRaw(9999999999, -9, 1), "9.999999999"},
        {ScaledValue::fromRaw(1234567890, -10, 1), "0.1234567890"},
        {ScaledValue::fromRaw(-31415926535, -10, 1), "-3.1415926535"},
        {ScaledValue::fromRaw(10000000001, -10, 1), "1.0000000001"},
        {ScaledValue::fromRaw(12345678901, -11, 1), "0.12345678901"},
        {ScaledValue::fromRaw(5, -11, 1), "0.00000000005"},
        {ScaledValue::fromRaw(123456789012, -12, 1), "0.123456789012"},
        {ScaledValue::fromRaw(1234567890123, -13, 1), "0.1234567890123"},
        {ScaledValue::fromRaw(12345678901234, -14, 1), "0.12345678901234"},
        {ScaledValue::fromRaw(123456789012345, -15, 1), "0.123456789012345"},
        {ScaledValue::fromRaw(-1, -15, 1), "-0.000000000000001"},
        {ScaledValue::fromRaw(1234567890123456, -16, 1), "0.1234567890123456"},
        {ScaledValue::fromRaw(-1570796326794897, -16, 1), "-0.1570796326794897"},
        {ScaledValue::fromRaw(1, -16, 1), "0.0000000000000001"},
        {ScaledValue::fromRaw(10000000000000000, -16, 1), "1.0000000000000000"},
        {ScaledValue::fromRaw(INT64_MAX, -8, 1), "92233720368.54775807"},
        {ScaledValue::fromRaw(INT64_MIN, -9, 1), "-9223372036.854775808"},
        {ScaledValue::fromRaw(INT64_MAX, -10, 1), "922337203.6854775807"},
        {ScaledValue::fromRaw(INT64_MAX, -16, 1), "922.3372036854775807"},
        {ScaledValue::fromRaw(INT64_MIN, -16, 1), "-922.3372036854775808"},
        {ScaledValue::fromRaw(INT64_MAX, -17, 1), "92.23372036854775807"},
        {ScaledValue::fromRaw(123, -17, 1), "0.00000000000000123"},
        {ScaledValue::fromRaw(INT64_MAX, -18, 1), "9.223372036854775807"},
        {ScaledValue::fromRaw(INT64_MIN, -19, 1), "-0.9223372036854775808"},
        {ScaledValue::fromRaw(INT64_MAX, -19, 1), "0.9223372036854775807"},
        {ScaledValue::fromRaw(-7, -20, 1), "-0.00000000000000000007"},
        {ScaledValue::fromRaw(INT64_MAX, -20, 1), "0.09223372036854775807"},
        {ScaledValue::fromRaw(INT64_MIN, -24, 1), "-0.000009223372036854775808"},
        {ScaledValue::fromRaw(1, -25, 1), "0.0000000000000000000000001"},
        {ScaledValue::fromRaw(-123456789, -33, 1), "-0.000000000000000000000000123456789"},
        {ScaledValue::fromRaw(INT64_MAX, -128, 1), "0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000009223372036854775807"},
        {ScaledValue::fromRaw(-1, -128, 1), "-0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001"},
        {ScaledValue::fromRaw(0, -128, 1), "0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"},
        {ScaledValue::fromRaw(-1, -5, 1), "-0.00001"},
        {ScaledValue::fromRaw(1, -6, 1), "0.000001"},
        {ScaledValue::fromRaw(-99999, -5, 1), "-0.99999"},
        {ScaledValue::fromRaw(-999999, -6, 1), "-0.999999"},
        {ScaledValue::fromRaw(-9999999, -7, 1), "-0.9999999"},
        {ScaledValue::fromRaw(-5, -7, 1), "-0.0000005"},
        {ScaledValue::fromRaw(123456789, -10, -3), "0.0041152263"},
        {ScaledValue::fromRaw(1234567, -12, 5), "0.000006172835"},
        {ScaledValue::fromRaw(0, -16, 1), "0.0000000000000000"},
    };
    // The multiplier rows still apply here: 123456789 at e-10 with -3 becomes 41152263,
    // "0.0041152263"; 1234567 at e-12 with 5 becomes 6172835, "0.000006172835".
    for (const auto& c : cases) {
        // Written between other text: nothing before it is touched, and what
        // follows starts right after its end.
        std::string text = "x=";
        {
            // The TextOut lives in its own block, so it is gone before the string is compared.
            TextOut out(text);
            // At e-128 the text is a sign, "0." and 128 places, within the 160 characters that
            // appendDecimalText asks room() for.
            appendScaledValueText(out, c.value, -1);
            // This ',' must land right after the last digit: anything the writer left past its
            // end, or any miscounted end, shows up here.
            out.put(',');
        }
        EXPECT_EQ(text, std::string("x=") + c.want + ",")
            << c.value.raw << " e" << int(c.value.exponent) << " m" << int(c.value.multiplier);
    }
    // Magnitudes of all 64 bits, with and without a sign.
    const struct {
        uint64_t magnitude;
        int8_t exponent;
        bool negative;
        const char* want;
    } magnitudes[] = {
        {UINT64_MAX, -8, false, "184467440737.09551615"},
        {UINT64_MAX, -10, true, "-1844674407.3709551615"},
        {UINT64_MAX, -16, false, "1844.6744073709551615"},
        {UINT64_MAX, -17, false, "184.46744073709551615"},
        {UINT64_MAX, -19, false, "1.8446744073709551615"},
        {UINT64_MAX, -20, true, "-0.18446744073709551615"},
        {10000000000000000000u, -19, false, "1.0000000000000000000"},
        {9999999999999999999u, -19, false, "0.9999999999999999999"},
        {UINT64_MAX, -12, false, "18446744.073709551615"},
    };
    // These rows pass negative separately from the magnitude, so a sign is tested on magnitudes no
    // int64_t can hold, such as UINT64_MAX at e-10.
    for (const auto& m : magnitudes) {
        std::string text = "x=";
        // 10^19 at e-19 and 10^19 - 1 at e-19 sit on either side of a whole part of 1 versus 0,
        // with 19 places each.
        appendDecimalText(text, m.magnitude, m.exponent, 1, m.negative);
        EXPECT_EQ(text, std::string("x=") + m.want) << m.magnitude << " e" << int(m.exponent);
    }
}

// The whole seconds wrap at 32 bits: 4294967296 gives zeros. For 1 at e10, 10^10 minus 2 * 2^32
// leaves 1410065408 s, which is 391684 h 50 min 8 s.
TEST(ValueText, TimesOfDayInEveryRange)
{
    // Hours past 24 and 99, whole seconds wrapping at 32 bits, milliseconds
    // at their edges (below one is not written), every exponent that is
    // written at once and those either side, signs, values too large for
    // microseconds, and the statuses that are not shown as times.
    struct Case {
        // Each row gives its status explicitly, so the usable ones (Valid, Derived, OutOfRange)
        // can be told apart from those written as "(Invalid)".
        ScaledValue value;
        const char* want;
    } cases[] = {
        {ScaledValue::fromRaw(0, 0, 1, FieldStatus::Valid), "00:00:00"},
        {ScaledValue::fromRaw(86399, 0, 1, FieldStatus::Valid), "23:59:59"},
        {ScaledValue::fromRaw(86400, 0, 1, FieldStatus::Valid), "24:00:00"},
        {ScaledValue::fromRaw(359999, 0, 1, FieldStatus::Valid), "99:59:59"},
        {ScaledValue::fromRaw(360000, 0, 1, FieldStatus::Valid), "100:00:00"},
        {ScaledValue::fromRaw(4294967295, 0, 1, FieldStatus::Valid), "1193046:28:15"},
        {ScaledValue::fromRaw(4294967296, 0, 1, FieldStatus::Valid), "00:00:00"},
        {ScaledValue::fromRaw(4294967297, 0, 1, FieldStatus::Valid), "00:00:01"},
        {ScaledValue::fromRaw(863999999, -4, 1, FieldStatus::Valid), "23:59:59.999"},
        {ScaledValue::fromRaw(10, -4, 1, FieldStatus::Valid), "00:00:00.001"},
        {ScaledValue::fromRaw(9, -4, 1, FieldStatus::Valid), "00:00:00"},
        {ScaledValue::fromRaw(37255000, -4, 1, FieldStatus::Valid), "01:02:05.500"},
        {ScaledValue::fromRaw(37255010, -4, 1, FieldStatus::Valid), "01:02:05.501"},
        {ScaledValue::fromRaw(37259990, -4, 1, FieldStatus::Valid), "01:02:05.999"},
        {ScaledValue::fromRaw(-37255000, -4, 1, FieldStatus::Valid), "-01:02:05.500"},
        {ScaledValue::fromRaw(-1, 0, 1, FieldStatus::Valid), "-00:00:01"},
        {ScaledValue::fromRaw(-86400, 0, 1, FieldStatus::Valid), "-24:00:00"},
        {ScaledValue::fromRaw(-1, -6, 1, FieldStatus::Valid), "-00:00:00"},
        {ScaledValue::fromRaw(-1000, -6, 1, FieldStatus::Valid), "-00:00:00.001"},
        {ScaledValue::fromRaw(1, -6, 1, FieldStatus::Valid), "00:00:00"},
        {ScaledValue::fromRaw(999, -6, 1, FieldStatus::Valid), "00:00:00"},
        {ScaledValue::fromRaw(1000, -6, 1, FieldStatus::Valid), "00:00:00.001"},
        {ScaledValue::fromRaw(999999, -6, 1, FieldStatus::Valid), "00:00:00.999"},
        {ScaledValue::fromRaw(86399999999, -6, 1, FieldStatus::Valid), "23:59:59.999"},
        {ScaledValue::fromRaw(1, -7, 1, FieldStatus::Valid), "00:00:00"},
        {ScaledValue::fromRaw(9999, -7, 1, FieldStatus::Valid), "00:00:00.001"},
        {ScaledValue::fromRaw(5, -7, 1, FieldStatus::Valid), "00:00:00"},
        {ScaledValue::fromRaw(86399999995, -7, 1, FieldStatus::Valid), "02:24:00"},
        {ScaledValue::fromRaw(-5, -7, 1, FieldStatus::Valid), "-00:00:00"},
        {ScaledValue::fromRaw(1, 1, 1, FieldStatus::Valid), "00:00:10"},
        {ScaledValue::fromRaw(8640, 1, 1, FieldStatus::Valid), "24:00:00"},
        {ScaledValue::fromRaw(1, 3, 1, FieldStatus::Valid), "00:16:40"},
        {ScaledValue::fromRaw(1, 10, 1, FieldStatus::Valid), "391684:50:08"},
        {ScaledValue::fromRaw(9, 10, 1, FieldStatus::Valid), "1139070:34:40"},
        {ScaledValue::fromRaw(1, 11, 1, FieldStatus::Valid), "00:00:00"},
        {ScaledValue::fromRaw(1, 12, 1, FieldStatus::Valid), "00:00:00"},
        {ScaledValue::fromRaw(922337203685, 0, 1, FieldStatus::Valid), "892833:59:01"},
        {ScaledValue::fromRaw(9223372036854, 0, 1, FieldStatus::Valid), "577014:32:22"},
        {ScaledValue::fromRaw(9223372036855, 0, 1, FieldStatus::Valid), "00:00:00"},
        {ScaledValue::fromRaw(-9223372036855, 0, 1, FieldStatus::Valid), "-00:00:00"},
        {ScaledValue::fromRaw(INT64_MAX, -6, 1, FieldStatus::Valid), "577014:32:22.775"},
        {ScaledValue::fromRaw(INT64_MIN, -6, 1, FieldStatus::Valid), "616031:55:54.-775"},
        {ScaledValue::fromRaw(INT64_MIN, 0, 1, FieldStatus::Valid), "00:00:00"},
        {ScaledValue::fromRaw(INT64_MAX, 0, 1, FieldStatus::Valid), "00:00:00"},
        {ScaledValue::fromRaw(3600, 0, 0, FieldStatus::Valid), "00:00:00(Invalid)"},
        {ScaledValue::fromRaw(3600, 0, 1, FieldStatus::DataNotAvailable), "00:00:00(Invalid)"},
        {ScaledValue::fromRaw(3600, 0, 1, FieldStatus::Invalid), "00:00:00(Invalid)"},
        {ScaledValue::fromRaw(3600, 0, 1, FieldStatus::OutOfRange), "01:00:00"},
        {ScaledValue::fromRaw(3600, 0, 1, FieldStatus::Derived), "01:00:00"},
        {ScaledValue::fromRaw(-3600, 0, 1, FieldStatus::OutOfRange), "-01:00:00"},
        {ScaledValue::fromRaw(-3600, 0, 0, FieldStatus::Valid), "00:00:00(Invalid)"},
        {ScaledValue::fromRaw(3600, 0, 2, FieldStatus::Valid), "01:00:00"},
        {ScaledValue::fromRaw(3600, 0, -2, FieldStatus::Valid), "01:00:00"},
        {ScaledValue::fromRaw(-3600, 0, 1, FieldStatus::DataNotAvailable), "00:00:00(Invalid)"},
    };
    // The rows expect truncation at e-4 and e-6: 9 at e-4 and 999 at e-6 give no fraction. At e-7
    // they expect rounding: 9999 at e-7 gives ".001", and 86399999995 at e-7 gives "02:24:00".
    for (const auto& c : cases) {
        std::string text = "t=";
        {
            // Seconds above INT64_MAX / 10^6, such as 9223372036855, expect all zeros, while
            // 9223372036854 still wraps at 32 bits to 577014:32:22.
            TextOut out(text);
            appendTimeOfDayText(out, c.value);
            out.put(',');
        }
        // The status is printed as an int because the trace stream has no text for a FieldStatus.
        EXPECT_EQ(text, std::string("t=") + c.want + ",") << c.value.raw << " e" << int(c.value.exponent) << " m"
                                                          << int(c.value.multiplier) << " s"
                                                          << static_cast<int>(c.value.status);
    }
}

// Two-digit groups are a minimum, not a width: years of five digits and more are written in full,
// year 0 as "00", year -1 as "-1". Day counts outside the 32-bit range and unusable values expect
// "00/00/00".
TEST(ValueText, DatesOfDayCounts)
{
    // Days since 1970 as dd/mm/yyyy: before 1970 and year 0, negative years,
    // leap days, after 2038, years of five digits and more, both ends of the
    // 32-bit range and past them, and values that are not usable.
    struct Case {
        ScaledValue value;
        const char* want;
    } cases[] = {
        {ScaledValue::fromRaw(0, 0, 1, FieldStatus::Valid), "01/01/1970"},
        {ScaledValue::fromRaw(-1, 0, 1, FieldStatus::Valid), "31/12/1969"},
        {ScaledValue::fromRaw(-719468, 0, 1, FieldStatus::Valid), "01/03/00"},
        {ScaledValue::fromRaw(-719469, 0, 1, FieldStatus::Valid), "29/02/00"},
        {ScaledValue::fromRaw(-719528, 0, 1, FieldStatus::Valid), "01/01/00"},
        {ScaledValue::fromRaw(-719893, 0, 1, FieldStatus::Valid), "01/01/-1"},
        {ScaledValue::fromRaw(-754000, 0, 1, FieldStatus::Valid), "15/08/-95"},
        {ScaledValue::fromRaw(-25567, 0, 1, FieldStatus::Valid), "01/01/1900"},
        {ScaledValue::fromRaw(-25568, 0, 1, FieldStatus::Valid), "31/12/1899"},
        {ScaledValue::fromRaw(-25202, 0, 1, FieldStatus::Valid), "01/01/1901"},
        {ScaledValue::fromRaw(-366, 0, 1, FieldStatus::Valid), "31/12/1968"},
        {ScaledValue::fromRaw(24855, 0, 1, FieldStatus::Valid), "19/01/2038"},
        {ScaledValue::fromRaw(24856, 0, 1, FieldStatus::Valid), "20/01/2038"},
        {ScaledValue::fromRaw(19723, 0, 1, FieldStatus::Valid), "01/01/2024"},
        {ScaledValue::fromRaw(11016, 0, 1, FieldStatus::Valid), "29/02/2000"},
        {ScaledValue::fromRaw(59, 0, 1, FieldStatus::Valid), "01/03/1970"},
        {ScaledValue::fromRaw(789, 0, 1, FieldStatus::Valid), "29/02/1972"},
        {ScaledValue::fromRaw(2932896, 0, 1, FieldStatus::Valid), "31/12/9999"},
        {ScaledValue::fromRaw(2932897, 0, 1, FieldStatus::Valid), "01/01/10000"},
        {ScaledValue::fromRaw(INT32_MAX, 0, 1, FieldStatus::Valid), "11/07/5881580"},
        {ScaledValue::fromRaw(INT32_MIN, 0, 1, FieldStatus::Valid), "23/06/-5877641"},
        {ScaledValue::fromRaw(2147483648, 0, 1, FieldStatus::Valid), "00/00/00"},
        {ScaledValue::fromRaw(-2147483649, 0, 1, FieldStatus::Valid), "00/00/00"},
        {ScaledValue::fromRaw(100, 0, 0, FieldStatus::Valid), "00/00/00"},
        {ScaledValue::fromRaw(100, 0, 1, FieldStatus::DataNotAvailable), "00/00/00"},
        {ScaledValue::fromRaw(100, 0, 1, FieldStatus::OutOfRange), "11/04/1970"},
        {ScaledValue::fromRaw(-1000000, 0, 1, FieldStatus::Valid), "04/02/-768"},
        {ScaledValue::fromRaw(-1000000000, 0, 1, FieldStatus::Valid), "29/12/-2735938"},
        {ScaledValue::fromRaw(1000000000, 0, 1, FieldStatus::Valid), "03/01/2739877"},
        {ScaledValue::fromRaw(-2147483000, 0, 1, FieldStatus::Valid), "01/04/-5877639"},
    };
    for (const auto& c : cases) {
        // toDate fills the CalendarDate, and appendTwoDigitGroups then writes its day, month and
        // year with the separator. The date and the text are tested together.
        CalendarDate date;
        c.value.toDate(date);
        std::string text = "d=";
        {
            TextOut out(text);
            // Day 0 is 01/01/1970. Day 11016 falls on 29/02/2000 and day 789 on 29/02/1972, so
            // leap days in both a century year and an ordinary one are covered.
            appendTwoDigitGroups(out, date.day, date.month, date.year, '/');
            out.put(',');
        }
        // OutOfRange still gives a date (100 is 11/04/1970), while multiplier 0 or
        // DataNotAvailable gives zeros.
        EXPECT_EQ(text, std::string("d=") + c.want + ",") << c.value.raw << " m" << int(c.value.multiplier) << " s"
                                                          << static_cast<int>(c.value.status);
    }
}

TEST(ValueText, BinaryDigits)
{
    // 5 is binary 101, which shows every combination: padded to 8, without leading zeros, cut to 2
    // bits ("01"), and 0 bits.
    const auto five = ScaledValue::fromRaw(5, 0);
    EXPECT_EQ(binaryDigitsText(five, 8, true), "00000101");
    EXPECT_EQ(binaryDigitsText(five, 8, false), "101");
    EXPECT_EQ(binaryDigitsText(five, 2, true), "01");
    // Count 0 skips the one- and two-byte copy (count >= 1 fails), and with width 0 the general
    // path writes a single "0".
    EXPECT_EQ(binaryDigitsText(five, 0, true), "0");
    EXPECT_EQ(binaryDigitsText(ScaledValue::fromRaw(0, 0), 6, false), "0");
    // -1 has all 64 bits set; count 100 is cut to 64, and 64 bits need no mask, since a shift by
    // 64 would be undefined.
    EXPECT_EQ(binaryDigitsText(ScaledValue::fromRaw(-1, 0), 100, false), std::string(64, '1'));

    // Widths that end inside a byte and span several: the digits come a
    // byte at a time, most significant first, the first byte's cut short.
    const struct {
        // For count 12 the masked bits are 0xDEF: the first copy takes the entry of 0x0D from
        // offset 16 - 12 = 4, giving "1101", and the second writes 0xEF's "11101111" at p + 4.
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
        // For count 17 the general path is used: 0x1CDEF spans 3 bytes, skipped is 7, so byte 0x01
        // contributes only its last digit, "1", before 0xCD and 0xEF.
        SCOPED_TRACE(testing::Message() << std::hex << c.raw << std::dec << ", " << c.count << " bits");
        EXPECT_EQ(binaryDigitsText(ScaledValue::fromRaw(c.raw, 0), c.count, c.keepLeadingZeros), c.text);
        // After text already written, which the digits leave alone.
        std::string line = "a,b,";
        // The same row again through the string append form, after "a,b,", to check that the
        // digits start at the end of the existing text.
        appendBinaryDigitsText(line, ScaledValue::fromRaw(c.raw, 0), c.count, c.keepLeadingZeros);
        EXPECT_EQ(line, std::string("a,b,") + c.text);
    }
}

// Counts 1 to 16 take the fast copy, which always copies 8 characters for the first byte and may
// write past the text, and 17 takes the general path. Raw 0x5A5AC3 has set bits above each width;
// -1 has all of them.
TEST(ValueText, BinaryDigitsOfOneAndTwoBytes)
{
    // Every width of one or two bytes with all its digits, which are copied
    // a byte at a time: the bits above the width (a negative raw value has
    // all of them) never show, and the text after the digits starts right
    // at their end.
    const struct {
        int64_t raw;
        unsigned count;
        const char* text;
    } cases[] = {
        {0x5A5AC3, 1, "1"},
        {0x5A5AC3, 2, "11"},
        {0x5A5AC3, 3, "011"},
        {0x5A5AC3, 4, "0011"},
        {0x5A5AC3, 5, "00011"},
        {0x5A5AC3, 6, "000011"},
        {0x5A5AC3, 7, "1000011"},
        {0x5A5AC3, 8, "11000011"},
        {0x5A5AC3, 9, "011000011"},
        {0x5A5AC3, 10, "1011000011"},
        {0x5A5AC3, 11, "01011000011"},
        {0x5A5AC3, 12, "101011000011"},
        {0x5A5AC3, 13, "1101011000011"},
        {0x5A5AC3, 14, "01101011000011"},
        {0x5A5AC3, 15, "101101011000011"},
        {0x5A5AC3, 16, "0101101011000011"},
        {0x5A5AC3, 17, "00101101011000011"},
        {-1, 1, "1"},
        {-1, 2, "11"},
        {-1, 3, "111"},
        {-1, 4, "1111"},
        {-1, 5, "11111"},
        {-1, 6, "111111"},
        {-1, 7, "1111111"},
        {-1, 8, "11111111"},
        {-1, 9, "111111111"},
        {-1, 10, "1111111111"},
        {-1, 11, "11111111111"},
        {-1, 12, "111111111111"},
        {-1, 13, "1111111111111"},
        {-1, 14, "11111111111111"},
        {-1, 15, "111111111111111"},
        {-1, 16, "1111111111111111"},
        {-1, 17, "11111111111111111"},
        {0, 1, "0"},
        {0, 2, "00"},
        {0, 3, "000"},
        {0, 4, "0000"},
        {0, 5, "00000"},
        {0, 6, "000000"},
        {0, 7, "0000000"},
        {0, 8, "00000000"},
        {0, 9, "000000000"},
        {0, 10, "0000000000"},
        {0, 11, "00000000000"},
        {0, 12, "000000000000"},
        {0, 13, "0000000000000"},
        {0, 14, "00000000000000"},
        {0, 15, "000000000000000"},
        {0, 16, "0000000000000000"},
        {0, 17, "00000000000000000"},
    };
    for (const auto& c : cases) {
        std::string line = "a,";
        {
            TextOut out(line);
            // keepLeadingZeros is always true here, the only setting that takes the one- and
            // two-byte copies.
            appendBinaryDigitsText(out, ScaledValue::fromRaw(c.raw, 0), c.count, true);
            // The ',' overwrites whatever the copies left past the digits; the expected text shows
            // that advance stopped at exactly count characters.
            out.put(',');
        }
        EXPECT_EQ(line, std::string("a,") + c.text + ",") << c.raw << ", " << c.count << " bits";
    }
}

TEST(ValueText, CharacterNames)
{
    // Control codes expect their abbreviations, printable characters expect themselves (space
    // included), 0x7F expects "DEL", and a byte above 0x7F expects an empty string.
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
    // A null prefix or separator acts as none. The separator goes only between bytes, and the
    // prefix before each byte.
    EXPECT_EQ(bytesToHexText(two, 2, nullptr, " "), "01 AB");
    EXPECT_EQ(bytesToHexText(two, 2, "0x", ","), "0x01,0xAB");
    EXPECT_EQ(bytesToHexText(two, 2, "", nullptr), "01AB");
    // A null pointer expects "None" and size 0 expects "<Zero size array>". 1000 bytes is still
    // written in full, while 1001 expects the error text.
    EXPECT_EQ(bytesToHexText(nullptr, 2, nullptr, " "), "None");
    EXPECT_EQ(bytesToHexText(two, 0, nullptr, " "), "<Zero size array>");
    const std::vector<uint8_t> big(1001, 0);
    EXPECT_EQ(bytesToHexText(big.data(), 1000, nullptr, nullptr), std::string(2000, '0'));
    EXPECT_EQ(bytesToHexText(big.data(), 1001, nullptr, nullptr), "ERROR: ARRAY SIZE > 1000!");

    uint8_t storage[] = {0xDE, 0xAD};
    VelmBuf_s view{};
    velmBufWrap(&view, storage, 2);
    // The VelmBuf_s overload takes its bytes and size from the wrapped view, here the two bytes of
    // storage.
    EXPECT_EQ(bytesToHexText(view, nullptr, "-"), "DE-AD");

    // Unlike the hex form, the decimal form puts the separator after every byte, the last one
    // included, and the prefix before each; no bytes expects an empty string.
    EXPECT_EQ(bytesToDecimalText(two, 2, nullptr, ","), "1,171,");
    EXPECT_EQ(bytesToDecimalText(two, 2, "#", nullptr), "#1#171");
    EXPECT_EQ(bytesToDecimalText(two, 0, nullptr, ","), "");
}

TEST(ValueText, EscapedAndPrintableText)
{
    const uint8_t bytes[] = {0x41, 0x0D, 0x0A, 0x80};
    // CR and LF expect their names in angle brackets, and bytes that have no name expect two hex
    // digits in them, such as "<80>".
    EXPECT_EQ(escapedText(bytes, 4), "A<CR><LF><80>");
    const uint8_t more[] = {0x00, 0x7F, 0x7E, 0xFF};
    EXPECT_EQ(escapedText(std::span<const uint8_t>(more)), "<NUL><DEL>~<FF>");

    // The cases expect CR, LF and NUL to count as printable, and '~', tab and 0x80 not to.
    EXPECT_TRUE(isPrintableText("AB c}\r\n", 7));
    EXPECT_TRUE(isPrintableText("A\0B", 3));
    EXPECT_FALSE(isPrintableText("A~", 2));
    EXPECT_FALSE(isPrintableText("A\tB", 3));
    EXPECT_FALSE(isPrintableText("\x80", 1));
}

TEST(ValueText, KeyTextLookupFallsBackToTheFirstEntry)
{
    // Key 3 appears twice and key -1 only as the first entry, which is what an unmatched key
    // returns.
    const KeyText table[] = {{-1, "UNKNOWN"}, {3, "three"}, {7, "seven"}, {3, "again"}};
    // The first match wins: key 3 gives "three", not "again".
    EXPECT_STREQ(lookupKeyText(table, 4, 3), "three");
    EXPECT_STREQ(lookupKeyText(table, 4, 7), "seven");
    EXPECT_STREQ(lookupKeyText(table, 4, 9), "UNKNOWN");
    // A count of 2 searches only the first two entries, so 7 is not found and the first entry's
    // text comes back.
    EXPECT_STREQ(lookupKeyText(table, 2, 7), "UNKNOWN");
}
