#include <gtest/gtest.h>

#include <optional>

#include "playback/GatewayMode.h"
#include "playback/GatewayModels.h"
#include "playback/SerialPlaybackTransport.h"
#include "tests/support/PlaybackTestSupport.h"
#include "tests/support/Hex.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TimedCheck.h"

using namespace Velmora;
using namespace PlaybackTest;
using TestSupport::hex;
namespace Log = Velmora::Test;

namespace {

// How long a reply is waited for where none comes (or none that counts),
// so that the test does not take long. Where one comes, the wait is long.
constexpr int kShortWaitMs = 250;

// A model of the device table that plays back in both CAN-packet modes.
uint16_t playbackModel()
{
    for (uint16_t id = 0; id < 256; ++id)
        if (playbackModeSupport(id, GatewayMode::CanPacket) == 0 && playbackModeSupport(id, GatewayMode::CanPacketAscii) == 0)
            return id;
    ADD_FAILURE() << "no model of the device table plays back over a serial link";
    return 0;
}

struct Link {
    explicit Link(GatewayBehaviour behaviour)
        : gateway(FakeGateway::pty(std::move(behaviour))), transport(gateway->slavePath(), 115200)
    {
        EXPECT_EQ(transport.open(), 0);
    }
    std::unique_ptr<FakeGateway> gateway;
    SerialPlaybackTransport transport;
};

// A switch takes the first reply; the reply to its confirming query comes
// after. Reads it, as the program has long before a link is given up.
void settle(Link& link)
{
    EXPECT_TRUE(link.gateway->waitFor([&] { return link.gateway->modeQueries() == 2; }));
    EXPECT_TRUE(readAllSent(*link.gateway, link.transport));
}

// Everything the program wrote has reached the gateway once a frame written
// after it has.
void drain(Link& link)
{
    const Bytes marker{0x7E, 0x01};
    ASSERT_TRUE(sendFramed(link.transport, marker.data(), marker.size()));
    ASSERT_TRUE(link.gateway->waitFor([&] {
        const std::vector<WireFrame> frames = link.gateway->frames();
        return !frames.empty() && frames.back().message == marker;
    }));
}

GatewayBehaviour gatewayIn(uint16_t mode, ModeAnswer answer = ModeAnswer::Normal)
{
    GatewayBehaviour b;
    b.modelId = playbackModel();
    b.mode = mode;
    b.modeAnswer = answer;
    return b;
}

} // namespace

TEST(GatewayModeCommands, QueryAndSetOnTheWire)
{
    Link link(gatewayIn(1, ModeAnswer::Silent));
    ASSERT_TRUE(sendModeQuery(link.transport));
    ASSERT_TRUE(sendModeSet(link.transport, 5));
    ASSERT_TRUE(sendModeSet(link.transport, 6));
    ASSERT_TRUE(link.gateway->waitFor([&] { return link.gateway->receivedCount() >= 28; }));
    EXPECT_EQ(link.gateway->received(), hex("10 02 A1 01 11 4D 10 03"
                                            "10 02 A1 03 11 05 00 46 10 03"
                                            "10 02 A1 03 11 06 00 45 10 03"));
    // Too long to frame in the space a command has.
    const Bytes huge(600, 0x10);
    EXPECT_FALSE(sendFramed(link.transport, huge.data(), huge.size()));
    link.transport.close();
    EXPECT_FALSE(sendModeQuery(link.transport));
}

