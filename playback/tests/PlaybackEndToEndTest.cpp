// Documents played through the real sinks and transports to fake gateways.
#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "playback/AddressRemap.h"
#include "playback/BusListener.h"
#include "playback/GatewayMode.h"
#include "playback/GatewayModels.h"
#include "playback/SerialPlaybackTransport.h"
#include "playback/TcpPlaybackTransport.h"
#include "playback/TqrPlayback.h"
#include "tests/support/PlaybackTestSupport.h"
#include "tests/support/LogWriter.h"
#include "tests/support/TimedCheck.h"

using namespace Velmora;
using namespace PlaybackTest;
namespace Log = Velmora::Test;
using Velmora::Test::timedCheck;

namespace {

// A log of two single frames around a 15-byte fast packet (its frames hidden,
// the reassembled message shown), rows 5 ms apart.
const Bytes kPayload{0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0x10};

std::unique_ptr<TQRDoc> mixedDocument(Log::TempFile& file)
{
    Log::LogWriter w;
    w.version();
    w.ktfTag(Log::ktf95(0, {129025, 0x23, 255, 2}, {0x10, 2, 3, 4, 5, 6, 7, 8}));
    for (const auto& f : Log::fastPacketFrames(5, {129029, 0x23, 255, 3}, 4, kPayload))
        w.ktfTag(f);
    w.ktfTag(Log::ktf95(10, {59904, 0x24, 0x10, 6}, {0x00, 0xEE, 0x00}));
    w.save(file.path());
    auto doc = std::make_unique<TQRDoc>();
    doc->load(file.path().c_str(), nullptr);
    return doc;
}

// The records the log above becomes, as the gateway must see them.
std::vector<Bytes> mixedRecords(uint8_t source23, uint8_t source24)
{
    return {
        canRecord(0x09F80100 | source23, {0x10, 2, 3, 4, 5, 6, 7, 8}),
        canRecord(0x0DF80500 | source23, {0x00, 15, 0x10, 1, 2, 3, 4, 5}),
        canRecord(0x0DF80500 | source23, {0x01, 6, 7, 8, 9, 10, 11, 12}),
        canRecord(0x0DF80500 | source23, {0x02, 13, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        canRecord(0x18EA1000 | source24, {0x00, 0xEE, 0x00}),
    };
}

Bytes wireOf(const std::vector<Bytes>& records)
{
    Bytes all;
    for (const Bytes& r : records) {
        const Bytes f = frameBytes(r);
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

bool finished(const TqrPlayback& engine)
{
    return engine.state() == PlaybackState::Idle;
}

// The record of row i of evenRows, as the gateway must see it.
Bytes evenRecord(size_t i)
{
    return canRecord(0x09F80123, {static_cast<uint8_t>(i), 2, 3, 4, 5, 6, 7, 8});
}

// The index of the first frame that is not the record of its row, or the
// number of frames when all are.
size_t firstWrongFrame(const std::vector<WireFrame>& frames)
{
    for (size_t i = 0; i < frames.size(); ++i)
        if (!frames[i].checksumOk || frames[i].message != evenRecord(i))
            return i;
    return frames.size();
}

// The number at the start of "N frames may not have reached the gateway.",
// or nothing when the text is not that.
std::optional<uint64_t> framesInDoubt(const std::string& text)
{
    std::smatch m;
    if (!std::regex_match(text, m, std::regex(R"((\d+) frames? may not have reached the gateway\.)")))
        return std::nullopt;
    return std::stoull(m[1].str());
}

} // namespace

TEST(PlaybackToGateway, TcpFramesArriveWholeInOrderAndExact)
{
    Log::TempFile file;
    auto doc = mixedDocument(file);
    auto gateway = FakeGateway::tcp();
    TcpPlaybackTransport transport("127.0.0.1", gateway->port(), 1000);
    ASSERT_EQ(transport.open(), 0);
    TqrPlayback engine(doc.get(), std::make_unique<Ktf95Sink>(&transport), nullptr);
    ASSERT_EQ(engine.start(PlaybackOptions{}), 0);
    ASSERT_TRUE(eventually([&] { return finished(engine); }));
    EXPECT_EQ(engine.framesSent(), 5u);
    EXPECT_TRUE(engine.lastError().empty());
    const Bytes want = wireOf(mixedRecords(0x23, 0x24));
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->receivedCount() >= want.size(); }));
    EXPECT_EQ(gateway->received(), want);
}

TEST(PlaybackToGateway, AsciiLinesOverTcp)
{
    Log::TempFile file;
    auto doc = mixedDocument(file);
    GatewayBehaviour b;
    b.ascii = true;
    auto gateway = FakeGateway::tcp(b);
    TcpPlaybackTransport transport("127.0.0.1", gateway->port(), 1000);
    ASSERT_EQ(transport.open(), 0);
    TqrPlayback engine(doc.get(), makePlaybackSink(PlaybackFormat::Ascii, &transport), nullptr);
    ASSERT_EQ(engine.start(PlaybackOptions{}), 0);
    ASSERT_TRUE(eventually([&] { return finished(engine); }));
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->lines().size() == 5; }));
    const auto lines = gateway->lines();
    const char* tails[] = {
        " T 09F80123 10 02 03 04 05 06 07 08", " T 0DF80523 00 0F 10 01 02 03 04 05",
        " T 0DF80523 01 06 07 08 09 0A 0B 0C", " T 0DF80523 02 0D 10 FF FF FF FF FF",
        " T 18EA1024 00 EE 00",
    };
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(\d\d:\d\d:\d\d\.\d{3})" + std::string(tails[i]))))
            << lines[i];
    }
}

