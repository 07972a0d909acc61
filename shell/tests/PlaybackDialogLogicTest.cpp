// The Playback dialog's logic against fake gateways on loopback TCP and a
// pseudo-terminal, with recording settings, message boxes and a clock that
// moves only when told.
#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "playback/GatewayModels.h"
#include "shell/tests/support/FakePorts.h"
#include "shell/PlaybackDialogLogic.h"
#include "tests/support/FakeGateway.h"
#include "tests/support/LogWriter.h"
#include "tests/support/PlaybackTestSupport.h"
#include "tests/support/RecordingLogger.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace PlaybackTest;
namespace Log = Velmora::Test;

namespace {

const Bytes kPosition{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01};
const Bytes kHeading{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
// The NAME of an address claim whose system instance (low bits of byte 7) is 2.
const Bytes kClaimName{0x01, 0x02, 0x03, 0x04, 0x05, 0x82, 0x96, 0xC2};

// Rows from sources 0x23 (35) and 0x24 (36), 35 with an address claim:
// position 129025 from 35, the claim, heading 127250 from 36, position again.
void writeLog(const std::string& path, uint16_t gapMs)
{
    Log::LogWriter w;
    w.version();
    w.ktfTag(Log::ktf95(0, {129025, 0x23, 255, 2}, kPosition));
    w.ktfTag(Log::ktf95(gapMs, {60928, 0x23, 255, 6}, kClaimName));
    w.ktfTag(Log::ktf95(2 * gapMs, {127250, 0x24, 255, 2}, kHeading));
    w.ktfTag(Log::ktf95(3 * gapMs, {129025, 0x23, 255, 2}, kPosition));
    w.save(path);
}

// The 0x95 records the rows become on the wire, with the sources given.
std::vector<Bytes> wireRecords(uint8_t source35, uint8_t source36)
{
    return {
        canRecord(0x09F80100 | source35, kPosition),
        canRecord(0x18EEFF00 | source35, kClaimName),
        canRecord(0x09F11200 | source36, kHeading),
        canRecord(0x09F80100 | source35, kPosition),
    };
}

// The 0x95 records among the frames that reached the gateway, probes left out.
std::vector<Bytes> playedRecords(const FakeGateway& gateway)
{
    std::vector<Bytes> out;
    for (const WireFrame& f : gateway.frames())
        if (f.message.size() >= 8 && f.message[0] == 0x95 && !(f.message[6] == 0xEA && f.message[4] == 0xFE))
            out.push_back(f.message);
    return out;
}

// A model of the device table that plays back over a serial link.
uint16_t playbackModel()
{
    for (uint16_t id = 0; id < 0xFFFF; ++id)
        if (playbackModeSupport(id, GatewayMode::CanPacket) == 0)
            return id;
    ADD_FAILURE() << "no model of the device table plays back over a serial link";
    return 0;
}

class PlaybackDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ports.settings = settings;
        ports.messageBox = boxes;
        ports.clock = clock;
    }

    void open(uint16_t gapMs = 5)
    {
        writeLog(file.path(), gapMs);
        auto loaded = std::make_shared<TQRDoc>();
        loaded->load(file.path().c_str(), nullptr);
        doc = loaded;
        openOn(doc);
    }

    void openOn(std::shared_ptr<TQRDoc> document)
    {
        dlg = std::make_unique<PlaybackDialogLogic>(std::move(document), log, ports);
        dlg->init();
    }

    void connectTcp(const FakeGateway& gateway)
    {
        dlg->form().serial = false;
        dlg->form().host = "127.0.0.1";
        dlg->form().port = std::to_string(gateway.port());
        dlg->onConnect();
    }

    void connectSerial(const FakeGateway& gateway)
    {
        dlg->form().serial = true;
        dlg->form().comPort = gateway.slavePath();
        dlg->form().baud = "115200";
        dlg->onConnect();
    }

    // Lets the listening window pass once the live devices have answered.
    void listenThrough(size_t liveDevices)
    {
        ASSERT_TRUE(eventually([&] { return dlg->listener()->seenAddresses().size() == liveDevices; }));
        clock->advance(kListenWindowMs);
        dlg->onTimer();
        ASSERT_FALSE(dlg->listening());
    }

    // Opens the dialog on the log with rows gapMs apart, connects to a new
    // TCP gateway with these live devices and lets the listening window pass.
    std::unique_ptr<FakeGateway> readyToPlay(uint16_t gapMs, std::vector<uint8_t> liveAddresses = {})
    {
        open(gapMs);
        GatewayBehaviour b;
        b.liveAddresses = std::move(liveAddresses);
        auto gateway = FakeGateway::tcp(b);
        connectTcp(*gateway);
        listenThrough(b.liveAddresses.size());
        return gateway;
    }

