#pragma once
// The Playback dialog's logic, apart from its window: the connection to a
// gateway (with the mode switch of a serial gateway and its restore), the
// listening window with its address-claim probes, the remap table, the run
// of the playback engine, the texts and enable rules the window shows, and
// the dialog's settings. The window copies the user's entries into form()
// before each event and shows display() after it; everything runs on the UI
// thread, while the engine and the bus listener run threads of their own.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "playback/BusListener.h"
#include "playback/GatewayMode.h"
#include "playback/PlaybackTransport.h"
#include "playback/TqrPlayback.h"
#include "shell/Ports.h"

namespace Velmora::Shell {

// The dialog's controls.
namespace PlaybackControl {
constexpr int Tcp = 1030;
constexpr int Serial = 1031;
constexpr int Host = 1032;
constexpr int Port = 1033;
constexpr int ComPort = 1034;
constexpr int Baud = 1035;
constexpr int Connect = 1036;
constexpr int Status = 1037;
constexpr int FormatKtf95 = 1038;
constexpr int FormatAscii = 1039;
constexpr int Speed = 1040;
constexpr int Loop = 1041;
constexpr int IncludeRx = 1042;
constexpr int IncludeTx = 1043;
constexpr int RemapEnable = 1044;
constexpr int RemapList = 1045;
constexpr int Progress = 1046;
constexpr int Elapsed = 1047;
constexpr int Play = 1048;
constexpr int Pause = 1049;
constexpr int Stop = 1050;
constexpr int Bus = 1051;
constexpr int Close = 2;
} // namespace PlaybackControl

// Timings of the dialog, in milliseconds.
constexpr int kPlaybackTimerMs = 100;
constexpr std::uint64_t kListenWindowMs = 1250;
constexpr int kProbeCount = 3;
constexpr int kTcpConnectTimeoutMs = 5000;
// Progress is shown in tenths of a percent.
constexpr int kProgressRange = 1000;

// What the user sets in the dialog. The number fields hold the texts typed.
struct PlaybackForm {
    bool serial = false;
    std::string host;
    std::string port;
    std::string comPort;
    std::string baud;
    int format = PlaybackFormat::Ktf95;
    int speedIndex = 1;
    bool loop = false;
    bool includeRx = true;
    bool includeTx = false;
    bool remapEnable = true;
};

inline constexpr const char* kPlaybackSection = "Playback";
// A private address, as a gateway on the boat's own network would have.
inline constexpr const char* kDefaultPlaybackHost = "192.168.1.100";
inline constexpr std::uint32_t kDefaultPlaybackPort = 2000;
// The first USB serial adapter, where gateways are usually plugged in.
inline constexpr const char* kDefaultPlaybackComPort = "/dev/ttyUSB0";
inline constexpr std::uint32_t kDefaultPlaybackBaud = 115200;

// The form as the settings keep it (defaults for what is missing).
PlaybackForm loadPlaybackForm(ISettings& settings);
void savePlaybackForm(ISettings& settings, const PlaybackForm& form);

// The number a digits-only field holds: 0 when it is empty, holds anything
// but digits, or is beyond 32 bits.
std::uint32_t fieldNumber(const std::string& text);

// The speed list's texts and the factor of each.
const std::vector<std::string>& playbackSpeedTexts();
double playbackSpeed(int speedIndex);

// One row of the remap list: "Original SA", "New SA", "Orig Sys Inst",
// "New Sys Inst".
using RemapRow = std::array<std::string, 4>;

// The maps a run uses, read back from the remap list: a logged address of
// 0-253 enters the source map when its new address is another of 0-254, and
// the instance map with a new instance of 1-15. Texts that are not numbers
// read as 0.
void readRemapMaps(const std::vector<RemapRow>& rows, AddressMap& sourceMap, AddressMap& instanceMap);

// "Elapsed: mm:ss.mmm  Frames: n".
std::string elapsedText(std::int64_t elapsedMs, std::uint64_t frames);
// "Bus: n bytes, SAs: a,b,..." with the 16 lowest addresses.
std::string busText(std::uint64_t bytes, const AddressSet& seen);
// Addresses ascending, joined by ",".
std::string joinAddresses(const std::vector<std::uint8_t>& addresses);
std::string joinAddresses(const AddressSet& addresses);
// "k->v" pairs by ascending key, joined by ",".
std::string mapText(const AddressMap& map);

// What the window shows.
struct PlaybackDisplay {
    std::string connectButton = "Connect";
    std::string status = "Disconnected";
    std::string elapsed = "Elapsed: 00:00.000  Frames: 0";
    std::string bus = "Bus: not connected";
    int progress = 0; // 0 to kProgressRange