TEST(GatewayModeSwitch, ResultsByGatewayAnswer)
{
    struct Case {
        const char* name;
        GatewayBehaviour behaviour;
        int wanted;
        GatewayModeResult want;
        std::vector<uint16_t> sets; // set commands the gateway saw
    };
    const int model = playbackModel();
    GatewayBehaviour unknown = gatewayIn(1);
    unknown.modelId = 0xFFFF;
    // The reply to the query arrives with its mode 1 read as 3.
    GatewayBehaviour spoiledQuery = gatewayIn(1);
    spoiledQuery.spoiledReplies = {0};
    // The gateway refuses the set (answers mode 1), but the answer arrives
    // with the wanted mode 5 in it.
    GatewayBehaviour spoiledConfirmation = gatewayIn(1, ModeAnswer::OtherMode);
    spoiledConfirmation.spoiledReplies = {1};
    spoiledConfirmation.spoiledMode = 5;
    const Case cases[] = {
        {"switched and confirmed", gatewayIn(1), 5, {0, model, 5, 1, true, true}, {5}},
        {"ASCII mode", gatewayIn(1), 6, {0, model, 6, 1, true, true}, {6}},
        {"already in the mode: no set", gatewayIn(6), 6, {0, model, 6, 0, false, false}, {}},
        {"the set answered with another mode", gatewayIn(1, ModeAnswer::OtherMode), 5, {5, model, 1, 1, false, true}, {5}},
        {"silent", gatewayIn(1, ModeAnswer::Silent), 5, {1, 0, 0, 0, false, false}, {}},
        {"replies that report an error are not taken", gatewayIn(1, ModeAnswer::ErrorWord), 5, {1, 0, 0, 0, false, false}, {}},
        {"a model the table does not know", unknown, 5, {3, 0xFFFF, 1, 0, false, false}, {}},
        {"a mode the model lacks", gatewayIn(1), 512, {4, model, 1, 0, false, false}, {}},
        {"another response first", gatewayIn(1, ModeAnswer::NonModeFirst), 5, {0, model, 5, 1, true, true}, {5}},
        {"a 17-byte reply first", gatewayIn(1, ModeAnswer::LongFirst), 5, {0, model, 5, 1, true, true}, {5}},
        {"replies in pieces", gatewayIn(1, ModeAnswer::Split), 5, {0, model, 5, 1, true, true}, {5}},
        // A reply whose checksum fails is no reply: nothing is recorded of it.
        {"the query's reply fails its checksum", spoiledQuery, 5, {1, 0, 0, 0, false, false}, {}},
        // The next reply, the query's, tells the truth.
        {"the set's reply fails its checksum", spoiledConfirmation, 5, {5, model, 1, 1, false, true}, {5}},
    };
    for (const Case& c : cases) {
        Link link(c.behaviour);
        // Only a switch that gets no reply waits out its time.
        const bool answers = c.want.code != 1;
        const GatewayModeResult r = switchGatewayMode(link.transport, c.wanted, answers ? kLongWaitMs : kShortWaitMs);
        EXPECT_EQ(r.code, c.want.code) << c.name;
        EXPECT_EQ(r.deviceId, c.want.deviceId) << c.name;
        EXPECT_EQ(r.modeNow, c.want.modeNow) << c.name;
        EXPECT_EQ(r.previousMode, c.want.previousMode) << c.name;
        EXPECT_EQ(r.changed, c.want.changed) << c.name;
        EXPECT_EQ(r.setSent, c.want.setSent) << c.name;
        drain(link); // a late set still arrives
        EXPECT_EQ(link.gateway->modeSets(), c.sets) << c.name;
    }
}

TEST(GatewayModeSwitch, AClosedLinkCannotSend)
{
    Link link(gatewayIn(1));
    link.gateway->closeLink();
    const GatewayModeResult r = switchGatewayMode(link.transport, 5, kShortWaitMs);
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(setGatewayMode(link.transport, 1, kShortWaitMs), 6);
    EXPECT_STREQ(gatewayModeFailureText(6), "Couldn't communicate with the gateway over the serial link.");
    EXPECT_EQ(gatewayModeFailureText(0), nullptr);
}

TEST(GatewayModeSwitch, SetGatewayModeCodes)
{
    Link normal(gatewayIn(5));
    EXPECT_EQ(setGatewayMode(normal.transport, 1, kLongWaitMs), 0);
    EXPECT_EQ(normal.gateway->mode(), 1);
    Link other(gatewayIn(5, ModeAnswer::OtherMode));
    EXPECT_EQ(setGatewayMode(other.transport, 6, kLongWaitMs), 5);
    Velmora::Test::timedCheck([] {
        Link silent(gatewayIn(5, ModeAnswer::Silent));
        const auto before = Clock::now();
        EXPECT_EQ(setGatewayMode(silent.transport, 1, kShortWaitMs), 1);
        const double waited = msBetween(before, Clock::now());
        EXPECT_GE(waited, kShortWaitMs * 0.9);
        EXPECT_LT(waited, kShortWaitMs * 3.0);
    });
}

TEST(GatewayModeKeeper, PutsTheModeBackOnDisconnect)
{
    auto logger = std::make_shared<Log::RecordingLogger>();
    Link link(gatewayIn(1));
    GatewayModeKeeper keeper;
    EXPECT_EQ(keeper.restore(link.transport, logger), 0); // nothing to do yet
    ASSERT_EQ(keeper.switchMode(link.transport, 5, kLongWaitMs).code, 0);
    EXPECT_TRUE(keeper.restorePending());
    EXPECT_EQ(keeper.savedMode(), 1);
    EXPECT_EQ(link.gateway->mode(), 5);
    settle(link);
    EXPECT_EQ(keeper.restore(link.transport, logger, kLongWaitMs), 0);
    EXPECT_FALSE(keeper.restorePending());
    EXPECT_EQ(link.gateway->mode(), 1);
    EXPECT_EQ(link.gateway->modeSets(), std::vector<uint16_t>({5, 1}));
    EXPECT_TRUE(logger->entries().empty());
}

