/*
 * Runs the playback dialog's logic apart from any widget: it loads and saves the form through
 * ISettings, opens a serial or TCP link to a gateway, listens to and probes the bus, keeps the
 * address remap table, and drives a TqrPlayback engine over the document. Handlers fill the
 * display_ fields that the view reads. onConnect opens the transport, switches a serial gateway's
 * mode, starts a BusListener and a timed listening window; teardown undoes all of that in reverse
 * order and reports frames the gateway may not have taken. onTimer polls the link, engine,
 * listener and clock: while not playing the remap table follows the addresses seen, and while
 * playing with remap on the live map grows as new addresses appear.
 */
#include "shell/PlaybackDialogLogic.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "playback/AddressRemap.h"
#include "playback/SerialPlaybackTransport.h"
#include "playback/TcpPlaybackTransport.h"

namespace Velmora::Shell {

namespace {

// The remap list's columns.
constexpr size_t kOriginalSa = 0, kNewSa = 1, kOriginalInstance = 2, kNewInstance = 3;
// The bus line names this many addresses at most.
constexpr size_t kBusAddressesShown = 16;
// Probes go out from the null address at priority 6.
constexpr std::uint8_t kProbeSource = 254;
constexpr int kProbePriority = 6;

std::string decimal(unsigned value) { return std::to_string(value); }

// The texts of printf-style formats, so that rounding follows the C library.
template <typename... Args>
std::string printed(const char* format, Args... args)
{
    // snprintf returns the length it wanted, so output beyond 255 characters is cut and an
    // encoding error gives an empty string.
    char text[256];
    const int n = std::snprintf(text, sizeof text, format, args...);
    return n < 0 ? std::string() : std::string(text, std::min<size_t>(size_t(n), sizeof text - 1));
}

std::vector<std::uint8_t> ascending(const AddressSet& set)
{
    // The set's order is not relied on; a sorted copy is made.
    std::vector<std::uint8_t> out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

bool flag(ISettings& settings, const char* key, bool fallback)
{
    // Flags are stored as numbers; any nonzero value reads as true.
    return settings.readUInt(kPlaybackSection, key, fallback ? 1 : 0) != 0;
}

} // namespace

// ---- Settings ----

PlaybackForm loadPlaybackForm(ISettings& s)
{
    PlaybackForm f;
    // Missing strings fall back to the defaults; numbers are shown in the form as decimal text.
    f.host = s.readString(kPlaybackSection, "Host").value_or(kDefaultPlaybackHost);
    f.port = decimal(s.readUInt(kPlaybackSection, "Port", kDefaultPlaybackPort));
    f.comPort = s.readString(kPlaybackSection, "ComPort").value_or(kDefaultPlaybackComPort);
    f.baud = decimal(s.readUInt(kPlaybackSection, "Baud", kDefaultPlaybackBaud));
    // Only a stored 1 selects serial; any other value means TCP.
    f.serial = s.readUInt(kPlaybackSection, "Transport", 0) == 1;
    f.format = s.readUInt(kPlaybackSection, "Format", 0) == 1 ? PlaybackFormat::Ascii : PlaybackFormat::Ktf95;
    const std::uint32_t speed = s.readUInt(kPlaybackSection, "SpeedIndex", 1);
    // An index beyond 2 falls back to 1, the "1x" speed.
    f.speedIndex = speed <= 2 ? static_cast<int>(speed) : 1;
    f.loop = flag(s, "Loop", false);
    f.includeRx = flag(s, "IncludeRx", true);
    f.includeTx = flag(s, "IncludeTx", false);
    f.remapEnable = flag(s, "RemapEnable", true);
    return f;
}

void savePlaybackForm(ISettings& s, const PlaybackForm& f)
{
    s.writeString(kPlaybackSection, "Host", f.host);
    // Form text that is not a plain decimal number is saved as 0.
    s.writeUInt(kPlaybackSection, "Port", fieldNumber(f.port));
    s.writeString(kPlaybackSection, "ComPort", f.comPort);
    s.writeUInt(kPlaybackSection, "Baud", fieldNumber(f.baud));
    s.writeUInt(kPlaybackSection, "Transport", f.serial ? 1 : 0);
    s.writeUInt(kPlaybackSection, "Format", f.format == PlaybackFormat::Ascii ? 1 : 0);
    s.writeUInt(kPlaybackSection, "SpeedIndex", static_cast<std::uint32_t>(std::clamp(f.speedIndex, 0, 2)));
    s.writeUInt(kPlaybackSection, "Loop", f.loop ? 1 : 0);
    s.writeUInt(kPlaybackSection, "IncludeRx", f.includeRx ? 1 : 0);
    s.writeUInt(kPlaybackSection, "IncludeTx", f.includeTx ? 1 : 0);
    s.writeUInt(kPlaybackSection, "RemapEnable", f.remapEnable ? 1 : 0);
    // Written only after every value is set.
    s.sync();
}

std::uint32_t fieldNumber(const std::string& text)
{
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // The whole text must be digits: "", " 12", "+12", "12a" and numbers above 4294967295 all give
    // 0.
    if (text.empty() || error != std::errc() || at != end)
        return 0;
    return value;
}

const std::vector<std::string>& playbackSpeedTexts()
{
    // The order matches the indices playbackSpeed takes: 0 for 0.5x, 1 for 1x, 2 for 2x.
    static const std::vector<std::string> texts {"0.5x", "1x", "2x"};
    return texts;
}

double playbackSpeed(int speedIndex)
{
    switch (speedIndex) {
    case 0:
        return 0.5;
    case 2:
        return 2.0;
    default:
        // Any other index plays at normal speed.
        return 1.0;
    }
}

void readRemapMaps(const std::vector<RemapRow>& rows, AddressMap& sourceMap, AddressMap& instanceMap)
{
    sourceMap.clear();
    instanceMap.clear();
    for (const RemapRow& row : rows) {
        // Unparsable cells read as 0, so a "-" in the new-instance column adds no instance entry.
        const std::uint32_t original = fieldNumber(row[kOriginalSa]);
        const std::uint32_t address = fieldNumber(row[kNewSa]);
        const std::uint32_t instance = fieldNumber(row[kNewInstance]);
        // Original addresses above 253 are skipped altogether.
        if (original > 253)
            continue;
        // A new address equal to the original is left out, so the map holds only real changes; a
        // row "10","12",...,"3" gives 10 to 12 and instance 3.
        if (address <= 254 && address != original)
            sourceMap[static_cast<std::uint8_t>(original)] = static_cast<std::uint8_t>(address);
        // Only instances 1 to 15 are taken; the original-instance column is not read.
        if (instance >= 1 && instance <= 15)
            instanceMap[static_cast<std::uint8_t>(original)] = static_cast<std::uint8_t>(instance);
    }
}

// ---- Texts ----

std::string elapsedText(std::int64_t elapsedMs, std::uint64_t frames)
{
    // A negative time shows as zero; 75250 ms gives "01:15.250", and minutes are not wrapped at
    // 60.
    const long long ms = std::max<std::int64_t>(elapsedMs, 0);
    return printed("Elapsed: %02lld:%02lld.%03lld  Frames: %llu", ms / 60000, (ms / 1000) % 60, ms % 1000,
                   static_cast<unsigned long long>(frames));
}

std::string joinAddresses(const std::vector<std::uint8_t>& addresses)
{
    std::string out;
    // Keeps the order given; the AddressSet overload below sorts first.
    for (std::uint8_t a : addresses) {
        if (!out.empty())
            out += ',';
        out += decimal(a);
    }
    return out;
}

std::string joinAddresses(const AddressSet& addresses) { return joinAddresses(ascending(addresses)); }

std::string busText(std::uint64_t bytes, const AddressSet& seen)
{
    std::string addresses;
    if (seen.empty()) {
        addresses = "(none yet)";
    } else {
        std::vector<std::uint8_t> sorted = ascending(seen);
        const bool more = sorted.size() > kBusAddressesShown;
        // Only the lowest 16 addresses are named: twenty seen addresses show as sixteen followed
        // by ",...".
        sorted.resize(std::min(sorted.size(), kBusAddressesShown));
        addresses = joinAddresses(sorted) + (more ? ",..." : "");
    }
    return "Bus: " + std::to_string(bytes) + " bytes, SAs: " + addresses;
}

std::string mapText(const AddressMap& map)
{
    std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs(map.begin(), map.end());
    // Sorted by source address, so {20->5, 3->7} reads "3->7,20->5".
    std::sort(pairs.begin(), pairs.end());
    std::string out;
    for (const auto& [from, to] : pairs) {
        if (!out.empty())
            out += ',';
        out += decimal(from) + "->" + decimal(to);
    }
    return out;
}

// ---- The dialog ----

PlaybackDialogLogic::PlaybackDialogLogic(std::shared_ptr<const TQRDoc> doc, LoggerPtr log, const Ports& p)
    : document(std::move(doc)),
      logger(std::move(log)),
      ports(p),
      logged(document ? document->sourceAddresses() : std::vector<std::uint8_t>()),
      loggedInstances(document ? document->systemInstancesBySource() : std::map<std::uint8_t, std::uint8_t>())
{
}

// Releases the engine, listener and link and restores the gateway mode even when close was never
// called; after close it finds nothing left to end.
PlaybackDialogLogic::~PlaybackDialogLogic() { teardown(); }

namespace {

// "1 frame" or "n frames".
std::string framesText(std::uint64_t n)
{
    return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

} // namespace

void PlaybackDialogLogic::init()
{
    // The form is loaded before the table and controls, which read it.
    form_ = loadPlaybackForm(*ports.settings);
    display_.progress = 0;
    refreshRemapTable();
    updateControls();
    updateConnectButton();
}

// A link that failed on its own reads as not connected while the transport object is still held.
bool PlaybackDialogLogic::connected() const { return transport && transport->isOpen(); }

bool PlaybackDialogLogic::enginePlaying() const
{
    return engine_ && engine_->state() == PlaybackState::Playing;
}

void PlaybackDialogLogic::warn(const std::string& text, MessageIcon icon)
{
    ports.messageBox->show(text, icon, MessageButtons::Ok);
}

std::unique_ptr<IPlaybackTransport> PlaybackDialogLogic::makeTransport() const
{
    // The baud and port text pass through fieldNumber, so text that is not a number reaches the
    // transport as 0.
    if (form_.serial)
        return std::make_unique<SerialPlaybackTransport>(form_.comPort, fieldNumber(form_.baud));
    // The port is checked by the transport: a number outside 1-65535 is
    // refused rather than cut to 16 bits and connected somewhere else.
    return std::make_unique<TcpPlaybackTransport>(form_.host, fieldNumber(form_.port), kTcpConnectTimeoutMs);
}

void PlaybackDialogLogic::onConnect()
{
    // While connected the button means Disconnect.
    if (connected()) {
        const std::uint64_t inDoubt = teardown();
        updateConnectButton();
        // The frames-in-doubt text replaces the "Disconnected" line that updateConnectButton just
        // set.
        if (inDoubt > 0)
            display_.status = "Disconnected \u2014 " + framesInDoubtText(inDoubt);
        updateControls();
        return;
    }
    // A link that failed on its own is given up before a new one is made:
    // the engine and the listener may still be using it.
    teardown();

    auto link = makeTransport();
    if (link->open() != 0) {
        if (logger)
            logger->log(-1, "Playback: cannot connect to the gateway: %s", link->lastError().c_str());
        // A port the user can mend is named as such, not as a failed connection.
        const std::uint32_t port = fieldNumber(form_.port);
        std::string text = "Failed to connect to the gateway.";
        // For TCP a port outside 1-65535 gets its own message: "70000" gives "The port 70000 is
        // out of range (1-65535).", and an empty field shows "(none)".
        if (!form_.serial && (port < 1 || port > 65535))
            text = "The port " + (form_.port.empty() ? std::string("(none)") : form_.port) +
                   " is out of range (1-65535).";
        else if (!link->lastError().empty())
            text += "\n\n" + link->lastError();
        warn(text, MessageIcon::Warning);
        updateConnectButton();
        updateControls();
        return;
    }
    // The format and name are taken from the form now; updateControls keeps the transport and
    // format fields disabled while the link is up.
    transport = std::move(link);
    linkFormat = form_.format;
    linkName = form_.serial ? form_.comPort : form_.host + ":" + form_.port;

    if (form_.serial) {
        // Only a serial link has its gateway mode switched, to the one the format needs.
        const GatewayModeResult result = gatewayMode.switchMode(*transport, gatewayModeForFormat(linkFormat));
        if (result.code != 0) {
            // A set that went out unconfirmed is put back before the link goes.
            teardown();
            warn(gatewayModeFailureText(result.code), MessageIcon::Warning);
            updateConnectButton();
            updateControls();
            return;
        }
    }

    // The listener parses the same format the sink will send.
    listener_ = std::make_unique<BusListener>(
        transport.get(), linkFormat == PlaybackFormat::Ascii ? BusListener::Ascii : BusListener::Binary);
    listener_->start();

    listening_ = true;
    listenStart = ports.clock->steadyMillis();
    // The first probe is counted before it goes, so onTimer sends only the remaining ones.
    probesSent_ = 1;
    sendBusProbe();

    updateConnectButton();
    updateControls();
}

std::uint64_t PlaybackDialogLogic::teardown()
{
    // The engine goes first so that nothing more is sent while the rest comes down.
    engine_.reset();
    // The link reads alone from here: it drops what the gateway still sends
    // while it waits for the gateway to take what was queued for it.
    if (listener_)
        listener_->stop();
    listener_.reset();
    tableBuilt = false;
    tableBusAddresses.clear();
    listening_ = false;
    probesSent_ = 0;
    liveMap_.clear();
    remapInUse_ = false;
    // The mode is restored while the transport still exists, before end() and reset().
    restoreGatewayMode();
    // end() reports how many frames the gateway may not have taken; with no transport the count is
    // 0.
    const std::uint64_t inDoubt = transport ? transport->end() : 0;
    if (inDoubt > 0 && logger)
        logger->log(-1, "Playback: the link to %s was closed before the gateway took everything: %s",
                    linkName.c_str(), framesInDoubtText(inDoubt).c_str());
    transport.reset();
    return inDoubt;
}

void PlaybackDialogLogic::restoreGatewayMode()
{
    // Only a serial link's mode is ever switched; a failed restore is logged.
    if (transport && gatewayMode.restorePending())
        gatewayMode.restore(*transport, logger);
    // A fresh keeper, so the next link starts with no pending restore.
    gatewayMode = GatewayModeKeeper();
}

void PlaybackDialogLogic::sendBusProbe()
{
    if (connected())
        makePlaybackSink(linkFormat, transport.get())->send(makeIsoAddressClaimRequest(kProbeSource, kProbePriority));
}

void PlaybackDialogLogic::onPlay()
{
    if (!connected()) {
        warn("Connect to a gateway first.", MessageIcon::Information);
        return;
    }
    if (!document || document->rowCount() == 0) {
        warn("No messages to play back.", MessageIcon::Information);
        return;
    }
    // A paused run resumes with the options it started with; form changes made since are not
    // applied.
    if (engine_ && engine_->state() == PlaybackState::Paused) {
        engine_->resume();
        updateConnectButton();
        updateControls();
        return;
    }
    if (enginePlaying())
        return;

    auto sink = makePlaybackSink(linkFormat, transport.get());
    PlaybackOptions options;
    options.speed = playbackSpeed(form_.speedIndex);
    options.loop = form_.loop;
    options.includeRx = form_.includeRx;
    options.includeTx = form_.includeTx;
    // Untagged rows are always played, whatever the Rx and Tx boxes say.
    options.includeUntagged = true;

    remapInUse_ = form_.remapEnable;
    liveMap_.clear();
    if (remapInUse_) {
        // The maps come from the table rows as they now stand, and the live map starts from the
        // source map.
        readRemapMaps(display_.remapRows, options.sourceAddressMap, options.systemInstanceMap);
        liveMap_ = options.sourceAddressMap;
        logRemapState("play/freeze", liveMap_);
    }

    // Any earlier engine is released before the new one is made over the same document.
    engine_.reset();
    engine_ = std::make_unique<TqrPlayback>(document.get(), std::move(sink), logger);
    // A nonzero result is a failed start; the engine is dropped and its error, if any, is shown.
    if (engine_->start(options) != 0) {
        const std::string error = engine_->lastError();
        if (logger)
            logger->log(-1, "Playback: cannot start: %s", error.c_str());
        engine_.reset();
        warn(error.empty() ? std::string("Failed to start playback.") : "Failed to start playback.\n\n" + error,
             MessageIcon::Warning);
    } else {
        updateConnectButton();
        display_.status = "Playing " + std::to_string(document->rowCount()) + " rows to " + linkName;
    }
    updateControls();
}

void PlaybackDialogLogic::onPause()
{
    // Without an engine this only refreshes the controls.
    if (engine_)
        engine_->pause();
    updateControls();
}

void PlaybackDialogLogic::onStop()
{
    if (engine_) {
        engine_->stop();
        // The engine is discarded, so a later Play builds a new one with the current options.
        engine_.reset();
        updateConnectButton();
    }
    updateControls();
}

void PlaybackDialogLogic::onTransportChanged() { updateControls(); }

void PlaybackDialogLogic::onRemapToggled()
{
    refreshRemapTable();
    updateControls();
}

void PlaybackDialogLogic::showEngine()
{
    // The state first: a run seen ended has stored its last figures, which
    // the display must show before the engine goes.
    const PlaybackState state = engine_->state();
    // Progress is scaled by ten and clamped to the bar's range: 45.6 gives 456.
    display_.progress = std::clamp(static_cast<int>(engine_->progress() * 10), 0, kProgressRange);
    display_.elapsed = elapsedText(engine_->elapsed(), engine_->framesSent());
    switch (state) {
    case PlaybackState::Idle: {
        // A run that ended with an error (the last rows failed to send,
        // nothing could be sent at all, or the gateway did not take the last
        // frames) must not look like one that played.
        const std::string error = engine_->lastError();
        const std::uint64_t frames = engine_->framesSent();
        // An ended run releases its engine; only then may Play start another.
        engine_.reset();
        if (!error.empty()) {
            display_.status = "Playback stopped \u2014 " + error;
            if (logger)
                logger->log(-1, "Playback stopped: %s", error.c_str());
        } else {
            updateConnectButton();
            // updateConnectButton has just refreshed shownConnected, so a link that dropped during
            // the run keeps the "Disconnected" line.
            if (shownConnected)
                display_.status = "Playback finished: " + framesText(frames) + " sent to " + linkName;
        }
        updateControls();
        break;
    }
    case PlaybackState::Paused: {
        const std::string error = engine_->lastError();
        // A paused engine with an error shows it; without one the status stays as it was.
        if (!error.empty())
            display_.status = "Paused \u2014 " + error;
        break;
    }
    case PlaybackState::Playing:
        // The last row has gone; the run ends when the gateway has taken it.
        if (const std::uint64_t awaiting = engine_->framesAwaitingDelivery(); awaiting > 0)
            display_.status = "Waiting for the gateway to take the last " + framesText(awaiting);
        break;
    }
}

void PlaybackDialogLogic::onTimer()
{
    // A link that failed by itself shows as disconnected; Connect then makes a new one.
    if (shownConnected != connected()) {
        // shownConnected is what updateConnectButton last saw; a difference means the link changed
        // by itself.
        updateConnectButton();
        updateControls();
    }
    if (engine_)
        showEngine();

    if (listening_) {
        const std::uint64_t now = ports.clock->steadyMillis();
        const std::uint64_t d = now - listenStart;
        // Probes are spread over the window: at a quarter of it, a quarter of kProbeCount plus one
        // are due, never more than kProbeCount; the loop makes up ticks that came late.
        const int wanted = static_cast<int>(std::min<std::uint64_t>(d * kProbeCount / kListenWindowMs + 1, kProbeCount));
        while (probesSent_ < wanted) {
            sendBusProbe();
            ++probesSent_;
        }
        if (d < kListenWindowMs) {
            // A countdown of the window's remaining seconds, to one decimal.
            display_.status = printed("Listening to bus... %.1fs", double(kListenWindowMs - d) / 1000.0);
        } else {
            // When the window ends, listening stops and updateControls can enable Play.
            listening_ = false;
            updateConnectButton();
            updateControls();
        }
    }

    if (listener_) {
        // While idle or paused the table follows the bus; while playing only the live map adapts,
        // and only when remap is on.
        if (!enginePlaying())
            refreshRemapTable();
        else if (remapInUse_)
            adaptToBus();
    }
    display_.bus = listener_ ? busText(listener_->bytesReceived(), listener_->seenAddresses()) : "Bus: not connected";
}

void PlaybackDialogLogic::refreshRemapTable()
{
    const AddressSet live = listener_ ? listener_->seenAddresses() : AddressSet();
    // Unchanged addresses leave the table as it is, so repeated ticks do not rewrite it.
    if (tableBuilt && live == tableBusAddresses)
        return;
    const AddressMap sourceMap = computeSourceAddressRemap(live, logged);
    const AddressMap instanceMap = computeSystemInstanceRemap(logged);

    std::vector<RemapRow>& rows = display_.remapRows;
    // The original columns are built only the first time or when the row count no longer matches;
    // otherwise only the new columns are rewritten.
    if (!tableBuilt || rows.size() != logged.size()) {
        rows.assign(logged.size(), RemapRow());
        for (size_t i = 0; i < logged.size(); ++i) {
            rows[i][kOriginalSa] = decimal(logged[i]);
            const auto it = loggedInstances.find(logged[i]);
            rows[i][kOriginalInstance] = it == loggedInstances.end() ? "-" : decimal(it->second);
        }
    }
    for (size_t i = 0; i < logged.size(); ++i) {
        const auto to = sourceMap.find(logged[i]);
        rows[i][kNewSa] = decimal(to == sourceMap.end() ? logged[i] : to->second);
        const auto instance = instanceMap.find(logged[i]);
        rows[i][kNewInstance] = instance == instanceMap.end() ? "-" : decimal(instance->second);
    }
    // The revision tells the view the rows have changed.
    ++display_.remapRevision;
    tableBuilt = true;
    tableBusAddresses = live;
}

void PlaybackDialogLogic::adaptToBus()
{
    if (!listener_ || !engine_)
        return;
    const AddressSet live = listener_->seenAddresses();
    AddressMap updated = updateSourceAddressRemap(liveMap_, live, logged);
    // Only growth of the map counts; a result of the same size is ignored.
    if (updated.size() == liveMap_.size())
        return;
    std::vector<std::uint8_t> added;
    for (const auto& [from, to] : updated)
        if (!liveMap_.count(from))
            added.push_back(from);
    std::sort(added.begin(), added.end());
    liveMap_ = std::move(updated);
    engine_->setLiveAddressMap(liveMap_);
    showRemapColumn(liveMap_);
    logRemapState("live-add", liveMap_);
    // The status names the lowest newly mapped address and the count of others: added 7 and 9
    // reads "SA 7 -> n added (+1 more)".
    if (!added.empty()) {
        display_.status = printed("Adapting to bus: SA %u -> %u added", unsigned(added.front()),
                                  unsigned(liveMap_.at(added.front())));
        if (added.size() > 1)
            display_.status += printed(" (+%zu more)", added.size() - 1);
    }
}

void PlaybackDialogLogic::showRemapColumn(const AddressMap& map)
{
    std::vector<RemapRow>& rows = display_.remapRows;
    // Skipped when the rows were not built for the logged addresses.
    if (rows.empty() || rows.size() != logged.size())
        return;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto to = map.find(logged[i]);
        rows[i][kNewSa] = decimal(to == map.end() ? logged[i] : to->second);
    }
    ++display_.remapRevision;
}

void PlaybackDialogLogic::logRemapState(const char* tag, const AddressMap& map)
{
    // Logged only with both a logger and a listener, since the line reports the listener's
    // figures.
    if (!logger || !listener_)
        return;
    logger->log(0, "[Playback SA remap] %s: in_use=[%s] logged=[%s] map=[%s] trackerBytes=%zu lastSample=%s", tag,
                joinAddresses(listener_->seenAddresses()).c_str(), joinAddresses(logged).c_str(),
                mapText(map).c_str(), static_cast<size_t>(listener_->bytesReceived()),
                listener_->preview().c_str());
}

void PlaybackDialogLogic::updateConnectButton()
{
    // shownConnected is what onTimer compares against; the status is overwritten here, so callers
    // set a more specific line afterwards.
    shownConnected = connected();
    display_.status = shownConnected ? "Connected" : "Disconnected";
    display_.connectButton = shownConnected ? "Disconnect" : "Connect";
}

void PlaybackDialogLogic::updateControls()
{
    // The link's format and kind cannot change under it: the gateway's mode
    // and the listener's parser were chosen for them when it opened. A link
    // that has failed is given up by the next Connect, which uses them anew.
    const bool linked = connected();
    display_.transportEnabled = !linked;
    display_.formatEnabled = !linked;
    display_.hostEnabled = !form_.serial;
    display_.portEnabled = !form_.serial;
    display_.comPortEnabled = form_.serial;
    display_.baudEnabled = form_.serial;
    const bool playing = enginePlaying();
    // Play needs a link and an ended listening window; a paused run counts as not playing, so Play
    // stays enabled to resume it.
    display_.playEnabled = connected() && !playing && !listening_;
    display_.pauseEnabled = playing;
    // Stop is enabled while a run is playing or paused.
    display_.stopEnabled = engine_ && engine_->state() != PlaybackState::Idle;
}

void PlaybackDialogLogic::close()
{
    // The form is saved before the link comes down.
    savePlaybackForm(*ports.settings, form_);
    // The dialog goes: what the status line would say is shown in a box.
    if (const std::uint64_t inDoubt = teardown(); inDoubt > 0)
        warn(framesInDoubtText(inDoubt), MessageIcon::Warning);
}

} // namespace Velmora::Shell
