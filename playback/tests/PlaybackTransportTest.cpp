#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <numeric>
#include <thread>

#include "playback/GatewayMode.h"
#include "playback/SerialPlaybackTransport.h"
#include "playback/TcpPlaybackTransport.h"
#include "tests/support/PlaybackTestSupport.h"
#include "tests/support/LogWriter.h"
#include "tests/support/TimedCheck.h"

using namespace Velmora;
using namespace PlaybackTest;
namespace Log = Velmora::Test;

namespace {

Bytes counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return b;
}

// Reads what the transport has until `want` bytes came or the wait passed.
Bytes readUpTo(IPlaybackTransport& t, size_t want)
{
    Bytes got;
    eventually([&] {
        uint8_t buffer[512];
        const size_t n = t.read(buffer, sizeof buffer);
        got.insert(got.end(), buffer, buffer + n);
        return got.size() >= want;
    });
    return got;
}

} // namespace

// ---- TCP ----

TEST(TcpTransport, RefusesPortsOutsideTheRangeAndAnEmptyHost)
{
    struct Case {
        const char* host;
        int64_t port;
    } cases[] = {{"127.0.0.1", 0}, {"127.0.0.1", 70000}, {"127.0.0.1", -1}, {"127.0.0.1", 65536}, {"", 2000}};
    for (const Case& c : cases) {
        TcpPlaybackTransport t(c.host, c.port, 1000);
        EXPECT_EQ(t.open(), -1) << c.port;
        EXPECT_FALSE(t.isOpen());
        EXPECT_FALSE(t.lastError().empty());
    }
    TcpPlaybackTransport t("127.0.0.1", 70000, 1000);
    t.open();
    EXPECT_EQ(t.lastError(), "Port 70000 is outside 1-65535");
}

TEST(TcpTransport, APortOutsideTheRangeConnectsNowhere)
{
    // A listener on some port p; the transport is given p + 65536, which
    // would reach p if it were ever cut to 16 bits.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int64_t port = ntohs(address.sin_port);

    TcpPlaybackTransport t("127.0.0.1", port + 65536, 1000);
    EXPECT_EQ(t.open(), -1);
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(t.lastError(), "Port " + std::to_string(port + 65536) + " is outside 1-65535");
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "a connection reached the listener";
    ::close(listener);
}

TEST(TcpTransport, ARefusedOrUnknownPeerFailsWithItsReason)
{
    TcpPlaybackTransport refused("127.0.0.1", unusedPort(), 1000);
    EXPECT_EQ(refused.open(), -1);
    EXPECT_NE(refused.lastError().find("refused"), std::string::npos) << refused.lastError();
    TcpPlaybackTransport unknown("no-such-host.invalid", 2000, 1000);
    EXPECT_EQ(unknown.open(), -1);
    EXPECT_NE(unknown.lastError().find("no-such-host.invalid"), std::string::npos) << unknown.lastError();
    // Nothing open: reads and writes fail quietly.
    uint8_t b[4] = {};
    EXPECT_EQ(unknown.write(b, 4), -1);
    EXPECT_EQ(unknown.read(b, 4), 0u);
}

TEST(TcpTransport, AConnectThatIsNotAnsweredTimesOut)
{
    // A listener that never accepts, with its queue filled: further
    // connects are not answered.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t size = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    const uint16_t port = ntohs(addr.sin_port);

    std::vector<std::unique_ptr<TcpPlaybackTransport>> fillers;
    bool timedOut = false;
    for (int i = 0; i < 8 && !timedOut; ++i) {
        auto t = std::make_unique<TcpPlaybackTransport>("127.0.0.1", port, 200);
        const auto before = Clock::now();
        if (t->open() != 0) {
            const double ms = msBetween(before, Clock::now());
            timedOut = true;
            EXPECT_GE(ms, 190.0);
            EXPECT_LT(ms, 2000.0);
            EXPECT_NE(t->lastError().find("no answer within 200 ms"), std::string::npos) << t->lastError();
        }
        fillers.push_back(std::move(t));
    }
    EXPECT_TRUE(timedOut);
    ::close(fd);
}

