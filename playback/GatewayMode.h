#pragma once
// Switching a serial gateway into a CAN-packet mode for playback and back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "playback/PlaybackTransport.h"
#include "protocol/core/Logger.h"
#include "protocol/ktf/Jxc.h"
#include "protocol/ktf/KtfFrame.h"

// Switching a gateway on a serial link into a CAN-packet operating mode
// before playback, and back afterwards, with the JXC operating-mode query
// (A1 01 11) and set (A1 03 11 mode) and the gateway's 16-byte reply.
namespace Velmora {

// Operating modes that playback asks for.
namespace GatewayMode {
constexpr int CanPacket = 5;      // for the KTF 0x95 format
constexpr int CanPacketAscii = 6; // for the ASCII format
} // namespace GatewayMode

// The mode a playback format needs (0 KTF 0x95, 1 ASCII).
int gatewayModeForFormat(int format);

// The frames of one reply wait; kept across the waits of one exchange so
// that a frame split between them is still assembled.
struct ReplyFramer {
    static constexpr size_t kMaxFrameBytes = 512;
    ReplyFramer();
    KtfFrameReader reader;
};

struct GatewayModeResult {
    // 0 in the wanted mode (already, or after a confirmed switch); 1 no
    // reply in time; 3 not a gateway that plays back over a serial link (or
    // a model the device table does not know); 4 the model lacks the wanted
    // mode; 5 a reply came back with another mode; 6 a command could not be
    // sent.
    int code = 0;
    int deviceId = 0;     // model id of the reply, 0 without one
    int modeNow = 0;      // the mode last reported, 0 without a reply
    int previousMode = 0; // the mode before the set command, when one was sent
    bool changed = false; // this call switched the mode and saw it confirmed
    // A set command went out, confirmed or not: the gateway may have left
    // previousMode and must be put back when the link is given up.
    bool setSent = false;
};

// Frames an unframed message and writes it; false when it does not fit the
// 1032 framed bytes a command may take, or the write fails.
bool sendFramed(IPlaybackTransport& transport, const uint8_t* message, size_t length);
bool sendModeQuery(IPlaybackTransport& transport);
bool sendModeSet(IPlaybackTransport& transport, uint16_t mode);
// Reads until an operating-mode reply arrives (true) or timeoutMs passes
// (false). Frames that are not an error-free reply to the mode query, frames
// whose checksum fails, corrupt frames and stray bytes are passed over.
bool waitForReply(IPlaybackTransport& transport, ReplyFramer& framer, int timeoutMs, JxcModeReply& reply);
// Sets the mode and waits for the reply: 0 confirmed, 1 no reply, 5 another
// mode reported, 6 the command could not be sent.
int setGatewayMode(IPlaybackTransport& transport, int mode, int timeoutMs);
// Queries the mode, checks the model against the device table, switches and
// confirms.
GatewayModeResult switchGatewayMode(IPlaybackTransport& transport, int wantedMode, int timeoutMs);

// The message the user is shown for a failed switch; null for code 0.
const char* gatewayModeFailureText(int code);

// Remembers, for one connection, whether the gateway's mode has to be put
// back, and puts it back. A switch whose set went out but was not confirmed
// is restored too, since the gateway may have taken it.
class GatewayModeKeeper {
public:
    static constexpr int kSwitchTimeoutMs = 2000;
    static constexpr int kRestoreTimeoutMs = 1500;

    GatewayModeResult switchMode(IPlaybackTransport& transport, int wantedMode,
                                 int timeoutMs = kSwitchTimeoutMs);
    bool restorePending() const { return pending; }
    int savedMode() const { return saved; }
    // Sets the saved mode again when one is pending: 0 when nothing was
    // pending or the gateway confirmed, else setGatewayMode's code, which is
    // also written to the logger. Nothing is pending afterwards.
    int restore(IPlaybackTransport& transport, const LoggerPtr& logger, int timeoutMs = kRestoreTimeoutMs);

private:
    bool pending = false;
    int saved = 0;
};

} // namespace Velmora
