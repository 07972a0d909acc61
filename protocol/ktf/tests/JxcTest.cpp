/*
 * Checks the JXC framing helpers. It covers telling commands and responses apart by their first
 * byte and length byte, the payload-length arithmetic, and decoding the response, command and
 * plain KTF headers into JxcHeader. It also covers building the operating-mode query and set
 * commands into a caller's buffer, and decoding the operating-mode reply. Target gives a builder
 * fixed storage pre-filled with 0xEE plus a length and timestamp the builder must overwrite, so
 * stale bytes and partial writes show. modeReply assembles a well-formed reply around a 16-bit
 * mode, and the mode-reply cases derive malformed frames from it one change at a time.
 */
#include "protocol/ktf/Jxc.h"
#include "protocol/core/DesktopErr.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>
#include "tests/support/Hex.h"

using Bytes = std::vector<uint8_t>;

using namespace Velmora;

namespace {

using TestSupport::hex;

// Builds a fresh record per call with velmBufWrap over the vector's storage; callers pass named
// vectors and take a new view for each use.
VelmBuf_s view(Bytes& bytes)
{
    VelmBuf_s b{};
    velmBufWrap(&b, bytes.data(), bytes.size());
    return b;
}

// A builder's target: `capacity` bytes of storage, pre-filled so that stale
// bytes show.
struct Target {
    // Length 5 and timestamp 77 are stale values a builder must replace: tests expect the length
    // to equal the bytes written and, from beginJxcCommand, a timestamp of 0. A zero capacity
    // leaves data null.
    explicit Target(size_t capacity) : storage(capacity, 0xEE)
    {
        rec.data = storage.empty() ? nullptr : storage.data();
        rec.capacity = capacity;
        rec.length = 5;
        rec.timestamp = 77;
    }
    // Returns only the first rec.length bytes, so a builder that fails part way shows just the
    // bytes it had already put down.
    Bytes written() const { return Bytes(storage.begin(), storage.begin() + static_cast<std::ptrdiff_t>(rec.length)); }
    Bytes storage;
    VelmBuf_s rec{};
};

// The reply a gateway sends to the operating-mode query.
Bytes modeReply(uint16_t mode)
{
    // 14 header bytes, then the mode low byte first. The length byte 0x0E is 12 plus the 2-byte
    // payload, which makes 16 bytes in all.
    Bytes r = hex("A0 0E 11 02 34 12 78 56 34 12 00 00 00 00");
    r.push_back(static_cast<uint8_t>(mode));
    r.push_back(static_cast<uint8_t>(mode >> 8));
    return r;
}

} // namespace

