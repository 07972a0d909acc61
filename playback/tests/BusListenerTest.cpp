/*
 * Tests the bus listener, which collects the source addresses of devices it hears from a gateway,
 * and the address remap built from those addresses. Bytes reach the listener either through its
 * parse methods, as DLE-framed KTF records or ASCII log lines, or from a transport it reads after
 * start(). The listener keeps a frame or line that is cut between reads, counts bytes and previews
 * the last read, and keeps its seen set across a stop and start. A frame it was told was written
 * is skipped once when it comes back, so a gateway's echo does not pass for a live device. The
 * remap moves each live logged address to the lowest free address in 0..253.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "playback/AddressRemap.h"
#include "playback/BusListener.h"
#include "playback/PlaybackSinks.h"
#include "playback/TcpPlaybackTransport.h"
#include "tests/support/FakeGateway.h"
#include "tests/support/Hex.h"
#include "tests/support/PlaybackTestSupport.h"

using namespace Velmora;
using namespace PlaybackTest;
using TestSupport::hex;

namespace {

// Copies the addresses into a std::set so that expectations compare them in ascending order,
// whatever order AddressSet keeps.
std::set<uint8_t> sorted(const AddressSet& s)
{
    return {s.begin(), s.end()};
}

// Calls the parser directly, with no transport or thread, so the result is known as soon as the
// call returns.
void feedText(BusListener& l, const std::string& text)
{
    l.parseAsciiLines(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string text(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

void feed(BusListener& l, const Bytes& bytes)
{
    l.parseKtfFrames(bytes.data(), bytes.size());
}

} // namespace

TEST(AddressClaimRequest, AsksEveryDeviceForItsClaim)
{
    // Priority 6 shifted left by 26 gives 0x18000000; PGN 0xEA00 to destination 0xFF and source
    // 254 complete 0x18EAFFFE. The first three data bytes carry the requested PGN 0x00EE00 low
    // byte first, and the rest are 0xFF.
    const CanFrame probe = makeIsoAddressClaimRequest(254, 6);
    EXPECT_EQ(probe.id, 0x18EAFFFEu);
    EXPECT_EQ(probe.length, 8);
    const std::array<uint8_t, 8> data{0x00, 0xEE, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(probe.data, data);
    EXPECT_EQ(makeIsoAddressClaimRequest(0x23, 3).id, 0x0CEAFF23u);
    // Priority 8 shifted left by 26 is 0x20000000, bit 29, which the 29-bit mask drops, leaving
    // only the PGN and source.
    EXPECT_EQ(makeIsoAddressClaimRequest(0x23, 8).id, 0x00EAFF23u); // cut to 29 bits
}

TEST(BusListenerParse, CanPacketsGiveTheirSource)
{
    BusListener l(nullptr, BusListener::Binary);
    // The last byte of the identifier, 0x23, is the source address the listener should report.
    const Bytes claim23 = frameBytes(canRecord(0x18EEFF23, {1, 2, 3, 4, 5, 6, 7, 8}, false));
    // Split across two reads.
    feed(l, Bytes(claim23.begin(), claim23.begin() + 7));
    EXPECT_TRUE(l.seenAddresses().empty());
    // The first 7 bytes gave nothing, so the parser must have kept them to finish the frame here.
    feed(l, Bytes(claim23.begin() + 7, claim23.end()));
    EXPECT_EQ(sorted(l.seenAddresses()), std::set<uint8_t>({0x23}));

    // Source 255 is never kept; other commands give nothing.
    feed(l, frameBytes(canRecord(0x18EEFFFF, {1, 2, 3, 4, 5, 6, 7, 8})));
    feed(l, frameBytes(hex("93 0C 02 01 F8 09 FF 41 00 00 00 00 01 AA")));
    // A DLE followed by 05 abandons the frame; the next DLE STX starts anew.
    Bytes broken = frameBytes(canRecord(0x09F80131, {1}));
    // Cuts the frame after its first 8 bytes, so the 0x31 record never completes and its address
    // is never kept.
    broken.resize(8);
    broken.push_back(0x10);
    broken.push_back(0x05);
    feed(l, broken);
    feed(l, frameBytes(canRecord(0x09F80132, {1})));
    EXPECT_EQ(sorted(l.seenAddresses()), std::set<uint8_t>({0x23, 0x32}));
}

TEST(BusListenerParse, FramesBeyond64BytesAreDropped)
{
    BusListener l(nullptr, BusListener::Binary);
    // 0x95 record of 63 bytes: with its checksum 64, kept.
    Bytes fits = canRecord(0x09F80141, {});
    fits.resize(63, 0xAA);
    // The second byte holds the count of bytes after the first two, here 61, so the record with
    // its checksum is exactly 64 bytes.
    fits[1] = static_cast<uint8_t>(fits.size() - 2);
    feed(l, frameBytes(fits));
    // 64 bytes: 65 with the checksum, dropped.
    Bytes tooLong = canRecord(0x09F80142, {});
    tooLong.resize(64, 0xAA);
    // The count becomes 62; with its checksum the record is 65 bytes, one over the limit, so 0x42
    // must not appear.
    tooLong[1] = static_cast<uint8_t>(tooLong.size() - 2);
    feed(l, frameBytes(tooLong));
    EXPECT_EQ(sorted(l.seenAddresses()), std::set<uint8_t>({0x41}));
}

TEST(BusListenerParse, AsciiLinesGiveTheirSource)
{
    struct Case {
        const char* line;
        int want; // -1: nothing
    } cases[] = {
        {"12:00:00.000 R 09F80123 01 02\r\n", 0x23},
        {"12:00:00.000 T 18EAFFFE 00 EE 00\n", 0xFE},
        {"12:00:00.000 R 09F8012G 01 02\r\n", -1},  // not hex
        {"12:00:00.000 X 09F80123 01 02\r\n", -1},  // no direction
        {"12:00:00.000 R 09F801\r\n", -1},          // too short
        {"12:00:00.000 R 09F801FF 01\r\n", -1},     // 255
        {"\r\n", -1},
    };
    // Uses a fresh listener for each line, so that no earlier line's leftover bytes or addresses
    // affect the result.
    for (const Case& c : cases) {
        BusListener l(nullptr, BusListener::Ascii);
        feedText(l, c.line);
        const auto seen = sorted(l.seenAddresses());
        if (c.want < 0)
            EXPECT_TRUE(seen.empty()) << c.line;
        else
            EXPECT_EQ(seen, std::set<uint8_t>({static_cast<uint8_t>(c.want)})) << c.line;
    }
    // Across reads, and after an overlong line.
    BusListener l(nullptr, BusListener::Ascii);
    // 300 bytes with no newline overrun the line buffer; the newline that follows must end that
    // line without joining it to the next.
    feedText(l, std::string(300, 'x'));
    feedText(l, "\n12:00:00.000 R 09F8");
    // The line's identifier 09F80177 is split across two reads; its last byte gives 0x77.
    feedText(l, "0177 01\r\n");
    EXPECT_EQ(sorted(l.seenAddresses()), std::set<uint8_t>({0x77}));
}

TEST(BusListenerThread, CountsBytesAndPreviewsTheLastRead)
{
    MemoryTransport transport;
    // Byte i holds i modulo 256, so byte 199 of the read is 0xC7, the last one expected in the
    // preview.
    Bytes big(300);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i);
    transport.queueRead(big);
    BusListener l(&transport, BusListener::Binary);
    l.start();
    l.start(); // already running: nothing happens
    ASSERT_TRUE(eventually([&] { return l.bytesReceived() == 300; }));
    ASSERT_TRUE(eventually([&] { return !l.preview().empty(); }));
    const std::string preview = l.preview();
    // Only the first 200 of the 300 bytes are shown, at three characters each.
    EXPECT_EQ(preview.size(), 600u); // 200 bytes as "XX "
    EXPECT_EQ(preview.substr(0, 9), "00 01 02 ");
    EXPECT_EQ(preview.substr(597), "C7 ");
    l.stop();
    EXPECT_FALSE(l.running());

    BusListener text(&transport, BusListener::Ascii);
    // The CR LF pair shows as a single '|', and the two non-printable bytes 0x01 and 0xC8 each
    // show as '.'.
    transport.queueRead({'a', 'b', '\r', '\n', 'c', 0x01, 0xC8});
    text.start();
    ASSERT_TRUE(eventually([&] { return text.bytesReceived() == 7; }));
    ASSERT_TRUE(eventually([&] { return text.preview() == "ab|c.."; }));
}

TEST(BusListenerThread, KeepsWhatItSawAcrossARestart)
{
    MemoryTransport transport;
    BusListener l(&transport, BusListener::Binary);
    transport.queueRead(frameBytes(canRecord(0x18EEFF05, {1, 2, 3, 4, 5, 6, 7, 8}, false)));
    l.start();
    ASSERT_TRUE(eventually([&] { return l.seenAddresses().size() == 1; }));
    l.stop();
    transport.queueRead(frameBytes(canRecord(0x18EEFF06, {1, 2, 3, 4, 5, 6, 7, 8}, false)));
    l.start();
    ASSERT_TRUE(eventually([&] { return l.seenAddresses().size() == 2; }));
    const uint64_t bytes = l.bytesReceived();
    l.stop();
    // Two frames of 21 bytes: DLE STX, 16 bytes of record, the checksum, DLE ETX.
    EXPECT_EQ(bytes, 42u);
    // 255 is ignored and 0 is kept, so the direct call follows the same rule as parsed frames.
    l.noteSourceAddress(255);
    l.noteSourceAddress(0);
    EXPECT_EQ(sorted(l.seenAddresses()), std::set<uint8_t>({0, 5, 6}));
}

TEST(BusListenerParse, OwnFramesComingBackAreNotLiveOnce)
{
    struct Case {
        const char* name;
        int mode;
        std::string written;
        std::string back; // what the gateway sends back of it
    } cases[] = {
        {"KTF, echoed as sent", BusListener::Binary,
         text(frameBytes(canRecord(0x18EEFF10, {1, 2, 3, 4, 5, 6, 7, 8}))),
         text(frameBytes(canRecord(0x18EEFF10, {1, 2, 3, 4, 5, 6, 7, 8})))},
        {"KTF, reported as received", BusListener::Binary,
         text(frameBytes(canRecord(0x18EEFF10, {1, 2, 3, 4, 5, 6, 7, 8}))),
         text(frameBytes(canRecord(0x18EEFF10, {1, 2, 3, 4, 5, 6, 7, 8}, false)))},
        {"ASCII, another time and direction", BusListener::Ascii, "10:00:00.000 T 18EEFF10 01 02 03 04\r\n",
         "10:00:00.250 R 18EEFF10 01 02 03 04\r\n"},
    };
    for (const Case& c : cases) {
        // No transport is given; bytes go to the parser through give() according to the case's
        // mode.
        BusListener l(nullptr, c.mode);
        const auto give = [&](const std::string& bytes) {
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
            c.mode == BusListener::Ascii ? l.parseAsciiLines(p, bytes.size()) : l.parseKtfFrames(p, bytes.size());
        };
        // Records the frame as written, so that its first return is taken as the echo of what was
        // sent.
        l.noteWritten(reinterpret_cast<const uint8_t*>(c.written.data()), c.written.size());
        give(c.back);
        EXPECT_TRUE(l.seenAddresses().empty()) << c.name;
        // Written once, back once: the same frame again is a device of its own.
        give(c.back);
        EXPECT_EQ(sorted(l.seenAddresses()), std::set<uint8_t>({0x10})) << c.name;
    }

    // Other data from the same address is a live device at once.
    BusListener l(nullptr, BusListener::Ascii);
    feedText(l, "10:00:00.000 T 18EEFF10 01 02 03 04\r\n");
    const std::string ours = "10:00:00.000 T 18EEFF10 01 02 03 05\r\n";
    // The written line ends in 05 and the line coming back ends in 04, so they do not match and
    // nothing is skipped.
    l.noteWritten(reinterpret_cast<const uint8_t*>(ours.data()), ours.size());
    feedText(l, "10:00:00.000 R 18EEFF10 01 02 03 04\r\n");
    EXPECT_EQ(sorted(l.seenAddresses()), std::set<uint8_t>({0x10}));
}

// A gateway that sends back what the program writes: the probe from the null
// address and the replayed address claims must not pass for live devices, or
// the remap would move the replayed devices off their own addresses.
TEST(BusListenerEcho, OwnClaimsSentBackLeaveTheRemapAlone)
{
    struct Case {
        const char* name;
        bool ascii;
    } cases[] = {{"KTF 0x95", false}, {"ASCII", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayBehaviour behaviour;
        behaviour.liveAddresses = {0x23};
        behaviour.ascii = c.ascii;
        behaviour.echo = true;
        auto gateway = FakeGateway::tcp(behaviour);
        TcpPlaybackTransport transport("127.0.0.1", gateway->port(), 2000);
        ASSERT_EQ(transport.open(), 0);
        BusListener listener(&transport, c.ascii ? BusListener::Ascii : BusListener::Binary);
        listener.start();
        const auto sink = makePlaybackSink(c.ascii ? PlaybackFormat::Ascii : PlaybackFormat::Ktf95, &transport);

        // The probe goes out from the null address 254, and the echo of it must not add 254 to the
        // seen set.
        ASSERT_EQ(sink->send(makeIsoAddressClaimRequest(254, 6)), 0);
        ASSERT_TRUE(gateway->waitFor([&] { return listener.seenAddresses().count(0x23) == 1; }));
        const std::vector<uint8_t> logged{0x10, 0x23};
        const AddressMap first = computeSourceAddressRemap(listener.seenAddresses(), logged);
        // 0x23 is live and logged, and 0x00 is the lowest address that is neither live nor logged.
        EXPECT_EQ(first, AddressMap({{0x23, 0x00}}));

        // Playing: the logged claims, 0x23's at its new address, and a heading.
        CanFrame claim10{0x18EEFF10, {1, 2, 3, 4, 0x10, 0x82, 0x96, 0xC0}, 8};
        CanFrame claim00{0x18EEFF00, {1, 2, 3, 4, 0x23, 0x82, 0x96, 0xC0}, 8};
        CanFrame heading{0x09F11210, {0xFF, 0x10, 0x27, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD}, 8};
        for (const CanFrame& f : {claim10, claim00, heading})
            ASSERT_EQ(sink->send(f), 0);
        // Covers the probe and the three played frames, each echoed by the gateway.
        const size_t written = 4;
        ASSERT_TRUE(gateway->waitFor([&] {
            return (c.ascii ? gateway->lines().size() : gateway->frames().size()) == written;
        }));
        // A device that speaks after the echoes: once it is seen, they were read.
        const Bytes late = c.ascii ? Bytes{} : frameBytes(canRecord(0x09F80142, {1, 2, 3, 4, 5, 6, 7, 8}, false));
        const std::string lateLine = "12:00:01.000 R 09F80142 01 02 03 04 05 06 07 08\r\n";
        gateway->inject(c.ascii ? Bytes(lateLine.begin(), lateLine.end()) : late);
        ASSERT_TRUE(gateway->waitFor([&] { return listener.seenAddresses().count(0x42) == 1; }));

        EXPECT_EQ(sorted(listener.seenAddresses()), std::set<uint8_t>({0x23, 0x42}));
        // The echoed 0x10 and 0x00 were not taken as live, so the update finds no new clash.
        EXPECT_EQ(updateSourceAddressRemap(first, listener.seenAddresses(), logged), first);
        listener.stop();
        // Stopped, the listener no longer looks at what is written.
        EXPECT_EQ(sink->send(claim10), 0);
    }
}

// ---- Remapping ----

TEST(AddressRemap, MovesOnlyLoggedAddressesThatAreLive)
{
    struct Case {
        const char* name;
        AddressSet live;
        std::vector<uint8_t> logged;
        AddressMap want;
    } cases[] = {
        {"one clash", {0, 1}, {1, 5}, {{1, 2}}},
        {"nothing live", {}, {1, 5, 9}, {}},
        {"listed twice, and out of order", {3, 1}, {3, 1, 3}, {{1, 0}, {3, 2}}},
        {"255 is never mapped", {255}, {255}, {}},
        {"the null address is never given", {}, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeSourceAddressRemap(c.live, c.logged), c.want) << c.name;

    // Every address but 254 and 255 in use: nothing is left to give.
    AddressSet full;
    // Fills 0..253, so neither 254 nor 255 is ever handed out as a target.
    for (unsigned a = 0; a < 254; ++a)
        full.insert(static_cast<uint8_t>(a));
    EXPECT_TRUE(computeSourceAddressRemap(full, {7}).empty());
}

TEST(AddressRemap, UpdateKeepsEntriesAndAddsNewClashes)
{
    // 1→2 is kept, and the new clash 5 takes 0, which is neither live, logged nor already a
    // target.
    EXPECT_EQ(updateSourceAddressRemap({{1, 2}}, {1, 5}, {1, 5}), AddressMap({{1, 2}, {5, 0}}));
    // A target that has since gone live is left alone.
    EXPECT_EQ(updateSourceAddressRemap({{1, 2}}, {1, 2}, {1}), AddressMap({{1, 2}}));
    EXPECT_EQ(updateSourceAddressRemap({}, {}, {4}), AddressMap());
}

TEST(AddressRemap, SystemInstanceOfEveryLoggedAddressIs15)
{
    // Duplicates collapse and 255 is skipped, so only the distinct addresses 3 and 9 are mapped,
    // each to 15.
    EXPECT_EQ(computeSystemInstanceRemap({9, 3, 255, 3}), AddressMap({{3, 15}, {9, 15}}));
    EXPECT_TRUE(computeSystemInstanceRemap({255}).empty());
}

TEST(AddressRemap, NewAddressesAreFreeAndDistinct)
{
    // A fixed seed makes all 200 random rounds the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        AddressSet live;
        std::vector<uint8_t> logged;
        const int n = 1 + static_cast<int>(random() % 200);
        for (int i = 0; i < n; ++i) {
            live.insert(static_cast<uint8_t>(random()));
            logged.push_back(static_cast<uint8_t>(random()));
        }
        const AddressMap map = computeSourceAddressRemap(live, logged);
        const AddressMap grown = updateSourceAddressRemap(map, live, logged);
        std::set<uint8_t> targets;
        // Checks every entry for the rules: the source is live, and the target is at most 253,
        // neither live nor logged, and used only once.
        for (auto [from, to] : grown) {
            EXPECT_TRUE(live.count(from));
            EXPECT_LE(to, 253);
            EXPECT_FALSE(live.count(to));
            EXPECT_TRUE(std::find(logged.begin(), logged.end(), to) == logged.end());
            EXPECT_TRUE(targets.insert(to).second) << "two addresses mapped to " << int(to);
        }
        EXPECT_EQ(grown, map); // nothing new became live
    }
}