TEST(PlaybackToGateway, SerialLinkSwitchesPlaysAndPutsTheModeBack)
{
    Log::TempFile file;
    auto doc = mixedDocument(file);
    GatewayBehaviour b;
    for (uint16_t id = 0; id < 256; ++id)
        if (playbackModeSupport(id, GatewayMode::CanPacket) == 0) {
            b.modelId = id;
            break;
        }
    b.mode = 1;
    auto gateway = FakeGateway::pty(b);
    SerialPlaybackTransport transport(gateway->slavePath(), 115200);
    ASSERT_EQ(transport.open(), 0);
    GatewayModeKeeper keeper;
    ASSERT_EQ(keeper.switchMode(transport, gatewayModeForFormat(PlaybackFormat::Ktf95), kLongWaitMs).code, 0);
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->modeQueries() == 2; }));
    ASSERT_TRUE(readAllSent(*gateway, transport));
    const size_t before = gateway->receivedCount();

    TqrPlayback engine(doc.get(), std::make_unique<Ktf95Sink>(&transport), nullptr);
    ASSERT_EQ(engine.start(PlaybackOptions{}), 0);
    ASSERT_TRUE(eventually([&] { return finished(engine); }));
    const Bytes want = wireOf(mixedRecords(0x23, 0x24));
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->receivedCount() >= before + want.size(); }));
    const Bytes got = gateway->received();
    EXPECT_EQ(Bytes(got.begin() + before, got.end()), want);

    EXPECT_EQ(keeper.restore(transport, nullptr, kLongWaitMs), 0);
    EXPECT_EQ(gateway->mode(), 1);
    EXPECT_EQ(gateway->modeSets(), std::vector<uint16_t>({5, 1}));
}

