#pragma once
// A serial device in raw 8N1 mode, non-blocking reads and bounded writes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/IoResult.h"

namespace Platform {

// A serial device (or pseudo-terminal) in raw 8N1 mode: no parity, one stop
// bit, no hardware or software flow control, DTR and RTS raised, held
// exclusively. Reads never wait; writes wait for room up to a time-out.
// The object does no locking: its owner serialises calls that may close it.
class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort() { close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device at path with the line settings above at the given
    // baud rate (one of the standard rates) and purges both directions.
    // False, with a text, for a path that is not a serial device, a rate
    // that cannot be set, or any failure.
    bool open(const std::string& path, uint32_t baud, std::string& error);
    bool isOpen() const { return fd_ >= 0; }

    // Writes all n bytes unless the device fails or timeoutMs passes first;
    // bytes is what went out either way.
    IoResult write(const uint8_t* data, size_t n, int timeoutMs);
    // What is waiting, at most capacity bytes; WouldBlock when nothing is,
    // Closed when the device has gone.
    IoResult read(uint8_t* buffer, size_t capacity);
    // Bytes written that the system still holds for the line, not yet sent;
    // -1 when closed or when the system cannot tell. A pseudo-terminal
    // passes what is written straight to its other side, and so holds none.
    int64_t outputQueued() const;
    // Drops what is queued in both directions.
    void purge();
    // Drops what was written and is not yet sent.
    void discardOutput();
    // Drops what arrived unread and closes. What was written still goes out:
    // the system sends it before it lets the device go, so a line that does
    // not move would hold the close up; drop its queue first (discardOutput).
    void close();

private:
    int fd_ = -1;
};

} // namespace Platform
