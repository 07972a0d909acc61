/*
 * Reads a playback transport's incoming bytes on a reader thread and learns which source addresses
 * other devices on the bus use, leaving out frames this program sent. Bytes are parsed as KTF
 * frames or as ASCII lines by mode, and each CAN frame becomes a key of its identifier and data. A
 * write tap on the transport turns outgoing bytes into the same keys and counts them as own
 * frames; a received frame matching a pending own key uses one up instead of recording an address.
 * seen, previewText and the own-frame state each have their own mutex, since the reader, the write
 * tap and the getters may run on different threads.
 */
#include "playback/BusListener.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>

#include "protocol/core/HexDigits.h"
#include "protocol/core/KtfCommand.h"
#include "protocol/ktf/KtfCodec.h"

namespace Velmora {

namespace {

constexpr uint8_t kNoAddress = 255;

KtfFrameLimits listenerLimits()
{
    KtfFrameLimits limits;
    limits.maxFrameBytes = BusListener::kMaxFrameBytes;
    return limits;
}

// What tells two CAN frames apart here: the 29-bit identifier (little-endian)
// and the data bytes, whatever the direction and time around them.
std::string frameKey(uint32_t id, const uint8_t* data, size_t n)
{
    std::string key;
    // Only the low 29 bits count, packed as four little-endian bytes, so the two parsers give
    // equal keys for the same frame.
    id &= 0x1FFFFFFFu;
    for (int i = 0; i < 4; ++i)
        key += static_cast<char>(id >> (8 * i));
    key.append(reinterpret_cast<const char*>(data), n);
    return key;
}

// A KTF 0x95 CAN packet with its identifier present: its key and source.
bool canPacketKey(std::span<const uint8_t> m, std::string& key, uint8_t& source)
{
    // Needs the command byte and the four identifier bytes at offsets 4-7; data start at 8, at
    // most 8 taken. As the identifier is little-endian, m[4] is its low byte: bytes 21 FF EA 18
    // give identifier 0x18EAFF21 and source 0x21.
    if (m.size() < 8 || m[0] != KtfCommand::CanPacket)
        return false;
    const uint32_t id = readU32LE(m.data(), 4);
    key = frameKey(id, m.data() + 8, std::min<size_t>(m.size() - 8, 8));
    source = m[4];
    return true;
}

// "time R|T IIIIIIII DD DD ...": the key and source of a line; the data are
// the blank-led hex pairs after the identifier.
bool asciiLineKey(const std::string& line, std::string& key, uint8_t& source)
{
    const size_t blank = line.find(' ');
    // The eight hex digits must fit after "R " or "T ". In "12.5 R 18EAFF21 00 EE" the blank is at
    // 4, the digits are at 7-14 and the source is 0x21.
    if (blank == std::string::npos || blank + 11 > line.size() ||
        (line[blank + 1] != 'R' && line[blank + 1] != 'T') || line[blank + 2] != ' ')
        return false;
    uint32_t id = 0;
    for (size_t k = blank + 3; k < blank + 11; ++k) {
        const int v = hexDigitValue(line[k]);
        if (v < 0)
            return false;
        id = id << 4 | static_cast<uint32_t>(v);
    }
    uint8_t data[8];
    size_t n = 0;
    // Each data byte is a blank and two hex digits; collection stops after 8 bytes, at the end, or
    // at the first group that breaks the pattern, so fewer bytes give a shorter key.
    for (size_t p = blank + 11; n < 8 && p + 3 <= line.size() && line[p] == ' ' &&
                                hexDigitValue(line[p + 1]) >= 0 && hexDigitValue(line[p + 2]) >= 0;
         p += 3)
        data[n++] = hexPairToByte(line.data() + p + 1);
    key = frameKey(id, data, n);
    source = static_cast<uint8_t>(id);
    return true;
}

// Collects the lines of a byte stream (CR left out, a line over the limit
// started anew) and calls onLine with each line completed by LF.
template <class OnLine>
void splitLines(std::string& line, const uint8_t* bytes, size_t n, OnLine&& onLine)
{
    for (size_t i = 0; i < n; ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == '\r')
            continue;
        if (c != '\n') {
            // A line past kMaxLineLength is dropped and collection restarts with this byte, so a
            // missing LF cannot grow line without bound.
            if (line.size() > BusListener::kMaxLineLength)
                line.clear();
            line += c;
            continue;
        }
        // line lives in the caller between calls, so a line split across two reads is joined
        // before onLine sees it.
        onLine(line);
        line.clear();
    }
}

} // namespace