    // Ticks the timer until the run has ended and the engine is gone.
    bool tickUntilIdle(std::chrono::milliseconds wait = kLongWait)
    {
        return eventually(
            [&] {
                dlg->onTimer();
                return dlg->engine() == nullptr;
            },
            wait);
    }

    std::vector<std::string> shownTexts() const
    {
        std::vector<std::string> out;
        for (const auto& s : boxes->shown)
            out.push_back(s.text);
        return out;
    }

    Log::TempFile file;
    std::shared_ptr<TQRDoc> doc;
    std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
    std::shared_ptr<FakeMessageBox> boxes = std::make_shared<FakeMessageBox>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Log::RecordingLogger> log = std::make_shared<Log::RecordingLogger>();
    Ports ports;
    std::unique_ptr<PlaybackDialogLogic> dlg;
};

} // namespace

// ---- Pure parts ----

TEST(PlaybackSettings, DefaultsAndStoredValues)
{
    MemorySettings empty;
    const PlaybackForm d = loadPlaybackForm(empty);
    EXPECT_FALSE(d.serial);
    EXPECT_EQ(d.host, "192.168.1.100");
    EXPECT_EQ(d.port, "2000");
    EXPECT_EQ(d.comPort, "/dev/ttyUSB0");
    EXPECT_EQ(d.baud, "115200");
    EXPECT_EQ(d.format, PlaybackFormat::Ktf95);
    EXPECT_EQ(d.speedIndex, 1);
    EXPECT_FALSE(d.loop);
    EXPECT_TRUE(d.includeRx);
    EXPECT_FALSE(d.includeTx);
    EXPECT_TRUE(d.remapEnable);

    struct Case {
        const char* key;
        const char* stored;
        bool serial;
        int format;
        int speedIndex;
    } cases[] = {
        {"Transport", "1", true, 0, 1},    {"Transport", "2", false, 0, 1}, {"Format", "1", false, 1, 1},
        {"Format", "7", false, 0, 1},      {"SpeedIndex", "0", false, 0, 0}, {"SpeedIndex", "2", false, 0, 2},
        {"SpeedIndex", "7", false, 0, 1},  {"SpeedIndex", "x", false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        MemorySettings s;
        s.writeString("Playback", c.key, c.stored);
        const PlaybackForm f = loadPlaybackForm(s);
        EXPECT_EQ(f.serial, c.serial);
        EXPECT_EQ(f.format, c.format);
        EXPECT_EQ(f.speedIndex, c.speedIndex);
    }
}

TEST(PlaybackSettings, SavedUnderTheirKeys)
{
    PlaybackForm f;
    f.serial = true;
    f.host = "10.1.2.3";
    f.port = "70000";
    f.comPort = "/dev/ttyACM1";
    f.baud = "";
    f.format = PlaybackFormat::Ascii;
    f.speedIndex = 2;
    f.loop = true;
    f.includeRx = false;
    f.includeTx = true;
    f.remapEnable = false;
    MemorySettings s;
    savePlaybackForm(s, f);
    const std::map<std::string, std::string> want {
        {"Playback/Baud", "0"},        {"Playback/ComPort", "/dev/ttyACM1"}, {"Playback/Format", "1"},
        {"Playback/Host", "10.1.2.3"}, {"Playback/IncludeRx", "0"},          {"Playback/IncludeTx", "1"},
        {"Playback/Loop", "1"},        {"Playback/Port", "70000"},           {"Playback/RemapEnable", "0"},
        {"Playback/SpeedIndex", "2"},  {"Playback/Transport", "1"},
    };
    EXPECT_EQ(s.values, want);
    EXPECT_EQ(loadPlaybackForm(s).port, "70000");
}

TEST(PlaybackDialogTexts, NumberFieldsReadLikeTheDialogReadsThem)
{
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"2000", 2000}, {"070", 70}, {"", 0}, {"12a", 0}, {"-5", 0}, {"4294967295", 4294967295u}, {"4294967296", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(fieldNumber(text), value) << text;
    EXPECT_EQ(playbackSpeedTexts(), (std::vector<std::string> {"0.5x", "1x", "2x"}));
    EXPECT_EQ(playbackSpeed(0), 0.5);
    EXPECT_EQ(playbackSpeed(1), 1.0);
    EXPECT_EQ(playbackSpeed(2), 2.0);
}

TEST(PlaybackDialogTexts, ElapsedAndBusLines)
{
    EXPECT_EQ(elapsedText(0, 0), "Elapsed: 00:00.000  Frames: 0");
    EXPECT_EQ(elapsedText(61234, 7), "Elapsed: 01:01.234  Frames: 7");
    EXPECT_EQ(elapsedText(3723004, 123456), "Elapsed: 62:03.004  Frames: 123456");

    EXPECT_EQ(busText(0, {}), "Bus: 0 bytes, SAs: (none yet)");
    EXPECT_EQ(busText(42, {35, 0, 200}), "Bus: 42 bytes, SAs: 0,35,200");
    AddressSet sixteen, twenty;
    for (uint8_t a = 0; a < 20; ++a) {
        twenty.insert(static_cast<uint8_t>(100 - a));
        if (a < 16)
            sixteen.insert(a);
    }
    EXPECT_EQ(busText(1, sixteen), "Bus: 1 bytes, SAs: 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15");
    EXPECT_EQ(busText(9, twenty), "Bus: 9 bytes, SAs: 81,82,83,84,85,86,87,88,89,90,91,92,93,94,95,96,...");
    EXPECT_EQ(mapText({{35, 2}, {7, 9}, {200, 0}}), "7->9,35->2,200->0");
}

TEST(PlaybackDialogTexts, RemapMapsReadBackFromTheList)
{
    const std::vector<RemapRow> rows {
        {"35", "2", "2", "15"},   // moved, with an instance
        {"36", "36", "-", "15"},  // kept: no source entry
        {"37", "254", "-", "-"},  // the null address may be a target; "-" enters no instance
        {"38", "255", "-", "16"}, // 255 and instances above 15 are not entered
        {"254", "3", "-", "4"},   // logged addresses above 253 never move
        {"40", "x", "-", "0"},    // a text that is not a number reads 0
    };
    AddressMap source {{1, 1}}, instance {{1, 1}};
    readRemapMaps(rows, source, instance);
    EXPECT_EQ(source, AddressMap({{35, 2}, {37, 254}, {40, 0}}));
    EXPECT_EQ(instance, AddressMap({{35, 15}, {36, 15}}));
}

// ---- The dialog ----

TEST_F(PlaybackDialogTest, OpensWithTheStoredSettingsAndTheLogsAddresses)
{
    settings->writeString("Playback", "Transport", "1");
    settings->writeString("Playback", "SpeedIndex", "7");
    open();
    EXPECT_TRUE(dlg->form().serial);
    EXPECT_EQ(dlg->form().speedIndex, 1);
    const PlaybackDisplay& d = dlg->display();
    EXPECT_EQ(d.connectButton, "Connect");
    EXPECT_EQ(d.status, "Disconnected");
    EXPECT_EQ(d.elapsed, "Elapsed: 00:00.000  Frames: 0");
    EXPECT_EQ(d.bus, "Bus: not connected");
    EXPECT_EQ(d.progress, 0);
    EXPECT_TRUE(d.transportEnabled && d.formatEnabled);
    EXPECT_FALSE(d.hostEnabled || d.portEnabled);
    EXPECT_TRUE(d.comPortEnabled && d.baudEnabled);
    EXPECT_FALSE(d.playEnabled || d.pauseEnabled || d.stopEnabled);
    EXPECT_EQ(d.remapRows, (std::vector<RemapRow> {{"35", "35", "2", "15"}, {"36", "36", "-", "15"}}));

    dlg->form().serial = false;
    dlg->onTransportChanged();
    EXPECT_TRUE(dlg->display().hostEnabled && dlg->display().portEnabled);
    EXPECT_FALSE(dlg->display().comPortEnabled || dlg->display().baudEnabled);
    // Nothing is written until the dialog is closed.
    EXPECT_EQ(settings->values.size(), 2u);
}

TEST_F(PlaybackDialogTest, PlayNeedsAConnectionAndAConnectionThatFailsIsReported)
{
    open();
    dlg->onPlay();
    auto gateway = FakeGateway::tcp();
    const uint16_t refused = unusedPort();
    const std::string outside = std::to_string(65536 + gateway->port());
    struct Case {
        std::string port;
        std::string reason;
        std::string box; // what the user is told: the port, or the system's reason
    } cases[] = {
        {std::to_string(refused), "Playback: cannot connect to the gateway: ",
         "Failed to connect to the gateway.\n\nCannot connect to 127.0.0.1:" + std::to_string(refused) +
             ": Connection refused"},
        // Never cut to 16 bits, which would reach the gateway's port.
        {outside, "Port " + outside, "The port " + outside + " is out of range (1-65535)."},
        {"70000", "Port 70000", "The port 70000 is out of range (1-65535)."},
        {"", "Port 0", "The port (none) is out of range (1-65535)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        dlg->form().host = "127.0.0.1";
        dlg->form().port = c.port;
        dlg->onConnect();
        EXPECT_FALSE(dlg->connected());
        EXPECT_EQ(dlg->display().status, "Disconnected");
        EXPECT_EQ(dlg->display().connectButton, "Connect");
        EXPECT_TRUE(log->contains(c.reason));
    }
    EXPECT_EQ(gateway->connections(), 0u);
    ASSERT_EQ(boxes->shown.size(), 5u);
    EXPECT_EQ(boxes->shown[0].text, "Connect to a gateway first.");
    EXPECT_EQ(boxes->shown[0].icon, MessageIcon::Information);
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(boxes->shown[i].text, cases[i - 1].box);
        EXPECT_EQ(boxes->shown[i].icon, MessageIcon::Warning);
    }
}

TEST_F(PlaybackDialogTest, ConnectListensProbesRemapsAndPlaysTheRowsInView)
{
    open();
    GatewayBehaviour b;
    b.liveAddresses = {0x23, 0x01, 0x00};
    auto gateway = FakeGateway::tcp(b);
    connectTcp(*gateway);
    ASSERT_TRUE(dlg->connected());
    EXPECT_EQ(dlg->display().connectButton, "Disconnect");
    EXPECT_TRUE(dlg->listening());
    // The format and the link's kind are fixed while connected.
    EXPECT_FALSE(dlg->display().formatEnabled || dlg->display().transportEnabled);
    EXPECT_FALSE(dlg->display().playEnabled);

    // Three probes about 0, 417 and 834 ms into the window; the seconds left
    // count down; Play waits for the window's end.
    struct Step {
        std::uint64_t at;
        int probes;
        const char* status;
    } steps[] = {
        {0, 1, "Listening to bus... 1.2s"},   {416, 1, "Listening to bus... 0.8s"},
        {417, 2, "Listening to bus... 0.8s"}, {834, 3, "Listening to bus... 0.4s"},
        {1249, 3, "Listening to bus... 0.0s"},
    };
    std::uint64_t now = 0;
    for (const Step& s : steps) {
        clock->advance(s.at - now);
        now = s.at;
        dlg->onTimer();
        EXPECT_EQ(dlg->probesSent(), s.probes) << s.at;
        EXPECT_EQ(dlg->display().status, s.status) << s.at;
        EXPECT_FALSE(dlg->display().playEnabled) << s.at;
    }
    // Every answer read, so that the bus line counts them all.
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->probesAnswered() == 3; }));
    ASSERT_TRUE(eventually([&] {
        return dlg->listener()->bytesReceived() == gateway->sentCount() &&
               dlg->listener()->seenAddresses().size() == 3;
    }));
    clock->advance(1);
    dlg->onTimer();
    EXPECT_FALSE(dlg->listening());
    EXPECT_EQ(dlg->display().status, "Connected");
    EXPECT_TRUE(dlg->display().playEnabled);
    EXPECT_EQ(dlg->display().bus, "Bus: " + std::to_string(dlg->listener()->bytesReceived()) + " bytes, SAs: 0,1,35");
    // 35 is live: it moves to the lowest address neither live nor logged.
    EXPECT_EQ(dlg->display().remapRows, (std::vector<RemapRow> {{"35", "2", "2", "15"}, {"36", "36", "-", "15"}}));

    const size_t framesBefore = gateway->frames().size();
    dlg->onPlay();
    ASSERT_NE(dlg->engine(), nullptr);
    EXPECT_TRUE(dlg->remapInUse());
    EXPECT_EQ(dlg->liveMap(), AddressMap({{35, 2}}));
    EXPECT_TRUE(log->contains("[Playback SA remap] play/freeze: in_use=[0,1,35] logged=[35,36] map=[35->2] "
                              "trackerBytes="));
    ASSERT_TRUE(tickUntilIdle());
    EXPECT_EQ(dlg->display().progress, 1000);
    EXPECT_EQ(dlg->display().elapsed.substr(dlg->display().elapsed.find("Frames")), "Frames: 4");
    EXPECT_TRUE(dlg->display().playEnabled);
    EXPECT_FALSE(dlg->display().pauseEnabled || dlg->display().stopEnabled);

    // The claim from 35 carries system instance 15 now.
    std::vector<Bytes> want = wireRecords(2, 0x24);
    want[1][15] = static_cast<uint8_t>((kClaimName[7] & 0xF0) | 15);
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->frames().size() >= framesBefore + 4; }));
    EXPECT_EQ(playedRecords(*gateway), want);
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(PlaybackDialogTest, WithoutRemappingTheLoggedAddressesGoOut)
{
    auto gateway = readyToPlay(5, {0x23});
    dlg->form().remapEnable = false;
    dlg->onRemapToggled();
    dlg->onPlay();
    // The status line says what plays where, until the run ends (the rows in
    // view are the four messages and the version tag).
    EXPECT_EQ(dlg->display().status, "Playing 5 rows to 127.0.0.1:" + std::to_string(gateway->port()));
    EXPECT_FALSE(dlg->remapInUse());
    EXPECT_TRUE(dlg->liveMap().empty());
    ASSERT_TRUE(tickUntilIdle());
    ASSERT_TRUE(gateway->waitFor([&] { return playedRecords(*gateway).size() == 4; }));
    EXPECT_EQ(playedRecords(*gateway), wireRecords(0x23, 0x24));
    EXPECT_FALSE(log->contains("[Playback SA remap]"));
    EXPECT_EQ(dlg->display().status, "Playback finished: 4 frames sent to 127.0.0.1:" + std::to_string(gateway->port()));
}

