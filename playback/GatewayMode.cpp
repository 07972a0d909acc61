/*
 * Drives the JXC operating-mode exchange with a gateway over a byte link. Commands are built into
 * a local buffer, KTF-framed and written; replies are read without blocking and fed to a
 * ReplyFramer until an operating-mode response decodes or a deadline passes. switchGatewayMode
 * chains a query, a model check, a set and a confirming query into one GatewayModeResult.
 * GatewayModeKeeper wraps it, remembering the mode from before the first set that went out so that
 * restore can set it back once.
 */
#include "playback/GatewayMode.h"

#include <chrono>
#include <thread>

#include "playback/GatewayModels.h"
#include "playback/PlaybackSinks.h"

namespace Velmora {

namespace {

constexpr size_t kFramedBuffer = 1040;
constexpr size_t kFramedLimit = 1032;
constexpr size_t kCommandBuffer = 512;
constexpr size_t kReadChunk = 256;
constexpr auto kIdleSleep = std::chrono::milliseconds(5);
// Caps the stale bytes one dropPending call discards, so a link that keeps receiving cannot hold
// it forever.
constexpr size_t kMaxDropped = 65536;

KtfFrameLimits replyLimits()
{
    KtfFrameLimits limits;
    limits.maxFrameBytes = ReplyFramer::kMaxFrameBytes;
    return limits;
}

// A JXC command built into a buffer of its own, then framed and sent.
template <class Build>
bool sendCommand(IPlaybackTransport& transport, Build&& build)
{
    uint8_t storage[kCommandBuffer];
    VelmBuf_s buf{};
    // The buffer is wrapped empty and given the whole array as capacity, so the builder appends
    // from the start; any builder result other than 0 sends nothing.
    velmBufWrap(&buf, storage, 0);
    buf.capacity = sizeof storage;
    if (build(&buf) != 0)
        return false;
    return sendFramed(transport, buf.data, buf.length);
}

// Drops what arrived before a command is sent: no reply to it can be there,
// but a late reply to an earlier command could be taken for one.
void dropPending(IPlaybackTransport& transport)
{
    uint8_t chunk[kReadChunk];
    // Reads never wait, so the loop ends at the first empty read; a steady stream stops it once
    // 65536 or more bytes were dropped, and the reply reader passes over the rest.
    for (size_t dropped = 0; dropped < kMaxDropped;) {
        const size_t n = transport.read(chunk, sizeof chunk);
        if (n == 0)
            return;
        dropped += n;
    }
}

// Asks for the mode: 0 with the reply, 6 when the query could not be sent,
// 1 when no reply came.
int queryMode(IPlaybackTransport& transport, ReplyFramer& framer, int timeoutMs, JxcModeReply& reply)
{
    if (!sendModeQuery(transport))
        return 6;
    return waitForReply(transport, framer, timeoutMs, reply) ? 0 : 1;
}

// setGatewayMode with the reply kept.
int setMode(IPlaybackTransport& transport, ReplyFramer& framer, int mode, int timeoutMs, JxcModeReply& reply)
{
    dropPending(transport);
    if (!sendModeSet(transport, static_cast<uint16_t>(mode)))
        return 6;
    if (!waitForReply(transport, framer, timeoutMs, reply))
        return 1;
    // A reply that names another mode gives 5, and reply keeps that mode for the caller's log
    // message.
    return int(reply.mode) == mode ? 0 : 5;
}

} // namespace

int gatewayModeForFormat(int format)
{
    return format == PlaybackFormat::Ascii ? GatewayMode::CanPacketAscii : GatewayMode::CanPacket;
}

ReplyFramer::ReplyFramer() : reader(replyLimits()) {}

bool sendFramed(IPlaybackTransport& transport, const uint8_t* message, size_t length)
{
    uint8_t framed[kFramedBuffer];
    const size_t n = encodeKtfFrame(message, length, framed, kFramedLimit);
    // A message whose framed form would exceed kFramedLimit encodes to 0 bytes, so nothing is
    // written and the send counts as failed.
    return n != 0 && transport.write(framed, n) == 0;
}

bool sendModeQuery(IPlaybackTransport& transport)
{
    return sendCommand(transport, [](VelmBuf_s* buf) { return buildJxcGetOperatingMode(buf); });
}

bool sendModeSet(IPlaybackTransport& transport, uint16_t mode)
{
    return sendCommand(transport, [mode](VelmBuf_s* buf) { return buildJxcSetOperatingMode(buf, mode); });
}

bool waitForReply(IPlaybackTransport& transport, ReplyFramer& framer, int timeoutMs, JxcModeReply& reply)
{
    using Clock = std::chrono::steady_clock;
    // A timeout of 0 or below puts the deadline at or before now, so the loop never runs and no
    // reply is reported.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t chunk[kReadChunk];
    while (Clock::now() < deadline) {
        const size_t n = transport.read(chunk, sizeof chunk);
        if (n == 0) {
            std::this_thread::sleep_for(kIdleSleep);
            continue;
        }
        bool found = false;
        // The callback runs once per complete frame in this chunk; bytes of an unfinished frame
        // stay in the framer for the next read or the next wait.
        framer.reader.feed(chunk, n, [&](const KtfFrame& frame) {
            // Frames after the accepted reply are dropped; a reply whose
            // checksum fails is no reply: a bit flipped on the line must not
            // become the mode that is recorded, confirmed or set back.
            if (found || !frame.checksumOk)
                return;
            VelmBuf_s view{};
            velmBufWrap(&view, const_cast<uint8_t*>(frame.message.data()), frame.message.size());
            JxcModeReply candidate;
            if (decodeJxcOperatingModeResponse(view, &candidate) == 0) {
                reply = candidate;
                found = true;
            }
        });
        if (found)
            return true;
    }
    return false;
}

int setGatewayMode(IPlaybackTransport& transport, int mode, int timeoutMs)
{
    ReplyFramer framer;
    JxcModeReply reply;
    return setMode(transport, framer, mode, timeoutMs, reply);
}

GatewayModeResult switchGatewayMode(IPlaybackTransport& transport, int wantedMode, int timeoutMs)
{
    GatewayModeResult result;
    ReplyFramer framer;
    JxcModeReply reply;
    // Stale input is dropped only here; the confirming query below does not drop again, so a reply
    // to the set itself can still be read.
    dropPending(transport);
    if ((result.code = queryMode(transport, framer, timeoutMs, reply)) != 0)
        return result;
    result.deviceId = static_cast<int>(reply.header.modelId);
    const int current = static_cast<int>(reply.mode);
    result.modeNow = current;

    // The model check comes before the mode comparison, so an unsupported model fails with 3 or 4
    // even when it already reports the wanted mode; deviceId and modeNow are filled either way.
    if (const int support = playbackModeSupport(static_cast<uint16_t>(reply.header.modelId), wantedMode);
        support != 0) {
        result.code = support;
        return result;
    }
    // Already in the wanted mode: code 0 with changed and setSent false, so the keeper records
    // nothing to restore.
    if (wantedMode == current)
        return result;

    if (!sendModeSet(transport, static_cast<uint16_t>(wantedMode))) {
        result.code = 6;
        return result;
    }
    // From here the gateway may have left its mode, whatever follows.
    result.setSent = true;
    result.previousMode = current;
    // The first reply confirms, whether to the set or to the query.
    if ((result.code = queryMode(transport, framer, timeoutMs, reply)) != 0)
        return result;
    result.modeNow = static_cast<int>(reply.mode);
    if (result.modeNow != wantedMode) {
        result.code = 5;
        return result;
    }
    result.changed = true;
    return result;
}

const char* gatewayModeFailureText(int code)
{
    switch (code) {
    case 0:
        return nullptr;
    case 1:
    case 5:
        return "Couldn't switch the PTW into playback mode. Try a different baud rate, or update the PTW firmware.";
    case 3:
        return "Serial CAN-packet playback requires an PTW gateway. Use the IP streaming option for non-PTW devices.";
    case 4:
        return "This PTW firmware does not support the requested CAN-packet mode. Try updating the PTW firmware.";
    default:
        return "Couldn't communicate with the gateway over the serial link.";
    }
}

GatewayModeResult GatewayModeKeeper::switchMode(IPlaybackTransport& transport, int wantedMode, int timeoutMs)
{
    GatewayModeResult result = switchGatewayMode(transport, wantedMode, timeoutMs);
    // Only the first set that went out is recorded while a restore is pending: a gateway at mode 2
    // switched to 5 and then to 6 keeps 2 as the saved mode.
    if (result.setSent && !pending) {
        pending = true;
        saved = result.previousMode;
    }
    return result;
}

int GatewayModeKeeper::restore(IPlaybackTransport& transport, const LoggerPtr& logger, int timeoutMs)
{
    if (!pending)
        return 0;
    // Pending is cleared before the attempt, so a failed restore is not tried again by a later
    // call.
    pending = false;
    ReplyFramer framer;
    JxcModeReply reply;
    const int code = setMode(transport, framer, saved, timeoutMs, reply);
    if (code != 0 && logger) {
        switch (code) {
        case 1:
            logger->log(-1, "Couldn't restore the gateway's operating mode %d: no reply within %d ms", saved,
                        timeoutMs);
            break;
        case 5:
            logger->log(-1, "Couldn't restore the gateway's operating mode %d: the gateway reports mode %u", saved,
                        static_cast<unsigned>(reply.mode));
            break;
        default:
            logger->log(-1, "Couldn't restore the gateway's operating mode %d: %s", saved,
                        transport.lastError().c_str());
            break;
        }
    }
    return code;
}

} // namespace Velmora