CanFrame makeIsoAddressClaimRequest(uint8_t source, int priority)
{
    CanFrame frame;
    // Priority goes in bits 26-28 and 0xEAFF00 puts 0xEA in the PDU format with 255, the global
    // address, as destination; priority 6 gives 0x18EAFF00 | source. The first three data bytes,
    // 00 EE 00, name the requested PGN 0xEE00, little-endian.
    frame.id = ((static_cast<uint32_t>(priority) << 26) & 0x1FFFFFFF) | 0xEAFF00 | source;
    frame.data = {0x00, 0xEE, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    frame.length = 8;
    return frame;
}

// Separate parsers for received and written bytes, so a frame half-read on one side never mixes
// with the other.
BusListener::BusListener(IPlaybackTransport* transport, int mode)
    : transport(transport), mode(mode), frames(listenerLimits()), writtenFrames(listenerLimits())
{
}

BusListener::~BusListener()
{
    stop();
}

void BusListener::start()
{
    std::lock_guard control(controlMutex);
    // A start while running does nothing; a finished reader is joined first, since assigning to a
    // joinable std::thread ends the program.
    if (running_.load())
        return;
    if (reader.joinable())
        reader.join();
    if (transport && !tapped) {
        transport->setWriteTap([this](const uint8_t* data, size_t length) { noteWritten(data, length); });
        tapped = true;
    }
    // Cleared before the thread starts, or the new reader would leave its loop at once.
    stopRequested.store(false);
    running_.store(true);
    reader = std::thread(&BusListener::run, this);
}

void BusListener::stop()
{
    std::lock_guard control(controlMutex);
    // The reader checks this flag on each pass, so the join waits for its current read or 10 ms
    // sleep to end.
    stopRequested.store(true);
    if (reader.joinable())
        reader.join();
    if (tapped) {
        // The tap is removed only after the join, and only if this object set it.
        transport->setWriteTap({});
        tapped = false;
    }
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
        // With no transport or no bytes, the reader sleeps 10 ms rather than spinning.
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
    // Only the first kPreviewBytes of each chunk are shown, and each chunk replaces the last
    // preview.
    const size_t shown = std::min(n, kPreviewBytes);
    text.reserve(shown * 3);
    for (size_t i = 0; i < shown; ++i) {
        const uint8_t b = bytes[i];
        if (mode == Ascii) {
            if (b == '\r')
                continue;
            // LF shows as '|', CR is left out, and anything outside printable ASCII shows as '.'.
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
        // The checksum is not needed to learn an address.
        std::string key;
        uint8_t source = 0;
        if (canPacketKey(frame.message, key, source))
            noteReceived(key, source);
    });
}

void BusListener::parseAsciiLines(const uint8_t* bytes, size_t n)
{
    splitLines(line, bytes, n, [this](const std::string& text) {
        std::string key;
        uint8_t source = 0;
        if (asciiLineKey(text, key, source))
            noteReceived(key, source);
    });
}

void BusListener::noteWritten(const uint8_t* bytes, size_t n)
{
    // The lock covers writtenLine and writtenFrames as well as the own table, since the tap may be
    // called from more than one writer.
    std::lock_guard lock(ownMutex);
    std::string key;
    uint8_t source = 0;
    if (mode == Ascii) {
        splitLines(writtenLine, bytes, n, [&](const std::string& text) {
            if (asciiLineKey(text, key, source))
                addOwn(key);
        });
    } else {
        writtenFrames.feed(bytes, n, [&](const KtfFrame& frame) {
            if (canPacketKey(frame.message, key, source))
                addOwn(key);
        });
    }
}

void BusListener::addOwn(const std::string& key)
{
    // kept counts how many of the last kOwnFramesKept written frames have this key; pending counts
    // how many of those have not yet come back. ownOrder holds the keys in write order.
    OwnCount& count = own[key];
    ++count.kept;
    ++count.pending;
    ownOrder.push_back(key);
    if (ownOrder.size() <= kOwnFramesKept)
        return;
    // The oldest frame kept is forgotten; it was still pending unless more of
    // its kind came back than are newer.
    const auto oldest = own.find(ownOrder.front());
    ownOrder.pop_front();
    if (--oldest->second.kept == 0)
        own.erase(oldest);
    else
        oldest->second.pending = std::min(oldest->second.pending, oldest->second.kept);
}

void BusListener::noteReceived(const std::string& key, uint8_t source)
{
    {
        std::lock_guard lock(ownMutex);
        const auto it = own.find(key);
        // A match is taken as this program's own frame coming back and uses up one pending count;
        // the lock ends before noteSourceAddress takes seenMutex, so the two are never held
        // together.
        if (it != own.end() && it->second.pending > 0) {
            --it->second.pending;
            return;
        }
    }
    noteSourceAddress(source);
}

} // namespace Velmora
