#pragma once
#include <atomic>
#include <mutex>
#include <string>

#include "platform/SerialPort.h"
#include "playback/PlaybackTransport.h"

namespace Velmora {

// A serial link to a gateway: 8 data bits, no parity, one stop bit, binary,
// DTR and RTS on, no flow control. The port name is the device path (a
// pseudo-terminal's name works too).
class SerialPlaybackTransport : public IPlaybackTransport {
public:
    // A write may take this long plus kWriteMsPerByte for each byte.
    static constexpr int kWriteBaseMs = 500;
    static constexpr int kWriteMsPerByte = 2;

    SerialPlaybackTransport(std::string portName, uint32_t baud);
    ~SerialPlaybackTransport() override;
    SerialPlaybackTransport(const SerialPlaybackTransport&) = delete;
    SerialPlaybackTransport& operator=(const SerialPlaybackTransport&) = delete;

    int open() override;
    void close() override;
    bool isOpen() const override { return opened.load(); }
    // All bytes or a failure; a failure closes the link, since part of the
    // bytes may already be on the line.
    int write(const uint8_t* data, size_t length) override;
    size_t read(uint8_t* buffer, size_t capacity) override;
    std::string lastError() const override { return error.get(); }

private:
    const std::string portName;
    const uint32_t baud;
    Platform::SerialPort port;
    std::atomic<bool> opened{false};
    // Taken in this order; read takes only its own.
    std::mutex writeMutex;
    std::mutex readMutex;
    TransportErrorText error;
};

} // namespace Velmora
