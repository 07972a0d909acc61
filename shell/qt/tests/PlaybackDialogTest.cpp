// The Playback dialog driven like a user would, against a fake gateway on
// loopback TCP, with a picture of it for a person to look at.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "shell/tests/support/FakePorts.h"
#include "shell/qt/PlaybackDialog.h"
#include "shell/qt/tests/QtTestSupport.h"
#include "tests/support/FakeGateway.h"
#include "tests/support/LogWriter.h"
#include "tests/support/RecordingLogger.h"

using namespace Velmora;
using namespace Velmora::Shell;
using namespace Velmora::ShellQtTest;
using namespace PlaybackTest;
namespace Log = Velmora::Test;

namespace {

// The data of every heading record; these records serve only as rows for the filter to hide, and
// none of them is among the frames expected to be played.
const Bytes kHeading{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};

// The first byte is the record's index, so the eight positions differ and the played order can be
// checked byte for byte.
Bytes position(uint8_t n) { return {n, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01}; }

// The NAME of a device's address claim, its system instance in the low bits of byte 7.
Bytes name(uint8_t source, uint8_t instance) { return {0x01, 0x02, 0x03, 0x04, source, 0x82, 0x96, uint8_t(0xC0 | instance)}; }

// Devices that claim their addresses at the start: (source, system instance).
const std::pair<uint8_t, uint8_t> kClaims[] = {{0x05, 1}, {0x10, 0}, {0x23, 3}, {0x2A, 2}};

// The claims, then eight positions from 0x23 (35) and, between them,
// headings from 0x24 (36), 60 ms apart; the headings are then filtered out
// of view.
std::shared_ptr<TQRDoc> documentWithAHiddenSource(const Log::TempFile& file)
{
    // Records are gathered by the writer and saved to the temporary file, so the document is read
    // through its normal loader.
    Log::LogWriter w;
    w.version();
    // Every claim is stamped at time 0, ahead of the first position, and carries the claimer's own
    // address as its source.
    for (const auto& [source, instance] : kClaims)
        w.ktfTag(Log::ktf95(0, {60928, source, 255, 6}, name(source, instance)));
    for (uint8_t i = 0; i < 8; ++i) {
        // Positions fall at 0, 60, ..., 420 ms; the largest stamp, 7 * 60 + 30 = 450 for the last
        // heading, fits the 16-bit cast.
        w.ktfTag(Log::ktf95(static_cast<uint16_t>(i * 60), {129025, 0x23, 255, 2}, position(i)));
        w.ktfTag(Log::ktf95(static_cast<uint16_t>(i * 60 + 30), {127250, 0x24, 255, 2}, kHeading));
    }
    w.save(file.path());
    auto doc = std::make_shared<TQRDoc>();
    doc->load(file.path().c_str(), nullptr);
    // Dropping 0x24 from the enabled sources hides all eight headings; the refilter that follows
    // is what changes the rows in view.
    doc->filters()->sourceFilter().enabled.erase(0x24);
    doc->refilter();
    return doc;
}

// Fetches a control by its id as the wanted widget type; a missing control or one of another type
// gives null, and the failure message names the id.
template <typename T>
T* of(const PlaybackDialog& dialog, int id)
{
    auto* widget = qobject_cast<T*>(dialog.control(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

std::string text(const PlaybackDialog& dialog, int id)
{
    return fromQString(of<QLabel>(dialog, id)->text());
}

// Ports that share their fakes with the test: Ports gets the same pointers, so what the dialog
// writes to settings or message boxes is read back through these fields.
struct PortsForTest {
    PortsForTest()
    {
        ports.settings = settings;
        ports.messageBox = boxes;
        ports.clock = clock;
    }
    // The listening window passes when the test says so, however late the
    // dialog's timer comes on a busy machine.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
    std::shared_ptr<FakeMessageBox> boxes = std::make_shared<FakeMessageBox>();
    // Filled in by the constructor body, which runs after the three pointers above are made.
    Ports ports;
};

} // namespace

// The path a user takes: choose the link, connect, wait out the listening window, see the remap,
// play, then close and find the settings kept.
TEST(PlaybackDialogWindow, PlaysTheRowsInViewToTheGateway)
{
    Log::TempFile file;
    auto doc = documentWithAHiddenSource(file);
    // The heading source 0x24 is not among the listed addresses; the four claimers are.
    ASSERT_EQ(doc->sourceAddresses(), (std::vector<uint8_t> {0x05, 0x10, 0x23, 0x2A}));
    PortsForTest p;
    auto log = std::make_shared<Log::RecordingLogger>();
    GatewayBehaviour b;
    // The gateway reports 35, 16 and 0 as already on the bus, which forces the remap checked
    // further on.
    b.liveAddresses = {0x23, 0x10, 0x00};
    auto gateway = FakeGateway::tcp(b);

    PlaybackDialog dialog(doc, log, p.ports);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Playback");
    EXPECT_EQ(text(dialog, PlaybackControl::Status), "Disconnected");
    EXPECT_EQ(text(dialog, PlaybackControl::Bus), "Bus: not connected");
    EXPECT_EQ(text(dialog, PlaybackControl::Elapsed), "Elapsed: 00:00.000  Frames: 0");
    EXPECT_EQ(of<QCheckBox>(dialog, PlaybackControl::RemapEnable)->text(), "Remap source addresses && NAMEs");
    EXPECT_EQ(of<QComboBox>(dialog, PlaybackControl::Speed)->currentText(), "1x");
    EXPECT_TRUE(of<QRadioButton>(dialog, PlaybackControl::Tcp)->isChecked());
    EXPECT_FALSE(of<QLineEdit>(dialog, PlaybackControl::ComPort)->isEnabled());
    EXPECT_FALSE(of<QPushButton>(dialog, PlaybackControl::Play)->isEnabled());
    QTableWidget* remap = dialog.remapList();
    // One row per claimed source in address order: row 2 is 35 with instance 3, and before
    // connecting its new address is still 35.
    ASSERT_EQ(remap->rowCount(), 4);
    EXPECT_EQ(remap->item(2, 0)->text(), "35");
    EXPECT_EQ(remap->item(2, 1)->text(), "35");
    EXPECT_EQ(remap->item(2, 2)->text(), "3");

    // The user picks the serial link and back, then types the gateway's address.
    QTest::mouseClick(of<QRadioButton>(dialog, PlaybackControl::Serial), Qt::LeftButton);
    EXPECT_TRUE(of<QLineEdit>(dialog, PlaybackControl::ComPort)->isEnabled());
    EXPECT_FALSE(of<QLineEdit>(dialog, PlaybackControl::Host)->isEnabled());
    QTest::mouseClick(of<QRadioButton>(dialog, PlaybackControl::Tcp), Qt::LeftButton);
    QLineEdit* host = of<QLineEdit>(dialog, PlaybackControl::Host);
    host->clear();
    QTest::keyClicks(host, "127.0.0.1");
    QLineEdit* port = of<QLineEdit>(dialog, PlaybackControl::Port);
    port->clear();
    // A leading letter is typed first to show that the field refuses it.
    QTest::keyClicks(port, "x" + QString::number(gateway->port()));
    EXPECT_EQ(port->text(), QString::number(gateway->port())) << "the port field takes digits only";

    QTest::mouseClick(of<QPushButton>(dialog, PlaybackControl::Connect), Qt::LeftButton);
    // While connected, the link and format choices are locked.
    EXPECT_EQ(of<QPushButton>(dialog, PlaybackControl::Connect)->text(), "Disconnect");
    EXPECT_FALSE(of<QRadioButton>(dialog, PlaybackControl::FormatAscii)->isEnabled());
    EXPECT_FALSE(of<QRadioButton>(dialog, PlaybackControl::Serial)->isEnabled());
    // The fake clock has not moved, so the status stays at the start of the listening window and
    // Play stays off.
    ASSERT_TRUE(waitFor([&] { return text(dialog, PlaybackControl::Status) == "Listening to bus... 1.2s"; }));
    EXPECT_FALSE(of<QPushButton>(dialog, PlaybackControl::Play)->isEnabled());
    // Moving the clock by the whole window ends listening at once, however slow the dialog's timer
    // is.
    p.clock->advance(kListenWindowMs);
    ASSERT_TRUE(waitFor([&] { return of<QPushButton>(dialog, PlaybackControl::Play)->isEnabled(); }));
    EXPECT_EQ(text(dialog, PlaybackControl::Status), "Connected");
    // Three probes of the gateway are expected by now; the bus line lists the live addresses in
    // ascending order.
    EXPECT_TRUE(gateway->waitFor([&] { return gateway->probes() == 3; }));
    ASSERT_TRUE(waitFor([&] { return text(dialog, PlaybackControl::Bus).ends_with(" bytes, SAs: 0,16,35"); }));
    // 16 and 35 are live, 0 too: the replayed 16 and 35 move to 1 and 2.
    ASSERT_TRUE(waitFor([&] { return remap->item(2, 1)->text() == "2"; }));
    // Columns: replayed source, new address, original instance, then 15 on every row; 5 and 42
    // keep their addresses because neither is live.
    const char* remapped[4][4] = {{"5", "5", "1", "15"}, {"16", "1", "0", "15"}, {"35", "2", "3", "15"}, {"42", "42", "2", "15"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(remap->item(r, c)->text(), remapped[r][c]) << r << "," << c;

    QTest::mouseClick(of<QPushButton>(dialog, PlaybackControl::Play), Qt::LeftButton);
    EXPECT_TRUE(of<QPushButton>(dialog, PlaybackControl::Pause)->isEnabled());
    EXPECT_TRUE(of<QPushButton>(dialog, PlaybackControl::Stop)->isEnabled());
    QProgressBar* progress = of<QProgressBar>(dialog, PlaybackControl::Progress);
    // Four tenths of the run is far enough along to picture the dialog mid-playback.
    ASSERT_TRUE(waitFor([&] { return progress->value() >= 400; }));
    saveScreenshot(dialog, "playback.png");
    ASSERT_TRUE(waitFor([&] { return of<QPushButton>(dialog, PlaybackControl::Play)->isEnabled(); }));
    // At the end Play is back and the bar stands at 1000; the twelve frames are the four claims
    // and eight positions, with the hidden headings not sent.
    EXPECT_EQ(progress->value(), 1000);
    const std::string elapsed = text(dialog, PlaybackControl::Elapsed);
    EXPECT_EQ(elapsed.substr(elapsed.find("Frames")), "Frames: 12");
    // Said once the gateway has taken the run's last frame.
    EXPECT_EQ(text(dialog, PlaybackControl::Status),
              "Playback finished: 12 frames sent to 127.0.0.1:" + std::to_string(gateway->port()));
    saveScreenshot(dialog, "playback-finished.png");

    // Exactly the rows in view, in order, from the remapped addresses, the
    // claims with system instance 15.
    std::vector<Bytes> want;
    // New source addresses of the four claims in kClaims order: 16 became 1 and 35 became 2.
    const uint8_t sent[] = {0x05, 0x01, 0x02, 0x2A};
    for (size_t i = 0; i < 4; ++i)
        want.push_back(canRecord(0x18EEFF00 | sent[i], name(kClaims[i].first, 15)));
    // All positions go out under one identifier whose low byte 0x02 is the remapped 35.
    for (uint8_t i = 0; i < 8; ++i)
        want.push_back(canRecord(0x09F80102, position(i)));
    // Waits for three frames beyond the twelve played; frames with a bad checksum or failing the
    // two byte checks are then left out of the comparison.
    ASSERT_TRUE(gateway->waitFor([&] { return gateway->frames().size() >= 3 + 12; }));
    std::vector<Bytes> played;
    for (const WireFrame& f : gateway->frames())
        if (f.checksumOk && f.message[0] == 0x95 && f.message[4] != 0xFE)
            played.push_back(f.message);
    EXPECT_EQ(played, want);

    // Close ends the connection and writes host and port to settings; no message box was shown in
    // the whole run.
    QTest::mouseClick(of<QPushButton>(dialog, PlaybackControl::Close), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.logic().connected());
    EXPECT_EQ(p.settings->values.at("Playback/Host"), "127.0.0.1");
    EXPECT_EQ(p.settings->values.at("Playback/Port"), std::to_string(gateway->port()));
    EXPECT_TRUE(p.boxes->shown.empty());
}

// runPlaybackDialog blocks in its own modal loop, so the zero-delay timer fires inside that loop
// and acts on the open dialog.
TEST(PlaybackDialogWindow, RunsModallyAndEscapeClosesItWithItsSettings)
{
    Log::TempFile file;
    auto doc = documentWithAHiddenSource(file);
    PortsForTest p;
    // A stored Format of 1 makes the ASCII format the starting choice.
    p.settings->writeString("Playback", "Format", "1");
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<PlaybackDialog*>(QApplication::activeModalWidget());
        // An assertion here only leaves the lambda; seen then stays false and the check after the
        // run reports it.
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_TRUE(of<QRadioButton>(*dialog, PlaybackControl::FormatAscii)->isChecked());
        of<QCheckBox>(*dialog, PlaybackControl::Loop)->setChecked(true);
        // Escape closes the dialog, and closing still saves the Loop box ticked just before.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    runPlaybackDialog(nullptr, *doc, nullptr, p.ports);
    EXPECT_TRUE(seen);
    // Format is written back unchanged, and Loop as 1.
    EXPECT_EQ(p.settings->values.at("Playback/Loop"), "1");
    EXPECT_EQ(p.settings->values.at("Playback/Format"), "1");
}
