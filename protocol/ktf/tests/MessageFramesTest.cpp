/*
 * Checks the path that turns logged KTF messages back into CAN frames. It covers 29-bit
 * identifiers built from priority, PGN, destination and source, rewriting of the source byte,
 * fast-packet splitting with a caller-held sequence counter, and patching of the address-claim
 * instance byte. It then checks emitFramesFromMessage, which combines these under an optional PGN
 * filter and source and instance maps. Fast-packet output is checked by feeding the frames back
 * through the log parser's pool and decoder, so splitting and reassembly must agree byte for byte.
 * Only multi-frame output advances the counter.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "protocol/ktf/MessageFrames.h"
#include "protocol/ktf/FastPacket.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/KtfMessage.h"
#include "protocol/ktf/MsgVariant.h"
#include "tests/support/LogWriter.h"
#include "tests/support/Pvmqb.h"
#include "tests/support/RecordingLogger.h"

using namespace Velmora;

// Worked example for the first case: priority 6 shifted left 26 gives 0x18000000. PGN 59904 is
// 0xEA00, and its PF byte 0xEA is below 0xF0, so destination 0x07 fills the low PGN byte: 0xEA07
// shifted left 8 is 0xEA0700. Adding source 0x23 gives 0x18EA0723. For 127250 (0x1F112) the PF
// byte 0xF1 is at least 0xF0, so destination 0x07 is dropped.
TEST(CanId, AddressedAndBroadcastPgns)
{
    struct Case {
        uint8_t priority;
        uint32_t pgn;
        uint8_t destination, source;
        uint32_t want;
    } cases[] = {
        {6, 59904, 0x07, 0x23, 0x18EA0723},  // PDU1: destination encoded
        {2, 127250, 0x07, 0x04, 0x09F11204}, // PDU2: group extension encoded
        {3, 126720, 0x42, 0x10, 0x0DEF4210}, // proprietary addressed
        {7, 0x1F805, 0xFF, 0x7F, 0x1DF8057F}, // data page 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(canIdOf(c.priority, c.pgn, c.destination, c.source), c.want) << c.pgn;
}

// Only the low byte is looked up and replaced. A source missing from the map, an empty map and a
// null map all leave the identifier unchanged.
TEST(CanId, RemapTouchesOnlyTheSourceByte)
{
    const ByteMap map{{0x23, 0x80}};
    EXPECT_EQ(remapSourceInCanId(0x18EA0723, &map), 0x18EA0780u);
    EXPECT_EQ(remapSourceInCanId(0x18EA0724, &map), 0x18EA0724u);
    const ByteMap empty;
    EXPECT_EQ(remapSourceInCanId(0x18EA0723, &empty), 0x18EA0723u);
    EXPECT_EQ(remapSourceInCanId(0x18EA0723, nullptr), 0x18EA0723u);
}

namespace {
// Every frame is split under the fixed identifier 0x09F80504. The callback collects the frames in
// emission order. The caller's counter is passed by reference so each case can check how far it
// moved.
std::vector<CanFrame> split(const std::vector<uint8_t>& payload, uint8_t& sequence)
{
    std::vector<CanFrame> frames;
    splitFastPacket(payload.data(), payload.size(), 0x09F80504, sequence,
                    [&](const CanFrame& f) { frames.push_back(f); });
    return frames;
}
// Holds 0, 1, 2, and so on. Because the element type is uint8_t, values wrap to 0 after 255.
std::vector<uint8_t> counting(size_t n)
{
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{0});
    return v;
}
} // namespace

// With sequence 3, byte 0 of each frame is 3 << 5 = 0x60 plus the frame index. The first frame
// also carries the total length 9 and then six payload bytes. The second carries the remaining
// three bytes, padded to eight with 0xFF. The counter moves from 3 to 4.
TEST(FastPacketSplit, NineBytesTakeTwoFramesPaddedWithFF)
{
    uint8_t sequence = 3;
    const auto frames = split(counting(9), sequence);
    ASSERT_EQ(frames.size(), 2u);
    const std::array<uint8_t, 8> first{0x60, 0x09, 0, 1, 2, 3, 4, 5};
    const std::array<uint8_t, 8> second{0x61, 6, 7, 8, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(frames[0].data, first);
    EXPECT_EQ(frames[1].data, second);
    EXPECT_EQ(frames[1].length, 8);
    EXPECT_EQ(frames[1].id, 0x09F80504u);
    EXPECT_EQ(sequence, 4);
}

// Thirty-two frames hold 6 + 31 * 7 = 223 bytes. At the maximum size the last frame, index 31, is
// exactly full. Rejoining skips two header bytes in frame 0 and one in every later frame.
TEST(FastPacketSplit, LargestMessageFillsThirtyTwoFrames)
{
    uint8_t sequence = 0;
    const auto payload = counting(kMaxFastPacketBytes);
    const auto frames = split(payload, sequence);
    ASSERT_EQ(frames.size(), 32u);
    EXPECT_EQ(frames.back().data[0], 31);
    EXPECT_EQ(frames.back().data[7], payload.back()) << "last frame must be full, no padding";
    // Reading the frames back gives the payload.
    std::vector<uint8_t> joined(frames[0].data.begin() + 2, frames[0].data.end());
    for (size_t i = 1; i < frames.size(); ++i)
        joined.insert(joined.end(), frames[i].data.begin() + 1, frames[i].data.end());
    EXPECT_EQ(joined, payload);
}

// Only the low three bits of 255 (that is, 7) reach the header, giving 0xE0 and 0xE1. Twelve bytes
// need two frames (6 + 6). The uint8_t counter then reads 0 after 255.
TEST(FastPacketSplit, SequenceUsesThreeBitsAndWraps)
{
    uint8_t sequence = 255;
    const auto frames = split(counting(12), sequence);
    EXPECT_EQ(frames[0].data[0], 0xE0);
    EXPECT_EQ(frames[1].data[0], 0xE1);
    EXPECT_EQ(sequence, 0);
}

// PGN 60928 is the address claim. Instances are keyed by the source as logged (0x10), not by the
// remapped one (0x80). With map value 0x25 the last byte goes from 0xA3 to 0xA5, and its 0xA0 high
// part survives. Frames of another PGN and frames shorter than eight bytes are left untouched.
TEST(AddressClaim, InstanceLookedUpByTheUnmappedSource)
{
    CanFrame frame;
    frame.length = 8;
    frame.data = {1, 2, 3, 4, 5, 6, 7, 0xA3};
    const ByteMap instances{{0x10, 0x25}};
    patchAddressClaimInstance(frame, 60928, 0x80, &instances);
    EXPECT_EQ(frame.data[7], 0xA3) << "mapped source must not be looked up";
    patchAddressClaimInstance(frame, 60928, 0x10, &instances);
    EXPECT_EQ(frame.data[7], 0xA5);
    frame.data[7] = 0xA3;
    patchAddressClaimInstance(frame, 59904, 0x10, &instances);
    EXPECT_EQ(frame.data[7], 0xA3) << "only address claims are patched";
    frame.length = 7;
    patchAddressClaimInstance(frame, 60928, 0x10, &instances);
    EXPECT_EQ(frame.data[7], 0xA3) << "short frames are left alone";
}

// ---- Frames of logged messages ----


namespace {

using Velmora::Test::Bytes;
using Velmora::Test::CanHeader;

// The kinds the emitter acts on: 0x50 for NMEA 2000 messages, and 0x71, the kind that command 0x95
// maps to.
constexpr uint8_t kN2k = 0x50;
constexpr uint8_t kCan95 = 0x71;

// The result's frame count is expected to match the number of frames the callback received.
struct Emitted {
    EmitResult result;
    std::vector<CanFrame> frames;
};

// A null pointer means no filtering, no source remapping and no instance patching, in that order
// of fields.
struct Maps {
    const PgnSet* filter = nullptr;
    const ByteMap* sources = nullptr;
    const ByteMap* instances = nullptr;
};

// The logger may be null. The counter is passed by reference so callers can check whether it
// moved.
Emitted emit(uint8_t kind, const Bytes& message, uint8_t& sequence, Maps maps = {},
             const LoggerPtr& logger = nullptr)
{
    Emitted out;
    out.result = emitFramesFromMessage(kind, message.data(), message.size(), sequence, maps.filter,
                                       maps.sources, maps.instances, logger,
                                       [&](const CanFrame& f) { out.frames.push_back(f); });
    return out;
}

// A 0x95 message with any number of data bytes.
Bytes canPacket(uint32_t id, const Bytes& data)
{
    // The identifier follows the two leading bytes in little-endian order, so 0x0DF01023 is stored
    // as 23 10 F0 0D.
    return Velmora::Test::ktfMessage(
        0x95, Velmora::Test::concat({{0x10, 0x00, uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)},
                                     data}));
}

// Copies at most eight bytes and leaves the rest zero. This matches frame data whose bytes past
// the length are 0.
std::array<uint8_t, 8> eight(const Bytes& b)
{
    std::array<uint8_t, 8> a{};
    std::copy_n(b.begin(), std::min<size_t>(b.size(), 8), a.begin());
    return a;
}

} // namespace

// Every case here must give exactly one frame. In the address-claim row, source 0x10 becomes 0x80
// in the identifier 0x18EEFF80, while the instance is still looked up under 0x10 (0x25, giving
// 0xA5). Raw 0x95 packets keep their logged identifier apart from the source remap 0x23 to 0x24,
// and data longer than eight bytes is cut to eight.
TEST(EmitFrames, SingleFrameMessagesAndRawPackets)
{
    const Bytes rudder{0xFF, 0xC2, 0x11, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD};
    const Bytes claim{1, 2, 3, 4, 5, 6, 7, 0xA3};
    const ByteMap sources{{0x10, 0x80}, {0x23, 0x24}};
    const ByteMap instances{{0x10, 0x25}};
    const PgnSet only127250{127250};
    const PgnSet none;
    const Bytes twelve{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

    struct Case {
        const char* what;
        uint8_t kind;
        Bytes message;
        Maps maps;
        uint32_t id;
        Bytes data;
    } cases[] = {
        {"broadcast PGN from source 4", kN2k, Velmora::Test::ktf92({127250, 4, 255, 2}, rudder), {}, 0x09F11204, rudder},
        {"addressed PGN", kN2k, Velmora::Test::ktf92({59904, 0x23, 0x07, 6}, {0x00, 0xEE, 0x00}), {}, 0x18EA0723, {0x00, 0xEE, 0x00}},
        {"filter admits its PGN", kN2k, Velmora::Test::ktf92({127250, 4, 255, 2}, rudder), {&only127250}, 0x09F11204, rudder},
        {"empty filter admits all", kN2k, Velmora::Test::ktf92({129025, 4, 255, 2}, rudder), {&none}, 0x09F80104, rudder},
        {"address claim: source remapped, instance by the logged source", kN2k,
         Velmora::Test::ktf92({60928, 0x10, 255, 6}, claim), {nullptr, &sources, &instances}, 0x18EEFF80,
         {1, 2, 3, 4, 5, 6, 7, 0xA5}},
        {"raw packet keeps its own identifier", kCan95, canPacket(0x0DF01023, {9, 8, 7}), {}, 0x0DF01023, {9, 8, 7}},
        {"raw packet remapped", kCan95, canPacket(0x0DF01023, {9, 8, 7}), {nullptr, &sources}, 0x0DF01024, {9, 8, 7}},
        {"raw packet cut to 8 bytes", kCan95, canPacket(0x0DF01023, twelve), {}, 0x0DF01023, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"raw address claim patched", kCan95, canPacket(0x18EEFF10, claim), {nullptr, &sources, &instances},
         0x18EEFF80, {1, 2, 3, 4, 5, 6, 7, 0xA5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at 5 so that any unwanted advance of the counter would show.
        uint8_t sequence = 5;
        const Emitted e = emit(c.kind, c.message, sequence, c.maps);
        EXPECT_FALSE(e.result.filtered);
        EXPECT_FALSE(e.result.tooLarge);
        ASSERT_EQ(e.result.frames, 1u);
        ASSERT_EQ(e.frames.size(), 1u);
        EXPECT_EQ(e.frames[0].id, c.id);
        EXPECT_EQ(e.frames[0].length, c.data.size());
        EXPECT_EQ(e.frames[0].data, eight(c.data)) << "bytes past the length are 0";
        EXPECT_EQ(sequence, 5) << "single frames leave the counter alone";
    }
}

// Only a filter rejection sets filtered. A raw packet is filtered by the PGN in its identifier:
// 0x09F80104 holds 129025. Sentences, 0x70 packets, undecodable messages and empty input give no
// frames and no flag.
TEST(EmitFrames, RejectedAndSkippedMessagesEmitNothing)
{
    const PgnSet only127250{127250};
    const Bytes position(8, 0x11);
    struct Case {
        const char* what;
        uint8_t kind;
        Bytes message;
        const PgnSet* filter;
        bool filtered;
    } cases[] = {
        {"filter rejects another PGN", kN2k, Velmora::Test::ktf92({129025, 4, 255, 2}, position), &only127250, true},
        {"filter rejects a raw packet by its PGN", kCan95, canPacket(0x09F80104, position), &only127250, true},
        {"a sentence is no CAN traffic", 0x20, Velmora::Test::bytesOf("$GPGLL,1*00\r\n"), nullptr, false},
        {"a 0x96 packet is not sent", 0x70, canPacket(0x09F80104, position), nullptr, false},
        {"an NMEA 2000 kind that does not decode", kN2k, Bytes{0x92, 0x01}, nullptr, false},
        {"no bytes", kN2k, Bytes{}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t sequence = 2;
        const Emitted e = emit(c.kind, c.message, sequence, {c.filter});
        EXPECT_EQ(e.result.frames, 0u);
        EXPECT_TRUE(e.frames.empty());
        EXPECT_EQ(e.result.filtered, c.filtered);
        EXPECT_FALSE(e.result.tooLarge);
        EXPECT_EQ(sequence, 2);
    }
}

// A 224-byte payload is one byte over the 223 that 32 fast-packet frames hold. It is skipped
// without moving the counter and reported at log level 0 with its PGN and size.
TEST(EmitFrames, MessageTooLargeForAFastPacketIsSkippedAndLogged)
{
    auto logger = std::make_shared<Velmora::Test::RecordingLogger>();
    uint8_t sequence = 6;
    const Emitted e = emit(kN2k, Velmora::Test::ktfD0({130820, 9, 255, 7}, 0, Bytes(224, 0x55)), sequence, {},
                           logger);
    EXPECT_TRUE(e.result.tooLarge);
    EXPECT_FALSE(e.result.filtered);
    EXPECT_EQ(e.result.frames, 0u);
    EXPECT_TRUE(e.frames.empty());
    EXPECT_EQ(sequence, 6);
    EXPECT_TRUE(logger->has(0, "CanFrameBuilder: skipping PGN 130820 (224 bytes) \xE2\x80\x94 too large to fast-packet"));
    // Without a logger the result is the same.
    EXPECT_TRUE(emit(kN2k, Velmora::Test::ktfD0({130820, 9, 255, 7}, 0, Bytes(224, 0x55)), sequence).result.tooLarge);
}

namespace {
// The frames as the log parser sees them: 0x95 messages fed to the pool.
std::vector<Bytes> reassemble(const std::vector<CanFrame>& frames)
{
    // Each frame is wrapped as a 0x95 message, as a log would store it. After every frame the
    // completed packets are drained, so a packet is collected as soon as its last frame arrives.
    FastPacketPool pool(100000, 16);
    std::vector<Bytes> done;
    for (const CanFrame& f : frames) {
        const Bytes m = canPacket(f.id, Bytes(f.data.begin(), f.data.begin() + f.length));
        VelmBuf b(m.data(), m.size(), m.size());
        pool.addFrame(Ktf::KtfMessage(*b.record()).toKtf95Frame(), nullptr, 0);
        while (auto packet = pool.takeCompleted())
            done.emplace_back(packet->frame().data, packet->frame().data + packet->frame().length);
    }
    return done;
}
} // namespace

TEST(EmitFrames, FastPacketFramesReassembleIntoTheSamePayload)
{
    // Each of the ten messages advances the counter by one. Byte 0 of each frame must carry the
    // counter's value from before the call, masked to three bits.
    uint8_t sequence = 6; // runs through the wrap of the 3-bit counter
    // A PGN sent in fast packets is sent so even when its message would fit one frame.
    for (size_t n : {1, 6, 8, 9, 13, 14, 20, 100, 222, 223}) {
        SCOPED_TRACE(n);
        Bytes payload(n);
        for (size_t i = 0; i < n; ++i)
            payload[i] = static_cast<uint8_t>(i * 7 + n);
        const CanHeader h{129029, 0x31, 255, 3};
        const uint8_t before = sequence;
        const Emitted e = emit(kN2k, Velmora::Test::ktfD0(h, 1234, payload), sequence);
        EXPECT_EQ(sequence, static_cast<uint8_t>(before + 1));
        ASSERT_EQ(e.result.frames, e.frames.size());
        // The frame count follows from 6 bytes in the first frame and 7 in each later one. For
        // example, 13 bytes take 2 frames, 14 take 3 and 223 take 32.
        EXPECT_EQ(e.frames.size(), fastPacketFrames(static_cast<unsigned>(n)));
        for (const CanFrame& f : e.frames) {
            // Priority 3 gives 0x0C000000, and PGN 129029 (0x1F805) shifted left 8 gives
            // 0x1F80500. Adding source 0x31 gives 0x0DF80531.
            EXPECT_EQ(f.id, 0x0DF80531u);
            EXPECT_EQ(f.length, 8);
            EXPECT_EQ(f.data[0] >> 5, before & 7);
        }

        const auto packets = reassemble(e.frames);
        ASSERT_EQ(packets.size(), 1u);
        VelmBuf b(packets[0].data(), packets[0].size(), packets[0].size());
        N2KMsg_s msg{};
        ASSERT_EQ(decodeKtfN2kFrame(*b.record(), msg), 0);
        EXPECT_EQ(msg.pgn, 129029u);
        EXPECT_EQ(msg.source, 0x31);
        EXPECT_EQ(msg.priority, 3);
        EXPECT_EQ(Bytes(msg.data, msg.data + msg.dataLength), payload);
    }
}

// Ten bytes of PGN 60928 go out as two fast-packet frames, and no instance patch touches them.
// Byte 7 of frame 0 is payload byte 5 (0x00). Byte 7 of frame 1 is 0xFF padding, since only four
// bytes remain for it.
TEST(EmitFrames, FastPacketsAreNotPatchedAsAddressClaims)
{
    const ByteMap instances{{0x10, 0x2F}};
    uint8_t sequence = 0;
    const Bytes data(10, 0x00);
    const Emitted e = emit(kN2k, Velmora::Test::ktf92({60928, 0x10, 255, 6}, data), sequence,
                           {nullptr, nullptr, &instances});
    ASSERT_EQ(e.frames.size(), 2u);
    EXPECT_EQ(e.frames[0].data[7], 0x00);
    EXPECT_EQ(e.frames[1].data[7], 0xFF);
}

TEST(EmitFrames, WrappedCanPacketsAreNotReadAsCanPackets)
{
    // A CAN packet from 0x23 carried inside another message takes the kind
    // of the packet, but the element's bytes are those of its carrier.
    const Bytes inner = Velmora::Test::ktf95(0, {129025, 0x23, 255, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
    const Bytes wrapped = Velmora::Test::concat({{0x11, 0x99}, inner});

    // In the proprietary PGN 126720 from 0x30: that carrier is what was on
    // the bus, so it goes out as the 18-byte fast packet it was.
    const Bytes carrier = Velmora::Test::ktf92({126720, 0x30, 255, 3}, wrapped);
    // The typing reports the inner packet's kind, 0x71, although the emitter is given the
    // carrier's bytes.
    ASSERT_EQ(elementVariantOf(VelmBufView(carrier.data(), carrier.size()), true).content, kCan95);
    uint8_t sequence = 1;
    const Emitted e = emit(kCan95, carrier, sequence);
    // 18 bytes split as 6 + 7 + 5, so the last frame ends in two 0xFF. Sequence 1 makes the
    // headers 0x20, 0x21 and 0x22. The first frame also carries the length 0x12.
    ASSERT_EQ(e.frames.size(), 3u);
    EXPECT_EQ(e.result.frames, 3u);
    const std::array<uint8_t, 8> want[] = {
        {0x20, 0x12, 0x11, 0x99, 0x95, 0x0E, 0x00, 0x00},
        {0x21, 0x23, 0x01, 0xF8, 0x09, 0x01, 0x02, 0x03},
        {0x22, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFF},
    };
    for (size_t i = 0; i < 3; ++i) {
        // Priority 3 gives 0x0C000000, and PGN 126720 with destination 255 gives 0x1EFFF00. Adding
        // source 0x30 gives 0x0DEFFF30.
        EXPECT_EQ(e.frames[i].id, 0x0DEFFF30u) << i;
        EXPECT_EQ(e.frames[i].data, want[i]) << i;
    }
    EXPECT_EQ(sequence, 2);

    // The bytes of a "!PVMQB" sentence: NMEA 0183 text, no CAN traffic at all
    // (an element of one goes out as the message it carries, which its row shows).
    const std::string sentence = Velmora::Test::pvmqbSentence(inner);
    const Bytes text(sentence.begin(), sentence.end());
    // Passing false marks the bytes as text rather than a KTF frame. The typing still reports kind
    // 0x71 from the sentence's payload, but the emitter produces nothing for it and sets neither
    // flag.
    ASSERT_EQ(elementVariantOf(VelmBufView(text.data(), text.size()), false).content, kCan95);
    const Emitted none = emit(kCan95, text, sequence);
    EXPECT_TRUE(none.frames.empty());
    EXPECT_EQ(none.result.frames, 0u);
    EXPECT_FALSE(none.result.filtered || none.result.tooLarge);
}