TEST_F(PlaybackDialogTest, ADeviceThatAppearsWhilePlayingIsAvoidedFromTheNextRow)
{
    auto gateway = readyToPlay(40, {0x23, 0x01, 0x00});
    dlg->form().loop = true;
    dlg->onPlay();
    ASSERT_TRUE(eventually([&] { return dlg->engine()->framesSent() >= 1; }));

    // A device claims 36, one of the logged addresses.
    gateway->inject(frameBytes(canRecord(0x18EEFF24, kClaimName, false)));
    ASSERT_TRUE(eventually([&] { return dlg->listener()->seenAddresses().count(0x24) == 1; }));
    dlg->onTimer();
    // 0, 1, 35, 36 are live and 2 is taken by 35: 36 goes to 3.
    EXPECT_EQ(dlg->display().status, "Adapting to bus: SA 36 -> 3 added");
    EXPECT_EQ(dlg->liveMap(), AddressMap({{35, 2}, {36, 3}}));
    EXPECT_EQ(dlg->display().remapRows[1][1], "3");
    EXPECT_TRUE(log->contains("[Playback SA remap] live-add: in_use=[0,1,35,36] logged=[35,36] map=[35->2,36->3]"));

    const Bytes heading36 = canRecord(0x09F11203, kHeading);
    ASSERT_TRUE(gateway->waitFor([&] {
        for (const Bytes& r : playedRecords(*gateway))
            if (r == heading36)
                return true;
        return false;
    }));
    dlg->onStop();
    EXPECT_EQ(dlg->engine(), nullptr);
    EXPECT_TRUE(dlg->display().playEnabled);
}