TEST(PlaybackToGateway, ProbedAddressesAreAvoided)
{
    struct Case {
        const char* name;
        bool serial;
        int format;
    } cases[] = {
        {"TCP, KTF 0x95", false, PlaybackFormat::Ktf95},
        {"TCP, ASCII", false, PlaybackFormat::Ascii},
        {"serial, KTF 0x95", true, PlaybackFormat::Ktf95},
    };
    for (const Case& c : cases) {
        Log::TempFile file;
        auto doc = mixedDocument(file);
        GatewayBehaviour b;
        b.liveAddresses = {0x23, 0x01, 0x00};
        b.ascii = c.format == PlaybackFormat::Ascii;
        auto gateway = c.serial ? FakeGateway::pty(b) : FakeGateway::tcp(b);
        std::unique_ptr<IPlaybackTransport> transport;
        if (c.serial)
            transport = std::make_unique<SerialPlaybackTransport>(gateway->slavePath(), 115200);
        else
            transport = std::make_unique<TcpPlaybackTransport>("127.0.0.1", gateway->port(), 1000);
        ASSERT_EQ(transport->open(), 0) << c.name;

        BusListener listener(transport.get(), c.format == PlaybackFormat::Ascii ? BusListener::Ascii : BusListener::Binary);
        listener.start();
        ASSERT_EQ(makePlaybackSink(c.format, transport.get())->send(makeIsoAddressClaimRequest(254, 6)), 0);
        ASSERT_TRUE(eventually([&] { return listener.seenAddresses().size() == 3; })) << c.name;
        EXPECT_EQ(gateway->probes(), 1u) << c.name;

        const std::vector<uint8_t> logged = doc->sourceAddresses();
        EXPECT_EQ(logged, std::vector<uint8_t>({0x23, 0x24})) << c.name;
        PlaybackOptions options;
        options.sourceAddressMap = computeSourceAddressRemap(listener.seenAddresses(), logged);
        // 0x23 is live; 0, 1 are live and 0x24 is logged: the lowest free is 2.
        EXPECT_EQ(options.sourceAddressMap, AddressMap({{0x23, 0x02}})) << c.name;

        const size_t before = gateway->receivedCount();
        TqrPlayback engine(doc.get(), makePlaybackSink(c.format, transport.get()), nullptr);
        ASSERT_EQ(engine.start(options), 0);
        ASSERT_TRUE(eventually([&] { return finished(engine); })) << c.name;
        listener.stop();
        if (c.format == PlaybackFormat::Ktf95) {
            const Bytes want = wireOf(mixedRecords(0x02, 0x24));
            ASSERT_TRUE(gateway->waitFor([&] { return gateway->receivedCount() >= before + want.size(); }));
            const Bytes got = gateway->received();
            EXPECT_EQ(Bytes(got.begin() + before, got.end()), want) << c.name;
        } else {
            ASSERT_TRUE(gateway->waitFor([&] { return gateway->lines().size() == 6; }));
            EXPECT_NE(gateway->lines()[1].find(" T 09F80102 "), std::string::npos) << gateway->lines()[1];
        }
    }
}

// ---- A peer that fails while playing ----

TEST(PlaybackToGateway, APeerThatClosesPausesTheRunWithAnError)
{
    auto doc = canDocument(evenRows(2000, 1));
    timedCheck([&] {
        auto gateway = FakeGateway::tcp();
        gateway->closeAfter(300);
        TcpPlaybackTransport transport("127.0.0.1", gateway->port(), 1000);
        ASSERT_EQ(transport.open(), 0);
        TqrPlayback engine(doc.get(), std::make_unique<Ktf95Sink>(&transport), nullptr);
        ASSERT_EQ(engine.start(PlaybackOptions{}), 0);
        ASSERT_TRUE(eventually([&] { return engine.state() == PlaybackState::Paused; }));
        EXPECT_EQ(engine.lastError(), TqrPlayback::kSendFailed);
        EXPECT_FALSE(transport.isOpen());
        EXPECT_FALSE(transport.lastError().empty());
        const auto before = Clock::now();
        engine.stop();
        EXPECT_LT(msBetween(before, Clock::now()), 500.0);
    });
}

