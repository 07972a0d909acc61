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

int TcpPlaybackTransport::open()
{
    std::scoped_lock lock(sendMutex, readMutex);
    if (connected.load())
        return 0;
    if (host.empty()) {
        error.set("No host given");
        return -1;
    }
    if (port < 1 || port > 65535) {
        error.set(format("Port {} is outside 1-65535", port));
        return -1;
    }
    std::string text;
    if (!socket.connect(host, static_cast<uint16_t>(port), connectTimeoutMs, text, sendBufferBytes)) {
        error.set(text);
        return -1;
    }
    error.set("");
    connected.store(true);
    return 0;
}

void TcpPlaybackTransport::close()
{
    std::scoped_lock lock(sendMutex, readMutex);
    socket.close();
    connected.store(false);
}

void TcpPlaybackTransport::drop(const std::string& text)
{
    connected.store(false);
    socket.shutdown();
    error.set(text);
}

int TcpPlaybackTransport::write(const uint8_t* data, size_t length)
{
    if (!connected.load()) {
        error.setIfEmpty("Not connected");
        return -1;
    }
    if (length == 0)
        return 0;
    std::lock_guard lock(sendMutex);
    if (!connected.load()) {
        error.setIfEmpty("Not connected");
        return -1;
    }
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
                error.set(format("The gateway took no data for {} ms", kSendWaitMs));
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

size_t TcpPlaybackTransport::read(uint8_t* buffer, size_t capacity)
{
    if (!connected.load() || buffer == nullptr || capacity == 0)
        return 0;
    std::lock_guard lock(readMutex);
    if (!connected.load())
        return 0;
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