TEST_F(PlaybackDialogTest, PauseResumeAndStopFollowTheEngine)
{
    auto gateway = readyToPlay(200);
    dlg->onPlay();
    const PlaybackDisplay& d = dlg->display();
    EXPECT_FALSE(d.playEnabled);
    EXPECT_TRUE(d.pauseEnabled && d.stopEnabled);

    dlg->onPause();
    EXPECT_EQ(dlg->engine()->state(), PlaybackState::Paused);
    EXPECT_TRUE(d.playEnabled && d.stopEnabled);
    EXPECT_FALSE(d.pauseEnabled);

    dlg->onPlay();
    EXPECT_EQ(dlg->engine()->state(), PlaybackState::Playing);
    EXPECT_FALSE(d.playEnabled);

    dlg->onStop();
    EXPECT_EQ(dlg->engine(), nullptr);
    EXPECT_TRUE(d.playEnabled);
    EXPECT_FALSE(d.pauseEnabled || d.stopEnabled);
    EXPECT_EQ(d.status, "Connected");
}

TEST_F(PlaybackDialogTest, AGatewayThatGoesAwayPausesTheRunAndConnectMakesANewLink)
{
    auto gateway = readyToPlay(200);
    dlg->form().loop = true;
    dlg->onPlay();
    ASSERT_TRUE(eventually([&] { return dlg->engine()->framesSent() >= 1; }));
    ASSERT_TRUE(gateway->closeLink());
    ASSERT_TRUE(eventually([&] {
        dlg->onTimer();
        return dlg->engine()->state() == PlaybackState::Paused;
    }));
    dlg->onTimer();
    EXPECT_EQ(dlg->display().status, "Paused \u2014 Transport send failed; playback paused.");
    EXPECT_EQ(dlg->display().connectButton, "Connect");
    EXPECT_FALSE(dlg->display().playEnabled);
    EXPECT_TRUE(dlg->display().stopEnabled);
    // Disconnected, the link's kind and format can be chosen again.
    EXPECT_TRUE(dlg->display().transportEnabled && dlg->display().formatEnabled);

    dlg->onConnect();
    ASSERT_TRUE(dlg->connected());
    EXPECT_EQ(dlg->engine(), nullptr);
    EXPECT_TRUE(dlg->listening());
    EXPECT_TRUE(gateway->waitFor([&] { return gateway->connections() == 2; }));
}

