#pragma once
// Hexadecimal digits read from text and written into text.
#include <array>
#include <cstdint>
#include <string>

namespace Velmora {

namespace HexDigitsDetail {

constexpr std::array<uint8_t, 256> makeValues()
{
    std::array<uint8_t, 256> t{};
    for (auto& v : t)
        v = 0xFF;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[c] = static_cast<uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        t[c] = static_cast<uint8_t>(c - 'a' + 10);
    return t;
}

// The value of each character; 0xFF for a character that is no hex digit.
inline constexpr std::array<uint8_t, 256> kValues = makeValues();
inline constexpr char kDigits[] = "0123456789ABCDEF";

constexpr std::array<uint8_t, 256> makeNibbles(unsigned shift)
{
    std::array<uint8_t, 256> t = makeValues();
    for (auto& v : t)
        v = static_cast<uint8_t>(v == 0xFF ? 0 : v << shift);
    return t;
}

// The value of each character, 0 for one that is no hex digit; and the same
// moved to the high nibble.
inline constexpr std::array<uint8_t, 256> kNibbles = makeNibbles(0);
inline constexpr std::array<uint8_t, 256> kHighNibbles = makeNibbles(4);

inline uint8_t nibble(char c)
{
    return kNibbles[static_cast<unsigned char>(c)];
}

} // namespace HexDigitsDetail

// Value of one hex digit (either case), or -1 for any other character.
inline int hexDigitValue(char c)
{
    const uint8_t v = HexDigitsDetail::kValues[static_cast<unsigned char>(c)];
    return v == 0xFF ? -1 : v;
}

// Two hex digits, most significant first; a character that is not a hex
// digit counts as 0.
inline uint8_t hexPairToByte(const char* two)
{
    return static_cast<uint8_t>(HexDigitsDetail::kHighNibbles[static_cast<unsigned char>(two[0])] |
                                HexDigitsDetail::nibble(two[1]));
}

// Eight hex digits, most significant first, on the same terms.
inline uint32_t hexToU32(const char* eight)
{
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 4) | HexDigitsDetail::nibble(eight[i]);
    return v;
}

// Appends the byte as two upper-case hex digits.
inline void appendHexByte(std::string& out, uint8_t byte)
{
    out += HexDigitsDetail::kDigits[byte >> 4];
    out += HexDigitsDetail::kDigits[byte & 0x0F];
}

} // namespace Velmora
