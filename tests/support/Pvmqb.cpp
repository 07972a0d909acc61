/*
 * Builds a "!PVMQB" sentence from raw message bytes. An optional checksum byte is appended first.
 * The bytes are then packed into 6-bit characters, followed by an XOR checksum in hex and the
 * terminator.
 */
#include "tests/support/Pvmqb.h"

#include <cstdio>

namespace Velmora::Test {

std::string pvmqbSentence(const std::vector<uint8_t>& message, bool withChecksumByte, const std::string& terminator)
{
    std::vector<uint8_t> bytes = message;
    if (withChecksumByte) {
        uint8_t sum = 0;
        for (uint8_t b : message)
            sum = static_cast<uint8_t>(sum + b);
        // Makes message plus this byte sum to zero modulo 256: a sum of 0x05 appends 0xFB, and a
        // sum of 0 gives 0x100, which wraps to 0.
        bytes.push_back(static_cast<uint8_t>(0x100 - sum));
    }
    // Values 0 to 39 become '0' to 'W', and 40 to 63 become 0x60 to 0x77, skipping the eight
    // characters between.
    auto armour = [](unsigned v) { return static_cast<char>(v < 40 ? v + 0x30 : v + 0x38); };
    std::string body = "PVMQB,1,1,";
    unsigned acc = 0;
    int bits = 0;
    for (uint8_t b : bytes) {
        // Only the low 16 bits are kept; at most 13 unread bits are ever pending, so no needed
        // bits are lost.
        acc = ((acc << 8) | b) & 0xFFFF;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            body += armour((acc >> bits) & 0x3F);
        }
    }
    // Leftover bits are padded with zeros on the right: a lone 0xFF gives 63, then (0xFF << 4) &
    // 0x3F = 48.
    if (bits > 0)
        body += armour((acc << (6 - bits)) & 0x3F);
    // The checksum covers only the body, so the leading '!' is added after it.
    uint8_t x = 0;
    for (char c : body)
        x ^= static_cast<uint8_t>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", x);
    return "!" + body + tail + terminator;
}

} // namespace Velmora::Test