TEST_F(PlaybackDialogTest, RunsThatCannotPlayAreReported)
{
    openOn(canDocument({}));
    auto gateway = FakeGateway::tcp();
    connectTcp(*gateway);
    listenThrough(0);
    dlg->onPlay();
    EXPECT_EQ(dlg->engine(), nullptr);
    EXPECT_EQ(shownTexts(), std::vector<std::string> {"No messages to play back."});
    EXPECT_EQ(boxes->shown[0].icon, MessageIcon::Information);

    // The CAN rows are received and received rows are left out; the version
    // tag left carries no frame. Nothing goes out, which must not look like a
    // run that played.
    open();
    connectTcp(*gateway);
    listenThrough(0);
    dlg->form().includeRx = false;
    dlg->onPlay();
    ASSERT_TRUE(tickUntilIdle());
    EXPECT_EQ(dlg->display().status,
              "Playback stopped \u2014 None of the rows in view carries a CAN frame to send.");
    EXPECT_TRUE(log->has(-1, "Playback stopped: None of the rows in view carries a CAN frame to send."));
    EXPECT_TRUE(dlg->display().playEnabled);
}

// ---- The end of a run and of the link ----

namespace {

// The number in "... N frames may not have reached the gateway.", after
// the lead given; nothing when the text is not that.
std::optional<uint64_t> framesInDoubt(const std::string& text, const std::string& lead)
{
    std::smatch m;
    if (text.compare(0, lead.size(), lead) != 0 ||
        !std::regex_match(text.begin() + static_cast<std::ptrdiff_t>(lead.size()), text.end(), m,
                          std::regex(R"((\d+) frames? may not have reached the gateway\.)")))
        return std::nullopt;
    return std::stoull(m[1].str());
}

} // namespace

