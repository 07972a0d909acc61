// libFuzzer target: what a gateway sends back over the link, parsed as the
// program parses it. The input is a small header and the bytes from the wire:
// - the bus listener reads them as KTF 0x95 CAN packets and as ASCII CAN
//   lines, after being shown some of them as its own writes; the addresses it
//   records must not depend on how the bytes were cut into reads, and never
//   include 255;
// - the operating-mode switch and its restore read them as replies: each
//   command written releases the next stretch of them, followed by a well
//   formed mode reply so that every wait ends without its time-out, reporting
//   the mode a gateway would (a set it takes changes it; the header says
//   how many sets it takes); the result must agree with itself and with the
//   device-model table.
// Any crash, sanitizer report, leak or hang is a finding too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "playback/BusListener.h"
#include "playback/GatewayMode.h"
#include "playback/GatewayModels.h"
#include "protocol/core/Logger.h"
#include "protocol/ktf/KtfFrame.h"

using namespace Velmora;

namespace {

// The header: control (bit 0 the ASCII mode is wanted; bits 1-2 the sets the
// gateway takes: 0 all, 1 the first only, else none; bits 4-7 the write that
// fails, 0 none), read size, model id
// (2; with bit 7 of its first byte, the second picks a playback gateway),
// mode, stretch length.
constexpr size_t kHeader = 6;
// The models the device table knows as gateways that play back over a serial
// link: with one of them the switch goes on past the query to the set, its
// confirmation and the restore.
constexpr uint16_t kPlaybackGateways[] = {42, 43, 44, 45};
constexpr int kWaitMs = 20;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::set<uint8_t> sorted(const AddressSet& s)
{
    return {s.begin(), s.end()};
}

// The addresses a listener records from the bytes, fed in reads of `step`
// bytes, after `own` of them were shown as the program's writes.
std::set<uint8_t> listen(int mode, const uint8_t* bytes, size_t n, size_t own, size_t step)
{
    BusListener listener(nullptr, mode);
    listener.noteWritten(bytes, own);
    for (size_t at = 0; at < n; at += step) {
        const size_t k = std::min(step, n - at);
        if (mode == BusListener::Ascii)
            listener.parseAsciiLines(bytes + at, k);
        else
            listener.parseKtfFrames(bytes + at, k);
    }
    return sorted(listener.seenAddresses());
}

// A link whose reads give the gateway's side: nothing until a command is
// written, then the next stretch of the input and a mode reply.
class ReplayLink : public IPlaybackTransport {
public:
    ReplayLink(const uint8_t* wire, size_t n, size_t stretch, size_t readSize, unsigned failingWrite,
               uint16_t model, uint16_t mode, unsigned setsTaken)
        : wire(wire), left(n), stretch(stretch), readSize(readSize), failingWrite(failingWrite), model(model),
          mode(mode), setsTaken(setsTaken)
    {
    }

    int open() override { return 0; }
    void close() override {}
    bool isOpen() const override { return true; }
    int write(const uint8_t* data, size_t length) override
    {
        if (++writes == failingWrite)
            return -1;
        // A set command (A1 03 11, the mode) that the gateway takes changes its mode.
        commands.feed(data, length, [&](const KtfFrame& frame) {
            const auto m = frame.message;
            if (setsTaken > 0 && frame.checksumOk && m.size() == 5 && m[0] == 0xA1 && m[1] == 0x03 &&
                m[2] == 0x11) {
                mode = static_cast<uint16_t>(m[3] | m[4] << 8);
                --setsTaken;
            }
        });
        const size_t k = std::min(stretch, left);
        pending.insert(pending.end(), wire, wire + k);
        wire += k;
        left -= k;
        // Twice: a stretch that ends inside a frame can swallow the first.
        const std::vector<uint8_t> reply = replyFrame();
        pending.insert(pending.end(), reply.begin(), reply.end());
        pending.insert(pending.end(), reply.begin(), reply.end());
        return 0;
    }
    size_t read(uint8_t* buffer, size_t capacity) override
    {
        const size_t k = std::min({capacity, readSize, pending.size()});
        std::copy(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(k), buffer);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(k));
        return k;
    }
    std::string lastError() const override { return {}; }

private:
    const uint8_t* wire;
    size_t left;
    const size_t stretch;
    const size_t readSize;
    const unsigned failingWrite;
    const uint16_t model;
    uint16_t mode;
    unsigned setsTaken;
    unsigned writes = 0;
    KtfFrameReader commands;
    std::deque<uint8_t> pending;

