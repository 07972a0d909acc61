#pragma once
// Bytes written as hex text in tests.
#include <cstdint>
#include <string_view>
#include <vector>

namespace TestSupport {

// The value of a hex digit ('0'-'9', 'A'-'F', 'a'-'f'); -1 for any other character.
inline int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "10 02 93" or "100293" -> bytes; anything but hex digits is passed over.
std::vector<uint8_t> hex(std::string_view text);

} // namespace TestSupport
