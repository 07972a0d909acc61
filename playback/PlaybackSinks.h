#pragma once
// Sinks that turn CAN frames into a gateway's KTF 0x95 or ASCII form.
#include <cstdint>
#include <memory>

#include "protocol/ktf/CanFrame.h"
#include "playback/PlaybackTransport.h"

namespace Velmora {

// Turns one CAN frame into the bytes a gateway expects and writes them.
class IPlaybackSink {
public:
    virtual ~IPlaybackSink() = default;
    // 0 on success, -1 on failure.
    virtual int send(const CanFrame& frame) = 0;
    // Frames sent that the gateway has not taken yet (0 when that cannot be told).
    virtual uint64_t framesInFlight() { return 0; }
};

// Each frame as a KTF 0x95 CAN packet (time 0, direction transmitted) in KTF
// serial framing, for gateways in their CAN-packet mode. One write per frame.
class Ktf95Sink : public IPlaybackSink {
public:
    explicit Ktf95Sink(IPlaybackTransport* transport) : transport(transport) {}
    int send(const CanFrame& frame) override;
    uint64_t framesInFlight() override { return transport ? transport->framesInFlight() : 0; }

private:
    IPlaybackTransport* transport; // not owned; outlives the sink
};

// Each frame as one text line "hh:mm:ss.mmm T IIIIIIII DD DD ...\r\n" (local
// time of day), for gateways in their ASCII CAN-packet mode.
class AsciiSink : public IPlaybackSink {
public:
    explicit AsciiSink(IPlaybackTransport* transport) : transport(transport) {}
    int send(const CanFrame& frame) override;
    uint64_t framesInFlight() override { return transport ? transport->framesInFlight() : 0; }

private:
    IPlaybackTransport* transport; // not owned; outlives the sink
};

// Output formats, as the playback settings number them.
namespace PlaybackFormat {
constexpr int Ktf95 = 0;
constexpr int Ascii = 1;
} // namespace PlaybackFormat

// The sink of a format (anything but Ascii is Ktf95).
std::unique_ptr<IPlaybackSink> makePlaybackSink(int format, IPlaybackTransport* transport);

} // namespace Velmora
