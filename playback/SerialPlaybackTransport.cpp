#include "playback/SerialPlaybackTransport.h"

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

int SerialPlaybackTransport::open()
{
    std::scoped_lock lock(writeMutex, readMutex);
    if (opened.load())
        return 0;
    if (portName.empty()) {
        error.set("No serial port given");
        return -1;
    }
    if (baud == 0) {
        error.set("No baud rate given");
        return -1;
    }
    std::string text;
    if (!port.open(portName, baud, text)) {
        error.set(text);
        return -1;
    }
    error.set("");
    opened.store(true);
    return 0;
}

void SerialPlaybackTransport::close()
{
    std::scoped_lock lock(writeMutex, readMutex);
    port.close();
    opened.store(false);
}

int SerialPlaybackTransport::write(const uint8_t* data, size_t length)
{
    if (!opened.load()) {
        error.setIfEmpty("The serial port is not open");
        return -1;
    }
    if (length == 0)
        return 0;
    std::lock_guard lock(writeMutex);
    if (!opened.load()) {
        error.setIfEmpty("The serial port is not open");
        return -1;
    }
    const uint64_t allowed = kWriteBaseMs + uint64_t(kWriteMsPerByte) * length;
    const int timeoutMs = static_cast<int>(std::min<uint64_t>(allowed, std::numeric_limits<int>::max()));
    const Platform::IoResult r = port.write(data, length, timeoutMs);
    if (r.status == IoStatus::Ok)
        return 0;
    opened.store(false);
    if (r.status == IoStatus::Closed)
        error.set(format("The serial device {} has gone", portName));
    else
        error.set(format("Write to {} failed after {} of {} bytes: {}", portName, r.bytes, length,
                         Platform::errorText(r.error)));
    return -1;
}

size_t SerialPlaybackTransport::read(uint8_t* buffer, size_t capacity)
{
    if (!opened.load() || buffer == nullptr || capacity == 0)
        return 0;
    std::lock_guard lock(readMutex);
    if (!opened.load())
        return 0;
    const Platform::IoResult r = port.read(buffer, capacity);
    switch (r.status) {
    case IoStatus::Ok:
        return r.bytes;
    case IoStatus::WouldBlock:
        return 0;
    case IoStatus::Closed:
        opened.store(false);
        error.set(format("The serial device {} has gone", portName));
        return 0;
    case IoStatus::Failed:
        opened.store(false);
        error.set(format("Read from {} failed: {}", portName, Platform::errorText(r.error)));
        return 0;
    }
    return 0;
}

} // namespace Velmora