TEST(PlaybackToGateway, AStalledPeerPausesTheRunWithAnError)
{
    auto doc = canDocument(evenRows(100'000, 0));
    timedCheck([&] {
        auto gateway = FakeGateway::tcp();
        gateway->setReading(false);
        TcpPlaybackTransport transport("127.0.0.1", gateway->port(), 1000);
        transport.setSendBufferBytes(8192);
        ASSERT_EQ(transport.open(), 0);
        TqrPlayback engine(doc.get(), std::make_unique<Ktf95Sink>(&transport), nullptr);
        ASSERT_EQ(engine.start(PlaybackOptions{}), 0);
        ASSERT_TRUE(eventually([&] { return engine.state() != PlaybackState::Playing; }, 20s));
        EXPECT_EQ(engine.state(), PlaybackState::Paused);
        EXPECT_EQ(engine.lastError(), TqrPlayback::kSendFailed);
        const auto before = Clock::now();
        engine.stop();
        EXPECT_LT(msBetween(before, Clock::now()), 500.0);

        // What reaches the gateway is whole frames; a frame cut by the stall
        // can only be the last thing before the link was closed.
        const bool kept = transport.isOpen();
        transport.close();
        gateway->setReading(true);
        // Everything sent has arrived once the gateway has read to the end.
        ASSERT_TRUE(gateway->waitFor([&] { return !gateway->hasLink(); }));
        // Every frame but the one that failed arrived, each once, in order.
        const std::vector<WireFrame> frames = gateway->frames();
        ASSERT_GE(engine.framesSent(), 1u);
        EXPECT_EQ(frames.size(), engine.framesSent() - 1);
        EXPECT_EQ(firstWrongFrame(frames), frames.size());
        const Bytes got = gateway->received();
        Bytes whole;
        for (const WireFrame& f : gateway->frames()) {
            const Bytes wire = frameBytes(f.message);
            whole.insert(whole.end(), wire.begin(), wire.end());
        }
        ASSERT_GE(got.size(), whole.size());
        EXPECT_LT(got.size() - whole.size(), 2u * 16 + 6);
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), got.begin()));
        for (const WireFrame& f : gateway->frames())
            ASSERT_TRUE(f.checksumOk);
        if (got.size() > whole.size()) {
            EXPECT_FALSE(kept) << "a cut frame left the link open";
        }
    });
}

TEST(PlaybackToGateway, ASerialDeviceThatVanishesPausesTheRunWithAnError)
{
    auto doc = canDocument(evenRows(500, 2));
    auto gateway = FakeGateway::pty();
    SerialPlaybackTransport transport(gateway->slavePath(), 115200);
    ASSERT_EQ(transport.open(), 0);
    BusListener listener(&transport, BusListener::Binary);
    listener.start();
    TqrPlayback engine(doc.get(), std::make_unique<Ktf95Sink>(&transport), nullptr);
    ASSERT_EQ(engine.start(PlaybackOptions{}), 0);
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->frames().size() >= 5; }));
    gateway->closeLink();
    ASSERT_TRUE(eventually([&] { return engine.state() == PlaybackState::Paused; }));
    EXPECT_EQ(engine.lastError(), TqrPlayback::kSendFailed);
    EXPECT_FALSE(transport.isOpen());
    EXPECT_NE(transport.lastError().find("has gone"), std::string::npos) << transport.lastError();
    engine.stop();
    listener.stop();
}

// ---- The end of a run ----

// A TCP link to the gateway whose send buffer takes a whole run at once, so
// that the run's end meets a full queue; nothing when it does not open.
std::unique_ptr<TcpPlaybackTransport> openBigBufferLink(const FakeGateway& gateway)
{
    auto link = std::make_unique<TcpPlaybackTransport>("127.0.0.1", gateway.port(), 1000);
    link->setSendBufferBytes(1 << 20);
    return link->open() == 0 ? std::move(link) : nullptr;
}

TEST(PlaybackToGateway, EveryFrameReachesAGatewayThatTalksAndReadsSlowly)
{
    // The whole run goes to the system at once; the gateway takes it over
    // about a second, streaming its own traffic all the while.
    constexpr size_t kFrames = 10'000;
    auto doc = canDocument(evenRows(kFrames, 0));
    auto gateway = FakeGateway::tcp(talkingSlowReader());
    auto link = openBigBufferLink(*gateway);
    ASSERT_TRUE(link);
    TcpPlaybackTransport& transport = *link;
    BusListener listener(&transport, BusListener::Binary);
    listener.start();
    TqrPlayback engine(doc.get(), std::make_unique<Ktf95Sink>(&transport), nullptr);
    PlaybackOptions options;
    // A loaded machine may hold the gateway back for a while.
    options.deliveryWaitMs = static_cast<int>(std::chrono::milliseconds(kRunWait).count());
    ASSERT_EQ(engine.start(options), 0);
    ASSERT_TRUE(eventually([&] { return finished(engine); }, kRunWait));
    EXPECT_EQ(engine.framesSent(), kFrames);
    EXPECT_EQ(engine.lastError(), "");
    // The link is given up as the dialog gives it up.
    listener.stop();
    transport.close();
    ASSERT_TRUE(gateway->waitFor([&] { return !gateway->hasLink(); }));
    EXPECT_GT(listener.bytesReceived(), 0u);

    const std::vector<WireFrame> frames = gateway->frames();
    EXPECT_EQ(frames.size(), kFrames);
    EXPECT_EQ(firstWrongFrame(frames), frames.size());
}

