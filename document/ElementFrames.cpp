#include "document/ElementFrames.h"

#include "document/TQRElement.h"
#include "protocol/core/VelmBuf.h"

namespace Velmora {

EmitResult emitFramesFromElement(const TQRElement& element, uint8_t& fastPacketSequence,
                                 const PgnSet* pgnFilter, const ByteMap* sourceMap,
                                 const ByteMap* systemInstanceMap, LoggerPtr logger,
                                 const FrameCallback& emit)
{
    // A message that came wrapped in a sentence goes out as the message its row shows.
    VelmBuf unwrapped;
    const VelmBufView message = shownMessageBytes(element, unwrapped);
    return emitFramesFromMessage(element.variant().content, message.data, message.length, fastPacketSequence,
                                 pgnFilter, sourceMap, systemInstanceMap, logger, emit);
}

bool emitsFramesInView(const TQRElement& element, const ViewFilterFlags& view)
{
    return !(element.assembled() && view.showFastPacketFrames());
}

} // namespace Velmora
