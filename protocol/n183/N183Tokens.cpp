/*
 * Splits one sentence into string views. It takes the start character, strips the line end, takes
 * the checksum field after the first '*' and XORs the body before it. It then splits the body on
 * commas into at most 26 tokens and reads the talker and formatter from the address. The struct is
 * reset first, so reusing it keeps nothing from an earlier sentence.
 */
#include "protocol/n183/N183Tokens.h"

#include "protocol/core/HexDigits.h"

namespace Velmora {

bool N183Tokens::tokenize(std::string_view text)
{
    *this = N183Tokens {};
    if (text.empty() || (text[0] != '$' && text[0] != '!'))
        return false;
    start = text[0];
    // Checking size > 1 keeps the start character and strips any run of CR and LF, so "$\r\n"
    // becomes "$".
    while (text.size() > 1 && (text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);

    std::string_view body = text.substr(1);
    // Text after the first '*' is never tokenised: in "*07,B" the checksum is "07" and "B" is not
    // a token.
    const size_t star = body.find('*');
    if (star != std::string_view::npos) {
        hasChecksum = true;
        // At most two characters are taken, and fewer at the end: "*0" gives "0", "*" gives "",
        // "*0799" gives "07".
        checksumText = body.substr(star + 1, 2);
        body = body.substr(0, star);
    }
    for (char c : body)
        computedChecksum ^= static_cast<uint8_t>(c);
    if (hasChecksum) {
        // A field shorter than two characters, or with a character hexDigitValue rejects, makes
        // checksumOk false.
        const int high = checksumText.size() == 2 ? hexDigitValue(checksumText[0]) : -1;
        const int low = checksumText.size() == 2 ? hexDigitValue(checksumText[1]) : -1;
        checksumOk = high >= 0 && low >= 0 && (high << 4 | low) == computedChecksum;
    }

    size_t pos = 0;
    // After 26 tokens the rest is dropped. With 31 comma-separated tokens the 26th ends at its own
    // comma.
    while (count < kN183MaxTokens) {
        const size_t comma = body.find(',', pos);
        // The npos length takes the rest of the body. An empty body still gives one empty token,
        // so "$" has a count of 1.
        tokens[count++] = body.substr(pos, comma == std::string_view::npos ? comma : comma - pos);
        if (comma == std::string_view::npos)
            break;
        pos = comma + 1;
    }

    const std::string_view address = tokens[0];
    // A sentence that fails here still keeps its tokens: "$,1,2" has 3.
    if (address.empty())
        return false;
    // Any address starting with 'P' is proprietary, whatever its length. Talker, formatter and
    // formatterCode stay empty or 0.
    if (address[0] == 'P') {
        proprietary = true;
        addressParsed = true;
        return true;
    }
    // A talker and a formatter need five characters, so "GPRM" fails. Longer addresses use only
    // their first five.
    if (address.size() <= 4)
        return false;
    talker[0] = address[0];
    talker[1] = address[1];
    for (size_t i = 0; i < 3; ++i) {
        formatter[i] = address[2 + i];
        // Builds c1 << 16 | c2 << 8 | c3; "RMC" gives 'R' << 16 | 'M' << 8 | 'C'.
        formatterCode = formatterCode << 8 | static_cast<uint8_t>(address[2 + i]);
    }
    addressParsed = true;
    return true;
}

} // namespace Velmora
