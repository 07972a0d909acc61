/*
 * Writes ScaledValue statuses, degrees and times of day as text, along with the zero-padded digit
 * groups and many-place decimals they need. Most writers come in three forms: an append to a
 * TextOut, an append to a string that wraps it in a TextOut, and a returned string. Fast paths ask
 * the TextOut for room, write digits straight in from kDigitPairs, and hand the actual end back
 * through advance. Other paths fall back to put calls.
 */
#include "protocol/values/ScaledValueText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "protocol/core/DecimalDigits.h"

namespace Velmora {

namespace {

// Indexed by the FieldStatus code, so its order must match the enum from Valid (0) to
// StatusAccessInvalid (14).
const char* const kStatusNames[] = {
    "Valid",
    "Derived",
    "Out of range",
    "Invalid",
    "Data not available",
    "Time Out",
    "Error",
    "Sign Error",
    "Multipler set to zero",
    "Overflow Error",
    "RESERVED",
    "N183 Units Incorrect",
    "N183 Units Missing",
    "No Data Yet",
    "Access to the status flag was invalid",
};

// The number in at least `width` characters, zeros between its sign and its
// digits, as "{:0N}" formats it.
void appendZeroPadded(TextOut& text, int64_t n, size_t width)
{
    // The milliseconds of a time of day, at once.
    if (width == 3 && n >= 0 && n < 1000) {
        // Three digits: the hundreds digit, then a pair from the table. For example, 7 gives
        // "007".
        char* p = text.room(3);
        p[0] = static_cast<char>('0' + n / 100);
        std::memcpy(p + 1, &kDigitPairs[size_t(n % 100) * 2], 2);
        text.advance(p + 3);
        return;
    }
    char digits[24];
    // Only the magnitude's digits are formatted here. The sign is written first so that zeros fall
    // between it and the digits. For example, -5 at width 3 gives "-05".
    const auto count = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, DecimalText::magnitude(n)).ptr - digits);
    const size_t used = count + (n < 0 ? 1 : 0);
    if (n < 0)
        text.put('-');
    if (used < width)
        text.put(width - used, '0');
    text.put(std::string_view(digits, count));
}

} // namespace

void appendTwoDigitGroups(TextOut& text, int64_t a, int64_t b, int64_t c, char separator)
{
    // Clock times and dates, written at once: two digits each, a year of
    // up to four.
    if (a >= 0 && a < 100 && b >= 0 && b < 100 && c >= 0 && c < 10000) {
        // Ten bytes cover two pairs, two separators and a year of four digits.
        char* const start = text.room(10);
        char* p = start;
        std::memcpy(p, &kDigitPairs[size_t(a) * 2], 2);
        p[2] = separator;
        std::memcpy(p + 3, &kDigitPairs[size_t(b) * 2], 2);
        p[5] = separator;
        p += 6;
        // The last group takes two to four digits and never fewer than two. For example, 2024
        // gives "20" and "24", 123 gives '1' and "23", and 7 gives "07".
        if (c >= 1000) {
            std::memcpy(p, &kDigitPairs[size_t(c / 100) * 2], 2);
            p += 2;
        } else if (c >= 100) {
            *p++ = static_cast<char>('0' + c / 100);
        }
        std::memcpy(p, &kDigitPairs[size_t(c % 100) * 2], 2);
        text.advance(p + 2);
        return;
    }
    // Reached for negative values, values over 99 in the first two groups, or a third group from
    // 10000. Each group is padded to at least two digits.
    appendZeroPadded(text, a, 2);
    text.put(separator);
    appendZeroPadded(text, b, 2);
    text.put(separator);
    appendZeroPadded(text, c, 2);
}