TEST(TcpTransport, OpenTwiceKeepsOneConnectionAndBytesArriveIntact)
{
    auto gateway = FakeGateway::tcp();
    TcpPlaybackTransport t("127.0.0.1", gateway->port(), 1000);
    // Room for the whole write: a gateway held back on a busy machine must
    // not look stalled.
    t.setSendBufferBytes(1 << 20);
    ASSERT_EQ(t.open(), 0);
    ASSERT_EQ(t.open(), 0);
    EXPECT_TRUE(t.isOpen());
    EXPECT_EQ(t.write(nullptr, 0), 0);
    // Larger than one send piece, so it goes in several.
    const Bytes data = counting(200'000);
    ASSERT_EQ(t.write(data.data(), data.size()), 0);
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->receivedCount() >= data.size(); }));
    EXPECT_EQ(gateway->received(), data);
    EXPECT_EQ(gateway->connections(), 1u);

    // And the other way.
    const Bytes back = counting(1000);
    gateway->inject(back);
    EXPECT_EQ(readUpTo(t, back.size()), back);
}

TEST(TcpTransport, APeerThatClosesEndsTheLinkWithoutASignal)
{
    auto gateway = FakeGateway::tcp();
    TcpPlaybackTransport t("127.0.0.1", gateway->port(), 1000);
    ASSERT_EQ(t.open(), 0);
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->connections() == 1; }));
    gateway->closeLink();
    ASSERT_TRUE(eventually([&] {
        uint8_t b[16];
        t.read(b, sizeof b);
        return !t.isOpen();
    }));
    EXPECT_EQ(t.lastError(), "The gateway closed the connection");
    const Bytes data = counting(100);
    EXPECT_EQ(t.write(data.data(), data.size()), -1);
    // Reconnects after a close.
    t.close();
    ASSERT_EQ(t.open(), 0);
    ASSERT_EQ(t.write(data.data(), data.size()), 0);
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->receivedCount() == data.size(); }));
}

TEST(TcpTransport, WritesToAPeerThatClosedFailWithoutASignal)
{
    auto gateway = FakeGateway::tcp();
    TcpPlaybackTransport t("127.0.0.1", gateway->port(), 1000);
    ASSERT_EQ(t.open(), 0);
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->connections() == 1; }));
    gateway->closeLink();
    // Without reading, only writes can find out; a SIGPIPE would end the test program.
    const Bytes data = counting(1000);
    ASSERT_TRUE(eventually([&] { return t.write(data.data(), data.size()) != 0; }));
    EXPECT_FALSE(t.isOpen());
    EXPECT_FALSE(t.lastError().empty());
}

TEST(TcpTransport, AStalledPeerNeverGetsHalfAWrite)
{
    // Small writes fill the buffers until one fails: refused whole with the
    // link kept, or cut short with the link closed, never cut and kept.
    auto gateway = FakeGateway::tcp();
    gateway->setReading(false);
    TcpPlaybackTransport t("127.0.0.1", gateway->port(), 1000);
    t.setSendBufferBytes(8192);
    ASSERT_EQ(t.open(), 0);
    const Bytes frame = counting(40);
    size_t accepted = 0;
    bool refused = false;
    for (const auto deadline = Clock::now() + 10s; !refused && Clock::now() < deadline;) {
        refused = t.write(frame.data(), frame.size()) != 0;
        accepted += !refused;
    }
    ASSERT_TRUE(refused);
    const bool kept = t.isOpen();
    EXPECT_NE(t.lastError().find(kept ? "took no data" : "stalled"), std::string::npos) << t.lastError();

    gateway->setReading(true);
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->receivedCount() >= accepted * frame.size(); }));
    std::this_thread::sleep_for(30ms);
    const Bytes got = gateway->received();
    if (kept) {
        EXPECT_EQ(got.size(), accepted * frame.size());
    } else {
        EXPECT_LT(got.size(), (accepted + 1) * frame.size());
    }
    for (size_t i = 0; i * frame.size() < got.size(); ++i) {
        const size_t n = std::min(frame.size(), got.size() - i * frame.size());
        ASSERT_TRUE(std::equal(frame.begin(), frame.begin() + n, got.begin() + i * frame.size())) << i;
    }
}

TEST(TcpTransport, AWriteThatStallsPartWayEndsTheLink)
{
    auto gateway = FakeGateway::tcp();
    gateway->setReading(false);
    TcpPlaybackTransport t("127.0.0.1", gateway->port(), 1000);
    t.setSendBufferBytes(8192);
    ASSERT_EQ(t.open(), 0);
    const Bytes big = counting(1'000'000);
    EXPECT_EQ(t.write(big.data(), big.size()), -1);
    EXPECT_FALSE(t.isOpen());
    EXPECT_NE(t.lastError().find("stalled"), std::string::npos) << t.lastError();
    // What arrived is a part of the write, and nothing follows it.
    gateway->setReading(true);
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->connections() == 1 && gateway->receivedCount() > 0; }));
    const Bytes got = gateway->received();
    ASSERT_LT(got.size(), big.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin()));
}

