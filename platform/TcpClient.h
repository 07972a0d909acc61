#pragma once
// A non-blocking IPv4 TCP client socket.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/IoResult.h"

namespace Platform {

// An IPv4 TCP client socket. Once connected it stays non-blocking, with
// Nagle's delay off, and a send to a peer that has gone never raises SIGPIPE.
// The object does no locking: its owner serialises calls that may close it.
class TcpClient {
public:
    TcpClient() = default;
    ~TcpClient() { close(); }
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Resolves host (a name or a dotted literal) for IPv4, and connects to its
    // first address within timeoutMs. False, with a text, when it cannot.
    // A send buffer size above 0 replaces the system's (and its growth).
    bool connect(const std::string& host, uint16_t port, int timeoutMs, std::string& error,
                 int sendBufferBytes = 0);
    bool isOpen() const { return fd_ >= 0; }

    IoResult send(const uint8_t* data, size_t n);
    IoResult receive(uint8_t* buffer, size_t capacity);
    // True when the socket can take more bytes within timeoutMs.
    bool waitWritable(int timeoutMs);
    // True when something can be received (or the peer's end) within timeoutMs.
    bool waitReadable(int timeoutMs);

    // Bytes sent that the peer has not acknowledged yet, with those still
    // queued to go; after shutdownSending, its end counts one until the peer
    // acknowledges it too. -1 when the system cannot tell.
    int64_t unacknowledgedBytes() const;

    // Ends both directions so that the peer sees the end; the socket stays
    // held until close.
    void shutdown();
    // Ends the sending side only: the peer gets what was queued, then the
    // end, and may still send. True when the end was queued.
    bool shutdownSending();
    // Closes at once. A socket that still holds received bytes nobody read
    // is reset by the system, and what it had queued to send is dropped:
    // read to the end first (see shutdownSending).
    void close();

private:
    int fd_ = -1;
};

} // namespace Platform
