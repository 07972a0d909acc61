/*
 * Checks ScaledValue, a signed 64-bit raw count with a decimal exponent, a multiplier and a field
 * status, together with the date, clock and angle helpers and the NumberBits special-code rule.
 * Each test builds a value with the constructor or fromRaw, applies one operation and compares
 * raw, exponent and status through expectValue. The tables show the shared rules: rounding is half
 * away from zero, a step that cannot be carried out reports Overflow, and a DataNotAvailable value
 * is left alone by the arithmetic.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "protocol/values/LittleEndianNumber.h"
#include "protocol/values/ScaledValue.h"

using namespace Velmora;

namespace {

// kMax / 10 + 1 is the smallest value that no longer fits once one more decimal digit is added, so
// the tables use it to reach the overflow path.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct Expect {
    int64_t raw;
    int exponent;
    FieldStatus status;
};

// EXPECT rather than ASSERT, so one wrong field still reports the other two, and the caller's
// SCOPED_TRACE names the case.
void expectValue(const ScaledValue& v, const Expect& e)
{
    EXPECT_EQ(v.raw, e.raw);
    EXPECT_EQ(v.exponent, e.exponent);
    EXPECT_EQ(v.status, e.status);
}

constexpr auto Ok = FieldStatus::Valid;
constexpr auto Over = FieldStatus::Overflow;
constexpr auto NA = FieldStatus::DataNotAvailable;

} // namespace

// The value is taken at exponent 0 and brought to the given exponent: 12345 at exponent 2 is
// 123.45, kept as 123, and -150 becomes -2. A gap past 16 decades gives Overflow with the value
// kept at exponent 0, and INT32_MIN at exponent 16 rounds to 0.
TEST(ScaledValue, ConstructionKeepsTheValueAtTheExponent)
{
    struct Case {
        int32_t value;
        int exponent;
        Expect want;
    } cases[] = {
        {12345, 2, {123, 2, Ok}},
        {-150, 2, {-2, 2, Ok}},
        {150, 2, {2, 2, Ok}},
        {149, 2, {1, 2, Ok}},
        {7, -3, {7000, -3, Ok}},
        {0, 0, {0, 0, Ok}},
        {5, 17, {5, 0, Over}},
        {5, -17, {5, 0, Over}},
        {std::numeric_limits<int32_t>::max(), -16, {std::numeric_limits<int32_t>::max(), 0, Over}},
        {std::numeric_limits<int32_t>::min(), 16, {0, 16, Ok}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " e" << c.exponent);
        ScaledValue v(c.value, static_cast<int8_t>(c.exponent));
        expectValue(v, c.want);
        EXPECT_EQ(v.multiplier, 1);
    }
}

// Worked case: kMax moved from exponent 0 to 1 is 922337203685477580.7, which rounds up to kMax /
// 10 + 1, and kMin rounds the other way to kMin / 10 - 1. A 16-decade step is still carried out,
// but 17 is not, and any overflow leaves raw and exponent unchanged.
TEST(ScaledValue, RescaleRoundsHalfAwayFromZeroAndReportsOverflow)
{
    struct Case {
        int64_t raw;
        int from;
        int to;
        Expect want;
    } cases[] = {
        {15, -1, 0, {2, 0, Ok}},
        {-15, -1, 0, {-2, 0, Ok}},
        {14, -1, 0, {1, 0, Ok}},
        {-14, -1, 0, {-1, 0, Ok}},
        {123456, -4, -2, {1235, -2, Ok}},
        {5, 0, -3, {5000, -3, Ok}},
        {-5, 0, -3, {-5000, -3, Ok}},
        {7, 2, 2, {7, 2, Ok}},
        {1, 0, 17, {1, 0, Over}},
        {1, 0, -17, {1, 0, Over}},
        {1, -8, 8, {0, 8, Ok}},
        {kMax / 10 + 1, 0, -1, {kMax / 10 + 1, 0, Over}},
        {kMin, 0, -1, {kMin, 0, Over}},
        {kMax, 0, 1, {kMax / 10 + 1, 1, Ok}},
        {kMin, 0, 1, {kMin / 10 - 1, 1, Ok}},
        {kMax, -16, 0, {922, 0, Ok}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.raw << " e" << c.from << " -> e" << c.to);
        auto v = ScaledValue::fromRaw(c.raw, static_cast<int8_t>(c.from));
        v.rescale(static_cast<int8_t>(c.to));
        expectValue(v, c.want);
    }
}

// A missing reading keeps its raw bits through every operation, so it never turns into a number; a
// zero multiplier blocks add and subtract the same way while the status stays Valid.
TEST(ScaledValue, ArithmeticLeavesUnusableValuesAlone)
{
    auto na = ScaledValue::fromRaw(255, 0, 1, NA);
    na.rescale(-3);
    na.add(5, 0);
    na.subtract(5, 0);
    na.mulDiv(3, 2);
    expectValue(na, {255, 0, NA});

    auto zero = ScaledValue::fromRaw(10, 0, 0);
    zero.add(5, 0);
    zero.subtract(5, 0);
    expectValue(zero, {10, 0, Ok});
}

// The number is rounded onto the value's exponent before it is added: 5 at e-3 is 0.5 at e-2, so
// 100 becomes 101, while 4 adds nothing. A number that cannot be written at that exponent, or a
// result past the int64_t range, gives Overflow and no change.
TEST(ScaledValue, AddAndSubtractAcrossExponents)
{
    struct Case {
        int64_t raw;
        int exponent;
        bool subtract;
        uint32_t number;
        int numberExponent;
        Expect want;
    } cases[] = {
        // 293.15 K less 273.15 is 20 degrees Celsius.
        {29315, -2, true, 27315, -2, {2000, -2, Ok}},
        {-2000, -2, false, 32, 0, {1200, -2, Ok}},
        {29315, -3, true, 27315, -2, {29315 - 273150, -3, Ok}},
        {100, -2, false, 5, -3, {101, -2, Ok}},
        {100, -2, false, 4, -3, {100, -2, Ok}},
        {100, -2, true, 5, -3, {99, -2, Ok}},
        {100, -2, false, 0, 5, {100, -2, Ok}},
        // A finer number far below the last digit rounds to nothing.
        {100, 0, false, 4000000000u, -17, {100, 0, Ok}},
        // A coarser number that cannot be written at this exponent.
        {100, -17, false, 1, 0, {100, -17, Over}},
        {100, 0, false, 4000000000u, 16, {100, 0, Over}},
        {kMax, 0, false, 1, 0, {kMax, 0, Over}},
        {kMin, 0, true, 1, 0, {kMin, 0, Over}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.raw << " e" << c.exponent << (c.subtract ? " - " : " + ") << c.number
                                        << " e" << c.numberExponent);
        auto v = ScaledValue::fromRaw(c.raw, static_cast<int8_t>(c.exponent));
        if (c.subtract)
            v.subtract(c.number, static_cast<int8_t>(c.numberExponent));
        else
            v.add(c.number, static_cast<int8_t>(c.numberExponent));
        expectValue(v, c.want);
    }
}

TEST(ScaledValue, MulDivRoundsBothSignsAlikeAndNeverOverflowsSilently)
{
    struct Case {
        int64_t raw;
        int exponent;
        int32_t factor;
        uint32_t divisor;
        Expect want;
    } cases[] = {
        // 10 m/s in knots: 19.44.
        {1000, -2, 900, 463, {1944, -2, Ok}},
        {-1000, -2, 900, 463, {-1944, -2, Ok}},
        // -10 degrees Celsius x 9 / 5 is exactly -18.
        {-1000, -2, 9, 5, {-1800, -2, Ok}},
        {-1001, 0, 1, 2, {-501, 0, Ok}},
        {1001, 0, 1, 2, {501, 0, Ok}},
        {-1011, 0, 1, 4, {-253, 0, Ok}},
        {7, 0, 1, 0, {7, 0, Ok}},
        {7, 0, 1, 1, {7, 0, Ok}},
        // Large magnitudes first give up six digits.
        {515000000000000000LL, -16, 71, 4068, {8988446411, -10, Ok}},
        {9223372036854LL, 0, 1000000, 1, {9223372036854000000LL, 0, Ok}},
        {9223372036854LL, 0, 1000001, 1, {9223372036854LL, 0, Over}},
        {kMax, 0, -2000000, 1, {kMax / 1000000, 6, Over}},
        {kMax, 125, 10, 1, {kMax, 125, Over}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.raw << " e" << c.exponent << " x " << c.factor << " / " << c.divisor);
        auto v = ScaledValue::fromRaw(c.raw, static_cast<int8_t>(c.exponent));
        // Worked case: 515000000000000000 x 71 would pass kMax, so six digits go first, leaving
        // 515000000000 at e-10, and x 71 / 4068 gives 8988446411.01, kept as 8988446411. A divisor
        // of 0 changes nothing, and -1011 / 4 = -252.75 rounds to -253.
        v.mulDiv(c.factor, c.divisor);
        expectValue(v, c.want);
    }
}

// Negative day counts lie before 1970. A status other than Valid makes daysToDate zero the date,
// while toDate on a DataNotAvailable value leaves its output untouched.
TEST(ScaledValue, DaysSince1970AreGregorianDates)
{
    struct Case {
        int32_t days;
        CalendarDate want;
    } cases[] = {
        {0, {1, 1, 1970}},
        {-1, {31, 12, 1969}},
        {-25202, {1, 1, 1901}},
        {19523, {15, 6, 2023}},
        {47481, {31, 12, 2099}},
        // 2100 is no leap year.
        {47541, {1, 3, 2100}},
        {65535, {6, 6, 2149}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        CalendarDate d;
        daysToDate(c.days, Ok, d);
        EXPECT_EQ(d.day, c.want.day);
        EXPECT_EQ(d.month, c.want.month);
        EXPECT_EQ(d.year, c.want.year);

        CalendarDate viaValue;
        ScaledValue::fromRaw(c.days, 0).toDate(viaValue);
        EXPECT_EQ(viaValue.year, c.want.year);
    }
    CalendarDate d{9, 9, 9};
    daysToDate(100, NA, d);
    EXPECT_EQ(d.year, 0);
    EXPECT_EQ(d.day, 0);

    CalendarDate untouched{9, 9, 9};
    ScaledValue::fromRaw(0xFFFF, 0, 1, NA).toDate(untouched);
    EXPECT_EQ(untouched.year, 9);
}

// Serial 60 is 29 February 1900, a day the Gregorian calendar lacks, so every later serial is one
// ahead of a true day count; serial 0 gives an all-zero date.
TEST(ScaledValue, SpreadsheetSerialDaysKeepThePhantomLeapDay)
{
    struct Case {
        uint32_t serial;
        CalendarDate want;
    } cases[] = {
        {0, {0, 0, 0}},
        {1, {1, 1, 1900}},
        {31, {31, 1, 1900}},
        {32, {1, 2, 1900}},
        {59, {28, 2, 1900}},
        {60, {29, 2, 1900}},
        {61, {1, 3, 1900}},
        {25569, {1, 1, 1970}},
        {45292, {1, 1, 2024}},
        {73110, {1, 3, 2100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        CalendarDate d{9, 9, 9};
        excelDayToDate(c.serial, d);
        EXPECT_EQ(d.day, c.want.day);
        EXPECT_EQ(d.month, c.want.month);
        EXPECT_EQ(d.year, c.want.year);
    }
}

// The fraction counts 1/65536 of a day, rounded to the nearest second: 1 is 1.32 s, giving 1 s,
// and 65535 is 86398.68 s, giving 23:59:59 rather than midnight.
TEST(ScaledValue, DayFractionsGiveTheNearestSecond)
{
    struct Case {
        uint16_t fraction;
        int h, m, s;
    } cases[] = {
        {0, 0, 0, 0},
        {1, 0, 0, 1},
        {16384, 6, 0, 0},
        {32768, 12, 0, 0},
        {65535, 23, 59, 59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        ClockTime t;
        excelTimeToHms(c.fraction, t);
        EXPECT_EQ(t.hours, c.h);
        EXPECT_EQ(t.minutes, c.m);
        EXPECT_EQ(t.seconds, c.s);
        EXPECT_EQ(t.microseconds, 0);
    }
}

// The value is read as seconds: 3725.5 s splits into 1 h, 2 min, 5 s and 500000 microseconds. A
// zero multiplier, or seconds too large to count in microseconds, gives zero fields.
TEST(ScaledValue, TimeOfDaySplitsSecondsWithoutLimitingHours)
{
    ClockTime t;
    ScaledValue::fromRaw(37255000, -4).toTimeOfDay(t); // 3725.5 s
    EXPECT_EQ(t.hours, 1);
    EXPECT_EQ(t.minutes, 2);
    EXPECT_EQ(t.seconds, 5);
    EXPECT_EQ(t.microseconds, 500000);

    ScaledValue::fromRaw(90000, 0).toTimeOfDay(t);
    EXPECT_EQ(t.hours, 25);
    EXPECT_EQ(t.minutes, 0);

    ScaledValue::fromRaw(90000, 0, 0).toTimeOfDay(t);
    EXPECT_EQ(t.hours, 0);
    ScaledValue::fromRaw(kMax, 0).toTimeOfDay(t); // cannot be held in microseconds
    EXPECT_EQ(t.hours, 0);
    EXPECT_EQ(t.microseconds, 0);
}

// Zero counts as N, and any negative value, even -1e-7, takes S or W with 0 degrees. Worked case:
// 0.2575 degrees x 60 is 15.45 minutes, and 0.45 minutes x 60 is 27 seconds. Huge magnitudes
// saturate degrees at INT32_MAX.
TEST(ScaledValue, PositionsSplitIntoHemisphereDegreesMinutesAndSeconds)
{
    DmsAngle a;
    ScaledValue::fromRaw(515000000, -7).toLatitudeDms(a);
    EXPECT_EQ(a.hemisphere, 'N');
    EXPECT_EQ(a.degrees, 51);
    EXPECT_EQ(a.minutes, 30);
    EXPECT_DOUBLE_EQ(a.decimalMinutes, 30.0);
    EXPECT_DOUBLE_EQ(a.seconds, 0.0);

    // 1.2575 degrees west: 1 degree, 15.45 minutes, 27 seconds.
    ScaledValue::fromRaw(-12575, -4).toLongitudeDms(a);
    EXPECT_EQ(a.hemisphere, 'W');
    EXPECT_EQ(a.degrees, 1);
    EXPECT_EQ(a.minutes, 15);
    EXPECT_DOUBLE_EQ(a.decimalMinutes, 15.45);
    EXPECT_DOUBLE_EQ(a.seconds, 27.0);

    ScaledValue::fromRaw(0, -7).toLatitudeDms(a);
    EXPECT_EQ(a.hemisphere, 'N');
    ScaledValue::fromRaw(-1, -7).toLatitudeDms(a);
    EXPECT_EQ(a.hemisphere, 'S');
    EXPECT_EQ(a.degrees, 0);

    ScaledValue::fromRaw(12, 0).toLongitudeDms(a);
    EXPECT_EQ(a.hemisphere, 'E');
    EXPECT_EQ(a.degrees, 12);
    EXPECT_EQ(a.minutes, 0);

    // Wild values neither overflow nor reach an undefined conversion.
    ScaledValue::fromRaw(kMin, 0).toLongitudeDms(a);
    EXPECT_EQ(a.hemisphere, 'W');
    EXPECT_EQ(a.degrees, std::numeric_limits<int32_t>::max());
    ScaledValue::fromRaw(kMax, 127).toLatitudeDms(a);
    EXPECT_EQ(a.degrees, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(a.minutes, 0);
    ScaledValue::fromRaw(kMax, -128).toLatitudeDms(a);
    EXPECT_EQ(a.degrees, 0);
}

// isValid needs a renderable status, which OutOfRange is and Invalid is not, and a nonzero
// multiplier.
TEST(ScaledValue, UsableMeansRenderableStatusAndAMultiplier)
{
    EXPECT_TRUE(ScaledValue().isValid());
    EXPECT_TRUE(ScaledValue::fromRaw(1, 0, 1, FieldStatus::OutOfRange).isValid());
    EXPECT_FALSE(ScaledValue::fromRaw(1, 0, 1, FieldStatus::Invalid).isValid());
    EXPECT_FALSE(ScaledValue::fromRaw(1, 0, 0).isValid());
    EXPECT_TRUE(isRenderableStatus(FieldStatus::OutOfRange));
    EXPECT_FALSE(isRenderableStatus(FieldStatus::Reserved));
}

// Entry i must equal 10 to the power i; the guard keeps p from being scaled past the last entry.
TEST(ScaledValue, PowersOfTenFromOneToTenToTheSixteenth)
{
    int64_t p = 1;
    for (size_t i = 0; i < kScalePowersOfTenSize; ++i) {
        EXPECT_EQ(kScalePowersOfTen[i], p);
        if (i + 1 < kScalePowersOfTenSize)
            p *= 10;
    }
}

// The maximum of a type means DataNotAvailable, one below it OutOfRange and two below Reserved.
// Bits above the maximum, as a sign-extended negative byte is, stay Valid, and a maximum of 0 with
// bits 0 gives DataNotAvailable.
TEST(NumberBits, TheTopThreeCodesOfATypeAreSpecial)
{
    constexpr auto Ok = FieldStatus::Valid;
    constexpr auto NA = FieldStatus::DataNotAvailable;
    constexpr auto OOR = FieldStatus::OutOfRange;
    constexpr auto Rsv = FieldStatus::Reserved;
    struct Case {
        uint64_t bits;
        uint64_t maximum;
        FieldStatus status;
    } cases[] = {
        {0, 0xFF, Ok},
        {0xFC, 0xFF, Ok},
        {0xFD, 0xFF, Rsv},
        {0xFE, 0xFF, OOR},
        {0xFF, 0xFF, NA},
        // A signed byte: the maximum is 0x7F, and its negative values as
        // sign-extended bits lie far above it.
        {0x7C, 0x7F, Ok},
        {0x7D, 0x7F, Rsv},
        {0xFFFFFFFFFFFFFF80ull, 0x7F, Ok},
        {0xFFFFFFFFFFFFFFFFull, 0x7F, Ok},
        {0xFFFFFFFFFFFFFFFEull, 0x7FFFFFFFFFFFFFFFull, Ok},
        {0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull, Ok},
        {0x7FFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull, NA},
        // Every bit of an unsigned 64-bit number.
        {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, NA},
        {0xFFFFFFFFFFFFFFFDull, 0xFFFFFFFFFFFFFFFFull, Rsv},
        {0xFFFFFFFFFFFFFFFCull, 0xFFFFFFFFFFFFFFFFull, Ok},
        // No bytes at all: nothing to read.
        {0, 0, NA},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberBits::specialStatus(c.bits, c.maximum), c.status) << std::hex << c.bits << " of " << c.maximum;
}
