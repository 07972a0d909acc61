/*
 * Checks the CAN frame helpers: building 29-bit IDs, rewriting the source byte through a ByteMap,
 * splitting payloads into fast-packet frames and patching the instance byte of address claims. The
 * split helper gathers frames through the callback under a fixed ID. counting builds payloads 0,
 * 1, 2 and so on, so that each byte's place can be checked after splitting.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "document/CanFrameBuilder.h"

using namespace Velmora;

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
    // In the first case, priority 6 gives the top bits 0x18 and PGN 59904 is 0xEA00, so 0xEA is
    // followed by destination 0x07 and then source 0x23.
    for (const Case& c : cases)
        EXPECT_EQ(canIdOf(c.priority, c.pgn, c.destination, c.source), c.want) << c.pgn;
}

TEST(CanId, RemapTouchesOnlyTheSourceByte)
{
    const ByteMap map{{0x23, 0x80}};
    // Only a source found in the map changes; 0x24 is absent, and an empty or null map leaves
    // every ID as given.
    EXPECT_EQ(remapSourceInCanId(0x18EA0723, &map), 0x18EA0780u);
    EXPECT_EQ(remapSourceInCanId(0x18EA0724, &map), 0x18EA0724u);
    const ByteMap empty;
    EXPECT_EQ(remapSourceInCanId(0x18EA0723, &empty), 0x18EA0723u);
    EXPECT_EQ(remapSourceInCanId(0x18EA0723, nullptr), 0x18EA0723u);
}

namespace {
std::vector<PlaybackFrame> split(const std::vector<uint8_t>& payload, uint8_t& sequence)
{
    std::vector<PlaybackFrame> frames;
    // The sequence is passed by reference: splitFastPacket reads it and leaves the next value in
    // it, which the tests check.
    splitFastPacket(payload.data(), payload.size(), 0x09F80504, sequence,
                    [&](const PlaybackFrame& f) { frames.push_back(f); });
    return frames;
}
std::vector<uint8_t> counting(size_t n)
{
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{0});
    return v;
}
} // namespace

TEST(FastPacketSplit, NineBytesTakeTwoFramesPaddedWithFF)
{
    uint8_t sequence = 3;
    const auto frames = split(counting(9), sequence);
    ASSERT_EQ(frames.size(), 2u);
    // With sequence 3, each first byte is 3 << 5 = 0x60 plus the frame index; frame 0 also carries
    // the length 9 and six payload bytes, and frame 1 the last three followed by 0xFF padding.
    const std::array<uint8_t, 8> first{0x60, 0x09, 0, 1, 2, 3, 4, 5};
    const std::array<uint8_t, 8> second{0x61, 6, 7, 8, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(frames[0].data, first);
    EXPECT_EQ(frames[1].data, second);
    EXPECT_EQ(frames[1].length, 8);
    EXPECT_EQ(frames[1].id, 0x09F80504u);
    // One message advances the sequence from 3 to 4.
    EXPECT_EQ(sequence, 4);
}

TEST(FastPacketSplit, LargestMessageFillsThirtyTwoFrames)
{
    uint8_t sequence = 0;
    const auto payload = counting(kMaxFastPacketBytes);
    const auto frames = split(payload, sequence);
    // Thirty-two full frames hold 6 + 31 × 7 = 223 bytes, since the first frame gives up one byte
    // to the length.
    ASSERT_EQ(frames.size(), 32u);
    EXPECT_EQ(frames.back().data[0], 31);
    EXPECT_EQ(frames.back().data[7], payload.back()) << "last frame must be full, no padding";
    // Reading the frames back gives the payload.
    std::vector<uint8_t> joined(frames[0].data.begin() + 2, frames[0].data.end());
    for (size_t i = 1; i < frames.size(); ++i)
        joined.insert(joined.end(), frames[i].data.begin() + 1, frames[i].data.end());
    EXPECT_EQ(joined, payload);
}

TEST(FastPacketSplit, SequenceUsesThreeBitsAndWraps)
{
    uint8_t sequence = 255;
    const auto frames = split(counting(12), sequence);
    // 255 keeps only its low three bits, 7, so the first bytes are 7 << 5 = 0xE0 and 0xE1, and the
    // next sequence wraps to 0.
    EXPECT_EQ(frames[0].data[0], 0xE0);
    EXPECT_EQ(frames[1].data[0], 0xE1);
    EXPECT_EQ(sequence, 0);
}

TEST(AddressClaim, InstanceLookedUpByTheUnmappedSource)
{
    PlaybackFrame frame;
    frame.length = 8;
    frame.data = {1, 2, 3, 4, 5, 6, 7, 0xA3};
    const ByteMap instances{{0x10, 0x25}};
    // The instance map is keyed by the source before remapping: 0x80 is not a key, while 0x10 is,
    // and its value 0x25 turns the last byte from 0xA3 into 0xA5.
    patchAddressClaimInstance(frame, 60928, 0x80, &instances);
    EXPECT_EQ(frame.data[7], 0xA3) << "mapped source must not be looked up";
    patchAddressClaimInstance(frame, 60928, 0x10, &instances);
    EXPECT_EQ(frame.data[7], 0xA5);
    frame.data[7] = 0xA3;
    // PGN 59904 is not an address claim and a 7-byte frame is too short, so neither call touches
    // the byte.
    patchAddressClaimInstance(frame, 59904, 0x10, &instances);
    EXPECT_EQ(frame.data[7], 0xA3) << "only address claims are patched";
    frame.length = 7;
    patchAddressClaimInstance(frame, 60928, 0x10, &instances);
    EXPECT_EQ(frame.data[7], 0xA3) << "short frames are left alone";
}
