/*
 * Reads hex digits into numbers and writes bytes as hex, through one lookup table built at compile
 * time.
 */
#include "protocol/core/HexDigits.h"

#include <array>

namespace {

// Every entry starts at 0xFF. Only 0-9, A-F and a-f get their values, so both cases read alike.
constexpr std::array<uint8_t, 256> makeHexTable()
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

constexpr std::array<uint8_t, 256> kHexValues = makeHexTable();
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Any character that is not a hex digit reads as 0, so malformed text never fails.
uint8_t hexNibble(char c)
{
    const uint8_t v = kHexValues[static_cast<unsigned char>(c)];
    return v == 0xFF ? 0 : v;
}

} // namespace

int hexDigitValue(char c)
{
    const uint8_t v = kHexValues[static_cast<unsigned char>(c)];
    // Here a non-digit gives -1 instead, so a caller can tell bad input from a real zero.
    return v == 0xFF ? -1 : v;
}

uint8_t hexPairToByte(const char* two)
{
    // For "A7" the high nibble 10 shifted by 4 ORs with 7, giving 0xA7 (167).
    return static_cast<uint8_t>((hexNibble(two[0]) << 4) | hexNibble(two[1]));
}

uint32_t hexToU32(const char* eight)
{
    uint32_t v = 0;
    // Each digit shifts the earlier ones up four bits, so the first character lands in the top
    // nibble.
    for (int i = 0; i < 8; ++i)
        v = (v << 4) | hexNibble(eight[i]);
    return v;
}

void appendHexByte(std::string& out, uint8_t byte)
{
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}