// ---- Serial ----

TEST(SerialTransport, RefusesWhatIsNotASerialPort)
{
    Log::TempFile file("plain.bin");
    file.write({1, 2, 3});
    auto gateway = FakeGateway::pty();
    struct Case {
        std::string path;
        uint32_t baud;
        const char* part; // of the error text
    } cases[] = {
        {file.path(), 115200, "is not a serial port"},
        {"/dev/null", 115200, "is not a serial port"},
        {"/no/such/device", 115200, "Cannot open"},
        {"", 115200, "No serial port"},
        {gateway->slavePath(), 0, "No baud rate"},
        {gateway->slavePath(), 12345, "not supported"},
    };
    for (const Case& c : cases) {
        SerialPlaybackTransport t(c.path, c.baud);
        EXPECT_EQ(t.open(), -1) << c.path;
        EXPECT_FALSE(t.isOpen());
        EXPECT_NE(t.lastError().find(c.part), std::string::npos) << t.lastError();
    }
}

TEST(SerialTransport, BytesPassBothWaysUnchanged)
{
    auto gateway = FakeGateway::pty();
    SerialPlaybackTransport t(gateway->slavePath(), 115200);
    ASSERT_EQ(t.open(), 0);
    ASSERT_EQ(t.open(), 0);
    Velmora::Test::timedCheck([&] {
        uint8_t buffer[64];
        const auto before = Clock::now();
        EXPECT_EQ(t.read(buffer, sizeof buffer), 0u); // nothing waiting: at once
        EXPECT_LT(msBetween(before, Clock::now()), 100.0);
    });

    // Line control bytes a terminal would act on.
    const Bytes special{0x10, 0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF, 0x03, 0x04, 0x1A, 0x7F, 0x0D};
    ASSERT_EQ(t.write(special.data(), special.size()), 0);
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->receivedCount() >= special.size(); }));
    EXPECT_EQ(gateway->received(), special);
    gateway->inject(special);
    EXPECT_EQ(readUpTo(t, special.size()), special);
}

TEST(SerialTransport, ADeviceThatVanishesClosesTheLink)
{
    auto gateway = FakeGateway::pty();
    SerialPlaybackTransport t(gateway->slavePath(), 115200);
    ASSERT_EQ(t.open(), 0);
    gateway->closeLink();
    uint8_t b[16];
    EXPECT_EQ(t.read(b, sizeof b), 0u);
    EXPECT_FALSE(t.isOpen());
    EXPECT_NE(t.lastError().find("has gone"), std::string::npos) << t.lastError();
    EXPECT_EQ(t.write(b, sizeof b), -1);
}

TEST(SerialTransport, AWriteToAVanishedDeviceFails)
{
    auto gateway = FakeGateway::pty();
    SerialPlaybackTransport t(gateway->slavePath(), 115200);
    ASSERT_EQ(t.open(), 0);
    gateway->closeLink();
    uint8_t b[16] = {};
    EXPECT_EQ(t.write(b, sizeof b), -1);
    EXPECT_FALSE(t.isOpen());
    EXPECT_FALSE(t.lastError().empty());
}

// ---- The end of a serial link ----

TEST(SerialTransport, WhatWasWrittenReachesAGatewayThatReadsOnlyAfterTheEnd)
{
    // Frames and then a mode command, as a disconnect writes one just before
    // it gives the link up; the gateway reads none of it until the link has
    // ended.
    constexpr size_t kFrames = 300;
    GatewayBehaviour b;
    b.mode = 5;
    auto gateway = FakeGateway::pty(b);
    gateway->setReading(false);
    SerialPlaybackTransport t(gateway->slavePath(), 115200);
    ASSERT_EQ(t.open(), 0);
    Bytes wire;
    for (size_t i = 0; i < kFrames; ++i) {
        const Bytes frame = frameBytes(canRecord(0x09F80123, {static_cast<uint8_t>(i), 2, 3, 4, 5, 6, 7, 8}));
        ASSERT_EQ(t.write(frame.data(), frame.size()), 0) << i;
        wire.insert(wire.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(sendModeSet(t, 1));
    const Bytes set = frameBytes({0xA1, 0x03, 0x11, 0x01, 0x00});
    wire.insert(wire.end(), set.begin(), set.end());
    // A pseudo-terminal has passed every byte on: nothing is in doubt.
    EXPECT_EQ(t.framesInFlight(), 0u);
    EXPECT_EQ(t.end(), 0u);
    EXPECT_FALSE(t.isOpen());

    gateway->setReading(true);
    // The set is the last frame: once it is taken, the gateway has read all.
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->receivedCount() >= wire.size() && gateway->mode() == 1; }))
        << gateway->receivedCount() << " of " << wire.size() << " bytes arrived";
    EXPECT_EQ(gateway->received(), wire);
    EXPECT_EQ(gateway->frames().size(), kFrames + 1);
    EXPECT_EQ(gateway->modeSets(), std::vector<uint16_t>{1});
}

