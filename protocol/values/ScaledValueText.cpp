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
    char digits[24];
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
        char group[10];
        char* p = group;
        std::memcpy(p, &kDigitPairs[size_t(a) * 2], 2);
        p[2] = separator;
        std::memcpy(p + 3, &kDigitPairs[size_t(b) * 2], 2);
        p[5] = separator;
        p += 6;
        if (c >= 1000) {
            std::memcpy(p, &kDigitPairs[size_t(c / 100) * 2], 2);
            p += 2;
        } else if (c >= 100) {
            *p++ = static_cast<char>('0' + c / 100);
        }
        std::memcpy(p, &kDigitPairs[size_t(c % 100) * 2], 2);
        p += 2;
        text.put(std::string_view(group, static_cast<size_t>(p - group)));
        return;
    }
    appendZeroPadded(text, a, 2);
    text.put(separator);
    appendZeroPadded(text, b, 2);
    text.put(separator);
    appendZeroPadded(text, c, 2);
}

const char* fieldStatusName(FieldStatus status)
{
    const auto code = static_cast<int32_t>(status);
    if (code < 0 || code >= static_cast<int32_t>(std::size(kStatusNames)))
        return "Unknown field status!!";
    return kStatusNames[code];
}

void appendFieldStatusText(TextOut& out, const ScaledValue& value)
{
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
    value.toTimeOfDay(t);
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

void appendBinaryDigitsText(TextOut& out, const ScaledValue& value, unsigned count, bool keepLeadingZeros)
{
    // Eight digits per byte value, most significant first, and eight spare
    // characters after the last: a copy of eight from inside an entry may
    // run into the next.
    static constexpr std::array<char, 256 * 8 + 8> kByteDigits = [] {
        std::array<char, 256 * 8 + 8> table{};
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned i = 0; i < 8; ++i)
                table[8 * b + i] = static_cast<char>('0' + ((b >> (7 - i)) & 1));
        return table;
    }();
    const unsigned n = std::min(count, 64u);
    uint64_t bits = static_cast<uint64_t>(value.raw);
    if (n < 64)
        bits &= (uint64_t(1) << n) - 1;
    unsigned width = n;
    if (!keepLeadingZeros)
        width = bits == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(bits));
    if (width == 0) {
        out.put('0');
        return;
    }
    // The digits of the bytes that hold the text, the first byte's without
    // those before the text; eight at a time.
    const unsigned bytes = (width + 7) / 8;
    const unsigned skipped = 8 * bytes - width;
    char* p = out.room(8 * bytes);
    std::memcpy(p, &kByteDigits[8 * ((bits >> (8 * (bytes - 1))) & 0xFF) + skipped], 8);
    p += 8 - skipped;
    for (unsigned byte = 1; byte < bytes; ++byte) {
        std::memcpy(p, &kByteDigits[8 * ((bits >> (8 * (bytes - 1 - byte))) & 0xFF)], 8);
        p += 8;
    }
    out.advance(p);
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
