/*
 * Tests that each playback sink turns one CAN frame into exactly one transport write: the Ktf95
 * sink writes a framed binary packet in which 0x10 bytes are doubled and a checksum is added, and
 * the Ascii sink writes a timed text line. A closed or null transport makes a send return -1.
 * Frames are built with frameOf, and the bytes written are read back from MemoryTransport.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "playback/PlaybackSinks.h"
#include "tests/support/PlaybackTestSupport.h"
#include "tests/support/Hex.h"

using namespace Velmora;
using namespace PlaybackTest;
using TestSupport::hex;

namespace {

// Sets the length apart from the bytes given, so a length above 8 or one that does not match the
// list can be tested. Bytes past the list stay as CanFrame's default construction leaves them.
CanFrame frameOf(uint32_t id, std::initializer_list<uint8_t> data, uint8_t length)
{
    CanFrame f;
    f.id = id;
    std::copy(data.begin(), data.end(), f.data.begin());
    f.length = length;
    return f;
}

} // namespace

TEST(Ktf95Sink, WritesOneFramedCanPacketPerFrame)
{
    struct Case {
        const char* name;
        CanFrame frame;
        const char* wire;
    } cases[] = {
        {"a data byte and the identifier hold 0x10, both doubled",
         frameOf(0x09F80110, {1, 2, 0x10, 4, 5, 6, 7, 8}, 8),
         "10 02 95 0E 00 00 10 10 01 F8 89 01 02 10 10 04 05 06 07 08 9A 10 03"},
        {"no data", frameOf(0x18EAFFFE, {}, 0), "10 02 95 06 00 00 FE FF EA 98 E6 10 03"},
        // 95 + 06 + C0 + 95 is F0: the checksum is 0x10, doubled too.
        {"a checksum of 0x10", frameOf(0x150000C0, {}, 0), "10 02 95 06 00 00 C0 00 00 95 10 10 10 03"},
        {"more than 8 is 8", frameOf(0x18EAFFFE, {0, 0xEE, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 12),
         "10 02 95 0E 00 00 FE FF EA 98 00 EE 00 FF FF FF FF FF F5 10 03"},
    };
    // Each case gets a fresh transport and sink, so exactly one write must come from that case's
    // single send.
    for (const Case& c : cases) {
        MemoryTransport transport;
        Ktf95Sink sink(&transport);
        ASSERT_EQ(sink.send(c.frame), 0) << c.name;
        const auto writes = transport.writes();
        ASSERT_EQ(writes.size(), 1u) << c.name;
        EXPECT_EQ(writes[0], hex(c.wire)) << c.name;
    }
}

TEST(AsciiSink, WritesOneTimedLinePerFrame)
{
    MemoryTransport transport;
    AsciiSink sink(&transport);
    ASSERT_EQ(sink.send(frameOf(0x18EAFFFE, {0x00, 0xEE, 0x00}, 3)), 0);
    ASSERT_EQ(sink.send(frameOf(0xFFFFFFFF, {1, 2, 3, 4, 5, 6, 7, 8}, 12)), 0);
    const auto writes = transport.writes();
    ASSERT_EQ(writes.size(), 2u);
    const std::string first(writes[0].begin(), writes[0].end());
    const std::string second(writes[1].begin(), writes[1].end());
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(\d\d:\d\d:\d\d\.\d{3} T 18EAFFFE 00 EE 00\r\n)"))) << first;
    // The identifier is cut to 29 bits and the data to 8 bytes.
    EXPECT_TRUE(std::regex_match(second, std::regex(R"(\d\d:\d\d:\d\d\.\d{3} T 1FFFFFFF 01 02 03 04 05 06 07 08\r\n)")))
        << second;
}

TEST(PlaybackSinks, AClosedTransportFailsTheSend)
{
    MemoryTransport transport;
    transport.close();
    // The factory is checked for both formats on the same transport, which is closed before either
    // sink is made.
    for (int format : {PlaybackFormat::Ktf95, PlaybackFormat::Ascii}) {
        auto sink = makePlaybackSink(format, &transport);
        EXPECT_EQ(sink->send(frameOf(0x18EAFFFE, {}, 0)), -1) << format;
    }
    // Sinks made on a null transport also fail rather than write.
    EXPECT_EQ(Ktf95Sink(nullptr).send(CanFrame{}), -1);
    EXPECT_EQ(AsciiSink(nullptr).send(CanFrame{}), -1);
}