TEST(GatewayModeKeeper, AnUnconfirmedSwitchIsStillPutBack)
{
    // The gateway takes the set but answers nothing more: the switch fails,
    // and the old mode is set again all the same (its reply missing too).
    auto logger = std::make_shared<Log::RecordingLogger>();
    Link mute(gatewayIn(1, ModeAnswer::SilentAfterSet));
    GatewayModeKeeper keeper;
    // The query is answered, the set is not: the program's own time-out.
    const GatewayModeResult r = keeper.switchMode(mute.transport, 5, GatewayModeKeeper::kSwitchTimeoutMs);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.setSent);
    EXPECT_FALSE(r.changed);
    ASSERT_TRUE(keeper.restorePending());
    EXPECT_EQ(keeper.restore(mute.transport, logger, kShortWaitMs), 1);
    drain(mute);
    EXPECT_EQ(mute.gateway->modeSets(), std::vector<uint16_t>({5, 1}));
    EXPECT_EQ(mute.gateway->mode(), 1);
    EXPECT_EQ(logger->entries().size(), 1u);

    // The set answered with another mode: put back, and confirmed.
    Link other(gatewayIn(1, ModeAnswer::OtherMode));
    GatewayModeKeeper second;
    EXPECT_EQ(second.switchMode(other.transport, 5, kLongWaitMs).code, 5);
    ASSERT_TRUE(second.restorePending());
    EXPECT_EQ(second.savedMode(), 1);
    settle(other);
    EXPECT_EQ(second.restore(other.transport, logger, kLongWaitMs), 0);
    EXPECT_EQ(other.gateway->modeSets(), std::vector<uint16_t>({5, 1}));
}

TEST(GatewayModeKeeper, AFailedRestoreIsReported)
{
    struct Case {
        const char* name;
        std::function<void(FakeGateway&)> spoil;
        int code;
        const char* part;
        std::vector<size_t> spoiledReplies; // the restore's reply is the fourth
    } cases[] = {
        {"no reply", [](FakeGateway& g) { g.setModeAnswer(ModeAnswer::Silent); }, 1, "no reply", {}},
        {"another mode", [](FakeGateway& g) { g.setModeAnswer(ModeAnswer::OtherMode); }, 5, "reports mode 7", {}},
        {"device gone", [](FakeGateway& g) { g.closeLink(); }, 6, "has gone", {}},
        // The gateway stays in mode 5 and says 7, but the answer arrives
        // reading 1, the mode asked for, under the checksum of 7: not taken.
        {"a reply that fails its checksum", [](FakeGateway& g) { g.setModeAnswer(ModeAnswer::OtherMode); }, 1,
         "no reply", {3}},
    };
    for (const Case& c : cases) {
        auto logger = std::make_shared<Log::RecordingLogger>();
        GatewayBehaviour b = gatewayIn(1);
        b.otherMode = 7;
        b.spoiledReplies = c.spoiledReplies;
        b.spoiledMode = 1;
        Link link(b);
        GatewayModeKeeper keeper;
        ASSERT_EQ(keeper.switchMode(link.transport, 5, kLongWaitMs).code, 0) << c.name;
        settle(link);
        c.spoil(*link.gateway);
        // Only a restore that gets no reply waits out its time.
        EXPECT_EQ(keeper.restore(link.transport, logger, c.code == 1 ? kShortWaitMs : kLongWaitMs), c.code) << c.name;
        EXPECT_FALSE(keeper.restorePending()) << c.name;
        ASSERT_EQ(logger->entries().size(), 1u) << c.name;
        const std::string text = logger->texts()[0];
        EXPECT_NE(text.find("Couldn't restore the gateway's operating mode 1"), std::string::npos) << text;
        EXPECT_NE(text.find(c.part), std::string::npos) << text;
    }
}

TEST(GatewayModels, OnlyThePlaybackFamilyPlaysBackOverASerialLink)
{
    // Rows of our device table: 42 is a playback gateway, 8 a gateway of
    // another family, 0xFFFF stands for models the table does not know.
    EXPECT_EQ(playbackModeSupport(42, GatewayMode::CanPacket), 0);
    EXPECT_EQ(playbackModeSupport(42, GatewayMode::CanPacketAscii), 0);
    EXPECT_EQ(playbackModeSupport(42, 512), 4);
    EXPECT_EQ(playbackModeSupport(8, GatewayMode::CanPacket), 3);
    EXPECT_EQ(playbackModeSupport(0xFFFF, GatewayMode::CanPacket), 3);
    EXPECT_EQ(playbackModeSupport(70, GatewayMode::CanPacket), 3);
}