    // The framed reply to the mode query: A0 0E 11 01, model, serial, error 0, mode.
    std::vector<uint8_t> replyFrame() const
    {
        const uint8_t reply[16] = {0xA0, 0x0E, 0x11, 0x01, uint8_t(model), uint8_t(model >> 8), 1, 2, 3, 4,
                                   0,    0,    0,    0,    uint8_t(mode),  uint8_t(mode >> 8)};
        uint8_t framed[2 * sizeof reply + 6];
        return {framed, framed + encodeKtfFrame(reply, sizeof reply, framed, sizeof framed)};
    }
};

void checkSwitch(const GatewayModeResult& r, int wanted)
{
    switch (r.code) {
    case 0:
        if (r.modeNow != wanted)
            fail("switch: code 0 in another mode");
        break;
    case 1:
    case 5:
    case 6:
        break;
    case 3:
    case 4:
        if (playbackModeSupport(static_cast<uint16_t>(r.deviceId), wanted) != r.code)
            fail("switch: refusal the device table does not give");
        break;
    default:
        fail("switch: unknown code");
    }
    if (r.changed && (r.code != 0 || !r.setSent || r.previousMode == wanted))
        fail("switch: changed without a confirmed set from another mode");
    if (!r.changed && r.previousMode != 0 && !r.setSent)
        fail("switch: a previous mode without a set");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    const uint8_t control = data[0];
    const size_t readSize = 1 + data[1] % 64;
    // Once: a table that no longer lists them would leave the switch unexplored.
    static const bool tableListsThem = [] {
        for (uint16_t id : kPlaybackGateways)
            if (playbackModeSupport(id, GatewayMode::CanPacket) != 0 ||
                playbackModeSupport(id, GatewayMode::CanPacketAscii) != 0)
                return false;
        return true;
    }();
    if (!tableListsThem)
        fail("the device table has no playback gateway among the models the target uses");
    const uint16_t model = data[2] & 0x80 ? kPlaybackGateways[data[3] % std::size(kPlaybackGateways)]
                                          : uint16_t(data[2] | data[3] << 8);
    const uint16_t mode = data[4] % 8;
    const size_t stretch = data[5];
    const uint8_t* wire = data + kHeader;
    const size_t n = size - kHeader;

    // The listener, in both formats: one read, then reads of readSize bytes.
    const size_t own = n == 0 ? 0 : data[1] % (n + 1);
    for (int format : {BusListener::Binary, BusListener::Ascii}) {
        const std::set<uint8_t> whole = listen(format, wire, n, own, n == 0 ? 1 : n);
        if (listen(format, wire, n, own, readSize) != whole)
            fail("listener: the addresses depend on how the bytes were read");
        if (whole.count(255))
            fail("listener: address 255 recorded");
    }

    // The mode switch, then the restore it may leave pending.
    const int wanted = control & 1 ? GatewayMode::CanPacketAscii : GatewayMode::CanPacket;
    const unsigned setsTaken[] = {~0u, 1, 0, 0};
    ReplayLink link(wire, n, stretch, readSize, control >> 4, model, mode, setsTaken[(control >> 1) & 3]);
    GatewayModeKeeper keeper;
    const GatewayModeResult result = keeper.switchMode(link, wanted, kWaitMs);
    checkSwitch(result, wanted);
    if (keeper.restorePending() && !result.setSent)
        fail("switch: a restore pending without a set");
    const int restored = keeper.restore(link, std::make_shared<NullLogger>(), kWaitMs);
    if (restored != 0 && restored != 1 && restored != 5 && restored != 6)
        fail("restore: unknown code");
    if (keeper.restorePending())
        fail("restore: still pending");
    return 0;
}