namespace {

// Past 16 places (mag < 2^64 has 20 digits): eight places at a time from
// the last, then those left.
[[gnu::noinline]] char* putWithPlacesPast16(char* start, uint64_t mag, size_t places)
{
    using namespace DecimalText;
    uint64_t whole = 0;
    // When places reaches past the table, whole stays 0 and all of mag is fraction.
    if (places < kPowersOfTen.size()) {
        whole = mag / kPowersOfTen[places];
        mag %= kPowersOfTen[places];
    }
    // The text length is fixed in advance: digits of whole, the point and the places. Digits are
    // then filled in backwards from end.
    char* const end = start + digitCount(whole) + 1 + places;
    char* p = end;
    // mag < 10^left throughout.
    size_t left = places;
    // Each pass writes the lowest eight remaining places and drops them from mag.
    for (; left >= 8; left -= 8) {
        p -= 8;
        const uint64_t word = eightDigitsWord(static_cast<uint32_t>(mag % 100000000));
        std::memcpy(p, &word, 8);
        mag /= 100000000;
    }
    p = end - places;
    if (left > 0) {
        // Fewer than eight places remain and mag < 10^left. The shift drops the word's 8-left
        // leading zero digits so that the copy of left bytes holds the rest.
        const uint64_t word = eightDigitsWord(static_cast<uint32_t>(mag)) >> (8 * (8 - left));
        std::memcpy(p, &word, left);
    }
    *--p = '.';
    // Fills the digits of whole so they end just before the point.
    putDigitsBackwards(p, whole);
    return end;
}

} // namespace

char* DecimalText::putWithManyPlaces(char* start, uint64_t mag, size_t places)
{
    if (places > 16)
        return putWithPlacesPast16(start, mag, places);
    // The last eight places as one word, and those before them (fine
    // positions have two or eight) as a pair, a digit or a word cut to them.
    const uint64_t whole = mag / kPowersOfTen[places];
    const uint64_t fraction = mag % kPowersOfTen[places];
    char* const end = start + digitCount(whole) + 1 + places;
    char* const first = end - places;
    // The places above the last eight. For example, with places 10 and mag 123456789012, whole is
    // 12, before is 34 and the last eight are 56789012, giving "12.3456789012".
    const auto before = static_cast<uint32_t>(fraction / 100000000);
    switch (places) {
    case 8:
        // With exactly eight places, before is 0 and nothing precedes the last word.
        break;
    case 9:
        first[0] = static_cast<char>('0' + before);
        break;
    case 10:
        std::memcpy(first, &kDigitPairs[size_t(before) * 2], 2);
        break;
    // Reached for 11 to 16 places. For 12, the shift drops four leading zeros, so the first four
    // bytes are the digits of before.
    default: {
        // Its spare bytes fall where the last eight go.
        const uint64_t word = eightDigitsWord(before) >> (8 * (16 - places));
        std::memcpy(first, &word, 8);
        break;
    }
    }
    // This must come after the switch, because the default case wrote eight bytes that run into
    // these positions.
    const uint64_t last = eightDigitsWord(static_cast<uint32_t>(fraction % 100000000));
    std::memcpy(end - 8, &last, 8);
    first[-1] = '.';
    putDigitsBackwards(first - 1, whole);
    return end;
}

const char* fieldStatusName(FieldStatus status)
{
    const auto code = static_cast<int32_t>(status);
    // A code outside the table gets a fixed text instead of an out-of-bounds read.
    if (code < 0 || code >= static_cast<int32_t>(std::size(kStatusNames)))
        return "Unknown field status!!";
    return kStatusNames[code];
}

void appendFieldStatusText(TextOut& out, const ScaledValue& value)
{
    // A shown-status value with multiplier 0 is named MultiplierZero, matching isValid, which
    // rejects it.
    if (isRenderableStatus(value.status) && value.multiplier == 0)
        out.put(fieldStatusName(FieldStatus::MultiplierZero));
    else
        out.put(fieldStatusName(value.status));
}

void appendFieldStatusText(std::string& out, const ScaledValue& value)
{
    TextOut text(out);
    appendFieldStatusText(text, value);
}

std::string fieldStatusText(const ScaledValue& value)
{
    std::string text;
    appendFieldStatusText(text, value);
    return text;
}

