/*
 * Turns hex text into bytes: digits pair up high nibble first, other characters are skipped, and a
 * trailing unpaired digit is dropped.
 */
#include "tests/support/Hex.h"

namespace TestSupport {

std::vector<uint8_t> hex(std::string_view text)
{
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : text) {
        const int v = hexDigit(c);
        if (v < 0)
            continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

} // namespace TestSupport
