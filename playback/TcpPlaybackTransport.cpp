#include "playback/TcpPlaybackTransport.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/Format.h"

namespace Velmora {

using Platform::IoStatus;

namespace {

// How often the end of a link looks again at what the gateway has taken.
constexpr int kEndPollMs = 10;

} // namespace

TcpPlaybackTransport::TcpPlaybackTransport(std::string host, int64_t port, int connectTimeoutMs)
    : host(std::move(host)), port(port), connectTimeoutMs(connectTimeoutMs)
{
}

TcpPlaybackTransport::~TcpPlaybackTransport()
{
    close();
}

std::string TcpPlaybackTransport::settingsProblem() const
{
    if (host.empty())
        return "No host given";
    if (port < 1 || port > 65535)
        return format("Port {} is outside 1-65535", port);
    return {};
}

bool TcpPlaybackTransport::openLink(std::string& error)
{
    writes.clear();
    return socket.connect(host, static_cast<uint16_t>(port), connectTimeoutMs, error, sendBufferBytes);
}

uint64_t TcpPlaybackTransport::endLink()
{
    using Clock = std::chrono::steady_clock;
    // No more is sent: the gateway reads to the end of what was, then sees
    // the end. Its end counts as one byte until the gateway acknowledges it.
    const int64_t endMark = socket.shutdownSending() ? 1 : 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kEndWaitMs);
    std::optional<Clock::time_point> takenAt;
    bool peerClosed = false;
    int64_t left = socket.unacknowledgedBytes();
    uint8_t discard[4096];
    for (;;) {
        // What the gateway still sends is read and dropped: bytes left unread
        // when the socket closes make the system reset the connection, which
        // throws away whatever was still queued for the gateway.
        Platform::IoResult r;
        do
            r = socket.receive(discard, sizeof discard);
        while (r.status == IoStatus::Ok);
        peerClosed = peerClosed || r.status == IoStatus::Closed;
        const bool reset = r.status == IoStatus::Failed;
        left = socket.unacknowledgedBytes();
        const auto now = Clock::now();
        if (reset || left < 0 || now >= deadline || (peerClosed && left == 0))
            break;
        if (left == 0) {
            if (!takenAt)
                takenAt = now;
            if (now - *takenAt >= std::chrono::milliseconds(kEndGraceMs))
                break;
        }
        // Once the gateway has closed, there is nothing more to read: only its
        // acknowledgements are waited for.
        if (peerClosed)
            std::this_thread::sleep_for(std::chrono::milliseconds(kEndPollMs));
        else
            socket.waitReadable(kEndPollMs);
    }
    if (left < 0)
        return 0; // the system cannot tell
    return writes.inLast(static_cast<uint64_t>(std::max<int64_t>(left - endMark, 0)));
}

void TcpPlaybackTransport::closeLink()
{
    socket.close();
}

uint64_t TcpPlaybackTransport::framesInFlightLink()
{
    const int64_t left = socket.unacknowledgedBytes();
    return left > 0 ? writes.inLast(static_cast<uint64_t>(left)) : 0;
}

void TcpPlaybackTransport::drop(const std::string& text)
{
    socket.shutdown();
    fail(text);
}

int TcpPlaybackTransport::writeLink(const uint8_t* data, size_t length)
{
    size_t sent = 0;
    while (sent < length) {
        const Platform::IoResult r = socket.send(data + sent, std::min(length - sent, kSendPiece));
        switch (r.status) {
        case IoStatus::Ok:
            sent += r.bytes;
            break;
        case IoStatus::WouldBlock:
            if (socket.waitWritable(kSendWaitMs))
                break;
            if (sent == 0) {
                setError(format("The gateway took no data for {} ms", kSendWaitMs));
                return -1;
            }
            drop(format("The gateway stalled after {} of {} bytes; connection closed", sent, length));
            return -1;
        case IoStatus::Closed:
            drop("The gateway closed the connection");
            return -1;
        case IoStatus::Failed:
            drop("Send failed: " + Platform::errorText(r.error));
            return -1;
        }
    }
    writes.add(length);
    if (writes.trimDue())
        writes.trim(socket.unacknowledgedBytes());
    return 0;
}

size_t TcpPlaybackTransport::readLink(uint8_t* buffer, size_t capacity)
{
    const Platform::IoResult r = socket.receive(buffer, capacity);
    switch (r.status) {
    case IoStatus::Ok:
        return r.bytes;
    case IoStatus::WouldBlock:
        return 0;
    case IoStatus::Closed:
        drop("The gateway closed the connection");
        return 0;
    case IoStatus::Failed:
        drop("Receive failed: " + Platform::errorText(r.error));
        return 0;
    }
    return 0;
}

} // namespace Velmora
