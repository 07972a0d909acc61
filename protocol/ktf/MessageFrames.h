#pragma once
// Logged messages as the CAN frames they were sent as, for the CAN frame
// exports and playback.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "protocol/core/Logger.h"
#include "protocol/ktf/CanFrame.h"

namespace Velmora {

struct EmitResult {
    uint64_t frames = 0;
    bool filtered = false;
    bool tooLarge = false;
};

using ByteMap = std::unordered_map<uint8_t, uint8_t>;
using PgnSet = std::unordered_set<uint32_t>;

uint32_t remapSourceInCanId(uint32_t id, const ByteMap* map);
void patchAddressClaimInstance(CanFrame& frame, uint32_t pgn, uint8_t unmappedSource, const ByteMap* map);

// The frames of one logged message, given by its content kind and its bytes
// (an unframed KTF message): a raw CAN packet (0x71) goes out as it was
// logged, cut to 8 data bytes; an NMEA 2000 message (0x50), or the carrier of
// a wrapped packet, is rebuilt as a single frame or a fast packet. A missing or empty filter or map means none.
// Frames are handed to emit in order, before the call returns.
EmitResult emitFramesFromMessage(uint8_t contentKind, const uint8_t* bytes, size_t length,
                                 uint8_t& fastPacketSequence, const PgnSet* pgnFilter,
                                 const ByteMap* sourceMap, const ByteMap* systemInstanceMap,
                                 const LoggerPtr& logger, const FrameCallback& emit);

} // namespace Velmora