TEST(PlaybackToGateway, AGatewayThatStopsTakingFramesEndsTheRunWithTheirCount)
{
    constexpr size_t kFrames = 10'000;
    auto doc = canDocument(evenRows(kFrames, 0));
    auto gateway = FakeGateway::tcp(talkingSlowReader());
    gateway->setReading(false);
    auto link = openBigBufferLink(*gateway);
    ASSERT_TRUE(link);
    TcpPlaybackTransport& transport = *link;
    BusListener listener(&transport, BusListener::Binary);
    listener.start();
    TqrPlayback engine(doc.get(), std::make_unique<Ktf95Sink>(&transport), nullptr);
    PlaybackOptions options;
    options.deliveryWaitMs = 300;
    ASSERT_EQ(engine.start(options), 0);
    // While it waits, the engine says for how many frames.
    ASSERT_TRUE(eventually([&] { return engine.framesAwaitingDelivery() > 0 || finished(engine); }, kRunWait));
    ASSERT_TRUE(eventually([&] { return finished(engine); }, kRunWait));
    EXPECT_EQ(engine.framesSent(), kFrames);
    EXPECT_EQ(engine.framesAwaitingDelivery(), 0u);
    // Not a finished run: the frames the gateway did not take are counted.
    // Its buffers hold a few kilobytes, the run over 200.
    const std::optional<uint64_t> inDoubt = framesInDoubt(engine.lastError());
    ASSERT_TRUE(inDoubt) << engine.lastError();
    EXPECT_GT(*inDoubt, kFrames / 2);
    EXPECT_LE(*inDoubt, kFrames);

    // Ending the link cannot deliver them either, and says so.
    listener.stop();
    const uint64_t atEnd = transport.end();
    EXPECT_GT(atEnd, kFrames / 2);
    EXPECT_LE(atEnd, kFrames);
    EXPECT_FALSE(transport.isOpen());
    // What reaches the gateway once it reads again is the run's first frames,
    // whole and in order, and the count covered every frame missing.
    gateway->setReading(true);
    ASSERT_TRUE(gateway->waitFor([&] { return !gateway->hasLink(); }));
    const std::vector<WireFrame> frames = gateway->frames();
    EXPECT_EQ(firstWrongFrame(frames), frames.size());
    EXPECT_GE(frames.size() + atEnd, kFrames);
}

TEST(PlaybackToGateway, EndingALinkWaitsForTheGatewayToTakeWhatIsQueued)
{
    // Written straight to the link, with no run: ending it delivers them.
    constexpr size_t kFrames = 5'000;
    auto gateway = FakeGateway::tcp(talkingSlowReader());
    auto link = openBigBufferLink(*gateway);
    ASSERT_TRUE(link);
    TcpPlaybackTransport& transport = *link;
    for (size_t i = 0; i < kFrames; ++i) {
        const Bytes frame = frameBytes(evenRecord(i));
        ASSERT_EQ(transport.write(frame.data(), frame.size()), 0) << i;
    }
    EXPECT_GT(transport.framesInFlight(), 0u);
    EXPECT_LE(transport.framesInFlight(), kFrames);
    // The gateway's traffic has piled up unread meanwhile.
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->sentCount() > 1000; }));
    EXPECT_EQ(transport.end(), 0u);
    EXPECT_EQ(transport.framesInFlight(), 0u);
    ASSERT_TRUE(gateway->waitFor([&] { return !gateway->hasLink(); }));
    const std::vector<WireFrame> frames = gateway->frames();
    EXPECT_EQ(frames.size(), kFrames);
    EXPECT_EQ(firstWrongFrame(frames), frames.size());
}