TEST_F(PlaybackDialogTest, ARunHasFinishedWhenTheGatewayHasTakenEveryFrame)
{
    // Handed to the system at once, the run takes the gateway about a second.
    constexpr size_t kFrames = 10'000;
    openOn(canDocument(evenRows(kFrames, 0)));
    auto gateway = FakeGateway::tcp(talkingSlowReader());
    connectTcp(*gateway);
    listenThrough(1);
    dlg->onPlay();
    ASSERT_TRUE(tickUntilIdle(kRunWait));
    const std::string where = "127.0.0.1:" + std::to_string(gateway->port());
    EXPECT_EQ(dlg->display().status, "Playback finished: 10000 frames sent to " + where);
    EXPECT_EQ(dlg->display().elapsed.substr(dlg->display().elapsed.find("Frames")), "Frames: 10000");

    dlg->onConnect();
    EXPECT_EQ(dlg->display().status, "Disconnected");
    ASSERT_TRUE(gateway->waitFor([&] { return !gateway->hasLink(); }));
    const std::vector<Bytes> played = playedRecords(*gateway);
    ASSERT_EQ(played.size(), kFrames);
    for (size_t i = 0; i < kFrames; ++i)
        ASSERT_EQ(played[i], canRecord(0x09F80123, {static_cast<uint8_t>(i), 2, 3, 4, 5, 6, 7, 8})) << i;
    EXPECT_TRUE(boxes->shown.empty());
    for (const Log::LogEntry& e : log->entries())
        EXPECT_NE(e.code, -1) << e.text;
}

