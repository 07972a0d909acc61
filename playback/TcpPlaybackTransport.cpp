#include "playback/TcpPlaybackTransport.h"

#include <algorithm>

#include "platform/Format.h"

namespace Velmora {

using Platform::IoStatus;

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
    return socket.connect(host, static_cast<uint16_t>(port), connectTimeoutMs, error, sendBufferBytes);
}

void TcpPlaybackTransport::closeLink()
{
    socket.close();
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