TEST(PlaybackToGateway, EverySerialFrameReachesAGatewayThatReadsLateOrSlowly)
{
    // The last frames of the run are still on their way when the link ends;
    // once the gateway reads, every one of them arrives.
    const struct {
        const char* name;
        size_t frames;
        bool readsAfterTheEnd;
        size_t readLimit;
    } cases[] = {
        // Less than a pseudo-terminal holds for a side that does not read.
        {"reads nothing until the link has ended", 300, true, 0},
        // Many times what it holds: the run goes at the gateway's pace.
        {"reads slowly", 3000, false, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = canDocument(evenRows(c.frames, 0));
        GatewayBehaviour b;
        b.readLimit = c.readLimit;
        auto gateway = FakeGateway::pty(b);
        gateway->setReading(!c.readsAfterTheEnd);
        SerialPlaybackTransport transport(gateway->slavePath(), 115200);
        ASSERT_EQ(transport.open(), 0);
        BusListener listener(&transport, BusListener::Binary);
        listener.start();
        TqrPlayback engine(doc.get(), std::make_unique<Ktf95Sink>(&transport), nullptr);
        ASSERT_EQ(engine.start(PlaybackOptions{}), 0);
        ASSERT_TRUE(eventually([&] { return finished(engine); }, kRunWait));
        EXPECT_EQ(engine.framesSent(), c.frames);
        EXPECT_EQ(engine.lastError(), "");
        // The link is given up as the dialog gives it up.
        listener.stop();
        EXPECT_EQ(transport.end(), 0u);

        gateway->setReading(true);
        Bytes wire;
        for (size_t i = 0; i < c.frames; ++i) {
            const Bytes f = frameBytes(evenRecord(i));
            wire.insert(wire.end(), f.begin(), f.end());
        }
        // The bytes are counted as they come, the frames once parsed.
        ASSERT_TRUE(gateway->waitFor(
            [&] { return gateway->receivedCount() >= wire.size() && gateway->frames().size() >= c.frames; }))
            << gateway->receivedCount() << " of " << wire.size() << " bytes arrived";
        EXPECT_EQ(gateway->received(), wire);
        const std::vector<WireFrame> frames = gateway->frames();
        EXPECT_EQ(frames.size(), c.frames);
        EXPECT_EQ(firstWrongFrame(frames), frames.size());
    }
}

TEST(PlaybackToGateway, ASerialRunEndsWhenItsLineHasSentTheLastFramesOrCountsThem)
{
    // When the last row has gone, the line still holds the bytes of the last
    // frames: the run waits while it sends them, and counts those it does not.
    constexpr size_t kFrames = 200;
    const int64_t lastTwo = static_cast<int64_t>(frameBytes(evenRecord(198)).size() + frameBytes(evenRecord(199)).size());
    const struct {
        const char* name;
        int64_t held;
        double bytesPerSecond;
        const char* error;
        uint64_t atEnd; // frames ending the link gives up on
    } cases[] = {
        // 3000 bytes at 2000 a second: all sent after a second and a half.
        {"a line that sends them", 3000, 2000, "", 0},
        // Two frames and a byte of the one before them.
        {"a line that does not move", lastTwo + 1, 0, "3 frames may not have reached the gateway.", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = canDocument(evenRows(kFrames, 0));
        auto gateway = FakeGateway::pty();
        HeldSerialLink transport(gateway->slavePath(), 115200);
        ASSERT_EQ(transport.open(), 0);
        transport.hold(c.held, c.bytesPerSecond);
        TqrPlayback engine(doc.get(), std::make_unique<Ktf95Sink>(&transport), nullptr);
        PlaybackOptions options;
        options.deliveryWaitMs = 3000;
        ASSERT_EQ(engine.start(options), 0);
        // While it waits, the engine says for how many frames.
        uint64_t awaiting = 0;
        ASSERT_TRUE(eventually(
            [&] {
                awaiting = engine.framesAwaitingDelivery();
                return awaiting > 0 || finished(engine);
            },
            kRunWait));
        if (c.atEnd > 0)
            EXPECT_EQ(awaiting, c.atEnd);
        else
            EXPECT_GT(awaiting, 0u);
        ASSERT_TRUE(eventually([&] { return finished(engine); }, kRunWait));
        EXPECT_EQ(engine.framesSent(), kFrames);
        EXPECT_EQ(engine.lastError(), c.error);
        EXPECT_EQ(transport.end(), c.atEnd);
    }
}
