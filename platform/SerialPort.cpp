/*
 * Opens a serial device and drives it without blocking. open maps the baud rate to a termios
 * speed, puts the line in raw 8N1 without flow control, holds it exclusively and raises DTR and
 * RTS, and only then keeps the descriptor in fd_. Every other method acts only while fd_ is not
 * -1. Reads return at once through ioResultOf, while writes loop with poll until every byte has
 * gone or the deadline passes.
 */
#include "platform/SerialPort.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Format.h"

namespace Platform {

namespace {

// Exact match against the table; any rate not listed, such as 14400, gives false and leaves speed
// untouched.
bool speedOf(uint32_t baud, speed_t& speed)
{
    struct Rate {
        uint32_t baud;
        speed_t speed;
    };
    static constexpr Rate rates[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},         {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},       {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},     {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
        {4000000, B4000000},
    };
    for (const Rate& r : rates) {
        if (r.baud == baud) {
            speed = r.speed;
            return true;
        }
    }
    return false;
}

} // namespace

bool SerialPort::open(const std::string& path, uint32_t baud, std::string& error)
{
    // Closing first means that a failed open leaves the object closed rather than still on the
    // earlier device.
    close();
    speed_t speed{};
    if (!speedOf(baud, speed)) {
        error = Velmora::format("Baud rate {} is not supported", baud);
        return false;
    }
    // O_NOCTTY keeps the device from becoming the process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = Velmora::format("Cannot open {}: {}", path, errorText(errno));
        return false;
    }
    // Closes fd on every later failure, so nothing leaks and fd_ stays -1.
    auto fail = [&](const std::string& text) {
        error = text;
        ::close(fd);
        return false;
    };
    termios tio{};
    if (!::isatty(fd) || ::tcgetattr(fd, &tio) != 0)
        return fail(Velmora::format("{} is not a serial port", path));
    // Not shared: a second open of the device fails (root may still open it).
    ::ioctl(fd, TIOCEXCL);

    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // With software flow control off, XON and XOFF bytes in the data are passed on as data instead
    // of being acted on.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With the descriptor non-blocking, VMIN 1 makes an empty read fail with
    // EAGAIN, so that a read of 0 bytes can only mean the line hung up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail(Velmora::format("Cannot set up {}: {}", path, errorText(errno)));

    // Pseudo-terminals have no modem lines and refuse this; real ports take it.
    const int lines = TIOCM_DTR | TIOCM_RTS;
    // Pseudo-terminals answer with ENOTTY or EINVAL, so only other errors fail the open.
    if (::ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL)
        return fail(Velmora::format("Cannot raise DTR and RTS on {}: {}", path, errorText(errno)));

    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    return true;
}

IoResult SerialPort::write(const uint8_t* data, size_t n, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    if (fd_ < 0)
        return {0, IoStatus::Failed, EBADF};
    // One deadline covers the whole write. With timeoutMs 100 and 40 ms already spent in poll, the
    // next poll gets 60 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::write(fd_, data + done, n - done);
        if (r > 0) {
            done += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // EIO is taken to mean that the device has gone; done still reports what went out before
        // it.
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return {done, errno == EIO ? IoStatus::Closed : IoStatus::Failed, errno};
        // Reached only after EAGAIN or a write of zero bytes. With no time left, the result is
        // ETIMEDOUT and the bytes sent so far.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return {done, IoStatus::Failed, ETIMEDOUT};
        pollfd p{fd_, POLLOUT, 0};
        // Whether ready, timed out or interrupted, the loop returns to write, which then either
        // sends or reaches the deadline check.
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return {done, IoStatus::Failed, errno};
    }
    return {done, IoStatus::Ok, 0};
}

IoResult SerialPort::read(uint8_t* buffer, size_t capacity)
{
    if (fd_ < 0)
        return {0, IoStatus::Failed, EBADF};
    ssize_t r;
    do
        r = ::read(fd_, buffer, capacity);
    while (r < 0 && errno == EINTR);
    // VMIN 1 turns an empty read into EAGAIN (WouldBlock), so a return of 0 means hang-up. EIO
    // also counts as Closed.
    return ioResultOf(r, errno, true, {EIO});
}

void SerialPort::purge()
{
    if (fd_ >= 0)
        ::tcflush(fd_, TCIOFLUSH);
}

int64_t SerialPort::outputQueued() const
{
    int queued = 0;
    if (fd_ >= 0 && ::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued >= 0)
        return queued;
    return -1;
}

void SerialPort::discardOutput()
{
    if (fd_ >= 0)
        ::tcflush(fd_, TCOFLUSH);
}

void SerialPort::close()
{
    if (fd_ < 0)
        return;
    // Only the input: flushing the output too would throw away the last
    // bytes written before they reached the line.
    ::tcflush(fd_, TCIFLUSH);
    ::close(fd_);
    fd_ = -1;
}

} // namespace Platform