TEST_F(PlaybackDialogTest, FramesAGatewayDidNotTakeAreCounted)
{
    // The gateway talks but reads nothing: its buffers hold a few kilobytes
    // of the 200 the run sends.
    constexpr size_t kFrames = 10'000;
    openOn(canDocument(evenRows(kFrames, 0)));
    auto gateway = FakeGateway::tcp(talkingSlowReader());
    gateway->setReading(false);
    connectTcp(*gateway);
    listenThrough(1);
    dlg->onPlay();
    bool waitShown = false;
    ASSERT_TRUE(eventually(
        [&] {
            dlg->onTimer();
            waitShown = waitShown || dlg->display().status.rfind("Waiting for the gateway to take the last ", 0) == 0;
            return dlg->engine() == nullptr;
        },
        kRunWait));
    EXPECT_TRUE(waitShown);
    // Not "finished": how many frames may be missing.
    const std::string stopped = dlg->display().status;
    const std::optional<uint64_t> inRun = framesInDoubt(stopped, "Playback stopped \u2014 ");
    ASSERT_TRUE(inRun) << stopped;
    EXPECT_GT(*inRun, kFrames / 2);
    EXPECT_LE(*inRun, kFrames);
    EXPECT_TRUE(log->has(-1, "Playback stopped: " + std::to_string(*inRun) + " frames may not have reached the gateway."));

    // Giving up the link cannot deliver them either.
    dlg->onConnect();
    EXPECT_FALSE(dlg->connected());
    const std::optional<uint64_t> atEnd = framesInDoubt(dlg->display().status, "Disconnected \u2014 ");
    ASSERT_TRUE(atEnd) << dlg->display().status;
    EXPECT_GT(*atEnd, kFrames / 2);
    EXPECT_LE(*atEnd, kFrames);
    EXPECT_TRUE(log->contains("Playback: the link to 127.0.0.1:" + std::to_string(gateway->port()) +
                              " was closed before the gateway took everything: " + std::to_string(*atEnd) +
                              " frames may not have reached the gateway."));
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(PlaybackDialogTest, ClosingOnFramesTheGatewayDidNotTakeSaysSo)
{
    openOn(canDocument(evenRows(10'000, 0)));
    auto gateway = FakeGateway::tcp();
    gateway->setReading(false);
    connectTcp(*gateway);
    listenThrough(0);
    dlg->onPlay();
    // More than the gateway's buffers hold.
    ASSERT_TRUE(eventually([&] { return dlg->engine()->framesSent() >= 2000; }, kRunWait));
    dlg->close();
    EXPECT_FALSE(dlg->connected());
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].icon, MessageIcon::Warning);
    const std::optional<uint64_t> inDoubt = framesInDoubt(boxes->shown[0].text, "");
    ASSERT_TRUE(inDoubt) << boxes->shown[0].text;
    EXPECT_GT(*inDoubt, 0u);
}

TEST_F(PlaybackDialogTest, CloseSavesStopsAndGivesUpTheLink)
{
    auto gateway = readyToPlay(200);
    dlg->form().speedIndex = 2;
    dlg->form().loop = true;
    dlg->onPlay();
    dlg->close();
    EXPECT_EQ(dlg->engine(), nullptr);
    EXPECT_EQ(dlg->listener(), nullptr);
    EXPECT_FALSE(dlg->connected());
    EXPECT_EQ(settings->values.at("Playback/SpeedIndex"), "2");
    EXPECT_EQ(settings->values.at("Playback/Loop"), "1");
    EXPECT_EQ(settings->values.at("Playback/Port"), std::to_string(gateway->port()));
    EXPECT_EQ(settings->values.at("Playback/Host"), "127.0.0.1");
}

// ---- Serial gateways and their operating mode ----

TEST_F(PlaybackDialogTest, SerialGatewayIsSwitchedPlayedAndPutBackOnClose)
{
    open(200);
    GatewayBehaviour b;
    b.modelId = playbackModel();
    b.mode = 1;
    b.liveAddresses = {0x23};
    auto gateway = FakeGateway::pty(b);
    connectSerial(*gateway);
    ASSERT_TRUE(dlg->connected()) << shownTexts().size();
    EXPECT_EQ(gateway->mode(), GatewayMode::CanPacket);
    listenThrough(1);
    dlg->form().loop = true;
    dlg->onPlay();
    ASSERT_TRUE(eventually([&] { return dlg->engine()->framesSent() >= 2; }));

    dlg->close();
    EXPECT_EQ(gateway->modeSets(), (std::vector<uint16_t> {GatewayMode::CanPacket, 1}));
    EXPECT_EQ(gateway->mode(), 1);
    // Playback and probes had ended before the restore went out.
    ASSERT_TRUE(gateway->waitFor([&] { return !gateway->frames().empty() && gateway->frames().back().message[0] == 0xA1; }));
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_FALSE(dlg->connected());
}

TEST_F(PlaybackDialogTest, ASerialRunAndTheModeRestoreReachAGatewayThatReadsOnlyAfterTheDisconnect)
{
    constexpr size_t kFrames = 300;
    openOn(canDocument(evenRows(kFrames, 0)));
    GatewayBehaviour b;
    b.modelId = playbackModel();
    b.mode = 1;
    auto gateway = FakeGateway::pty(b);
    connectSerial(*gateway);
    ASSERT_TRUE(dlg->connected()) << shownTexts().size();
    EXPECT_EQ(gateway->mode(), GatewayMode::CanPacket);
    listenThrough(0);
    // From here the gateway reads nothing until the link is given up.
    gateway->setReading(false);
    dlg->onPlay();
    ASSERT_TRUE(tickUntilIdle(kRunWait));
    EXPECT_EQ(dlg->display().status, "Playback finished: 300 frames sent to " + gateway->slavePath());

    // The mode is put back on the way out. Its answer cannot come in time,
    // but the command and every frame are on their way all the same.
    dlg->onConnect();
    EXPECT_FALSE(dlg->connected());
    EXPECT_EQ(dlg->display().status, "Disconnected");
    gateway->setReading(true);
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->mode() == 1; }));
    EXPECT_EQ(gateway->modeSets(), (std::vector<uint16_t>{GatewayMode::CanPacket, 1}));
    const std::vector<Bytes> played = playedRecords(*gateway);
    ASSERT_EQ(played.size(), kFrames);
    for (size_t i = 0; i < kFrames; ++i)
        ASSERT_EQ(played[i], canRecord(0x09F80123, {static_cast<uint8_t>(i), 2, 3, 4, 5, 6, 7, 8})) << i;
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(PlaybackDialogTest, SerialGatewayThatCannotSwitchIsRefused)
{
    const uint16_t model = playbackModel();
    struct Case {
        const char* name;
        uint16_t modelId;
        ModeAnswer answer;
        const char* text;
        std::vector<uint16_t> sets;
        std::vector<size_t> spoiledReplies = {};
    } cases[] = {
        {"not a playback gateway", 0xFFFF, ModeAnswer::Normal,
         "Serial CAN-packet playback requires an PTW gateway. Use the IP streaming option for non-PTW devices.", {}},
        {"no answer", model, ModeAnswer::Silent,
         "Couldn't switch the PTW into playback mode. Try a different baud rate, or update the PTW firmware.", {}},
        {"another mode", model, ModeAnswer::OtherMode,
         "Couldn't switch the PTW into playback mode. Try a different baud rate, or update the PTW firmware.",
         {5, 1}},
        // The set went out but was never confirmed: the old mode is set again.
        {"no answer to the set", model, ModeAnswer::SilentAfterSet,
         "Couldn't switch the PTW into playback mode. Try a different baud rate, or update the PTW firmware.",
         {5, 1}},
        // The first reply's mode 1 arrives as 3 and fails its checksum: no
        // mode is learnt from it, so none is set, now or on disconnect.
        {"a reply that fails its checksum", model, ModeAnswer::Normal,
         "Couldn't switch the PTW into playback mode. Try a different baud rate, or update the PTW firmware.", {},
         {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes->shown.clear();
        open();
        GatewayBehaviour b;
        b.modelId = c.modelId;
        b.mode = 1;
        b.modeAnswer = c.answer;
        b.spoiledReplies = c.spoiledReplies;
        auto gateway = FakeGateway::pty(b);
        connectSerial(*gateway);
        EXPECT_FALSE(dlg->connected());
        EXPECT_EQ(dlg->listener(), nullptr);
        EXPECT_EQ(dlg->display().status, "Disconnected");
        EXPECT_TRUE(dlg->display().formatEnabled);
        ASSERT_EQ(boxes->shown.size(), 1u);
        EXPECT_EQ(boxes->shown[0].text, c.text);
        EXPECT_EQ(boxes->shown[0].icon, MessageIcon::Warning);
        // The last set may still be on its way through the pseudo-terminal.
        gateway->waitFor([&] { return gateway->modeSets() == c.sets; });
        EXPECT_EQ(gateway->modeSets(), c.sets);
        EXPECT_EQ(gateway->mode(), 1);
    }
}
