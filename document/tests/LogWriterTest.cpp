// The fixture writer's own output, checked against hand-written bytes so that
// tests built on it rest on known files.
#include "tests/support/LogWriter.h"

#include "protocol/ktf/KtfFrame.h"

#include <gtest/gtest.h>

using namespace Velmora::Test;

namespace {

TEST(LogWriter, TagsAndRawTrafficDoubleTheEscape)
{
    LogWriter w;
    w.raw(Bytes{0x41, 0x1B}).tag(2, Bytes{0x1B, 0x0A}).direction(1).version();
    // The writer doubles 0x1B in raw traffic and in tag payloads, while a tag's opening 1B 01 and
    // closing 1B 0A stay single. So raw 41 1B becomes 41 1B 1B, and tag 2 carries 1B 0A as 1B 1B
    // 0A. direction(1) is tag 5 holding 01, and version() is tag 1 holding four bytes.
    const Bytes expected{0x41, 0x1B, 0x1B,
                         0x1B, 0x01, 0x02, 0x1B, 0x1B, 0x0A, 0x1B, 0x0A,
                         0x1B, 0x01, 0x05, 0x01, 0x1B, 0x0A,
                         0x1B, 0x01, 0x01, 0xEA, 0x03, 0x00, 0x00, 0x1B, 0x0A};
    EXPECT_EQ(w.bytes(), expected);
}

TEST(LogWriter, TimeTagIsEightBytesLittleEndian)
{
    LogWriter w;
    // 0x0102030405060708 goes out lowest byte first, 08 down to 01, inside tag 3.
    w.timeTag(0x0102030405060708ull);
    EXPECT_EQ(w.bytes(), (Bytes{0x1B, 0x01, 0x03, 8, 7, 6, 5, 4, 3, 2, 1, 0x1B, 0x0A}));
}

TEST(LogWriter, FramesStuffDleAndCloseWithChecksum)
{
    // Body and checksum both hold 0x10: each is sent twice.
    const Bytes message{0x93, 0x02, 0x10, 0x4B};
    // 0x93 + 0x02 + 0x10 + 0x4B is 0xF0, and the checksum 0x10 brings the sum to zero modulo 256.
    // For 9D 00 the same rule gives 0x100 - 0x9D = 0x63.
    EXPECT_EQ(Velmora::ktfChecksum(message), 0x10);
    EXPECT_EQ(ktfFramed(message), (Bytes{0x10, 0x02, 0x93, 0x02, 0x10, 0x10, 0x4B, 0x10, 0x10, 0x10, 0x03}));
    EXPECT_EQ(ktfFramed({0x9D, 0x00}), (Bytes{0x10, 0x02, 0x9D, 0x00, 0x63, 0x10, 0x03}));
    const Bytes bad = ktfFramedBadChecksum(message);
    // Here the bad checksum is 0x11, which needs no doubling, so this frame is one byte shorter
    // than the good one.
    EXPECT_EQ(bad, (Bytes{0x10, 0x02, 0x93, 0x02, 0x10, 0x10, 0x4B, 0x11, 0x10, 0x03}));
}

TEST(LogWriter, CarrierMessagesFollowTheirLayouts)
{
    const CanHeader h{.pgn = 0x1F801, .source = 0x23, .destination = 255, .priority = 2, .tx = true};
    // Priority 2 shifted by 26 gives 0x08000000, PGN 0x1F801 shifted by 8 gives 0x01F80100, and
    // source 0x23 fills the low byte: 0x09F80123. Its PF of 0xF8 makes the PGN PDU2, so the
    // destination is left out.
    EXPECT_EQ(canIdOf(h), 0x09F80123u);
    // The time 0x1234 comes first, low byte first. The identifier follows, also low byte first,
    // with its top byte 0x09 shown as 0x89 because tx is set.
    EXPECT_EQ(ktf95(0x1234, h, {0xAA}), (Bytes{0x95, 7, 0x34, 0x12, 0x23, 0x01, 0xF8, 0x89, 0xAA}));
    EXPECT_EQ(ktf93(h, 0x01020304, {0xAA}),
              (Bytes{0x93, 12, 2, 0x01, 0xF8, 0x01, 255, 0x23, 4, 3, 2, 1, 1, 0xAA}));
    EXPECT_EQ(ktf92(h, {0xAA}), (Bytes{0x92, 8, 2, 0x01, 0xF8, 0x01, 255, 0x23, 1, 0xAA}));
    EXPECT_EQ(ktf94(h, {0xAA}), (Bytes{0x94, 7, 2, 0x01, 0xF8, 0x01, 255, 1, 0xAA}));
    EXPECT_EQ(ktfD0(h, 5, {0xAA}), (Bytes{0xD0, 14, 0, 255, 0x23, 0x01, 0xF8, 0x89, 1, 5, 0, 0, 0, 0xAA}));
    // A PDU1 PGN carries its destination in PS.
    const CanHeader request{.pgn = 59904, .source = 1, .destination = 0x42, .priority = 6};
    // 0xEA00 with 0x42 in PS and priority 6: 0x18000000 | 0xEA4200 | 0x01.
    EXPECT_EQ(canIdOf(request), 0x18EA4201u);
}

TEST(LogWriter, FastPacketFramesSplitSixThenSeven)
{
    const CanHeader h{.pgn = 129029, .source = 7};
    Bytes payload(20);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i + 1);
    // Sequence 3 sits in the top three bits of each frame's first data byte (0x60) and the frame
    // index in the low bits. Twenty bytes split as six in the first frame, then seven and seven.
    const auto frames = fastPacketFrames(0, h, 3, payload);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(Bytes(frames[0].begin() + 8, frames[0].end()), (Bytes{0x60, 20, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Bytes(frames[1].begin() + 8, frames[1].end()), (Bytes{0x61, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(Bytes(frames[2].begin() + 8, frames[2].end()), (Bytes{0x62, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(fastPacketFrames(0, h, 0, Bytes(4, 9)).size(), 1u);
}

TEST(LogWriter, TextLines)
{
    EXPECT_EQ(nmeaSentence("$GPGLL,1"), "$GPGLL,1*4D\r\n");
    EXPECT_NE(nmeaSentence("$GPGLL,1", false), "$GPGLL,1*4D\r\n");
    // 45296789 ms is 12 h, 34 min and 56.789 s.
    EXPECT_EQ(canAsciiLine(45296789, false, 0x09F80123, {1, 2, 3}), "12:34:56.789 R 09F80123 01 02 03\r\n");
    const std::string line = rxTxLine(true, 123, 0x09F80101, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    EXPECT_EQ(line, "Tx 123 09 F8 01 01 11 22 33 44 55 66 77 88\r\n");
    // "Tx 123 " is seven characters, the twelve pairs with their blanks 35, and CR LF two.
    EXPECT_EQ(line.size(), 44u);
}

TEST(LogWriter, SavesTheBytesToAFile)
{
    TempFile file;
    LogWriter w;
    w.version().raw("hello");
    w.save(file.path());
    FILE* f = std::fopen(file.path().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes back(64);
    back.resize(std::fread(back.data(), 1, back.size(), f));
    std::fclose(f);
    EXPECT_EQ(back, w.bytes());
}

} // namespace
