#pragma once
// Logged messages as the CAN frames they were sent as, for the CAN frame exports and playback.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "document/ViewFilterFlags.h"
#include "protocol/core/Logger.h"

namespace Velmora {

class TQRElement;

// One raw CAN frame with a 29-bit extended identifier.
struct PlaybackFrame {
    uint32_t id = 0;
    std::array<uint8_t, 8> data{};
    uint8_t length = 0;
};

struct EmitResult {
    uint64_t frames = 0;
    bool filtered = false;
    bool tooLarge = false;
};

using ByteMap = std::unordered_map<uint8_t, uint8_t>;
using PgnSet = std::unordered_set<uint32_t>;
using FrameCallback = std::function<void(const PlaybackFrame&)>;

// Largest message a fast packet can carry: 6 + 31 x 7 bytes.
constexpr size_t kMaxFastPacketBytes = 223;

uint32_t canIdOf(uint8_t priority, uint32_t pgn, uint8_t destination, uint8_t source);
uint32_t remapSourceInCanId(uint32_t id, const ByteMap* map);
void splitFastPacket(const uint8_t* data, size_t n, uint32_t id, uint8_t& sequence,
                     const FrameCallback& callback);
void patchAddressClaimInstance(PlaybackFrame& frame, uint32_t pgn, uint8_t unmappedSource,
                               const ByteMap* map);

// The frames of one logged message, given by its content kind and its bytes
// (an unframed KTF message): a raw CAN packet (0x71) goes out as it was
// logged, cut to 8 data bytes; an NMEA 2000 message (0x50), or the carrier of
// a wrapped packet, is rebuilt as a single frame or a fast packet. A missing or empty filter or map means none.
// Frames are handed to emit in order, before the call returns.
EmitResult emitFramesFromMessage(uint8_t contentKind, const uint8_t* bytes, size_t length,
                                 uint8_t& fastPacketSequence, const PgnSet* pgnFilter,
                                 const ByteMap* sourceMap, const ByteMap* systemInstanceMap,
                                 const LoggerPtr& logger, const FrameCallback& emit);

// The frames of a log element (its content kind and bytes, as above). The
// element is not changed; emit must hold a target.
EmitResult emitFramesFromElement(const TQRElement& element, uint8_t& fastPacketSequence,
                                 const PgnSet* pgnFilter, const ByteMap* sourceMap,
                                 const ByteMap* systemInstanceMap, LoggerPtr logger,
                                 const FrameCallback& emit);

// Whether a row in view is turned into frames, so that each logged packet
// goes out once: a reassembled fast packet is left out while the logged
// frames it was built from are shown (they go out themselves), and is split
// and sent when they are hidden. Every other element is turned into frames.
bool emitsFramesInView(const TQRElement& element, const ViewFilterFlags& view);

} // namespace Velmora