TEST(JxcRecognise, CommandsAndResponses)
{
    struct Case {
        const char* bytes;
        bool response, command;
    };
    // From these cases, a response needs the whole 14-byte header and a length byte equal to the
    // bytes after it, and a command needs at least three bytes. 0xA9 frames can pass as both, 0xA0
    // frames only as responses, and a first byte of 0x95 as neither. An empty frame is neither.
    const Case cases[] = {
        {"A9 01 00", false, true},
        {"A9 0C 00 01 00 00 00 00 00 00 00 00 00 00", true, true},
        {"A0 0C 11 01 00 00 00 00 00 00 00 00 00 00", true, false},
        {"A0 0D 11 01 00 00 00 00 00 00 00 00 00 00", false, false}, // one byte missing
        {"A0 0C 11 01 00 00 00 00 00 00 00 00 00", false, false},    // short of the header
        {"A1 01 11", false, true},
        {"A1 02 11", false, false},
        {"A1 01", false, false},
        {"A4 00 05", false, true},
        {"95 01 00", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Bytes m = hex(c.bytes);
        EXPECT_EQ(isJxcResponse(view(m)), c.response);
        EXPECT_EQ(isJxcCommand(view(m)), c.command);
    }
    // Payload length is the length byte less 12 for a response and less 1 for a command, in byte
    // arithmetic. So 0x0F gives 3 and 14, and 0x00 wraps to 244 and 255.
    Bytes r = hex("A2 0F 11");
    EXPECT_EQ(jxcResponsePayloadLength(view(r)), 3);
    EXPECT_EQ(jxcCommandPayloadLength(view(r)), 14);
    Bytes odd = hex("A2 00");
    EXPECT_EQ(jxcResponsePayloadLength(view(odd)), 244);
    EXPECT_EQ(jxcCommandPayloadLength(view(odd)), 255);
}

TEST(JxcHeaders, DecodeResponseCommandAndPlainKtf)
{
    Bytes r = hex("A5 0D 42 03 34 12 78 56 34 12 05 00 00 00 99");
    // A default header starts with id 0xFFFF, and both null checks fail before anything is read.
    JxcHeader h;
    EXPECT_EQ(h.id, 0xFFFFu);
    ASSERT_EQ(decodeJxcResponseHeader(nullptr, &h), -1998);
    VelmBuf_s rb = view(r);
    ASSERT_EQ(decodeJxcResponseHeader(&rb, nullptr), -1998);
    ASSERT_EQ(decodeJxcResponseHeader(&rb, &h), 0);
    // The id puts the first byte high and the byte after the length low, so A5 and 42 give 0xA542.
    // Model and serial read little-endian, so 34 12 gives 0x1234.
    EXPECT_EQ(h.id, 0xA542u);
    EXPECT_EQ(h.part, 3u);
    EXPECT_EQ(h.modelId, 0x1234u);
    EXPECT_EQ(h.serial, 0x12345678u);
    EXPECT_EQ(h.error, 5u);
    // The command is not tested.
    Bytes other = hex("95 0C 42 03 34 12 78 56 34 12 00 00 00 00");
    VelmBuf_s ob = view(other);
    EXPECT_EQ(decodeJxcResponseHeader(&ob, &h), 0);
    EXPECT_EQ(h.id, 0x9542u);
    Bytes shortR = hex("A5 0D 42 03 34 12 78 56 34 12 05 00 00");
    VelmBuf_s sb = view(shortR);
    // One byte short of the 14-byte header, the decode fails with -1387.
    EXPECT_EQ(decodeJxcResponseHeader(&sb, &h), -1387);

    Bytes c = hex("A4 02 07 01");
    VelmBuf_s cb = view(c);
    // The nonzero starting values show that command decoding clears model, serial and error, which
    // a command does not carry.
    JxcHeader ch{0, 9, 9, 9, 9};
    ASSERT_EQ(decodeJxcCommandHeader(&cb, &ch), 0);
    // The command id is A4 and 07, giving 0xA407, and the next byte gives part 1.
    EXPECT_EQ(ch.id, 0xA407u);
    EXPECT_EQ(ch.part, 1u);
    EXPECT_EQ(ch.modelId, 0u);
    EXPECT_EQ(ch.serial, 0u);
    EXPECT_EQ(ch.error, 0u);
    EXPECT_EQ(decodeJxcCommandHeader(nullptr, &ch), -1998);
    // The message id is not there: it reads as 0 and the caller is told.
    Bytes cut = hex("A4 02");
    VelmBuf_s cutb = view(cut);
    EXPECT_EQ(decodeJxcCommandHeader(&cutb, &ch), -1140);
    EXPECT_EQ(ch.id, 0xA400u);

    Bytes k = hex("C0 03 01 02 03");
    JxcHeader kh;
    // A plain KTF frame has no message id byte, so the id takes 0xFF as its low byte, part
    // defaults to 1 and the other fields are zeroed.
    decodeKtfHeader(view(k), kh);
    EXPECT_EQ(kh.id, 0xC0FFu);
    EXPECT_EQ(kh.part, 1u);
    EXPECT_EQ(kh.modelId + kh.serial + kh.error, 0u);
}

TEST(JxcBuild, BeginCommand)
{
    Target t(8);
    // Payload size 223 gives length byte 224 (0xE0), the largest that passes. The builder also
    // clears the timestamp from 77 to 0.
    EXPECT_EQ(beginJxcCommand(&t.rec, 223), 0);
    EXPECT_EQ(t.written(), hex("A1 E0 11"));
    EXPECT_EQ(t.rec.timestamp, 0u);

    Target big(8);
    // 224 is refused before any write: storage stays all 0xEE and the length drops to 0.
    EXPECT_EQ(beginJxcCommand(&big.rec, 224), -1076);
    EXPECT_EQ(big.rec.length, 0u);
    EXPECT_EQ(big.storage, Bytes(8, 0xEE));

    Target none(0);
    EXPECT_EQ(beginJxcCommand(&none.rec, 2), -1398);
    Target two(2);
    // With room for two bytes, the builder writes A1 and the length byte, then fails on the
    // message id, leaving length 2.
    EXPECT_EQ(beginJxcCommand(&two.rec, 2), -1398);
    EXPECT_EQ(two.written(), hex("A1 03"));
    EXPECT_EQ(beginJxcCommand(nullptr, 2), -1998);
}

TEST(JxcBuild, OperatingModeQueryAndSetAtEveryCapacity)
{
    struct Case {
        size_t capacity;
        int query;
        const char* queryBytes;
        int set;
        const char* setBytes;
    };
    // The query is 3 bytes and the set is 5, with the mode going low byte first. Each builder
    // writes until a byte no longer fits and keeps the length it wrote. Capacity 3 or 4 lets the
    // query through while set fails with -1389 after its header; below 3 both fail with -1398.
    const Case cases[] = {
        {0, -1398, "", -1398, ""},
        {1, -1398, "A1", -1398, "A1"},
        {2, -1398, "A1 01", -1398, "A1 03"},
        {3, 0, "A1 01 11", -1389, "A1 03 11"},
        {4, 0, "A1 01 11", -1389, "A1 03 11 05"},
        {5, 0, "A1 01 11", 0, "A1 03 11 05 00"},
        {512, 0, "A1 01 11", 0, "A1 03 11 05 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        Target q(c.capacity);
        EXPECT_EQ(buildJxcGetOperatingMode(&q.rec), c.query);
        EXPECT_EQ(q.written(), hex(c.queryBytes));
        Target s(c.capacity);
        EXPECT_EQ(buildJxcSetOperatingMode(&s.rec, 5), c.set);
        EXPECT_EQ(s.written(), hex(c.setBytes));
    }
    Target s(5);
    // 0x1234 is written low byte first, as 34 12.
    EXPECT_EQ(buildJxcSetOperatingMode(&s.rec, 0x1234), 0);
    EXPECT_EQ(s.written(), hex("A1 03 11 34 12"));
    EXPECT_EQ(buildJxcGetOperatingMode(nullptr), -1998);
    EXPECT_EQ(buildJxcSetOperatingMode(nullptr, 1), -1998);
}

TEST(JxcModeReply, AcceptsOnlyAWholeErrorFreeModeReply)
{
    struct Case {
        const char* name;
        Bytes bytes;
        int code;
        int64_t mode; // -1: not looked at
    };
    // with copies the reply and replaces one byte. resized truncates or pads with 0x77 and
    // rewrites the length byte, so the frame still announces what it holds.
    auto with = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    auto resized = [](Bytes b, size_t n, uint8_t l) {
        b.resize(n, 0x77);
        b[1] = l;
        return b;
    };
    const Bytes good = modeReply(6);
    // Only the exact 16-byte reply passes. Consistent frames of 14 or 15 bytes give -1140 and a
    // mode of 0, and 17 bytes give -1140 with the mode still read. A length byte beyond the frame,
    // a frame short of the header, a command, another command byte or another message id give
    // -1137. A nonzero error word gives -1077 with the mode read.
    const Case cases[] = {
        {"the reply", good, 0, 6},
        {"15 bytes", resized(good, 15, 13), -1140, 0},
        {"14 bytes", resized(good, 14, 12), -1140, 0},
        {"17 bytes", resized(good, 17, 15), -1140, 0x0006},
        {"announces more than is there", with(good, 1, 0x0F), -1137, -1},
        {"13 bytes", resized(good, 13, 11), -1137, -1},
        {"a command", hex("A1 01 11"), -1137, -1},
        {"another response command", with(good, 0, 0xA2), -1137, 6},
        {"another message id", with(good, 2, 0x12), -1137, 6},
        {"an error word", with(good, 12, 0x01), -1077, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes m = c.bytes;
        JxcModeReply reply;
        // 0xDEAD shows whether the decoder touched mode: cases expecting 0 need it cleared, and
        // cases expecting 6 need it read even though the code is an error.
        reply.mode = 0xDEAD;
        EXPECT_EQ(decodeJxcOperatingModeResponse(view(m), &reply), c.code);
        if (c.mode >= 0) {
            EXPECT_EQ(reply.mode, c.mode);
        }
    }
    Bytes m = modeReply(0x0105);
    JxcModeReply reply;
    ASSERT_EQ(decodeJxcOperatingModeResponse(view(m), &reply), 0);
    EXPECT_EQ(reply.mode, 0x0105u);
    // Header fields come out as in decodeJxcResponseHeader: A0 and 11 give 0xA011, with part 2.
    EXPECT_EQ(reply.header.id, 0xA011u);
    EXPECT_EQ(reply.header.part, 2u);
    EXPECT_EQ(reply.header.modelId, 0x1234u);
    EXPECT_EQ(reply.header.serial, 0x12345678u);
    EXPECT_EQ(reply.header.error, 0u);
    EXPECT_EQ(decodeJxcOperatingModeResponse(view(m), nullptr), -1998);
}
