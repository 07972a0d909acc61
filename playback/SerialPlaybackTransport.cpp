#include "playback/SerialPlaybackTransport.h"

#include <algorithm>
#include <limits>

#include "platform/Format.h"

namespace Velmora {

using Platform::IoStatus;

SerialPlaybackTransport::SerialPlaybackTransport(std::string portName, uint32_t baud)
    : portName(std::move(portName)), baud(baud)
{
}

SerialPlaybackTransport::~SerialPlaybackTransport()
{
    close();
}

std::string SerialPlaybackTransport::settingsProblem() const
{
    if (portName.empty())
        return "No serial port given";
    if (baud == 0)
        return "No baud rate given";
    return {};
}

bool SerialPlaybackTransport::openLink(std::string& error)
{
    return port.open(portName, baud, error);
}

void SerialPlaybackTransport::closeLink()
{
    port.close();
}

int SerialPlaybackTransport::writeLink(const uint8_t* data, size_t length)
{
    const uint64_t allowed = kWriteBaseMs + uint64_t(kWriteMsPerByte) * length;
    const int timeoutMs = static_cast<int>(std::min<uint64_t>(allowed, std::numeric_limits<int>::max()));
    const Platform::IoResult r = port.write(data, length, timeoutMs);
    if (r.status == IoStatus::Ok)
        return 0;
    if (r.status == IoStatus::Closed)
        fail(format("The serial device {} has gone", portName));
    else
        fail(format("Write to {} failed after {} of {} bytes: {}", portName, r.bytes, length,
                    Platform::errorText(r.error)));
    return -1;
}

size_t SerialPlaybackTransport::readLink(uint8_t* buffer, size_t capacity)
{
    const Platform::IoResult r = port.read(buffer, capacity);
    switch (r.status) {
    case IoStatus::Ok:
        return r.bytes;
    case IoStatus::WouldBlock:
        return 0;
    case IoStatus::Closed:
        fail(format("The serial device {} has gone", portName));
        return 0;
    case IoStatus::Failed:
        fail(format("Read from {} failed: {}", portName, Platform::errorText(r.error)));
        return 0;
    }
    return 0;
}

} // namespace Velmora
