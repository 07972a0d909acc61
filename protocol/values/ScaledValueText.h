#pragma once
// Texts of scaled values: status names, exact decimals, degrees, times of day
// and binary digits.
//
// Each text has an append form, which writes it through a TextOut (the
// exports write millions of them into their lines); the forms that append
// to a string or return one are that form over a TextOut of the string.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/core/HotInline.h"
#include "protocol/core/DecimalDigits.h"
#include "protocol/core/TextOut.h"

#include "protocol/values/ScaledValue.h"

namespace Velmora {

// The degree sign of value texts: one Windows-1252 byte, not UTF-8.
inline constexpr char kDegreeSign = '\xB0';

// The name of a status ("Valid", "Data not available", ...).
const char* fieldStatusName(FieldStatus status);
// The name of the value's status, or "Multipler set to zero" for a usable
// status with multiplier 0.
std::string fieldStatusText(const ScaledValue& value);
void appendFieldStatusText(TextOut& out, const ScaledValue& value);
void appendFieldStatusText(std::string& out, const ScaledValue& value);

// The exact decimal text of the value (multiplier applied). decimals 0 or more
// rounds to that many decimals; a negative count keeps the value's exponent.
// A value that is not usable gives its status name.
std::string scaledValueText(const ScaledValue& value, int8_t decimals);
// Inline, below.
void appendScaledValueText(TextOut& out, const ScaledValue& value, int8_t decimals);
void appendScaledValueText(std::string& out, const ScaledValue& value, int8_t decimals);
// scaledValueText with the value's own decimals, then the degree sign.
std::string degreesText(const ScaledValue& value);
void appendDegreesText(TextOut& out, const ScaledValue& value);
void appendDegreesText(std::string& out, const ScaledValue& value);
// Seconds as "hh:mm:ss" or "hh:mm:ss.mmm" (hours not limited to 24);
// "(Invalid)" follows when the value is not usable.
std::string timeOfDayText(const ScaledValue& value);
void appendTimeOfDayText(TextOut& out, const ScaledValue& value);
void appendTimeOfDayText(std::string& out, const ScaledValue& value);
// The low min(count, 64) bits of raw, most significant first.
std::string binaryDigitsText(const ScaledValue& value, unsigned count, bool keepLeadingZeros);
// Inline, below: exports write the reserved bits of most messages.
void appendBinaryDigitsText(TextOut& out, const ScaledValue& value, unsigned count, bool keepLeadingZeros);
void appendBinaryDigitsText(std::string& out, const ScaledValue& value, unsigned count, bool keepLeadingZeros);

// Three numbers of at least two digits, joined: "hh:mm:ss", "dd/mm/yyyy".
void appendTwoDigitGroups(TextOut& text, int64_t a, int64_t b, int64_t c, char separator);

// ---- The decimal writer under these texts ----
//
// Inline with appendScaledValueText: the exports call them for most fields
// they write, from the families' value texts.

namespace DecimalText {

inline uint64_t magnitude(int64_t v)
{
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

inline constexpr std::array<uint64_t, 20> kPowersOfTen = [] {
    std::array<uint64_t, 20> powers{};
    uint64_t p = 1;
    for (uint64_t& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}();

using Velmora::putDigitsBackwards;


// The number of digits of n (from its bit width: log10(2) is about
// 1233 / 4096; n | 1 has the digits of n).
inline size_t digitCount(uint64_t n)
{
    const uint64_t odd = n | 1;
    const auto estimate = static_cast<size_t>((64 - __builtin_clzll(odd)) * 1233) >> 12;
    return estimate + (odd >= kPowersOfTen[estimate] ? 1 : 0);
}

// mag / 10^places with its point, written from `start`; returns the end.
// The usual few places divide by a constant, which compiles to a
// multiplication, and write their digits without a loop.
template <size_t places>
VELMORA_HOT_INLINE inline char* putWithPlaces(char* start, uint64_t mag)
{
    constexpr uint64_t power = kPowersOfTen[places];
    const uint64_t whole = mag / power;
    char* const end = start + digitCount(whole) + 1 + places;
    Velmora::putPlacesBackwards<places>(end, mag - whole * power);
    // The point's place is known without the digits' pointer.
    char* p = end - places;
    *--p = '.';
    putDigitsBackwards(p, whole);
    return end;
}

// The same for 8 places and more (up to 128, all zeros past the twentieth),
// out of line: the many places of fine units are rare in most exports, and
// the writers that inline this one stay small.
char* putWithManyPlaces(char* start, uint64_t mag, size_t places);

} // namespace DecimalText

// The magnitude with the multiplier applied (a negative one divides,
// truncating), written with its decimal point, and the sign; "Overflow Error"
// when the multiplication overflows. Always inline: its call cost a fifth of
// its work.
VELMORA_HOT_INLINE inline void appendDecimalText(TextOut& out, uint64_t mag, int8_t exponent, int8_t multiplier,
                                                     bool negative)
{
    if (multiplier > 1) {
        if (__builtin_mul_overflow(mag, static_cast<uint64_t>(multiplier), &mag)) {
            out.put(fieldStatusName(FieldStatus::Overflow));
            return;
        }
    } else if (multiplier < -1) {
        mag /= static_cast<uint64_t>(-static_cast<int>(multiplier));
    }
    // Counted first, then written backwards straight into place: these texts
    // are most of what a large export writes. At most 128 places and the
    // zero before the point, or 20 digits and 127 zeros, and the sign.
    char* const start = out.room(160);
    const size_t sign = negative ? 1 : 0;
    char* end;
    if (exponent >= 0) {
        end = start + sign + DecimalText::digitCount(mag) + static_cast<size_t>(exponent);
        char* p = end;
        // Most numbers are whole at exponent 0: no call to fill nothing.
        if (exponent > 0) {
            p -= exponent;
            std::memset(p, '0', static_cast<size_t>(exponent));
        }
        DecimalText::putDigitsBackwards(p, mag);
    } else {
        // The places, then the point, then the whole part (at least a zero).
        const auto places = static_cast<size_t>(-static_cast<int>(exponent));
        char* const digits = start + sign;
        switch (places) {
        case 1:
            end = DecimalText::putWithPlaces<1>(digits, mag);
            break;
        case 2:
            end = DecimalText::putWithPlaces<2>(digits, mag);
            break;
        case 3:
            end = DecimalText::putWithPlaces<3>(digits, mag);
            break;
        case 4:
            end = DecimalText::putWithPlaces<4>(digits, mag);
            break;
        case 5:
            end = DecimalText::putWithPlaces<5>(digits, mag);
            break;
        case 6:
            end = DecimalText::putWithPlaces<6>(digits, mag);
            break;
        case 7:
            end = DecimalText::putWithPlaces<7>(digits, mag);
            break;
        default:
            end = DecimalText::putWithManyPlaces(digits, mag, places);
            break;
        }
    }
    if (negative)
        *start = '-';
    out.advance(end);
}

inline void appendDecimalText(std::string& out, uint64_t mag, int8_t exponent, int8_t multiplier, bool negative)
{
    TextOut text(out);
    appendDecimalText(text, mag, exponent, multiplier, negative);
}

// Always inline: a call costs about as much as its own work.
VELMORA_HOT_INLINE inline void appendScaledValueText(TextOut& out, const ScaledValue& value, int8_t decimals)
{
    if (!value.isValid())
        return appendFieldStatusText(out, value);
    const bool negative = value.raw < 0;
    ScaledValue v = value;
    if (decimals >= 0) {
        v.rescale(static_cast<int8_t>(-decimals));
        if (!v.isValid())
            return appendFieldStatusText(out, v);
    }
    appendDecimalText(out, DecimalText::magnitude(v.raw), v.exponent, v.multiplier, negative);
}

namespace BinaryText {

// Eight digits per byte value, most significant first, and eight spare
// characters after the last: a copy of eight from inside an entry may run
// into the next.
inline constexpr std::array<char, 256 * 8 + 8> kByteDigits = [] {
    std::array<char, 256 * 8 + 8> table{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i)
            table[8 * b + i] = static_cast<char>('0' + ((b >> (7 - i)) & 1));
    return table;
}();

} // namespace BinaryText

VELMORA_HOT_INLINE inline void appendBinaryDigitsText(TextOut& out, const ScaledValue& value, unsigned count,
                                                          bool keepLeadingZeros)
{
    // Most such fields are reserved bits of one or two bytes: a copy for
    // each, the first without the digits before the text.
    if (keepLeadingZeros && count >= 1 && count <= 16) {
        const unsigned bits = static_cast<unsigned>(value.raw) & ((1u << count) - 1);
        char* p = out.room(16);
        if (count <= 8) {
            std::memcpy(p, &BinaryText::kByteDigits[8 * bits + (8 - count)], 8);
        } else {
            std::memcpy(p, &BinaryText::kByteDigits[8 * (bits >> 8) + (16 - count)], 8);
            std::memcpy(p + count - 8, &BinaryText::kByteDigits[8 * (bits & 0xFF)], 8);
        }
        out.advance(p + count);
        return;
    }
    const unsigned n = count < 64 ? count : 64;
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
    std::memcpy(p, &BinaryText::kByteDigits[8 * ((bits >> (8 * (bytes - 1))) & 0xFF) + skipped], 8);
    p += 8 - skipped;
    for (unsigned byte = 1; byte < bytes; ++byte) {
        std::memcpy(p, &BinaryText::kByteDigits[8 * ((bits >> (8 * (bytes - 1 - byte))) & 0xFF)], 8);
        p += 8;
    }
    out.advance(p);
}

inline void appendScaledValueText(std::string& out, const ScaledValue& value, int8_t decimals)
{
    TextOut text(out);
    appendScaledValueText(text, value, decimals);
}

} // namespace Velmora
