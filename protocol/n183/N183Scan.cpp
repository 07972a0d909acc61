/*
 * Recognises a sentence at the start of raw bytes and decodes the KTF message carried by a
 * "!PVMQB" sentence. scanN183Sentence walks from the '$' or '!' to a CR within 400 bytes, XORing
 * the characters before '*' and reading up to two hex digits after it. It reports how many bytes
 * it consumed, with flags for a missing line end, a missing or wrong checksum, or an overlong
 * stretch. decodePvmqbPayload first checks the fixed prefix with isPvmqbSentence. It then packs
 * the 6-bit characters between the prefix and the "*hh" tail into bytes and checks the additive
 * checksum in the last byte. Every failure goes through failPvmqb, so out ends empty.
 */
#include "protocol/n183/N183Scan.h"

#include <algorithm>
#include <cstring>

#include "protocol/core/HexDigits.h"

namespace Velmora {

namespace {

constexpr char kPvmqbPrefix[] = "!PVMQB,1,1,";
// sizeof counts the terminating zero, so this is the 11 visible characters.
constexpr size_t kPvmqbPrefixLength = sizeof(kPvmqbPrefix) - 1;

// The 6-bit value of a payload character, or -1 outside the two armouring ranges.
int sixBitValue(unsigned char c)
{
    // The two ranges join into 0 to 63 with no gap: '0' (0x30) is 0 and 'W' (0x57) is 39, then '`'
    // (0x60) is 40 and 'w' (0x77) is 63.
    if (c >= 0x30 && c <= 0x57)
        return c - 0x30;
    if (c >= 0x60 && c <= 0x77)
        return c - 0x38;
    return -1;
}

// Resetting keeps a failed decode from leaving partial bytes in out. The false result lets callers
// write return failPvmqb(out).
bool failPvmqb(VelmBuf_s& out)
{
    velmBufReset(&out);
    return false;
}

} // namespace

N183SentenceScan scanN183Sentence(const char* bytes, size_t length)
{
    N183SentenceScan scan;
    // start is set even when the bytes are not a sentence, so the result always says where the
    // scan began.
    scan.start = bytes;
    if (bytes == nullptr || length == 0 || (bytes[0] != '$' && bytes[0] != '!'))
        return scan;

    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // A line end is searched for only within the first 400 bytes.
    const size_t end = std::min(length, kN183ScanLimit);
    uint8_t sum = 0;
    bool starSeen = false;
    int digitsAfterStar = 0;  // hex digits of the checksum field read so far
    int fieldValue = 0;

    // Starting at 1 keeps the start character out of the checksum.
    for (size_t pos = 1; pos < end; ++pos) {
        const unsigned char c = b[pos];
        if (c == '\r') {
            uint16_t flags = 0;
            // The LF test is bounded by length rather than end, so an LF just past the 400-byte
            // window is still consumed whenever that byte exists.
            if (pos + 1 < length && b[pos + 1] == '\n') {
                scan.length = pos + 2;
            } else {
                scan.length = pos + 1;
                flags |= N183ScanFlag::NoLineFeed;
            }
            // The checksum is compared as a number. Missing or non-hex digits add nothing, so "*0"
            // reads as 0 and "*G7" reads as 7.
            if (!starSeen)
                flags |= N183ScanFlag::NoChecksumField;
            else if (fieldValue != sum)
                flags |= N183ScanFlag::ChecksumMismatch;
            scan.flags = flags;
            scan.isSentence = true;
            return scan;
        }
        // Printable characters up to '}' and LF pass. An LF before the '*' is XORed into the sum
        // like any other character.
        if ((c >= 0x20 && c <= 0x7D) || c == '\n') {
            // Only the first '*' switches to checksum reading; a later '*' is treated as a
            // checksum character.
            if (!starSeen) {
                if (c == '*')
                    starSeen = true;
                else
                    sum ^= c;
            } else if (digitsAfterStar < 2) {
                const int v = hexDigitValue(static_cast<char>(c));
                if (v >= 0)
                    fieldValue += digitsAfterStar == 0 ? v * 16 : v;
                // A non-hex character still uses up a digit position.
                ++digitsAfterStar;
            }
            continue;
        }
        return scan;  // a control or high byte: not a sentence
    }

    // With no CR in the window, or input that ends first, everything scanned is consumed and both
    // line-end flags are set.
    scan.length = end;
    scan.flags = N183ScanFlag::NoCarriageReturn | N183ScanFlag::NoLineFeed;
    // end reaches the limit only when at least 400 bytes were given. TooLong therefore means the
    // window filled without a CR, while shorter input that merely ends without a CR is not
    // flagged.
    if (end == kN183ScanLimit)
        scan.flags |= N183ScanFlag::TooLong;
    scan.isSentence = true;
    return scan;
}

bool isPvmqbSentence(const char* text, size_t length)
{
    // The whole prefix must match exactly, including the '!' and the "1,1," after the name.
    return text != nullptr && length >= kPvmqbPrefixLength &&
           std::memcmp(text, kPvmqbPrefix, kPvmqbPrefixLength) == 0;
}

bool decodePvmqbPayload(const char* text, size_t length, VelmBuf_s& out)
{
    velmBufReset(&out);
    if (!isPvmqbSentence(text, length))
        return false;

    // The line end is stripped so that the "*hh" tail can be found at the end.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n'))
        --length;
    // 13 characters or fewer cannot hold the 11-character prefix and a "*hh" tail. Only the '*' is
    // checked; the two characters after it are not read.
    if (length <= 13 || text[length - 3] != '*')
        return failPvmqb(out);

    // Bits are packed most significant first; a byte is emitted whenever eight have gathered.
    unsigned accumulator = 0;
    int bits = 0;
    // The payload is everything between the prefix and the '*'.
    const size_t payloadEnd = length - 3;
    for (size_t i = kPvmqbPrefixLength; i < payloadEnd; ++i) {
        const int v = sixBitValue(static_cast<unsigned char>(text[i]));
        if (v < 0)
            return failPvmqb(out);
        // bits is below 8 before each shift, so the accumulator never holds more than 13 bits.
        accumulator = (accumulator << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            // Emits the top eight gathered bits and keeps the rest. For example, 'W' (39) then '0'
            // (0) gives 2496 over 12 bits, which emits 2496 >> 4 = 156 and keeps 0 in 4 bits.
            // Leftover bits after the last character are dropped.
            bits -= 8;
            // A non-zero result from the push fails the whole decode.
            if (velmBufPush(&out, static_cast<uint8_t>(accumulator >> bits)) != 0)
                return failPvmqb(out);
            accumulator &= (1u << bits) - 1;
        }
    }

    // The last byte is the message's checksum; a message needs at least one byte of its own.
    if (out.length < 2)
        return failPvmqb(out);
    // All bytes, checksum included, must sum to 0 mod 256. For example, message bytes 0x10 and
    // 0x20 need a checksum byte of 0xD0.
    uint8_t sum = 0;
    for (size_t i = 0; i < out.length; ++i)
        sum = static_cast<uint8_t>(sum + out.data[i]);
    if (sum != 0)
        return failPvmqb(out);
    // The checksum byte is dropped by shortening the length; the byte itself stays in the storage.
    --out.length;
    return true;
}

} // namespace Velmora
