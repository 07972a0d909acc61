#pragma once
// A sentence split into its comma-separated tokens, with its address and
// checksum checked. The views point into the text given to tokenize.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Velmora {

// Tokens kept of one sentence: the address and up to 25 data fields.
constexpr size_t kN183MaxTokens = 26;

struct N183Tokens {
    // Token 0 is the address field ("GPRMC"), tokens 1 and up the data fields.
    std::array<std::string_view, kN183MaxTokens> tokens {};
    uint64_t count = 0;
    // The three formatter characters as c1 << 16 | c2 << 8 | c3; 0 for
    // proprietary or unparsed addresses.
    uint32_t formatterCode = 0;
    char start = 0;  // '$' or '!'
    char talker[3] = {};
    char formatter[4] = {};
    bool proprietary = false;
    bool addressParsed = false;
    // True until a checksum is present and does not match.
    bool checksumOk = true;
    bool hasChecksum = false;
    // The characters of the checksum field (at most two) and the XOR of the
    // characters between the start character and the '*', for showing a mismatch.
    std::string_view checksumText;
    uint8_t computedChecksum = 0;

    // Splits the text; the tokens found are kept even when it fails. False
    // when the text is not a sentence or its address cannot be read.
    bool tokenize(std::string_view text);
    // Token i, empty when there is none.
    std::string_view token(uint64_t i) const { return i < count ? tokens[i] : std::string_view(); }
};

} // namespace Velmora
