/*
 * Encodes a CAN frame for a gateway link, either as a KTF 0x95 record wrapped in KTF serial
 * framing or as an ASCII text line, and writes it with one transport write; every failure, a
 * missing transport included, gives -1.
 */
#include "playback/PlaybackSinks.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/KtfFrame.h"

namespace Velmora {

namespace {
// Room for a 16-byte record with every byte doubled.
constexpr size_t kFramedCapacity = 38;
constexpr size_t kLineCapacity = 80;
} // namespace

int Ktf95Sink::send(const CanFrame& frame)
{
    if (transport == nullptr)
        return -1;
    // Data beyond 8 bytes is not sent: a frame with length 12 sends 8 bytes, and the header says
    // 8.
    const size_t n = std::min<size_t>(frame.length, 8);
    std::array<uint8_t, kCanPacketMaxLength> record{};
    // Time 0, sent by us.
    writeKtf95Header(record.data(), 0, frame.id, true, static_cast<uint8_t>(n));
    std::copy_n(frame.data.begin(), n, record.begin() + kCanPacketHeaderLength);

    uint8_t framed[kFramedCapacity];
    const size_t length = encodeKtfFrame(record.data(), kCanPacketHeaderLength + n, framed, sizeof framed);
    if (length == 0)
        return -1;
    return transport->write(framed, length) == 0 ? 0 : -1;
}

int AsciiSink::send(const CanFrame& frame)
{
    if (transport == nullptr)
        return -1;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto sinceEpoch = now.time_since_epoch();
    const std::time_t seconds = static_cast<std::time_t>(duration_cast<std::chrono::seconds>(sinceEpoch).count());
    // The milliseconds are the remainder past the whole second, printed after the local time of
    // that second.
    const long long ms = duration_cast<milliseconds>(sinceEpoch).count() % 1000;
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr)
        return -1;

    char time[32];
    if (std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03lld", local.tm_hour, local.tm_min, local.tm_sec, ms) < 0)
        return -1;
    char line[kLineCapacity];
    // Only the low 29 bits of the identifier are printed, so 0x9CEEFF00 is written as 1CEEFF00.
    int used = std::snprintf(line, sizeof line, "%s T %08X", time, static_cast<unsigned>(frame.id & 0x1FFFFFFF));
    if (used < 0 || size_t(used) >= sizeof line)
        return -1;
    const size_t n = std::min<size_t>(frame.length, 8);
    for (size_t i = 0; i < n; ++i) {
        const int added = std::snprintf(line + used, sizeof line - used, " %02X", frame.data[i]);
        if (added < 0 || size_t(used + added) >= sizeof line)
            return -1;
        used += added;
    }
    // The longest line, with 8 data bytes, is 12+3+8+24 = 47 characters and 49 with CR LF, inside
    // the 80 bytes; these checks still refuse any line that would not fit.
    if (sizeof line - used < 2)
        return -1;
    line[used++] = '\r';
    line[used++] = '\n';
    return transport->write(reinterpret_cast<const uint8_t*>(line), used) == 0 ? 0 : -1;
}

std::unique_ptr<IPlaybackSink> makePlaybackSink(int format, IPlaybackTransport* transport)
{
    if (format == PlaybackFormat::Ascii)
        return std::make_unique<AsciiSink>(transport);
    return std::make_unique<Ktf95Sink>(transport);
}

} // namespace Velmora
