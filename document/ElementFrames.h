#pragma once
// Log elements as the CAN frames they were sent as, for the CAN frame exports
// and playback.
#include <cstdint>

#include "document/ViewFilterFlags.h"
#include "protocol/core/Logger.h"
#include "protocol/ktf/MessageFrames.h"

namespace Velmora {

class TQRElement;

// The frames of a log element, from its content kind and the message its row
// shows (see emitFramesFromMessage). The element is not changed; emit must
// hold a target.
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
