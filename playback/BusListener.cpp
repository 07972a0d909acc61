#include "playback/BusListener.h"

#include <chrono>
#include <cstdio>

#include "protocol/core/HexDigits.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/KtfCommand.h"

namespace Velmora {

namespace {

constexpr uint8_t kNoAddress = 255;

KtfFrameLimits listenerLimits()
{
    KtfFrameLimits limits;
    limits.maxFrameBytes = BusListener::kMaxFrameBytes;
    return limits;
}

} // namespace

PlaybackFrame makeIsoAddressClaimRequest(uint8_t source, int priority)
{
    PlaybackFrame frame;
    frame.id = ((static_cast<uint32_t>(priority) << 26) & 0x1FFFFFFF) | 0xEAFF00 | source;
    frame.data = {0x00, 0xEE, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    frame.length = 8;
    return frame;
}

BusListener::BusListener(IPlaybackTransport* transport, int mode)
    : transport(transport), mode(mode), frames(listenerLimits())
{
}

BusListener::~BusListener()
{
    stop();
}

void BusListener::start()
{
    std::lock_guard control(controlMutex);
    if (running_.load())
        return;
    if (reader.joinable())
        reader.join();
    stopRequested.store(false);
    running_.store(true);
    reader = std::thread(&BusListener::run, this);
}

void BusListener::stop()
{
    std::lock_guard control(controlMutex);
    stopRequested.store(true);
    if (reader.joinable())
        reader.join();
    running_.store(false);
}

AddressSet BusListener::seenAddresses() const
{
    std::lock_guard lock(seenMutex);
    return seen;
}

std::string BusListener::preview() const
{
    std::lock_guard lock(previewMutex);
    return previewText;
}

void BusListener::noteSourceAddress(uint8_t address)
{
    if (address == kNoAddress)
        return;
    std::lock_guard lock(seenMutex);
    seen.insert(address);
}

void BusListener::run()
{
    uint8_t buffer[kReadSize];
    while (!stopRequested.load()) {
        const size_t n = transport ? transport->read(buffer, sizeof buffer) : 0;
        if (n == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        bytesReceived_.fetch_add(n);
        updatePreview(buffer, n);
        if (mode == Ascii)
            parseAsciiLines(buffer, n);
        else
            parseKtfFrames(buffer, n);
    }
}

void BusListener::updatePreview(const uint8_t* bytes, size_t n)
{
    std::string text;
    const size_t shown = std::min(n, kPreviewBytes);
    text.reserve(shown * 3);
    for (size_t i = 0; i < shown; ++i) {
        const uint8_t b = bytes[i];
        if (mode == Ascii) {
            if (b == '\r')
                continue;
            text += b == '\n' ? '|' : (b >= 0x20 && b <= 0x7E ? char(b) : '.');
        } else {
            appendHexByte(text, b);
            text += ' ';
        }
    }
    std::lock_guard lock(previewMutex);
    previewText = std::move(text);
}

void BusListener::parseKtfFrames(const uint8_t* bytes, size_t n)
{
    frames.feed(bytes, n, [this](const KtfFrame& frame) {
        // A CAN packet with its identifier present; the checksum is not
        // needed to learn an address.
        if (frame.message.size() >= 8 && frame.message[0] == KtfCommand::CanPacket)
            noteSourceAddress(frame.message[4]);
    });
}

void BusListener::parseAsciiLines(const uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == '\r')
            continue;
        if (c != '\n') {
            if (line.size() > kMaxLineLength)
                line.clear();
            line += c;
            continue;
        }
        // "time R|T IIIIIIII data...": the source is the identifier's low byte.
        const size_t blank = line.find(' ');
        if (blank != std::string::npos && blank + 11 <= line.size() &&
            (line[blank + 1] == 'R' || line[blank + 1] == 'T') && line[blank + 2] == ' ') {
            bool hexDigits = true;
            for (size_t k = blank + 3; k < blank + 11; ++k)
                hexDigits = hexDigits && hexDigitValue(line[k]) >= 0;
            if (hexDigits)
                noteSourceAddress(hexPairToByte(line.data() + blank + 9));
        }
        line.clear();
    }
}

} // namespace Velmora