TEST(SerialTransport, FramesTheLineStillHoldsAreCounted)
{
    // Writes of 10, 20, 30, 40 and 50 bytes; the line holds the last bytes.
    auto gateway = FakeGateway::pty();
    HeldSerialLink t(gateway->slavePath(), 115200);
    ASSERT_EQ(t.open(), 0);
    for (size_t size : {10u, 20u, 30u, 40u, 50u}) {
        const Bytes bytes(size, 0x55);
        ASSERT_EQ(t.write(bytes.data(), bytes.size()), 0);
    }
    const struct {
        int64_t held;
        uint64_t frames;
    } cases[] = {
        {0, 0}, {1, 1}, {50, 1}, {51, 2}, {90, 2}, {120, 3}, {121, 4}, {149, 5}, {150, 5}, {10'000, 5},
    };
    for (const auto& c : cases) {
        t.hold(c.held);
        EXPECT_EQ(t.framesInFlight(), c.frames) << c.held << " bytes held";
    }
    // A line that never sends them: ending the link gives them up, counted.
    t.hold(51);
    EXPECT_EQ(t.end(), 2u);
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(t.framesInFlight(), 0u);
    // The count starts again with a new connection.
    t.release();
    ASSERT_EQ(t.open(), 0);
    const Bytes one(8, 0x66);
    ASSERT_EQ(t.write(one.data(), one.size()), 0);
    t.hold(10'000);
    EXPECT_EQ(t.framesInFlight(), 1u);
}

TEST(SerialTransport, EndingALinkWaitsForItsLineForABoundedTime)
{
    // 22-byte frames. The wait is what the bytes held take at the baud rate
    // and half a second more, and never more than three seconds: 44 bytes at
    // 115200 baud are 3.8 ms on the line, 900 bytes at 300 baud 30 s.
    const struct {
        const char* name;
        uint32_t baud;
        size_t frames;      // written
        int64_t held;       // bytes the line holds when the end begins
        double bytesPerSecond;
        uint64_t inDoubt;   // frames the end gives up on
        double leastWaitMs; // the end waits at least this long
    } cases[] = {
        // 2200 bytes at 11520 a second: 191 ms.
        {"a line that sends what it holds", 115200, 100, 2200, 11520, 0, 180},
        {"a line that does not move", 115200, 100, 44, 0, 2, 500},
        {"a slow line that does not move", 300, 100, 900, 0, 41, 3000},
        // 2 bytes a second: the first frame would go after 11 s.
        {"a slow line that moves too slowly", 300, 100, 2200, 2, 100, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto gateway = FakeGateway::pty();
        HeldSerialLink t(gateway->slavePath(), c.baud);
        ASSERT_EQ(t.open(), 0);
        const Bytes frame(22, 0x55);
        for (size_t i = 0; i < c.frames; ++i)
            ASSERT_EQ(t.write(frame.data(), frame.size()), 0);
        t.hold(c.held, c.bytesPerSecond);
        const auto before = Clock::now();
        auto ended = std::async(std::launch::async, [&] { return t.end(); });
        // Far beyond any bound: an end that does not return is let go of.
        if (ended.wait_for(60s) != std::future_status::ready) {
            t.release();
            ADD_FAILURE() << "the end of the link did not return";
        }
        const uint64_t inDoubt = ended.get();
        const double waited = msBetween(before, Clock::now());
        EXPECT_EQ(inDoubt, c.inDoubt);
        EXPECT_GE(waited, c.leastWaitMs);
        EXPECT_FALSE(t.isOpen());
    }
}
