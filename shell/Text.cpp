/*
 * Turns narrow text into UTF-16 or UTF-8, reading each well-formed UTF-8 sequence as its character
 * and every other byte as its Windows-1252 character. utf8Sequence checks one sequence at a time;
 * decode walks the text with it, falls back one byte at a time, and hands each code point to an
 * encoder lambda. isValidUtf8 uses the same check, so narrowToUtf8 can return text that is already
 * valid untouched.
 */
#include "shell/Text.h"

#include <cstdint>

namespace Velmora::Shell {

namespace {

// Windows-1252 characters of the bytes 0x80-0x9F; the five bytes it leaves
// undefined keep their own value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes outside 0x80-0x9F keep their own value, so 0xB0 becomes U+00B0.
char16_t cp1252(std::uint8_t b) { return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b); }

// Length of the well-formed UTF-8 sequence at i with its code point, or 0.
size_t utf8Sequence(std::string_view s, size_t i, char32_t& cp)
{
    // i must be below s.size(); the later bound check covers only the continuation bytes.
    const auto byte = [&](size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    size_t n;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is malformed, and its lead byte falls back to
    // Windows-1252.
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        const std::uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return 0;
        // For C3 A9: cp starts as 0x03, then becomes (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    // This rejects overlong forms below min, values above U+10FFFF (F4 90 or higher), and UTF-16
    // surrogate values.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

template <class Out>
void decode(std::string_view text, Out&& put)
{
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t n = utf8Sequence(text, i, cp);
        if (n == 0) {
            // Only the lead byte is taken; scanning resumes at the next byte, so a broken
            // sequence's trailing bytes can still start a valid one.
            put(char32_t(cp1252(static_cast<std::uint8_t>(text[i]))));
            ++i;
        } else {
            put(cp);
            i += n;
        }
    }
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        const size_t n = utf8Sequence(text, i, cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::u16string narrowToUtf16(std::string_view text)
{
    std::u16string out;
    // One unit per byte is enough for most text; a four-byte sequence yields only two units.
    out.reserve(text.size());
    decode(text, [&out](char32_t cp) {
        // U+1F600 becomes 0xF600 after the subtraction, giving 0xD83D (0xD800 + 0x3D) and 0xDE00
        // (0xDC00 + 0x200).
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    });
    return out;
}

std::string narrowToUtf8(std::string_view text)
{
    if (isValidUtf8(text))
        return std::string(text);
    std::string out;
    // Each high byte that falls back grows to two or three UTF-8 bytes, so the extra room covers a
    // few of them.
    out.reserve(text.size() + 8);
    decode(text, [&out](char32_t cp) {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            // A stray 0xB0 gives 0xC0 | 2 = 0xC2, then 0x80 | 0x30 = 0xB0.
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    });
    return out;
}

} // namespace Velmora::Shell
