#pragma once
// A serial link to a gateway for playback.
#include <cstdint>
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
    // Ending the link waits for the line to send what the system still
    // holds for it: the time those bytes take at the baud rate and this much
    // more, but never longer than kEndWaitMaxMs. What is still held then is
    // dropped, and its frames counted.
    static constexpr int kEndMarginMs = 500;
    static constexpr int kEndWaitMaxMs = 3000;

    SerialPlaybackTransport(std::string portName, uint32_t baud);
    ~SerialPlaybackTransport() override;
    SerialPlaybackTransport(const SerialPlaybackTransport&) = delete;
    SerialPlaybackTransport& operator=(const SerialPlaybackTransport&) = delete;

protected:
    std::string settingsProblem() const override;
    bool openLink(std::string& error) override;
    // Waits for the line to send what is queued (see kEndWaitMaxMs); the
    // frames it did not send.
    uint64_t endLink() override;
    // Closes; what is queued still goes out, sent by the system as it lets
    // the port go. A link that ended without endLink (on a failure) first
    // waits for its line as endLink does, so that its close is bounded too.
    void closeLink() override;
    // All bytes or a failure; a failure closes the link, since part of the
    // bytes may already be on the line.
    int writeLink(const uint8_t* data, size_t length) override;
    size_t readLink(uint8_t* buffer, size_t capacity) override;
    const char* notOpenText() const override { return "The serial port is not open"; }
    // The frames whose bytes the system still holds for the line.
    uint64_t framesInFlightLink() override;
    // The bytes written that the line has not sent yet, -1 when that cannot
    // be told (as SerialPort::outputQueued). Under the write lock.
    virtual int64_t bytesQueued();

private:
    // Waits, bounded, for the line to send what is queued, then drops what
    // it still holds: the bytes dropped.
    uint64_t drainOrDrop();

    const std::string portName;
    const uint32_t baud;
    Platform::SerialPort port;
    // The writes the line may not have sent yet (under the write lock).
    WriteLedger writes;
    // endLink has waited for the line: closeLink need not (both locks).
    bool lineSettled = false;
};

} // namespace Velmora
