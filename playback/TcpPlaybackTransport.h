#pragma once
// A TCP link to a gateway for playback.
#include <cstdint>
#include <string>

#include "platform/TcpClient.h"
#include "playback/PlaybackTransport.h"

namespace Velmora {

// A TCP connection to a gateway (IPv4, the first address of the host).
class TcpPlaybackTransport : public LinkTransport {
public:
    // Largest piece handed to one send.
    static constexpr size_t kSendPiece = 65536;
    // How long a write waits for room before it gives up.
    static constexpr int kSendWaitMs = 50;
    // The most that ending the link waits for the gateway to take what is
    // queued for it and to close its side.
    static constexpr int kEndWaitMs = 2000;
    // Once the gateway has taken everything, the end waits this much longer
    // for it to close; a gateway that goes on talking is then closed on.
    static constexpr int kEndGraceMs = 200;

    // The port is taken as given and checked by open: a number outside
    // 1-65535 is refused, never cut to 16 bits.
    TcpPlaybackTransport(std::string host, int64_t port, int connectTimeoutMs);
    ~TcpPlaybackTransport() override;
    TcpPlaybackTransport(const TcpPlaybackTransport&) = delete;
    TcpPlaybackTransport& operator=(const TcpPlaybackTransport&) = delete;

    // Bounds the bytes the system queues for the gateway (0: its default,
    // which grows to megabytes); takes effect at the next open.
    void setSendBufferBytes(int bytes) { sendBufferBytes = bytes; }

protected:
    std::string settingsProblem() const override;
    bool openLink(std::string& error) override;
    uint64_t endLink() override;
    void closeLink() override;
    // A write is whole or fails. When the peer takes nothing for kSendWaitMs
    // the write fails and the connection stays; when it stalls after part of
    // the bytes went out, the connection is ended, so that no part of a frame
    // is left on the stream for the next one to follow.
    int writeLink(const uint8_t* data, size_t length) override;
    size_t readLink(uint8_t* buffer, size_t capacity) override;
    const char* notOpenText() const override { return "Not connected"; }
    uint64_t framesInFlightLink() override;

private:
    // Ends the connection after a failure and tells the peer.
    void drop(const std::string& text);

    const std::string host;
    const int64_t port;
    const int connectTimeoutMs;
    int sendBufferBytes = 0;
    Platform::TcpClient socket;
    // The writes on this connection the gateway may not have acknowledged
    // (under the write lock).
    WriteLedger writes;
};

} // namespace Velmora