    bool transportEnabled = true; // both transport radios
    bool formatEnabled = true;    // both format radios
    bool hostEnabled = true;
    bool portEnabled = true;
    bool comPortEnabled = false;
    bool baudEnabled = false;
    bool playEnabled = false;
    bool pauseEnabled = false;
    bool stopEnabled = false;

    std::vector<RemapRow> remapRows;
    // Changes whenever remapRows does.
    std::uint64_t remapRevision = 0;
};

class PlaybackDialogLogic {
public:
    // The document must keep its rows while the dialog is open (the dialog
    // is modal). The logger may be null; the settings, message box and clock
    // ports must be installed.
    PlaybackDialogLogic(std::shared_ptr<const TQRDoc> document, LoggerPtr logger, const Ports& ports);
    // Stops the run and the listener, restores a switched gateway mode and
    // closes the link, whatever close() did before.
    ~PlaybackDialogLogic();
    PlaybackDialogLogic(const PlaybackDialogLogic&) = delete;
    PlaybackDialogLogic& operator=(const PlaybackDialogLogic&) = delete;

    // Once, when the window's controls exist: reads the settings into the
    // form and fills the display.
    void init();

    PlaybackForm& form() { return form_; }
    const PlaybackForm& form() const { return form_; }
    const PlaybackDisplay& display() const { return display_; }

    // The events.
    void onConnect();
    void onPlay();
    void onPause();
    void onStop();
    void onTransportChanged();
    void onRemapToggled();
    void onTimer();
    // Close or Escape: saves the settings, stops the run and the listener,
    // restores a switched gateway mode and closes the link. The window ends
    // afterwards.
    void close();

    // ---- State, for the window and the tests ----
    bool connected() const;
    bool listening() const { return listening_; }
    int probesSent() const { return probesSent_; }
    const TqrPlayback* engine() const { return engine_.get(); }
    const BusListener* listener() const { return listener_.get(); }
    const AddressMap& liveMap() const { return liveMap_; }
    bool remapInUse() const { return remapInUse_; }

private:
    std::unique_ptr<IPlaybackTransport> makeTransport() const;
    // Stops the run and the listener, restores the gateway's mode and ends
    // the link: the frames that may not have reached the gateway, which are
    // logged.
    std::uint64_t teardown();
    void restoreGatewayMode();
    void sendBusProbe();
    bool enginePlaying() const;
    void refreshRemapTable();
    void adaptToBus();
    void showRemapColumn(const AddressMap& map);
    void logRemapState(const char* tag, const AddressMap& map);
    void updateConnectButton();
    void updateControls();
    void showEngine();
    void warn(const std::string& text, MessageIcon icon);

    const std::shared_ptr<const TQRDoc> document;
    const LoggerPtr logger;
    const Ports ports;
    // The document's source addresses and system instances, taken once: the
    // rows in view cannot change while the modal dialog is open, and the
    // timer needs them every tick while playing.
    const std::vector<std::uint8_t> logged;
    const std::map<std::uint8_t, std::uint8_t> loggedInstances;

    PlaybackForm form_;
    PlaybackDisplay display_;

    std::unique_ptr<IPlaybackTransport> transport;
    // The format the link was opened for: the gateway's mode and the
    // listener's parser follow it until the link is given up.
    int linkFormat = PlaybackFormat::Ktf95;
    // Where the open link goes: "host:port" or the serial port.
    std::string linkName;
    std::unique_ptr<TqrPlayback> engine_;
    std::unique_ptr<BusListener> listener_;
    GatewayModeKeeper gatewayMode;

    AddressSet tableBusAddresses;
    bool tableBuilt = false;
    bool listening_ = false;
    std::uint64_t listenStart = 0;
    int probesSent_ = 0;
    AddressMap liveMap_;
    bool remapInUse_ = false;
    // Whether the display says connected: a link that fails is noticed by the timer.
    bool shownConnected = false;
};

} // namespace Velmora::Shell
