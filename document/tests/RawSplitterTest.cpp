/*
 * Checks the raw stream splitter, which cuts a byte range into items that tile it in order: DLE
 * STX framed messages, '$' or '!' sentences, CAN text lines turned into timed messages, and raw
 * spans classed as printable, none printable or mixed. split and describe turn a run into a list
 * of one-line texts, and expectTiling checks that the items cover the input without gap or
 * overlap. referenceSplit applies the same rules byte by byte, so random and edge-shaped inputs
 * can be compared with the block-wise splitter. The streamed and sink forms must yield the same
 * items as the collected split, and a sink split stopped at a position and continued from its
 * RawSplitStop must give what one call gives.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "document/RawSplitter.h"
#include "platform/Format.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/n183/N183Scan.h"
#include "tests/support/LogWriter.h"
#include "tests/support/Hex.h"

using namespace Velmora;
using Velmora::Test::Bytes;
using Velmora::Test::bytesOf;
using Velmora::Test::concat;
namespace fx = Velmora::Test;

namespace {

using TestSupport::hex;

// Upper-case two-digit hex with one blank between bytes, the form the expected texts use. No bytes
// give an empty string.
std::string hexText(const uint8_t* p, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i != 0)
            s += ' ';
        s += Velmora::format("{:02X}", p[i]);
    }
    return s;
}
std::string hexText(const std::vector<uint8_t>& v) { return hexText(v.data(), v.size()); }

// One line per item, so that a whole split compares as a list of texts.
std::string describe(const RawStreamItem& item, const uint8_t* base)
{
    // Sentences and raw spans point into the input, so base turns their starts into offsets.
    // Frames and timed messages give their decoded bytes and the count consumed instead.
    struct V {
        const uint8_t* base;
        std::string operator()(const RawKtfFrame& f) const
        {
            return Velmora::format("frame [{}] consumed {}{}", hexText(f.message), f.consumed,
                                   f.checksumOk ? "" : " BAD-CHECKSUM");
        }
        std::string operator()(const RawSentence& s) const
        {
            return Velmora::format("sentence @{} +{}{}", s.start - base, s.length, s.checksumBad ? " BAD-CHECKSUM" : "");
        }
        std::string operator()(const RawTimedMessage& m) const
        {
            return Velmora::format("timed [{}] time {}{} consumed {}", hexText(m.message), m.deviceTime,
                                   m.timeOfDay ? " of day" : "", m.consumed);
        }
        std::string operator()(const RawSpan& r) const
        {
            // The class is 0 for printable, 1 for none printable and 2 for a mix, as ByteClasses
            // pins down.
            return Velmora::format("raw @{} +{} class {}", r.start - base, r.length, r.byteClass);
        }
    };
    return std::visit(V{base}, item);
}

// Items point into the copy, so they are described against the copy's own start.
std::vector<std::string> split(const Bytes& input)
{
    // An exact-size copy, so that any read past the end is caught.
    std::vector<uint8_t> exact(input);
    std::vector<std::string> out;
    for (const RawStreamItem& item : splitRawStream(exact.data(), exact.size()))
        out.push_back(describe(item, exact.data()));
    return out;
}

// Items must tile the input exactly, in order.
void expectTiling(const Bytes& input)
{
    // at runs through the input. Each item that carries a pointer must start exactly there, and
    // every item moves at on by its length or consumed count.
    uint64_t at = 0;
    for (const RawStreamItem& item : splitRawStream(input.data(), input.size())) {
        std::visit(
            [&](const auto& i) {
                using T = std::decay_t<decltype(i)>;
                if constexpr (std::is_same_v<T, RawSentence> || std::is_same_v<T, RawSpan>) {
                    EXPECT_EQ(i.start, input.data() + at);
                    at += i.length;
                } else {
                    at += i.consumed;
                }
            },
            item);
    }
    // The last item must end at the input's end. An empty input yields no items and leaves at at
    // 0.
    EXPECT_EQ(at, input.size());
}



struct SplitCase {
    const char* what;
    Bytes input;
    std::vector<std::string> items;
};

// Each case is checked twice: once for its item texts and once for the tiling of the input.
void runCases(const std::vector<SplitCase>& cases)
{
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(split(c.input), c.items);
        expectTiling(c.input);
    }
}

} // namespace

// Frames split whatever their command and checksum. They need DLE STX, a length in range, every
// DLE in command, length, body and checksum doubled, and DLE ETX right after the checksum. A
// failed start leaves its bytes raw, and a DLE STX inside it may still start a frame.
TEST(RawSplitter, KtfFrameBoundaries)
{
    // Short form: the command, one length byte counting only the body, then the body.
    const Bytes m93 = fx::ktfMessage(0x93, hex("06 00 F8 01 FF 23 10 27 00 00 02 AA BB"));
    const Bytes f93 = fx::ktfFramed(m93);
    // In the long form the two-byte length T counts the command and both length bytes too: 1 + 2 +
    // 297 = 300. Likewise D0 04 00 07 below is four bytes with T = 4.
    const Bytes d0body(297, 0x5A);
    const Bytes d0 = fx::ktfLongMessage(0xD0, d0body);  // T = 300 = 2C 01
    Bytes d0wire = fx::ktfFramed(d0);
    const Bytes d0t272 = fx::ktfLongMessage(0xD0, Bytes(269, 0x01));  // T = 0x0110: a doubled length byte
    // 236 is the longest short-form body that is taken; 237 below is refused.
    const Bytes max236 = fx::ktfMessage(0x30, Bytes(236, 0x20));

    // In "doubled DLE in the body", 0x30 + 0x02 + 0x10 + 0xAE is 0xF0, so the checksum is 0x10 and
    // is doubled too. In the nested case, the outer A1 frame reads 10 10 as one byte and meets DLE
    // ETX before its nine body bytes. The DLE STX at offset 5 holds 30 01 7F with checksum 0x50,
    // since 0x30 + 0x01 + 0x7F = 0xB0. Its raw span is class 2 because 0x09 is a tab.
    runCases({
        {"frame, sentence, text",
         concat({f93, bytesOf(fx::nmeaSentence("$GPTXT,01")), hex("41 42")}),
         {Velmora::format("frame [{}] consumed {}", hexText(m93), f93.size()),
          Velmora::format("sentence @{} +14", f93.size()),
          Velmora::format("raw @{} +2 class 0", f93.size() + 14)}},
        {"garbage before a frame", concat({hex("00 FF"), f93}),
         {"raw @0 +2 class 1", Velmora::format("frame [{}] consumed {}", hexText(m93), f93.size())}},
        {"doubled DLE in the body",
         hex("10 02 30 02 10 10 AE 10 10 10 03"),
         {"frame [30 02 10 AE] consumed 11"}},
        {"doubled DLE as the checksum", hex("10 02 30 01 BF 10 10 10 03 7E"),
         {"frame [30 01 BF] consumed 9", "raw @9 +1 class 0"}},
        {"wrong checksum still splits", fx::ktfFramedBadChecksum(m93),
         {Velmora::format("frame [{}] consumed {} BAD-CHECKSUM", hexText(m93), f93.size())}},
        {"command not known to the log reader", hex("10 02 12 01 07 E6 10 03"),
         {"frame [12 01 07] consumed 8"}},
        {"empty body", hex("10 02 30 00 D0 10 03"), {"frame [30 00] consumed 7"}},
        {"a lone DLE in the body", hex("10 02 93 02 10 AE 10 03"), {"raw @0 +8 class 1"}},
        {"a DLE STX inside a broken frame starts the next one",
         hex("10 02 A1 05 01 10 02 30 00 D0 10 03"),
         {"raw @0 +5 class 1", "frame [30 00] consumed 7"}},
        {"a frame nested in a broken one, ending where it does",
         hex("10 02 A1 09 10 10 02 30 01 7F 50 10 03"),
         {"raw @0 +5 class 2", "frame [30 01 7F] consumed 8"}},
        {"nested frame starts that all fail", hex("10 02 D0 F9 06 10 10 02 D0 F9 06 10 10 02 30 05 10 10 02 10 03"),
         {"raw @0 +21 class 2"}},
        {"long form, T = 300", d0wire,
         {Velmora::format("frame [{}] consumed {}", hexText(d0), d0wire.size())}},
        {"long form, a length byte of 0x10", fx::ktfFramed(d0t272),
         {Velmora::format("frame [{}] consumed {}", hexText(d0t272), fx::ktfFramed(d0t272).size())}},
        {"long form, T = 3 is no frame", hex("10 02 D0 03 00 00 10 03"), {"raw @0 +8 class 1"}},
        {"long form, T = 4", hex("10 02 D0 04 00 07 25 10 03"), {"frame [D0 04 00 07] consumed 9"}},
        {"long form, T = 1786 is no frame",
         concat({hex("10 02 D0 FA 06"), Bytes(1783, 0x01), hex("00 10 03")}), {"raw @0 +1791 class 1"}},
        {"short form, L = 236", fx::ktfFramed(max236),
         {Velmora::format("frame [{}] consumed {}", hexText(max236), fx::ktfFramed(max236).size())}},
        {"short form, L = 237 is no frame", concat({hex("10 02 93 ED"), Bytes(237, 0x01), hex("00 10 03")}),
         {"raw @0 +244 class 1"}},
        {"frame cut at the end", hex("10 02 93 13 01 02"), {"raw @0 +6 class 1"}},
        {"DLE STX as the last bytes", hex("41 10 02"), {"raw @0 +3 class 2"}},
        {"a DLE ETX missing after the checksum", hex("10 02 30 00 D0 10 04"), {"raw @0 +7 class 2"}},
        {"doubled DLE as command", hex("10 02 10 10 00 F0 10 03"), {"frame [10 00] consumed 8"}},
        {"doubled DLE as length: sixteen body bytes",
         hex("10 02 30 10 10 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 10 38 10 03"),
         {"frame [30 10 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10] consumed 25"}},
        {"fifteen body bytes, no DLE, then text",
         hex("10 02 30 0F 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 49 10 03 41"),
         {"frame [30 0F 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F] consumed 22", "raw @22 +1 class 0"}},
        {"a DLE ETX right after the body, no checksum", hex("10 02 30 01 41 10 03"), {"raw @0 +7 class 2"}},
        {"a lone DLE where the checksum stands", hex("10 02 30 01 41 10 02 30 00 D0 10 03"),
         {"raw @0 +5 class 2", "frame [30 00] consumed 7"}},
        {"empty input", {}, {}},
    });
}

// The frame holds no printable byte, so every cut must stay one raw span of class 1.
TEST(RawSplitter, FramesCutAtEveryLengthStayRaw)
{
    // Body and checksum hold doubled DLEs, so cuts fall inside pairs too. No byte
    // of the frame can start another kind of item.
    const Bytes message = hex("93 0C 10 90 10 10 E0 F1 C0 10 10 10 E0 F0");
    const Bytes wire = fx::ktfFramed(message);
    ASSERT_EQ(split(wire), std::vector<std::string>{Velmora::format("frame [{}] consumed {}", hexText(message), wire.size())});
    for (size_t k = 1; k < wire.size(); ++k) {
        SCOPED_TRACE(k);
        // The first k bytes, from one byte up to one short of the whole frame.
        const Bytes cut(wire.begin(), wire.begin() + static_cast<long>(k));
        EXPECT_EQ(split(cut), std::vector<std::string>{Velmora::format("raw @0 +{} class 1", k)});
        std::vector<uint8_t> exact(cut);
        // Truncation is reported once the command and length byte are both present. 10 02 93 is
        // three bytes and not yet truncated, while 10 02 93 0C is.
        EXPECT_EQ(isTruncatedKtfFrame(exact), k > 3);
        // No prefix parses as a frame on its own.
        EXPECT_FALSE(parseKtfFrameInSpan(exact).ok);
    }
    EXPECT_FALSE(isTruncatedKtfFrame(wire));
}

TEST(RawSplitter, ShortFramesWithADoubledDleAnywhere)
{
    // Bodies under, at and past one block, a 0x10 at each place in turn (and
    // two in a row), each frame between text, so that the frame must end
    // exactly at its DLE ETX.
    for (size_t length : {1u, 15u, 16u, 17u, 33u, 236u}) {
        for (size_t at = 0; at < length; ++at) {
            SCOPED_TRACE(Velmora::format("body of {}, 0x10 at {}", length, at));
            Bytes body(length);
            for (size_t k = 0; k < length; ++k)
                body[k] = static_cast<uint8_t>(0x20 + k % 0x50);
            body[at] = 0x10;
            // At every third place the next byte is a DLE too, giving two doubled pairs in a row.
            if (at + 1 < length && at % 3 == 0)
                body[at + 1] = 0x10;
            const Bytes message = fx::ktfMessage(0x93, body);
            const Bytes wire = fx::ktfFramed(message);
            // The 'A' before and the 'B' after are printable and come out as class 0 raw spans, so
            // the frame must neither start early nor swallow the 'B'.
            const Bytes input = concat({hex("41"), wire, hex("42")});
            EXPECT_EQ(split(input), (std::vector<std::string>{
                                        "raw @0 +1 class 0",
                                        Velmora::format("frame [{}] consumed {}", hexText(message), wire.size()),
                                        Velmora::format("raw @{} +1 class 0", wire.size() + 1)}));
        }
    }
}

// A truncated frame must open with DLE STX, a known command and a length byte. An unknown command,
// a doubled DLE as command or a byte before DLE STX gives false. A known command whose length is
// refused (D0 with T = 3) counts as truncated even with its DLE ETX present.
TEST(RawSplitter, TruncationNeedsAKnownCommand)
{
    struct Case {
        const char* what;
        Bytes bytes;
        bool truncated;
    };
    const Case cases[] = {
        {"three bytes", hex("10 02 93"), false},
        {"known command, cut", hex("10 02 93 13"), true},
        {"unknown command, cut", hex("10 02 12 13 01"), false},
        {"doubled DLE as command", hex("10 02 10 10 01 02"), false},
        {"bad length of a known command", hex("10 02 D0 03 00 2D 10 03"), true},
        {"not at a frame start", hex("00 10 02 93 13"), false},
        {"complete frame", hex("10 02 93 00 6D 10 03"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isTruncatedKtfFrame(c.bytes), c.truncated) << c.what;
}

TEST(RawSplitter, KnownCommands)
{
    // The known set is 0x90-0x96, 0x9D, 0x9E, 0xA0-0xA9, 0xC0, 0xC1 and 0xD0, 22 values. 0x30 and
    // 0x12, which still split as frames above, are not in it.
    for (unsigned c = 0; c < 256; ++c) {
        const bool want = (c >= 0x90 && c <= 0x96) || c == 0x9D || c == 0x9E || (c >= 0xA0 && c <= 0xA9) ||
                          c == 0xC0 || c == 0xC1 || c == 0xD0;
        EXPECT_EQ(isKtfCommand(static_cast<uint8_t>(c)), want) << c;
    }
}

TEST(RawSplitter, ParseKtfFrameAtAPosition)
{
    const Bytes input = concat({hex("41 42"), hex("10 02 30 02 10 10 AE 10 10 10 03"), hex("43")});
    // The frame starts after "AB", so it is read from offset 2 of the whole input.
    const ParsedKtfFrame f = parseKtfFrame(input, 2);
    EXPECT_TRUE(f.ok);
    EXPECT_TRUE(f.checksumOk);
    EXPECT_EQ(f.consumed, 11u);
    EXPECT_EQ(hexText(f.message), "30 02 10 AE");
    // Offset 0 holds 'A' and offset 100 lies past the end, so neither parses.
    EXPECT_FALSE(parseKtfFrame(input, 0).ok);
    EXPECT_FALSE(parseKtfFrame(input, 100).ok);
}

// A sentence starts at '$' or '!' and ends at a CR lying at most 399 places after the start; an LF
// right after the CR is taken with it. A control byte inside refuses the start, and the refused
// bytes join the raw span, where a later '$' may still begin a sentence.
TEST(RawSplitter, SentenceBoundaries)
{
    const std::string good = fx::nmeaSentence("$GPGLL,4916.45,N,12311.12,W");
    const std::string bad = fx::nmeaSentence("$GPGLL,1", false);
    const std::string crOnly = fx::nmeaSentence("!AIVDM,1", true, "\r");
    const std::string tooLong = Velmora::format("${}\r\n", std::string(399, 'A'));  // CR at 400
    const std::string longest = Velmora::format("${}\r\n", std::string(398, 'A'));  // CR at 399

    // The longest sentence taken, '$', 398 letters, CR and LF, is 401 bytes. With one more letter
    // all 402 bytes stay raw text.
    runCases({
        {"good, then text", bytesOf(good + "tail"),
         {Velmora::format("sentence @0 +{}", good.size()), Velmora::format("raw @{} +4 class 0", good.size())}},
        {"wrong checksum", bytesOf(bad), {Velmora::format("sentence @0 +{} BAD-CHECKSUM", bad.size())}},
        {"no checksum field", bytesOf("$GPTXT,hello\r\n"), {"sentence @0 +14"}},
        // 'P' is 0x50: a lone digit after '*' is the high nibble, a character
        // that is no hex digit counts as 0, and nothing after '*' reads as 0.
        {"one checksum digit", bytesOf("$P*5\r\n"), {"sentence @0 +6"}},
        {"no hex digit second", bytesOf("$P*5G\r\n"), {"sentence @0 +7"}},
        {"no hex digit first", bytesOf("$P*G5\r\n"), {"sentence @0 +7 BAD-CHECKSUM"}},
        {"nothing after the star", bytesOf("$P*\r"), {"sentence @0 +4 BAD-CHECKSUM"}},
        {"CR without LF", bytesOf(crOnly + "x"),
         {Velmora::format("sentence @0 +{}", crOnly.size()), Velmora::format("raw @{} +1 class 0", crOnly.size())}},
        {"text between sentences", bytesOf("hello " + good + " world\r\n" + good),
         {"raw @0 +6 class 0", Velmora::format("sentence @6 +{}", good.size()),
          Velmora::format("raw @{} +8 class 0", 6 + good.size()),
          Velmora::format("sentence @{} +{}", 14 + good.size(), good.size())}},
        {"no CR before the end", bytesOf("$GPTXT,hello"), {"raw @0 +12 class 0"}},
        {"LF only: no sentence", bytesOf("$GPTXT,a\n$GPTXT,b\n"), {"raw @0 +18 class 0"}},
        {"a control byte inside", bytesOf("$GP\x01TXT\r\n"), {"raw @0 +9 class 2"}},
        {"a later start inside a refused one", bytesOf("$GP~$GPTXT\r\n"), {"raw @0 +4 class 0", "sentence @4 +8"}},
        {"CR at position 399", bytesOf(longest), {"sentence @0 +401"}},
        {"CR at position 400", bytesOf(tooLong), {"raw @0 +402 class 0"}},
    });
}

TEST(RawSplitter, SentenceChecksumsWithTheStarInEveryLane)
{
    // The sum runs up to the '*', which falls in every lane of a block here,
    // with the sentence at the range's end (read from its last sixteen bytes)
    // or followed by more text. k letters 'A' (0x41) sum to 41 when k is odd,
    // to 00 when it is even.
    for (size_t lead : {size_t{0}, size_t{1}, size_t{7}, size_t{15}}) {
        for (size_t k = 0; k <= 40; ++k) {
            const std::string letters(k, 'A');
            // The wrong line swaps the two checksums, so it always disagrees with its letters.
            const std::string right = Velmora::format("${}*{}\r\n", letters, k % 2 != 0 ? "41" : "00");
            const std::string wrong = Velmora::format("${}*{}\r\n", letters, k % 2 != 0 ? "00" : "41");
            for (const char* after : {"", "xy"}) {
                SCOPED_TRACE(Velmora::format("lead {} letters {} after '{}'", lead, k, after));
                std::vector<std::string> want{Velmora::format("sentence @{} +{}", lead, right.size())};
                std::vector<std::string> wantBad{Velmora::format("sentence @{} +{} BAD-CHECKSUM", lead, wrong.size())};
                // The 0x80 lead bytes start nothing and form a class 1 raw span before the
                // sentence.
                if (lead != 0) {
                    want.insert(want.begin(), Velmora::format("raw @0 +{} class 1", lead));
                    wantBad.insert(wantBad.begin(), Velmora::format("raw @0 +{} class 1", lead));
                }
                if (*after != '\0') {
                    // "xy" after the line end is printable text, a raw span of two bytes.
                    want.push_back(Velmora::format("raw @{} +2 class 0", lead + right.size()));
                    wantBad.push_back(Velmora::format("raw @{} +2 class 0", lead + wrong.size()));
                }
                // The right and the wrong sentence are both taken; only the BAD-CHECKSUM mark
                // tells them apart.
                EXPECT_EQ(split(concat({Bytes(lead, 0x80), bytesOf(right), bytesOf(after)})), want);
                EXPECT_EQ(split(concat({Bytes(lead, 0x80), bytesOf(wrong), bytesOf(after)})), wantBad);
            }
        }
    }
}

// A digit-led line becomes a timed message of the time of day in ms. The message is 0x95, the
// count of bytes that follow, the time's low 16 bits, the identifier low byte first with 0x80 on
// its top byte for T, then the data. 12:34:56.789 is 45296789 = 0x02B32C95, giving 95 2C. 12:34:56
// is 45296000, whose low bits 0x2980 give 80 29.
TEST(RawSplitter, CanAsciiLines)
{
    const Bytes colon = bytesOf("12:34:56.789 R 09F80123 01 02 03\r\n");
    // Data written without blanks, so 00EE00 is three bytes, and only an LF ends the line: 24
    // characters plus LF make 25 consumed.
    const Bytes compact = bytesOf("123456 T 18EAFF00 00EE00\n");
    // With no line end the line runs to the end of the range, and all 26 bytes are consumed.
    const Bytes dotted = bytesOf("123456.789 R 09F80123 0102");
    // Refused lines stay one raw text span. Sixteen characters are too few, a tab breaks the
    // printable run, the colon form needs its milliseconds, and nine data bytes are refused. After
    // CR CR only the first CR belongs to the line.
    runCases({
        {"hh:mm:ss.fff form", colon, {"timed [95 09 95 2C 23 01 F8 09 01 02 03] time 45296789 of day consumed 34"}},
        {"hhmmss form, LF only", compact, {"timed [95 09 80 29 00 FF EA 98 00 EE 00] time 45296000 of day consumed 25"}},
        {"hhmmss.fff form at the end of the range", dotted,
         {"timed [95 08 95 2C 23 01 F8 09 01 02] time 45296789 of day consumed 26"}},
        {"two lines and text between", concat({bytesOf("log: "), colon, bytesOf("-- "), colon}),
         {"raw @0 +5 class 0", "timed [95 09 95 2C 23 01 F8 09 01 02 03] time 45296789 of day consumed 34",
          "raw @39 +3 class 0", "timed [95 09 95 2C 23 01 F8 09 01 02 03] time 45296789 of day consumed 34"}},
        {"a line that fits only from its third digit", bytesOf("9912:34:56.789 R 09F80123 01 02 03\r\n"),
         {"raw @0 +2 class 0", "timed [95 09 95 2C 23 01 F8 09 01 02 03] time 45296789 of day consumed 34"}},
        {"sixteen characters", bytesOf("123456 T 18EAFF0\r\n"), {"raw @0 +18 class 0"}},
        {"a tab inside the line", bytesOf("12:34:56.789\tR 09F80123 01 02 03\r\n"), {"raw @0 +34 class 0"}},
        {"colon form without milliseconds", bytesOf("12:34:56 R 09F80123 01 02\r\n"), {"raw @0 +27 class 0"}},
        {"more than eight data bytes", bytesOf("12:34:56.789 R 09F80123 01 02 03 04 05 06 07 08 09\r\n"),
         {"raw @0 +52 class 0"}},
        {"CR CR: one CR taken", bytesOf("123456 T 18EAFF00 00EE00\r\r"),
         {"timed [95 09 80 29 00 FF EA 98 00 EE 00] time 45296000 of day consumed 25", "raw @25 +1 class 0"}},
    });
}

// An Rx or Tx line gives 0x95, 0x0E and fourteen bytes. These are the number's low 16 bits, the
// four identifier bytes reversed with 0x80 on the top one for Tx, and the eight data bytes. 123
// gives 7B 00; 70000 is 0x11170, giving 70 11; and an identifier byte ff keeps only 0x1F.
TEST(RawSplitter, RxTxLines)
{
    // 42 characters: "Tx 123 " and twelve pairs. CR LF makes 44 consumed, and LF alone 43.
    const std::string tx = "Tx 123 09 F8 01 01 11 22 33 44 55 66 77 88";
    // Text after the last pair and a blank stays in the item: the "extra" case consumes all 50
    // bytes up to the end.
    runCases({
        {"Tx line with CR LF", bytesOf(tx + "\r\n"),
         {"timed [95 0E 7B 00 01 01 F8 89 11 22 33 44 55 66 77 88] time 123 consumed 44"}},
        {"Rx line", bytesOf(Velmora::format("R{}\n", tx.substr(1))),
         {"timed [95 0E 7B 00 01 01 F8 09 11 22 33 44 55 66 77 88] time 123 consumed 43"}},
        {"lower-case hex, top identifier bits dropped, text after the last pair",
         bytesOf("Rx 70000 ff f8 01 01 aa bb cc dd ee ff 00 11 extra"),
         {"timed [95 0E 70 11 01 01 F8 1F AA BB CC DD EE FF 00 11] time 70000 consumed 50"}},
        {"ends after the number", bytesOf("Tx 123"), {"raw @0 +6 class 0"}},
        {"two blanks between pairs", bytesOf("Tx 1 09  F8 01 01 11 22 33 44 55 66 77 88\r\n"),
         {"raw @0 +43 class 0"}},
        // Numbers read with the first field from one block, and longer ones.
        {"twelve digits", bytesOf("Tx 000000000123 09 F8 01 01 11 22 33 44 55 66 77 88\n"),
         {"timed [95 0E 7B 00 01 01 F8 89 11 22 33 44 55 66 77 88] time 123 consumed 52"}},
        {"thirteen digits", bytesOf("Tx 0000000000123 09 F8 01 01 11 22 33 44 55 66 77 88\n"),
         {"timed [95 0E 7B 00 01 01 F8 89 11 22 33 44 55 66 77 88] time 123 consumed 53"}},
        {"seventeen digits", bytesOf("Rx 00000000000000123 09 F8 01 01 11 22 33 44 55 66 77 88\n"),
         {"timed [95 0E 7B 00 01 01 F8 09 11 22 33 44 55 66 77 88] time 123 consumed 57"}},
        {"thirteen digits, bad first field", bytesOf("Tx 0000000000123 0G F8 01 01 11 22 33 44 55 66 77 88\n"),
         {"raw @0 +53 class 0"}},
        {"no blank after the first field", bytesOf("Tx 12 09-F8 01 01 11 22 33 44 55 66 77 88\n"),
         {"raw @0 +42 class 0"}},
        {"refused starts close before a line",
         bytesOf("Tx 12 R Rx 3 0 Tx 5 09 F8 01 01 11 22 33 44 55 66 77 88\n"),
         {"raw @0 +15 class 0", "timed [95 0E 05 00 01 01 F8 89 11 22 33 44 55 66 77 88] time 5 consumed 41"}},
    });
}

TEST(RawSplitter, RxTxLineNumbersOfEveryLength)
{
    // Every field a different byte, so that each lands where it belongs; the
    // number from one digit to past eight (the count read at once), its low
    // 16 bits in the header.
    const std::string fields = " 1A 2B 3C 4D 5E 6F 70 81 92 A3 B4 C5";
    struct Case {
        std::string line;
        uint32_t time;
        const char* message;
    };
    // Low 16 bits, low byte first: 999 gives E7 03, 65536 wraps to 00 00, 1234567 = 0x12D687 gives
    // 87 D6, and 99999999 = 0x05F5E0FF gives FF E0. Tx lifts 1A to 9A.
    const Case cases[] = {
        {"Rx 7" + fields, 7, "95 0E 07 00 4D 3C 2B 1A 5E 6F 70 81 92 A3 B4 C5"},
        {"Rx 12" + fields, 12, "95 0E 0C 00 4D 3C 2B 1A 5E 6F 70 81 92 A3 B4 C5"},
        {"Rx 999" + fields, 999, "95 0E E7 03 4D 3C 2B 1A 5E 6F 70 81 92 A3 B4 C5"},
        {"Tx 4095" + fields, 4095, "95 0E FF 0F 4D 3C 2B 9A 5E 6F 70 81 92 A3 B4 C5"},
        {"Rx 65535" + fields, 65535, "95 0E FF FF 4D 3C 2B 1A 5E 6F 70 81 92 A3 B4 C5"},
        {"Rx 065536" + fields, 65536, "95 0E 00 00 4D 3C 2B 1A 5E 6F 70 81 92 A3 B4 C5"},
        {"Rx 1234567" + fields, 1234567, "95 0E 87 D6 4D 3C 2B 1A 5E 6F 70 81 92 A3 B4 C5"},
        {"Rx 12345678" + fields, 12345678, "95 0E 4E 61 4D 3C 2B 1A 5E 6F 70 81 92 A3 B4 C5"},
        {"Rx 99999999" + fields, 99999999, "95 0E FF E0 4D 3C 2B 1A 5E 6F 70 81 92 A3 B4 C5"},
        {"Rx 00000001" + fields, 1, "95 0E 01 00 4D 3C 2B 1A 5E 6F 70 81 92 A3 B4 C5"},
        {"Rx 123456789" + fields, 123456789, "95 0E 15 CD 4D 3C 2B 1A 5E 6F 70 81 92 A3 B4 C5"},
        {"Tx 0000000042" + fields, 42, "95 0E 2A 00 4D 3C 2B 9A 5E 6F 70 81 92 A3 B4 C5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // An exact-size copy, so that any read past the end is caught.
        std::vector<char> text(c.line.begin(), c.line.end());
        // Sixteen bytes: 0x95, 0x0E and the fourteen that follow.
        uint8_t out[16] = {};
        uint32_t time = 0;
        // A zero result means the line was taken; out then holds the whole message and time the
        // full number.
        ASSERT_EQ(parseCanAsciiLine(text.data(), text.size(), out, sizeof out, &time), 0);
        EXPECT_EQ(time, c.time);
        EXPECT_EQ(hexText(out, 16), c.message);
    }
}

TEST(RawSplitter, RxTxLineCodes)
{
    // 4294967297 is 2^32 + 1, so the time read back below is 1.
    const std::string good = "Tx 4294967297 09 F8 01 01 11 22 33 44 55 66 77 88";
    struct Case {
        const char* what;
        std::string text;
        int code;
    };
    const Case cases[] = {
        {"good; the number wraps modulo 2^32", good, 0},
        {"two characters", "Tx", ErrCode::TextTooShort},
        {"no digit after the prefix", "Tx ", ErrCode::BadTextForm},
        {"other prefix", "Ax 1 09 F8 01 01 11 22 33 44 55 66 77 88", ErrCode::BadTextForm},
        {"lower-case x only", "TX 1 09 F8 01 01 11 22 33 44 55 66 77 88", ErrCode::BadTextForm},
        {"letter after the number", "Tx 12x 09 F8 01 01 11 22 33 44 55 66 77 88", ErrCode::BadTextForm},
        {"ends after the number", "Tx 123", ErrCode::BadTextForm},
        {"bad hex digit", "Tx 1 09 G8 01 01 11 22 33 44 55 66 77 88", ErrCode::BadTextForm},
        {"single digit pair", "Tx 1 09 F8 01 01 11 22 33 44 55 66 77 8", ErrCode::BadTextForm},
        {"eleven pairs", "Tx 1 09 F8 01 01 11 22 33 44 55 66 77", ErrCode::BadTextForm},
        {"pairs not separated", "Tx 1 09F8 01 01 11 22 33 44 55 66 77 88", ErrCode::BadTextForm},
        {"a blank at the end of the last pair", "Tx 1 09 F8 01 01 11 22 33 44 55 66 77 8 ", ErrCode::BadTextForm},
        {"digits of both cases", "Tx 1 09 f8 01 01 11 22 33 44 55 66 77 88", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact-size copy, so that any read past the end is caught.
        std::vector<char> text(c.text.begin(), c.text.end());
        uint8_t out[16] = {};
        // time starts at 7 so that each refused line can be seen to leave it unchanged.
        uint32_t time = 7;
        EXPECT_EQ(parseCanAsciiLine(text.data(), text.size(), out, sizeof out, &time), c.code);
        if (c.code == 0) {
            // Both taken lines, "good" and the mixed-case one, must give time 1 and the same
            // sixteen bytes.
            EXPECT_EQ(time, 1u);
            EXPECT_EQ(hexText(out, 16), "95 0E 01 00 01 01 F8 89 11 22 33 44 55 66 77 88");
        } else {
            EXPECT_EQ(time, 7u);
        }
    }
    // Every place of the twelve fields spoilt in turn: a pair's digit by each
    // character next to the hex digit ranges, a blank by a digit.
    const std::string fields = "09 F8 01 01 11 22 33 44 55 66 77 88";
    // 5 + at indexes past "Rx 5 ", and a blank sits where at % 3 is 2. '/' and ':' border 0-9, '@'
    // and 'G' border A-F, and '`' and 'g' border a-f.
    for (size_t at = 0; at < fields.size(); ++at) {
        const bool blank = at % 3 == 2;
        for (char bad : blank ? std::string("0 ") : std::string("/:@G`g ")) {
            // A blank put on a blank would change nothing.
            if (bad == ' ' && blank)
                continue;
            std::string text = "Rx 5 " + fields;
            text[5 + at] = bad;
            SCOPED_TRACE(text);
            std::vector<char> exact(text.begin(), text.end());
            uint8_t out[16] = {};
            uint32_t time = 7;
            EXPECT_EQ(parseCanAsciiLine(exact.data(), exact.size(), out, sizeof out, &time), ErrCode::BadTextForm);
            EXPECT_EQ(time, 7u);
        }
    }
    uint8_t out[16];
    uint32_t time = 0;
    // A null text, output or time pointer each gives ProgrammingError. A 15-byte output is one
    // short of the sixteen a message takes, giving OutputTooSmall.
    EXPECT_EQ(parseCanAsciiLine(nullptr, 3, out, 16, &time), ErrCode::ProgrammingError);
    EXPECT_EQ(parseCanAsciiLine(good.data(), good.size(), nullptr, 16, &time), ErrCode::ProgrammingError);
    EXPECT_EQ(parseCanAsciiLine(good.data(), good.size(), out, 16, nullptr), ErrCode::ProgrammingError);
    EXPECT_EQ(parseCanAsciiLine(good.data(), good.size(), out, 15, &time), ErrCode::OutputTooSmall);
}

TEST(RawSplitter, ByteClasses)
{
    struct Case {
        Bytes bytes;
        uint8_t cls;
    };
    // Printable means 0x20-0x7E plus tab, CR and LF; VT (0x0B), DEL (0x7F) and bytes from 0x80 are
    // not. An empty range counts as printable.
    const Case cases[] = {
        {{}, 0},
        {bytesOf("AZ az 09 ~\t\r\n"), 0},
        {hex("00 1F 7F 80 FF 0B"), 1},
        {hex("41 00"), 2},
        {hex("7F 7E"), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyBytes(c.bytes), c.cls) << hexText(c.bytes);
}

TEST(RawSplitter, StreamedItemsMatchTheCollectedOnes)
{
    // Five items: the raw 00 FF, the 0x92 frame, the sentence, the CAN line's timed message and
    // the trailing "text".
    const Bytes input = concat({hex("00 FF"), fx::ktfFramed(fx::ktfMessage(0x92, hex("06 00 F8 01 FF 23 01 AA"))),
                                bytesOf(fx::nmeaSentence("$GPTXT,1")), bytesOf("123456 T 18EAFF00 00EE00\r\n"),
                                bytesOf("text")});
    std::vector<std::string> streamed;
    // The callback takes each item as an rvalue, so it may keep it or change it.
    forEachRawStreamItem(input, [&](RawStreamItem&& item) { streamed.push_back(describe(item, input.data())); });
    EXPECT_EQ(streamed, split(input));
    EXPECT_EQ(streamed.size(), 5u);
}

TEST(RawSplitter, StreamedItemsStayRightWhateverTheTakerDoesWithThem)
{
    // Frames and timed messages of different lengths, several times over. The
    // taker keeps some items (moving them out), leaves others, and puts a raw
    // span in place of some: every item handed on must still be the right one.
    Bytes input;
    // Each round gives six items: a frame, the raw "x", a frame and three timed messages, 24 in
    // all.
    for (int round = 0; round < 4; ++round) {
        input = concat({input, fx::ktfFramed(fx::ktfMessage(0x92, hex("06 00 F8 01 FF 23 01 AA"))), bytesOf("x"),
                        fx::ktfFramed(fx::ktfMessage(0x93, hex("06 10 F8"))), bytesOf("123456 T 18EAFF00 00EE00\r\n"),
                        bytesOf(fx::rxTxLine(true, 9, 0x09F80101, {1, 2, 3, 4, 5, 6, 7, 8})),
                        bytesOf("123456 R 18EAFF00 01\r\n")});
    }
    // The collected split is what the streamed items must match.
    const std::vector<std::string> want = split(input);
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        std::vector<std::string> seen;
        std::vector<RawStreamItem> kept;
        int count = 0;
        forEachRawStreamItem(input, [&](RawStreamItem&& item) {
            seen.push_back(describe(item, input.data()));
            // (count + way) % 3 picks whether an item is moved out and kept, overwritten with an
            // empty raw span, or left alone. The three ways rotate which item gets which
            // treatment.
            switch ((count++ + way) % 3) {
            case 0: kept.push_back(std::move(item)); break;
            case 1: item = RawSpan{}; break;
            default: break;
            }
        });
        // Item i is kept when (i + way) % 3 is 0, so the k-th kept item is item 3k + (3 - way) %
        // 3. That is 3k for way 0, 3k + 2 for way 1 and 3k + 1 for way 2.
        EXPECT_EQ(seen, want);
        // What was moved out is still what it was.
        for (size_t k = 0; k < kept.size(); ++k)
            EXPECT_EQ(describe(kept[k], input.data()), want[3 * k + (3 - way) % 3]) << k;
    }
}

namespace {

// The splitting rules applied literally: every test re-reads what it needs from
// the position on. Slow, but plainly right, for comparing with the splitter.
std::vector<std::string> referenceSplit(const Bytes& input)
{
    const uint8_t* b = input.data();
    const size_t n = input.size();
    std::vector<std::string> out;
    // p is the byte being tried as an item start.
    size_t p = 0;
    // q is where the pending raw span began; it moves past each item taken.
    size_t q = 0;
    // Emits the pending raw span [q, end) with its class, or nothing when it is empty.
    auto flush = [&](size_t end) {
        if (q < end)
            out.push_back(Velmora::format("raw @{} +{} class {}", q, end - q, classifyBytes(b + q, end - q)));
    };
    // Extends end over bytes 0x20-0x7E only, so a tab or any control byte stops it. The line
    // counts only when it stops at the input's end, a CR or an LF.
    auto lineOf = [&](size_t from, size_t& end) {
        end = from;
        while (end < n && b[end] >= 0x20 && b[end] <= 0x7E)
            ++end;
        return end == n || b[end] == '\r' || b[end] == '\n';
    };
    // At most one CR, then at most one LF, are taken after the line, so CR CR leaves the second CR
    // raw.
    auto terminated = [&](size_t e) {
        if (e < n && b[e] == '\r')
            ++e;
        if (e < n && b[e] == '\n')
            ++e;
        return e;
    };
    while (p < n) {
        std::string item;
        size_t consumed = 0;
        // A frame needs DLE STX in its first two bytes; parseKtfFrame decides the rest from p.
        if (b[p] == 0x10 && p + 1 < n && b[p + 1] == 0x02) {
            const ParsedKtfFrame f = parseKtfFrame(input, p);
            if (f.ok) {
                item = Velmora::format("frame [{}] consumed {}{}", hexText(f.message), f.consumed,
                                       f.checksumOk ? "" : " BAD-CHECKSUM");
                consumed = f.consumed;
            }
        } else if (b[p] == '$' || b[p] == '!') {
            const N183SentenceScan s = scanN183Sentence(reinterpret_cast<const char*>(b + p), n - p);
            // The scan's flag bits 4 and 16 must both be clear for the sentence to be taken; bit 2
            // only marks a wrong checksum.
            if (s.isSentence && (s.flags & (4 | 16)) == 0) {
                item = Velmora::format("sentence @{} +{}{}", p, s.length, (s.flags & 2) ? " BAD-CHECKSUM" : "");
                consumed = s.length;
            }
        } else if (b[p] >= '0' && b[p] <= '9') {
            size_t e = 0;
            uint8_t msg[16];
            int32_t ms = 0;
            // A digit-led line needs at least 17 characters before its end. parseCanFrameAscii
            // gives the time of day in ms, and msg[1] + 2 bytes, the header and what it counts,
            // are shown.
            if (lineOf(p, e) && e - p >= 17 &&
                parseCanFrameAscii(reinterpret_cast<const char*>(b + p), e - p, msg, 16, &ms) == 0) {
                consumed = terminated(e) - p;
                item = Velmora::format("timed [{}] time {} of day consumed {}", hexText(msg, msg[1] + 2u),
                                       static_cast<uint32_t>(ms), consumed);
            }
        } else if ((b[p] == 'R' || b[p] == 'T') && n - p >= 3 && b[p + 1] == 'x' && b[p + 2] == ' ') {
            size_t e = 0;
            uint8_t msg[16];
            uint32_t time = 0;
            // Rx and Tx lines need 'R' or 'T' followed by "x "; the whole sixteen-byte message is
            // shown.
            if (lineOf(p, e) && parseCanAsciiLine(reinterpret_cast<const char*>(b + p), e - p, msg, 16, &time) == 0) {
                consumed = terminated(e) - p;
                item = Velmora::format("timed [{}] time {} consumed {}", hexText(msg, 16), time, consumed);
            }
        }
        // No item starts here: the byte joins the pending raw span and the next position is tried,
        // so a refused start never hides an item a byte later.
        if (consumed == 0) {
            ++p;
            continue;
        }
        flush(p);
        out.push_back(item);
        p += consumed;
        q = p;
    }
    // Whatever follows the last item becomes one raw span.
    flush(n);
    return out;
}

// Traffic pieces that sit close to every item boundary.
Bytes randomTraffic(std::mt19937& rng)
{
    // A 0x93 frame whose body holds 0x10, so the wire carries a doubled DLE.
    const Bytes frame = fx::ktfFramed(fx::ktfMessage(0x93, {0x06, 0x10, 0xF8, 0x01, 0x24, 0x31, 0x0D}));
    // Long form with forty DLE body bytes, each doubled on the wire.
    const Bytes longFrame = fx::ktfFramed(fx::ktfLongMessage(0xD0, Bytes(40, 0x10)));
    // Whole items, broken ones (the first nine bytes of a frame, a bad checksum, a '$' text
    // without CR), lines just past their limits, and tails that look like frame ends.
    const std::vector<Bytes> pieces = {
        frame,
        longFrame,
        fx::ktfFramedBadChecksum(fx::ktfMessage(0x30, {0x10})),
        Bytes(frame.begin(), frame.begin() + 9),
        fx::bytesOf(fx::nmeaSentence("$GPGLL,1,2")),
        fx::bytesOf(fx::nmeaSentence("!AIVDM,x", false)),
        fx::bytesOf(fx::nmeaSentence("$GPTXT", true, "\r")),
        fx::bytesOf(fx::nmeaSentence("$GPTXT", true, "\n")),
        fx::bytesOf("$GP12:34"),
        fx::bytesOf(fx::canAsciiLine(45296789, false, 0x09F80123, {1, 2, 3})),
        fx::bytesOf(fx::canAsciiLine(1000, true, 0x18EAFF00, {0, 0xEE, 0}, "\n")),
        fx::bytesOf("123456 T 18EAFF00 00EE00"),
        // 39 and 41 characters besides the blanks: the most a line may hold, and one past it.
        fx::bytesOf(fx::canAsciiLine(1000, false, 0x09F80123, {1, 2, 3, 4, 5, 6, 7, 8, 9})),
        fx::bytesOf(fx::canAsciiLine(1000, false, 0x09F80123, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
        fx::bytesOf("12:34:56.789  R   09F80123    01 02  03 04\r\n"),
        fx::bytesOf("123456.789 R 09F80123 01"),
        fx::bytesOf(fx::rxTxLine(true, 123, 0x09F80101, {1, 2, 3, 4, 5, 6, 7, 8})),
        fx::bytesOf(fx::rxTxLine(false, 9, 0x1FFFFFFF, {1, 2, 3, 4, 5, 6, 7, 8}, "\r")),
        fx::bytesOf("Tx 12 09 F8"),
        hex("10 02 A1 09 10 10 02 30 01 7F 50 10 03"),
        hex("10 02 A1 09 10 10 02 30 02 7F"),
        hex("10 10 02 D0 09 00 10 10 02 30 00"),
        hex("10 10 02 30 03"),
        hex("50 10 03"),
        hex("D0 10 03"),
    };
    // Single bytes that start, end or sit inside items, dropped in loose beside the pieces.
    const Bytes alphabet = {'$', '!', '*', '\r', '\n', ' ', '0', '1', '9', ':', '.', 'R', 'T', 'x', 'A', 0x10, 0x02, 0x03, 0x00, 0xFF};
    Bytes out;
    // Zero to twelve parts, so an empty input comes up too.
    const int count = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 0; i < count; ++i) {
        // A third of the parts are one to six loose bytes; the rest are whole pieces.
        if (rng() % 3 == 0) {
            const int k = std::uniform_int_distribution<int>(1, 6)(rng);
            for (int j = 0; j < k; ++j)
                out.push_back(alphabet[rng() % alphabet.size()]);
        } else {
            const Bytes& piece = pieces[rng() % pieces.size()];
            out.insert(out.end(), piece.begin(), piece.end());
        }
    }
    // Sometimes cut the whole at any point.
    if (!out.empty() && rng() % 4 == 0)
        out.resize(rng() % out.size());
    return out;
}

} // namespace

TEST(RawSplitter, MatchesTheRulesAppliedLiterally)
{
    // A fixed seed gives every run the same 800 inputs, so a failing round can be found again by
    // its number.
    std::mt19937 rng(20261214);
    std::map<char, int> seen;  // first letter of each item kind: every kind must come up
    for (int round = 0; round < 800; ++round) {
        const Bytes input = randomTraffic(rng);
        const std::vector<std::string> got = split(input);
        // The assertion stops at the first mismatch and prints the round and the input in hex.
        ASSERT_EQ(got, referenceSplit(input)) << "round " << round << ": " << hexText(input);
        expectTiling(input);
        for (const std::string& item : got)
            ++seen[item[0]];
    }
    // Each kind must turn up in at least one round, so that no kind of item goes unchecked.
    EXPECT_GT(seen['f'], 0);
    EXPECT_GT(seen['s'], 0);
    EXPECT_GT(seen['t'], 0);
    EXPECT_GT(seen['r'], 0);
}

TEST(RawSplitter, DigitsBeforeCanAsciiLines)
{
    // A digit followed closely by a character that no line's time holds
    // starts no line, nor do the digits up to that character; the line right
    // after them is still found.
    const std::string line = "12:34:56.789 R 09F80123 01 02 03\r\n";
    const std::string timed = "timed [95 09 95 2C 23 01 F8 09 01 02 03] time 45296789 of day consumed 34";
    runCases({
        {"a decimal number before the line", bytesOf("12.4" + line), {"raw @0 +4 class 0", timed}},
        {"a comma right after a digit", bytesOf("9," + line), {"raw @0 +2 class 0", timed}},
        {"the tail of a sentence cut off before its line",
         bytesOf("4,W,000.3,054.6,191194,020.3,E*46\r\n" + line), {"raw @0 +35 class 0", timed}},
        {"a colon where a digit belongs", bytesOf("9" + line), {"raw @0 +1 class 0", timed}},
        {"colons in place of digits", bytesOf("1:2:3:" + line), {"raw @0 +6 class 0", timed}},
        {"a blank inside the time is dropped", bytesOf("12:34 :56.789 R 09F80123 01 02 03\r\n"),
         {"timed [95 09 95 2C 23 01 F8 09 01 02 03] time 45296789 of day consumed 35"}},
    });
    // Every mix of digits, colons, blanks and other characters right before
    // a line, against the rules applied literally.
    const char kinds[] = {'1', ':', ' ', ',', '.'};
    // 5^5 = 3125 codes, each read in base 5 lowest digit first. For example code 7 = 2 + 1 * 5
    // gives " :111".
    for (int code = 0; code < 5 * 5 * 5 * 5 * 5; ++code) {
        std::string prefix;
        for (int k = 0, c = code; k < 5; ++k, c /= 5)
            prefix += kinds[c % 5];
        for (const std::string& after : {line, std::string("123456 T 18EAFF00 00EE00\n")}) {
            // Each prefix goes before both a colon-form line and an hhmmss line ended by LF.
            const Bytes input = bytesOf(prefix + after);
            ASSERT_EQ(split(input), referenceSplit(input)) << "'" << prefix << after << "'";
        }
    }
}

TEST(RawSplitter, ItemsRightAfterLongRuns)
{
    // A run longer than a line is read once for what it holds; the items that
    // start right after its first digit, 'R', 'T', blank or DLE must still be found.
    const std::string letters(100, 'A');
    const std::string zeros(70, '0');
    const Bytes frame = hex("10 02 30 00 D0 10 03");
    // Without a CR the '$' run never becomes a sentence, so it stays raw, 1 + 100 + LF = 102
    // bytes, and the line after the LF is still found. The Tx line with 70 zeros and 123 consumes
    // 3 + 73 + 36 + 1 = 113 bytes.
    runCases({
        // No CR anywhere: the sentence run goes on past the LF to the end.
        {"sentence run without CR, on past an LF into a CAN frame line",
         bytesOf("$" + letters + "\n12:34:56.789 R 09F80123 01 02 03\n"),
         {"raw @0 +102 class 0", "timed [95 09 95 2C 23 01 F8 09 01 02 03] time 45296789 of day consumed 33"}},
        {"sentence run without CR, on past an LF into an Rx line",
         bytesOf("$" + letters + "\nRx 7 09 F8 01 01 11 22 33 44 55 66 77 88\n"),
         {"raw @0 +102 class 0", "timed [95 0E 07 00 01 01 F8 09 11 22 33 44 55 66 77 88] time 7 consumed 41"}},
        {"sentence run without CR, then a frame", concat({bytesOf("$" + letters), frame}),
         {"raw @0 +101 class 0", "frame [30 00] consumed 7"}},
        {"Tx line whose number runs past the first blocks",
         bytesOf("Tx " + zeros + "123 09 F8 01 01 11 22 33 44 55 66 77 88\n"),
         {"timed [95 0E 7B 00 01 01 F8 89 11 22 33 44 55 66 77 88] time 123 consumed 113"}},
        {"Tx and digits without a blank, then a Tx line",
         bytesOf("Tx " + zeros + zeros + "\r\nTx 5 09 F8 01 01 11 22 33 44 55 66 77 88"),
         {"raw @0 +145 class 0", "timed [95 0E 05 00 01 01 F8 89 11 22 33 44 55 66 77 88] time 5 consumed 40"}},
        {"Tx and digits, the only blank long after",
         bytesOf("Tx " + zeros + zeros + " 09 F8 01 01 11 22 33 44 55 66 77 88\r\n"),
         {"timed [95 0E 00 00 01 01 F8 89 11 22 33 44 55 66 77 88] time 0 consumed 181"}},
    });
}

TEST(RawSplitter, LongRunsWithoutLineEndsSplitLikeTheRules)
{
    // The inputs of the throughput benchmark, small enough for the literal rules.
    const std::vector<Bytes> inputs = {
        bytesOf(std::string(3000, '7')),
        bytesOf(std::string(3000, '$')),
        [] {
            std::string s;
            while (s.size() < 3000)
                s += "Tx 12 R 3$x 45 abc 6:7 1 2 ";
            return bytesOf(s + "\r\n" + s);
        }(),
        bytesOf("Tx " + std::string(3000, '9')),
        bytesOf(Velmora::format("${}\r\n${}\r\n", std::string(500, 'A'), std::string(300, 'B'))),
    };
    for (const Bytes& input : inputs) {
        // The literal rules rescan from every position, so these inputs stay near 3000 bytes.
        EXPECT_EQ(split(input), referenceSplit(input));
        expectTiling(input);
    }
}

TEST(RawSplitter, EveryByteValueInsideLongRunsSplitsLikeTheRules)
{
    // Each byte value inside a sentence and inside a line, far from both ends,
    // where the runs are read many bytes at a time.
    const std::string sentence = Velmora::format("${}\r\n", std::string(40, 'A'));
    const std::string line = Velmora::format("Tx 123 09 F8 01 01 11 22 33 44 55 66 77 88 {}\r\n", std::string(30, 'z'));
    for (int v = 0; v < 256; ++v) {
        for (std::string text : {sentence, line}) {
            // The replaced byte is 20 places before the end: one of the 'A's in the sentence, one
            // of the 'z's after the twelfth pair in the line.
            text[text.size() - 20] = static_cast<char>(v);
            const Bytes input = bytesOf(text);
            EXPECT_EQ(split(input), referenceSplit(input)) << "byte " << v << " in " << text.substr(0, 2);
        }
    }
}

namespace {

// Runs of a kind whose ends fall on either side of the 16-, 32- and 64-byte
// blocks the splitter reads at a time, and of the 400-character sentence limit.
constexpr size_t kRunLengths[] = {1, 14, 15, 16, 17, 18, 31, 32, 33, 63, 64, 65, 66, 127, 128, 129};

// Repeats unit cyclically to exactly length bytes and may end mid-unit. unit must not be empty,
// since its size is used as a divisor.
Bytes repeated(const Bytes& unit, size_t length)
{
    Bytes out;
    while (out.size() < length)
        out.push_back(unit[out.size() % unit.size()]);
    return out;
}

// A named input maker; make gets one run length from kRunLengths.
struct EdgeShape {
    const char* what;
    Bytes (*make)(size_t runLength);
};

// A good 0x93 frame without DLE, fourteen bytes on the wire, as "frame @10 +14" below shows.
const Bytes kGoodFrame = fx::ktfFramed(fx::ktfMessage(0x93, {0x06, 0x00, 0xF8, 0x01, 0x24, 0x31, 0x0D}));
// 32 bytes, with the CR at offset 30.
const std::string kGoodSentence = "$GPGLL,4916.45,N,12311.12,W*71\r\n";

// Each shape builds a run of one kind, taken or refused at its end, followed by what must still be
// found after it.
const EdgeShape kEdgeShapes[] = {
    {"digits to CR LF", [](size_t n) { return concat({repeated(bytesOf("7"), n), bytesOf("\r\n")}); }},
    {"digits to LF, then a line",
     [](size_t n) {
         return concat({repeated(bytesOf("7"), n), bytesOf("\n"), bytesOf(fx::canAsciiLine(45296789, false, 0x09F80123, {1, 2, 3}))});
     }},
    {"digits to the end", [](size_t n) { return repeated(bytesOf("7"), n); }},
    {"digits to a control byte, then a line",
     [](size_t n) {
         return concat({repeated(bytesOf("7"), n), hex("00"), bytesOf(fx::canAsciiLine(1000, true, 0x18EAFF00, {0, 0xEE, 0}))});
     }},
    {"text to a control byte, then an Rx line",
     [](size_t n) {
         // "Tx 1 " repeated to n bytes is cut mid-unit unless n is a multiple of five.
         return concat({repeated(bytesOf("Tx 1 "), n), hex("1F"), bytesOf(fx::rxTxLine(false, 9, 0x1FFFFFFF, {1, 2, 3, 4, 5, 6, 7, 8}))});
     }},
    {"digits and blanks, then a line",
     [](size_t n) {
         return concat({repeated(bytesOf("1 "), n), bytesOf(fx::canAsciiLine(45296789, false, 0x09F80123, {1, 2, 3}))});
     }},
    {"digits run into a line",
     [](size_t n) {
         return concat({repeated(bytesOf("7"), n), bytesOf(fx::canAsciiLine(1000, true, 0x18EAFF00, {0, 0xEE, 0}))});
     }},
    {"digits run into a line of eight data bytes",
     [](size_t n) {
         // 37 characters besides the blanks, the most a line that is taken
         // holds: the two starts before it hold fewer than 40 as well.
         return concat({repeated(bytesOf("7"), n),
                        bytesOf(fx::canAsciiLine(1000, false, 0x09F80123, {1, 2, 3, 4, 5, 6, 7, 8}))});
     }},
    {"digits run into a line of 39 characters besides the blanks",
     [](size_t n) {
         // The first start that holds fewer than 40 of them: read, and refused
         // for its nine data bytes.
         return concat({repeated(bytesOf("7"), n),
                        bytesOf(fx::canAsciiLine(1000, false, 0x09F80123, {1, 2, 3, 4, 5, 6, 7, 8, 9}))});
     }},
    {"blanks, then a short line of digits",
     [](size_t n) { return concat({repeated(bytesOf(" "), n), bytesOf("123456 T 18EAFF00 00EE00\r\n")}); }},
    {"'$' run into a sentence", [](size_t n) { return concat({repeated(bytesOf("$"), n), bytesOf(kGoodSentence)}); }},
    {"'!' run to LF, then '$' and CR", [](size_t n) { return concat({repeated(bytesOf("!"), n), bytesOf("\n$A\r")}); }},
    {"'$' run to a control byte, then a sentence",
     [](size_t n) { return concat({repeated(bytesOf("$"), n), hex("00"), bytesOf(kGoodSentence)}); }},
    {"'!' run to a control byte", [](size_t n) { return concat({repeated(bytesOf("!"), n), hex("7E 0D")}); }},
    {"text, then an Rx line",
     [](size_t n) {
         return concat({repeated(bytesOf("Ax"), n), bytesOf(fx::rxTxLine(false, 9, 0x1FFFFFFF, {1, 2, 3, 4, 5, 6, 7, 8}))});
     }},
    {"\"Tx \" and digits, then a blank", [](size_t n) { return concat({bytesOf("Tx "), repeated(bytesOf("9"), n), bytesOf(" 09\r")}); }},
    {"\"Tx \" and digits to the end", [](size_t n) { return concat({bytesOf("Tx "), repeated(bytesOf("9"), n)}); }},
    {"DLE run, then a frame", [](size_t n) { return concat({repeated(hex("10"), n), kGoodFrame}); }},
    {"broken frame with a DLE run and ETX",
     [](size_t n) { return concat({hex("10 02 D0 F9 06"), repeated(hex("10"), n), hex("03"), kGoodFrame}); }},
    {"nested frame starts to a lone DLE and ETX",
     [](size_t n) { return concat({repeated(hex("10 10 02 D0 F9 06"), n), hex("10 03 00")}); }},
    {"nested frame starts to a lone DLE",
     [](size_t n) { return concat({repeated(hex("10 10 02 30 05 06"), n), hex("10 41"), kGoodFrame}); }},
    {"nested frame starts to a frame at the lone DLE",
     [](size_t n) { return concat({repeated(hex("10 10 02 30 05 06"), n), kGoodFrame}); }},
    {"nested starts that end at the lone DLE",
     [](size_t n) {
         // Frames of command 0x30 with a body of n bytes from each start:
         // only the one whose length fits reaches the DLE ETX.
         return concat({hex("10 02 30"), Bytes{static_cast<uint8_t>(n)}, repeated(hex("10 10 02 30 03 41"), n), hex("10 03")});
     }},
    {"frame inside a broken one, over a run of DLE pairs to the lone DLE and ETX",
     [](size_t n) {
         // Command 0x30 with a body of one byte and n doubled DLE bytes; the
         // frame around it reads on to the lone DLE and breaks there.
         const uint8_t length = static_cast<uint8_t>(n + 1);
         // The checksum brings 0x30 + length + 0x41 plus n body bytes of 0x10 to zero modulo 256.
         // For n = 1 that sum is 0x30 + 0x02 + 0x41 + 0x10 = 0x83, so the checksum is 0x7D.
         const uint8_t checksum = static_cast<uint8_t>(0x100 - ((0x30 + length + 0x41 + n * 0x10) & 0xFF));
         // Each body DLE is written twice, and a checksum of 0x10 is doubled as well.
         return concat({hex("10 02 D0 F9 06 10 10 02 30"), Bytes{length, 0x41}, repeated(hex("10"), 2 * n),
                        checksum == 0x10 ? hex("10 10") : Bytes{checksum}, hex("10 03")});
     }},
    {"broken frame, then a frame", [](size_t n) { return concat({hex("10 02 93 05"), repeated(bytesOf("x"), n), kGoodFrame}); }},
};

// Stops at the first input that splits otherwise, naming the shape and its bytes.
void expectLikeTheRules(const Bytes& input, const std::string& what)
{
    ASSERT_EQ(split(input), referenceSplit(input)) << what << ": " << hexText(input);
    expectTiling(input);
}

} // namespace

TEST(RawSplitter, RunsEndingAtBlockEdgesSplitLikeTheRules)
{
    // Each shape after 0-17 plain bytes, so that its runs begin and end at
    // every place in a block, and with the range ending right after it or
    // going on with more traffic.
    for (const EdgeShape& shape : kEdgeShapes) {
        for (size_t length : kRunLengths) {
            const Bytes body = shape.make(length);
            for (size_t lead : {size_t{0}, size_t{1}, size_t{2}, size_t{15}, size_t{17}}) {
                // The 0x80 lead bytes start no item and shift where the shape's runs fall within a
                // block.
                const Bytes input = concat({Bytes(lead, 0x80), body});
                expectLikeTheRules(input, Velmora::format("{} x{} after {}", shape.what, length, lead));
                // With a good sentence after it, the shape's runs no longer end at the range's
                // end.
                expectLikeTheRules(concat({input, bytesOf(kGoodSentence)}),
                                   Velmora::format("{} x{} after {}, then a sentence", shape.what, length, lead));
            }
        }
    }
}

TEST(RawSplitter, SentenceStartsAroundTheLengthLimitSplitLikeTheRules)
{
    // A run of '$' before a sentence: only a start less than 400 characters
    // before the CR may begin the sentence. The sentence's body is 30
    // characters, so the first such start lies 370 characters into the run.
    for (size_t length : {size_t{368}, size_t{369}, size_t{370}, size_t{371}, size_t{372}, size_t{400}}) {
        for (size_t lead : {size_t{0}, size_t{1}, size_t{15}}) {
            // Lead, then the '$' run, then the sentence whose own '$' follows the run.
            const Bytes input = concat({Bytes(lead, 0x80), repeated(bytesOf("$"), length), bytesOf(kGoodSentence)});
            expectLikeTheRules(input, Velmora::format("{} '$' after {}", length, lead));
        }
    }
    // The first start that may begin the sentence takes it.
    const std::vector<std::string> items = split(concat({repeated(bytesOf("$"), 371), bytesOf(kGoodSentence)}));
    ASSERT_EQ(items.size(), 2u);
    // The sentence's CR is at offset 401. From the '$' at 0 and 1 it lies 401 and 400 places on,
    // too far, while from offset 2 it lies 399 places on.
    EXPECT_EQ(items[0], "raw @0 +2 class 0");
    EXPECT_EQ(items[1], "sentence @2 +401 BAD-CHECKSUM");  // an odd count of '$' in its sum
}

TEST(RawSplitter, ByteClassesAtBlockEdges)
{
    // One byte of the other class at every place of ranges around the
    // 16- and 64-byte blocks that are classified at a time.
    struct Case {
        uint8_t fill;
        uint8_t odd;
        uint8_t fillClass;
    };
    // Each fill is of one class and each odd byte of the other. For example '\r' is printable and
    // 0x80 is not, while 0x7F is none printable and 0x7E is printable.
    const Case cases[] = {
        {'A', 0x00, RawClass::Printable},
        {0x20, 0x1F, RawClass::Printable},
        {0x7E, 0x7F, RawClass::Printable},
        {'\t', 0x0B, RawClass::Printable},
        {'\r', 0x80, RawClass::Printable},
        {0x00, '\n', RawClass::NonePrintable},
        {0xFF, 0x20, RawClass::NonePrintable},
        {0x7F, 0x7E, RawClass::NonePrintable},
    };
    for (const Case& c : cases) {
        for (size_t length : {size_t{15}, size_t{16}, size_t{17}, size_t{33}, size_t{63}, size_t{64}, size_t{65}, size_t{80}, size_t{129}}) {
            const Bytes uniform(length, c.fill);
            // A uniform range has its fill's class, and replacing any one byte by the odd one must
            // give Mixed.
            EXPECT_EQ(classifyBytes(uniform), c.fillClass) << hexText(uniform);
            for (size_t at = 0; at < length; ++at) {
                Bytes bytes = uniform;
                bytes[at] = c.odd;
                EXPECT_EQ(classifyBytes(bytes), RawClass::Mixed) << hexText(bytes);
            }
        }
    }
}

namespace {

// What the log loader takes from a split: the items' places, and for each raw
// span its chunks' classes, 1 for printable throughout.
struct ViewRecorder final : RawViewSink {
    // Keeps only where a frame starts on the wire and how long it is there, not its message.
    void frame(size_t start, size_t length, std::span<const uint8_t>, bool) override
    {
        seen.push_back(Velmora::format("frame @{} +{}", start, length));
    }
    void sentence(size_t start, size_t length, bool) override
    {
        seen.push_back(Velmora::format("sentence @{} +{}", start, length));
    }
    void timedMessage(size_t start, size_t length, const uint8_t*, size_t, uint32_t, bool) override
    {
        seen.push_back(Velmora::format("timed @{} +{}", start, length));
    }
    // One flag per 1024-byte chunk of the span: 1 for printable, 0 for not, and anything else
    // shows as '?'.
    void rawSpan(size_t start, size_t length, std::span<const uint8_t> chunkPrintable) override
    {
        std::string classes;
        for (uint8_t c : chunkPrintable)
            classes += c == 1 ? '1' : c == 0 ? '0' : '?';
        seen.push_back(Velmora::format("raw @{} +{} chunks {}", start, length, classes));
    }
    std::vector<std::string> seen;
};

// The split of the whole input in one call, or stopped at stopAt and gone on
// with from where it stopped, as the loader does where a piece of the file ends.
std::vector<std::string> viewSplit(const Bytes& input, size_t stopAt = SIZE_MAX)
{
    const std::vector<uint8_t> exact(input);
    ViewRecorder sink;
    std::vector<uint8_t> scratch;
    // {0, 0} starts at the beginning with no raw span open.
    RawSplitStop stop{0, 0};
    // A stop at or past the end means one call over everything. Otherwise the first call ends at
    // stopAt, and its RawSplitStop tells the second where to go on, with the same sink and
    // scratch.
    if (stopAt < exact.size())
        stop = splitRawStreamFrom(exact, 0, 0, stopAt, sink, scratch);
    splitRawStreamFrom(exact, stop.position, stop.rawStart, exact.size(), sink, scratch);
    return sink.seen;
}

Bytes filled(size_t length, uint8_t byte) { return Bytes(length, byte); }

} // namespace

TEST(RawSplitter, RawChunkClassesAtChunkEdges)
{
    const Bytes sentence = bytesOf(kGoodSentence);
    struct Case {
        const char* what;
        Bytes input;
        std::vector<std::string> seen;
    };
    // Chunks are 1024 bytes counted from the span's own start, and the last may be short. 1025
    // letters give chunks 11, and a control byte at offset 1024 lands in the second chunk, 10.
    const Case cases[] = {
        {"a span shorter than a chunk", bytesOf("abc \t\r\n~"), {"raw @0 +8 chunks 1"}},
        {"a short span with DEL last", bytesOf("abc\x7F"), {"raw @0 +4 chunks 0"}},
        {"a short span with a control byte, then a sentence", concat({bytesOf("x\x01y"), sentence}),
         {"raw @0 +3 chunks 0", "sentence @3 +32"}},
        {"exactly one chunk of letters", filled(1024, 'A'), {"raw @0 +1024 chunks 1"}},
        {"one letter past a chunk", filled(1025, 'A'), {"raw @0 +1025 chunks 11"}},
        {"a control byte first in the second chunk", concat({filled(1024, 'A'), hex("00"), filled(100, 'A')}),
         {"raw @0 +1125 chunks 10"}},
        {"a control byte last in the first chunk", concat({filled(1023, 'A'), hex("00"), filled(100, 'A')}),
         {"raw @0 +1124 chunks 01"}},
        {"a byte above 0x7E last in the span", concat({filled(2047, 'A'), hex("80")}), {"raw @0 +2048 chunks 10"}},
        {"binary throughout", filled(3000, 0x80), {"raw @0 +3000 chunks 000"}},
        {"a chunk of binary between letters", concat({filled(1024, 'A'), filled(1024, 0xFF), filled(1024, 'A')}),
         {"raw @0 +3072 chunks 101"}},
        // Runs of line and sentence characters are read whole by the split:
        // their chunks are printable without another look.
        {"digit runs across chunk ends, broken by a control byte",
         concat({filled(1500, '7'), hex("00"), filled(1000, '7')}), {"raw @0 +2501 chunks 101"}},
        {"a digit run ending at a chunk's end", concat({filled(1024, '7'), hex("00"), filled(1024, '7')}),
         {"raw @0 +2049 chunks 101"}},
        {"a digit run starting at a chunk's start", concat({filled(1023, 'A'), hex("1F"), filled(1030, '7')}),
         {"raw @0 +2054 chunks 011"}},
        {"a sentence run across chunk ends, broken by a control byte",
         concat({filled(2000, '$'), hex("1F"), filled(100, '$')}), {"raw @0 +2101 chunks 101"}},
        {"a sentence run to LF, on to DEL", concat({filled(1100, '!'), bytesOf("\n"), filled(1000, '!'), hex("7F")}),
         {"raw @0 +2102 chunks 110"}},
        {"\"Tx \" and digits to the end", concat({bytesOf("Tx "), filled(2100, '9')}), {"raw @0 +2103 chunks 111"}},
        {"short lines of text with CR LF between them",
         [] {
             Bytes b;
             for (int i = 0; i < 200; ++i)
                 b = concat({b, bytesOf("12345 abc\r\n")});
             return b;
         }(),
         {"raw @0 +2200 chunks 111"}},
        {"TAB, CR and LF are printable, DEL is not", concat({repeated(bytesOf("\t\r\n"), 1200), hex("7F")}),
         {"raw @0 +1201 chunks 10"}},
        {"nested frame starts", repeated(hex("10 10 02 D0 F9 06"), 2400), {"raw @0 +2400 chunks 000"}},
        // The chunks of a span count from its own start.
        {"a span after a sentence", concat({sentence, filled(1024, 'A'), hex("00")}),
         {"sentence @0 +32", "raw @32 +1025 chunks 10"}},
        {"a span after a CAN frame line, with a control byte in its first chunk",
         concat({bytesOf(fx::canAsciiLine(1000, true, 0x18EAFF00, {0, 0xEE, 0})), hex("00"), filled(1100, 'x'),
                 sentence}),
         {"timed @0 +34", "raw @34 +1101 chunks 01", "sentence @1135 +32"}},
        {"a frame between two spans",
         concat({filled(10, 'A'), kGoodFrame, filled(1030, '7'), hex("10")}),
         {"raw @0 +10 chunks 1", "frame @10 +14", "raw @24 +1031 chunks 10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole input in one call.
        EXPECT_EQ(viewSplit(c.input), c.seen);
        // Stopped anywhere and gone on with, the bytes before the stop are
        // classified all the same.
        for (size_t stop : {size_t{1}, size_t{500}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{2000},
                            c.input.size() - 1}) {
            // Stops past the input are skipped, so short inputs try only the stops that fall
            // inside them.
            if (stop < c.input.size()) {
                EXPECT_EQ(viewSplit(c.input, stop), c.seen) << "stopped at " << stop;
            }
        }
    }
}

TEST(RawSplitter, RawChunkClassesMatchTheBytes)
{
    // Random traffic with long stretches of one kind between the pieces: the
    // classes of every chunk of every span against the bytes themselves.
    std::mt19937 rng(20261215);
    // Long one-kind stretches, each cut to a random length, so that runs the splitter reads whole
    // cross chunk ends.
    const std::vector<Bytes> stretches = {
        filled(700, '7'), filled(900, '$'), filled(1100, 'A'), filled(600, 0x80), repeated(bytesOf("1 "), 1300),
        repeated(bytesOf("Tx 9\r\n"), 800), repeated(hex("10 10 02 D0 F9 06"), 500), repeated(bytesOf("ab\tc\x01"), 1000),
    };
    for (int round = 0; round < 300; ++round) {
        Bytes input;
        for (int k = 0; k < 4; ++k) {
            input = concat({input, randomTraffic(rng)});
            if (rng() % 2 == 0) {
                const Bytes& s = stretches[rng() % stretches.size()];
                // A prefix of the stretch, from empty up to one byte short of it.
                input = concat({input, Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(rng() % s.size()))});
            }
        }
        const std::vector<uint8_t> exact(input);
        struct Checker final : RawViewSink {
            const uint8_t* b = nullptr;
            int spans = 0;
            void frame(size_t, size_t, std::span<const uint8_t>, bool) override {}
            void sentence(size_t, size_t, bool) override {}
            void timedMessage(size_t, size_t, const uint8_t*, size_t, uint32_t, bool) override {}
            void rawSpan(size_t start, size_t length, std::span<const uint8_t> chunkPrintable) override
            {
                ++spans;
                // A span of length L has (L + 1023) / 1024 chunks, so 1025 bytes give two.
                ASSERT_EQ(chunkPrintable.size(), (length + 1023) / 1024);
                for (size_t k = 0; k < chunkPrintable.size(); ++k) {
                    const size_t from = start + 1024 * k;
                    const uint8_t want =
                        classifyBytes(b + from, std::min<size_t>(1024, start + length - from)) == RawClass::Printable;
                    EXPECT_EQ(chunkPrintable[k], want) << "span @" << start << " chunk " << k;
                }
            }
        } checker;
        checker.b = exact.data();
        std::vector<uint8_t> scratch;
        // The whole input in one call, from position 0 with no raw span open.
        splitRawStreamFrom(exact, 0, 0, exact.size(), checker, scratch);
        // HasFailure catches the EXPECTs inside the sink, so a failing round is reported with its
        // input and the test stops there.
        ASSERT_FALSE(HasFailure()) << "round " << round << ": " << hexText(input);
    }
}
