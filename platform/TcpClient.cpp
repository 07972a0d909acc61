/*
 * Connects an IPv4 TCP socket without blocking and moves bytes over it. connect resolves the host,
 * starts the connection on a non-blocking socket and waits with pollFor up to the time-out. It
 * checks the outcome through SO_ERROR before keeping the descriptor in fd_. send and receive each
 * make one system call, retried only after signals, and map the result through ioResultOf.
 * waitWritable and waitReadable wait between those calls.
 */
#include "platform/TcpClient.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#ifdef __linux__
#include <linux/sockios.h>
#endif
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/Format.h"

namespace Platform {

namespace {

#ifdef MSG_NOSIGNAL
// A send to a peer that has gone then fails with EPIPE instead of raising SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0; // SO_NOSIGPIPE is set on the socket instead
#endif

// Polls one descriptor, going on after a signal with the time that is left.
// 1 ready, 0 time-out, -1 error.
int pollFor(int fd, short events, int timeoutMs, short* revents = nullptr)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so a signal does not restart the wait: after EINTR at 30 ms of
    // 100, the next poll waits about 70 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, events, 0};
        // A deadline already past still polls once with 0, so a descriptor that is ready is
        // reported rather than a time-out.
        const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (revents)
            *revents = p.revents;
        return r;
    }
}

} // namespace

bool TcpClient::connect(const std::string& host, uint16_t port, int timeoutMs, std::string& error,
                        int sendBufferBytes)
{
    close();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // Resolver codes are not errno values, so gai_strerror gives their text.
    if (const int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); r != 0 || !found) {
        error = Velmora::format("Cannot resolve {}: {}", host, r != 0 ? ::gai_strerror(r) : "no address");
        if (found)
            ::freeaddrinfo(found);
        return false;
    }
    // Only the first address is tried. With SOCK_NONBLOCK, connect returns EINPROGRESS instead of
    // waiting.
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        error = "Cannot create a socket: " + errorText(errno);
        ::freeaddrinfo(found);
        return false;
    }
    if (sendBufferBytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBufferBytes, sizeof sendBufferBytes);
#ifdef SO_NOSIGPIPE
    const int noSigPipe = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &noSigPipe, sizeof noSigPipe);
#endif
    int r = ::connect(fd, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    const std::string where = Velmora::format("{}:{}", host, port);
    if (r != 0 && errno != EINPROGRESS) {
        error = Velmora::format("Cannot connect to {}: {}", where, errorText(errno));
        ::close(fd);
        return false;
    }
    // Once the socket is writable the attempt has ended one way or the other, and SO_ERROR tells
    // success from failure.
    if (r != 0) {
        // A timeoutMs of 0 or less polls once without waiting.
        const int ready = pollFor(fd, POLLOUT, timeoutMs > 0 ? timeoutMs : 0);
        if (ready <= 0) {
            error = ready == 0 ? Velmora::format("Cannot connect to {}: no answer within {} ms", where, timeoutMs)
                               : Velmora::format("Cannot connect to {}: {}", where, errorText(errno));
            ::close(fd);
            return false;
        }
        int pending = 0;
        socklen_t size = sizeof pending;
        // When the option itself cannot be read, that errno becomes the reason given.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
            pending = errno;
        if (pending != 0) {
            error = Velmora::format("Cannot connect to {}: {}", where, errorText(pending));
            ::close(fd);
            return false;
        }
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fd_ = fd;
    return true;
}

IoResult TcpClient::send(const uint8_t* data, size_t n)
{
    if (fd_ < 0)
        return {0, IoStatus::Failed, EBADF};
    ssize_t r;
    do
        r = ::send(fd_, data, n, kSendFlags);
    while (r < 0 && errno == EINTR);
    // A send of 0 bytes is not a close, since it comes from n being 0. EPIPE and ECONNRESET mean
    // the peer has gone.
    return ioResultOf(r, errno, false, {EPIPE, ECONNRESET});
}

IoResult TcpClient::receive(uint8_t* buffer, size_t capacity)
{
    if (fd_ < 0)
        return {0, IoStatus::Failed, EBADF};
    ssize_t r;
    do
        r = ::recv(fd_, buffer, capacity, 0);
    while (r < 0 && errno == EINTR);
    // For recv, 0 is the peer's orderly end and ECONNRESET is a reset; both give Closed.
    return ioResultOf(r, errno, true, {ECONNRESET});
}

bool TcpClient::waitWritable(int timeoutMs)
{
    if (fd_ < 0)
        return false;
    short revents = 0;
    return pollFor(fd_, POLLOUT, timeoutMs, &revents) > 0 && (revents & POLLOUT);
}

bool TcpClient::waitReadable(int timeoutMs)
{
    if (fd_ < 0)
        return false;
    short revents = 0;
    // POLLHUP and POLLERR count as readable, so the next receive reports the end or the error
    // instead of the caller waiting on.
    return pollFor(fd_, POLLIN, timeoutMs, &revents) > 0 && (revents & (POLLIN | POLLHUP | POLLERR));
}

int64_t TcpClient::unacknowledgedBytes() const
{
#ifdef SIOCOUTQ
    int queued = 0;
    if (fd_ >= 0 && ::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued >= 0)
        return queued;
#endif
    return -1;
}

bool TcpClient::shutdownSending()
{
    // Queues the end after the bytes already sent; receiving still works.
    return fd_ >= 0 && ::shutdown(fd_, SHUT_WR) == 0;
}

void TcpClient::shutdown()
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

void TcpClient::close()
{
    if (fd_ < 0)
        return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
}

} // namespace Platform
