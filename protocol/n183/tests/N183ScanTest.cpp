/*
 * Tests for the N183 sentence scanner and the !PVMQB payload decoder. The scanner tests check
 * whether a sentence is recognised, and the returned start, length and flags, against table rows.
 * Each row uses its own line end, checksum form or character. The decoder tests build messages
 * with the `Velmora::Test::pvmqbSentence` helper and decode them through `decode`. Each failure
 * case must return false and leave the output buffer empty. A separate test limits the output
 * buffer's capacity.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Format.h"
#include "protocol/n183/N183Scan.h"
#include "protocol/core/VelmBuf.h"
#include "tests/support/Pvmqb.h"

using namespace Velmora;

namespace {

// XORs every byte of the body; an empty string gives 0, so `sentence("")` would end in "*00".
uint8_t xorOf(const std::string& s)
{
    uint8_t x = 0;
    for (unsigned char c : s)
        x ^= c;
    return x;
}

// "$" + body + "*" + checksum in upper-case hex.
std::string sentence(const std::string& body, char start = '$')
{
    // The start character is not in the checksum; for an XOR of 0x0A the suffix is "*0A".
    return std::string(1, start) + body + Velmora::format("*{:02X}", xorOf(body));
}

std::string pvmqb(const std::vector<uint8_t>& message, bool appendChecksum = true)
{
    return Velmora::Test::pvmqbSentence(message, appendChecksum, "");
}

N183SentenceScan scan(const std::string& s) { return scanN183Sentence(s.data(), s.size()); }

// The returned bytes are whatever the buffer holds after the call, so a failed decode shows up as
// an empty vector. The result flag is written only when `ok` is given.
std::vector<uint8_t> decode(const std::string& s, size_t capacity = 400, bool* ok = nullptr)
{
    VelmBuf out(capacity);
    const bool result = decodePvmqbPayload(s.data(), s.size(), *out.record());
    if (ok != nullptr)
        *ok = result;
    return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

} // namespace

// `length` and `flags` are checked only for rows whose `isSentence` is true.
struct ScanCase {
    const char* what;
    std::string bytes;
    bool isSentence;
    size_t length;
    uint16_t flags;
};

TEST(N183Scan, FlagsAndLengthsFollowTheLineEnd)
{
    const std::string good = sentence("GPGLL,4916.45,N,12311.12,W");
    const std::string lower = [&] {
        std::string s = good;
        // Starts two characters from the end, so only the two hex digits after '*' are lowered.
        for (size_t i = s.size() - 2; i < s.size(); ++i)
            s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        return s;
    }();
    const std::string longNoCr = "$" + std::string(500, 'A');
    std::string crAt399 = "$" + std::string(398, 'B');  // CR lands at position 399
    crAt399 += "\r\n";
    // Appears unused by the table below; the 398 'B's are already in `crAt399`.
    const std::string body398(398, 'B');

    // The expected flags combine: "no CR before the end" gives 12, and 400 characters without a CR
    // gives 28. A CR at index 399 still counts, giving 399 + 2 = 401 bytes.
    const ScanCase cases[] = {
        {"checksum and CR LF", good + "\r\nNEXT", true, good.size() + 2, 0},
        {"lower-case checksum digits", lower + "\r\n", true, lower.size() + 2, 0},
        {"'!' start", sentence("AIVDM,1", '!') + "\r\n", true, sentence("AIVDM,1", '!').size() + 2, 0},
        {"no checksum field", "$GPTXT,hello\r\n", true, 14, 1},
        {"wrong checksum", "$GPTXT*00\r\n", true, 11, 2},
        {"CR then another byte", good + "\rX", true, good.size() + 1, 8},
        {"CR as the last byte", good + "\r", true, good.size() + 1, 8},
        {"no CR before the end", "$GPTXT,abc", true, 10, 12},
        {"400 characters without CR", longNoCr, true, 400, 28},
        {"CR at the last allowed position", crAt399, true, 401, 1},
        {"a '~' after the checksum field", sentence("A") + "zz~\r\n", false, 0, 0},
        {"characters after the checksum field", sentence("A") + "zz\r\n", true, sentence("A").size() + 4, 0},
        {"a non-hex checksum character counts nothing", "$0:*gA\r\n", true, 8, 0},
        {"a line feed before the CR is part of the sentence", "$A\nB\r\n", true, 6, 1},
        {"a tab inside", "$GP\tTXT\r\n", false, 0, 0},
        {"a byte above 0x7D", "$GP~TXT\r\n", false, 0, 0},
        {"a high byte", "$GP\xC3TXT\r\n", false, 0, 0},
        {"another start character", "#GPTXT\r\n", false, 0, 0},
        {"empty", "", false, 0, 0},
        {"only the start", "$", true, 1, 12},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.what);
        const N183SentenceScan r = scan(c.bytes);
        EXPECT_EQ(r.isSentence, c.isSentence);
        if (!c.isSentence)
            continue;
        // On success the start must point at the caller's first byte, not at a copy.
        EXPECT_EQ(r.start, c.bytes.data());
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.flags, c.flags);
    }
}

TEST(N183Scan, NeverReadsPastTheGivenLength)
{
    // The bytes beyond the length would end the sentence; the scan must not see them.
    const std::string s = sentence("GPTXT") + "\r\n";
    for (size_t m = 0; m < s.size(); ++m) {
        SCOPED_TRACE(m);
        // The copy holds exactly `m` bytes, so any read past the given length falls outside the
        // allocation and not into the rest of `s`.
        std::vector<char> exact(s.begin(), s.begin() + static_cast<long>(m));
        const N183SentenceScan r = scanN183Sentence(exact.data(), exact.size());
        if (m == 0) {
            EXPECT_FALSE(r.isSentence);
            continue;
        }
        EXPECT_TRUE(r.isSentence);
        EXPECT_LE(r.length, m);
        // The CR sits at index size-2, so only the prefix of size-1 bytes contains it, as its
        // final byte.
        if (m < s.size() - 1)
            EXPECT_EQ(r.flags, 12);
        else
            EXPECT_EQ(r.flags, 8);  // CR is the last byte present
    }
}

TEST(Pvmqb, RecognisesOnlyTheFullPrefix)
{
    EXPECT_TRUE(isPvmqbSentence("!PVMQB,1,1,", 11));
    // A length of 10 drops the final comma, so the prefix is incomplete.
    EXPECT_FALSE(isPvmqbSentence("!PVMQB,1,1,", 10));
    EXPECT_FALSE(isPvmqbSentence("$PVMQB,1,1,xx", 13));
    EXPECT_FALSE(isPvmqbSentence("!PVMQB,1,2,xx", 13));
    EXPECT_FALSE(isPvmqbSentence(nullptr, 20));
}

TEST(Pvmqb, DecodesMessagesOfEveryPaddingLength)
{
    // Message lengths 1..9 cover every way the last 6-bit group can fall.
    for (size_t n = 1; n <= 9; ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> message;
        for (size_t i = 0; i < n; ++i)
            message.push_back(static_cast<uint8_t>(0xA0 + i * 37));
        bool ok = false;
        EXPECT_EQ(decode(pvmqb(message), 400, &ok), message);
        EXPECT_TRUE(ok);
        EXPECT_EQ(decode(pvmqb(message) + "\r\n", 400, &ok), message);
        EXPECT_TRUE(ok);
    }
}

TEST(Pvmqb, DecodesEveryArmouringCharacter)
{
    // 48 bytes = 64 characters: every 6-bit value once when the bytes count 0..63 in bits.
    std::vector<uint8_t> message;
    unsigned acc = 0;
    int bits = 0;
    // Packs the values 0..63 as consecutive 6-bit fields into bytes. 64 × 6 = 384 bits = 48 bytes,
    // and the high bits that shift out of `acc` never reach a pushed byte.
    for (unsigned v = 0; v < 64; ++v) {
        acc = (acc << 6) | v;
        bits += 6;
        while (bits >= 8) {
            bits -= 8;
            message.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    bool ok = false;
    EXPECT_EQ(decode(pvmqb(message), 400, &ok), message);
    EXPECT_TRUE(ok);
}

struct BadPvmqb {
    const char* what;
    std::string text;
};

TEST(Pvmqb, FailuresLeaveTheOutputEmpty)
{
    const std::string good = pvmqb({0xA0, 0x03, 0x01, 0x02, 0x03});
    std::string withX = good;
    // The prefix "!PVMQB,1,1," is 11 characters, so indices 11, 12 and 13 are the first three
    // payload characters.
    withX[12] = 'X';
    std::string withComma = good;
    withComma[13] = ',';
    std::string badSum = good;
    // Changes the first payload character, which alters the decoded bits so the bytes no longer
    // sum to zero.
    badSum[11] = badSum[11] == '0' ? '1' : '0';
    std::string noStar = good;
    noStar[noStar.size() - 3] = '#';

    const BadPvmqb cases[] = {
        {"a character outside the armouring ranges", withX},
        {"a comma in the payload", withComma},
        {"bytes that do not sum to zero", badSum},
        {"no '*' before the sentence checksum", noStar},
        {"an empty payload", "!PVMQB,1,1,*00"},
        {"only the checksum byte", pvmqb({}, true)},
        {"a payload too short to fill a byte", "!PVMQB,1,1,0*00"},
        {"too short to hold a checksum field", "!PVMQB,1,1,00"},
        {"not a !PVMQB sentence", "$GPTXT,1,1,0000*00"},
        {"only line ends after the prefix", "!PVMQB,1,1,\r\n\r\n"},
    };
    for (const BadPvmqb& c : cases) {
        SCOPED_TRACE(c.what);
        VelmBuf out(400);
        // A stale byte is preloaded so the test proves that failure clears the output and does not
        // merely leave it unwritten.
        out.push(0x55);
        EXPECT_FALSE(decodePvmqbPayload(c.text.data(), c.text.size(), *out.record()));
        EXPECT_EQ(out.length(), 0u);
    }
}

TEST(Pvmqb, AFullOutputBufferFails)
{
    const std::vector<uint8_t> message = {0xA0, 0x04, 1, 2, 3, 4};
    bool ok = true;
    EXPECT_TRUE(decode(pvmqb(message), message.size(), &ok).empty());  // no room for the checksum byte
    EXPECT_FALSE(ok);
    // One extra byte of capacity is enough, yet only the message bytes come back.
    EXPECT_EQ(decode(pvmqb(message), message.size() + 1, &ok), message);
    EXPECT_TRUE(ok);
    // A zero-capacity buffer fails even for a valid sentence.
    EXPECT_TRUE(decode(pvmqb(message), 0, &ok).empty());
    EXPECT_FALSE(ok);
}
