#pragma once
// A serial link to a gateway for playback.
#include <string>

#include "platform/SerialPort.h"
#include "playback/PlaybackTransport.h"

namespace Velmora {

// A serial link to a gateway: 8 data bits, no parity, one stop bit, binary,
// DTR and RTS on, no flow control. The port name is the device path (a
// pseudo-terminal's name works too).
class SerialPlaybackTransport : public LinkTransport {
public:
    // A write may take this long plus kWriteMsPerByte for each byte.
    static constexpr int kWriteBaseMs = 500;
    static constexpr int kWriteMsPerByte = 2;

    SerialPlaybackTransport(std::string portName, uint32_t baud);
    ~SerialPlaybackTransport() override;
    SerialPlaybackTransport(const SerialPlaybackTransport&) = delete;
    SerialPlaybackTransport& operator=(const SerialPlaybackTransport&) = delete;

protected:
    std::string settingsProblem() const override;
    bool openLink(std::string& error) override;
    void closeLink() override;
    // All bytes or a failure; a failure closes the link, since part of the
    // bytes may already be on the line.
    int writeLink(const uint8_t* data, size_t length) override;
    size_t readLink(uint8_t* buffer, size_t capacity) override;
    const char* notOpenText() const override { return "The serial port is not open"; }

private:
    const std::string portName;
    const uint32_t baud;
    Platform::SerialPort port;
};

} // namespace Velmora
