#include "playback/SerialPlaybackTransport.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "platform/Format.h"

namespace Velmora {

using Platform::IoStatus;

namespace {

// How often the end of a link looks again at what the line still holds.
constexpr int kEndPollMs = 10;
// Bits on the line per byte: start, eight data bits, stop.
constexpr uint64_t kBitsPerByte = 10;

// How long the line may take to send `bytes` at `baud`, with the margin.
int endWaitMs(int64_t bytes, uint32_t baud)
{
    const uint64_t lineMs = static_cast<uint64_t>(bytes) * kBitsPerByte * 1000 / std::max<uint32_t>(baud, 1);
    return static_cast<int>(std::min<uint64_t>(SerialPlaybackTransport::kEndMarginMs + lineMs,
                                               SerialPlaybackTransport::kEndWaitMaxMs));
}

} // namespace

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
    writes.clear();
    return port.open(portName, baud, error);
}

uint64_t SerialPlaybackTransport::endLink()
{
    const uint64_t dropped = drainOrDrop();
    lineSettled = true;
    return writes.inLast(dropped);
}

void SerialPlaybackTransport::closeLink()
{
    // A link that ended on a failure has not waited for its line yet.
    if (!lineSettled)
        drainOrDrop();
    lineSettled = false;
    port.close();
}

uint64_t SerialPlaybackTransport::drainOrDrop()
{
    using Clock = std::chrono::steady_clock;
    int64_t left = bytesQueued();
    if (left <= 0)
        return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(endWaitMs(left, baud));
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kEndPollMs));
        left = bytesQueued();
        if (left <= 0)
            return 0;
        if (Clock::now() >= deadline)
            break;
    }
    // Given up on: dropped, or the system would hold the close until a line
    // that is not moving had sent them.
    port.discardOutput();
    return static_cast<uint64_t>(left);
}

uint64_t SerialPlaybackTransport::framesInFlightLink()
{
    const int64_t left = bytesQueued();
    return left > 0 ? writes.inLast(static_cast<uint64_t>(left)) : 0;
}

int64_t SerialPlaybackTransport::bytesQueued()
{
    return port.outputQueued();
}

int SerialPlaybackTransport::writeLink(const uint8_t* data, size_t length)
{
    const uint64_t allowed = kWriteBaseMs + uint64_t(kWriteMsPerByte) * length;
    const int timeoutMs = static_cast<int>(std::min<uint64_t>(allowed, std::numeric_limits<int>::max()));
    const Platform::IoResult r = port.write(data, length, timeoutMs);
    if (r.status == IoStatus::Ok) {
        writes.add(length);
        if (writes.trimDue())
            writes.trim(bytesQueued());
        return 0;
    }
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