std::string scaledValueText(const ScaledValue& value, int8_t decimals)
{
    std::string text;
    appendScaledValueText(text, value, decimals);
    return text;
}

void appendDegreesText(TextOut& out, const ScaledValue& value)
{
    appendScaledValueText(out, value, -1);
    out.put(kDegreeSign);
}

void appendDegreesText(std::string& out, const ScaledValue& value)
{
    TextOut text(out);
    appendDegreesText(text, value);
}

std::string degreesText(const ScaledValue& value)
{
    std::string text;
    appendDegreesText(text, value);
    return text;
}

void appendTimeOfDayText(TextOut& out, const ScaledValue& value)
{
    // Signed durations (a time to a mark already passed) keep their sign.
    if (value.isValid() && value.raw < 0 && value.raw != INT64_MIN) {
        ScaledValue magnitude = value;
        magnitude.raw = -value.raw;
        out.put('-');
        return appendTimeOfDayText(out, magnitude);
    }
    ClockTime t;
    // toTimeOfDay leaves zeros when the value is not valid, so such values reach the general path
    // below.
    value.toTimeOfDay(t);
    if (value.isValid() && t.hours >= 0 && t.microseconds >= 0) {
        // The usual case, in one room: hours of up to ten digits, ":mm:ss"
        // and ".mmm" (toTimeOfDay keeps minutes and seconds below 60).
        const auto hours = static_cast<uint32_t>(t.hours);
        const auto milliseconds = static_cast<uint32_t>(t.microseconds / 1000);
        // Twenty bytes hold up to ten hour digits, ":mm:ss" and ".mmm".
        char* p = out.room(20);
        // Hours under 100 always take two digits (5 gives "05"); larger hours take all their
        // digits.
        if (hours < 100) {
            std::memcpy(p, &kDigitPairs[size_t(hours) * 2], 2);
            p += 2;
        } else {
            p += DecimalText::digitCount(hours);
            putDigitsBackwards(p, hours);
        }
        p[0] = ':';
        std::memcpy(p + 1, &kDigitPairs[size_t(t.minutes) * 2], 2);
        p[3] = ':';
        std::memcpy(p + 4, &kDigitPairs[size_t(t.seconds) * 2], 2);
        p += 6;
        // Milliseconds appear only when non-zero, and microseconds below a millisecond are
        // dropped. For example, raw 3661500 at exponent -3 gives "01:01:01.500".
        if (milliseconds != 0) {
            p[0] = '.';
            p[1] = static_cast<char>('0' + milliseconds / 100);
            std::memcpy(p + 2, &kDigitPairs[size_t(milliseconds % 100) * 2], 2);
            p += 4;
        }
        out.advance(p);
        return;
    }
    // Used when the value is not valid or a field is negative. An invalid value prints as
    // "00:00:00(Invalid)".
    const int64_t milliseconds = t.microseconds / 1000;
    appendTwoDigitGroups(out, t.hours, t.minutes, t.seconds, ':');
    if (milliseconds != 0) {
        out.put('.');
        appendZeroPadded(out, milliseconds, 3);
    }
    if (!value.isValid())
        out.put("(Invalid)");
}

void appendTimeOfDayText(std::string& out, const ScaledValue& value)
{
    TextOut text(out);
    appendTimeOfDayText(text, value);
}

std::string timeOfDayText(const ScaledValue& value)
{
    std::string text;
    appendTimeOfDayText(text, value);
    return text;
}

void appendBinaryDigitsText(std::string& out, const ScaledValue& value, unsigned count, bool keepLeadingZeros)
{
    TextOut text(out);
    appendBinaryDigitsText(text, value, count, keepLeadingZeros);
}

std::string binaryDigitsText(const ScaledValue& value, unsigned count, bool keepLeadingZeros)
{
    std::string text;
    appendBinaryDigitsText(text, value, count, keepLeadingZeros);
    return text;
}

} // namespace Velmora
