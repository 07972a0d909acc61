#include "protocol/ktf/MessageFrames.h"

#include <algorithm>

#include "protocol/core/VelmBuf.h"
#include "protocol/ktf/FastPacket.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/core/KtfCommand.h"
#include "protocol/ktf/MsgVariant.h"
#include "protocol/n2k/N2KDictionary.h"

namespace Velmora {

uint32_t remapSourceInCanId(uint32_t id, const ByteMap* map)
{
    if (map == nullptr || map->empty())
        return id;
    const auto it = map->find(static_cast<uint8_t>(id & 0xFF));
    if (it == map->end())
        return id;
    return (id & 0xFFFFFF00u) | it->second;
}

void patchAddressClaimInstance(CanFrame& frame, uint32_t pgn, uint8_t unmappedSource,
                               const ByteMap* map)
{
    if (map == nullptr || map->empty() || pgn != kIsoAddressClaimPgn || frame.length < 8)
        return;
    const auto it = map->find(unmappedSource);
    if (it == map->end())
        return;
    uint8_t& name7 = frame.data[kSystemInstanceByte];
    name7 = static_cast<uint8_t>((name7 & ~kSystemInstanceMask) | (it->second & kSystemInstanceMask));
}

namespace {
bool filterRejects(const PgnSet* filter, uint32_t pgn)
{
    return filter != nullptr && !filter->empty() && filter->find(pgn) == filter->end();
}
} // namespace

EmitResult emitFramesFromMessage(uint8_t contentKind, const uint8_t* bytes, size_t length,
                                 uint8_t& fastPacketSequence, const PgnSet* pgnFilter,
                                 const ByteMap* sourceMap, const ByteMap* systemInstanceMap,
                                 const LoggerPtr& logger, const FrameCallback& emit)
{
    EmitResult result;
    if (bytes == nullptr || length == 0)
        return result;
    const VelmBufView view(bytes, length);

    // A CAN packet carried inside another message has the packet's kind but
    // the carrier's bytes: only a 0x95 message itself is read as a packet.
    if (contentKind == MV_CANPACKET95 && bytes[0] == KtfCommand::CanPacket) {
        const uint32_t pgn = ktf95Pgn(view);
        if (filterRejects(pgnFilter, pgn)) {
            result.filtered = true;
            return result;
        }
        const uint32_t ownId = ktf95CanId(view);
        CanFrame frame;
        frame.id = remapSourceInCanId(ownId, sourceMap);
        frame.length = static_cast<uint8_t>(std::min<uint32_t>(ktf95DataLength(view), 8));
        std::copy_n(ktf95Data(view), frame.length, frame.data.begin());
        patchAddressClaimInstance(frame, pgn, static_cast<uint8_t>(ownId & 0xFF), systemInstanceMap);
        emit(frame);
        result.frames = 1;
        return result;
    }

    // The rest is decoded as NMEA 2000: a packet wrapped in PGN 126720 goes
    // out as that carrier, which is what was on the bus; a sentence gives none.
    if (contentKind != MV_N2K && contentKind != MV_CANPACKET95)
        return result;
    // Every byte the message holds, so that one too long to send is known as such.
    N2KMsgView msg{};
    if (viewKtfN2kFrame(view, msg) != 0)
        return result;
    if (filterRejects(pgnFilter, msg.pgn)) {
        result.filtered = true;
        return result;
    }
    const uint32_t id = remapSourceInCanId(canIdOf(msg.priority, msg.pgn, msg.destination, msg.source), sourceMap);
    const uint32_t n = msg.dataLength;
    // A message of a PGN that is sent in fast packets goes out as one however
    // short it is: a receiver takes the first byte of any frame of that PGN
    // for a frame counter, so as a single frame the message would be lost.
    if (n <= 8 && N2KPgnInfo(msg.pgn).isSingleFrame()) {
        CanFrame frame;
        frame.id = id;
        frame.length = static_cast<uint8_t>(n);
        std::copy_n(msg.data, n, frame.data.begin());
        patchAddressClaimInstance(frame, msg.pgn, msg.source, systemInstanceMap);
        emit(frame);
        result.frames = 1;
        return result;
    }
    if (n > kMaxFastPacketBytes) {
        // The line keeps the wording logs have always carried.
        if (logger)
            logger->log(0, "CanFrameBuilder: skipping PGN %u (%u bytes) \xE2\x80\x94 too large to fast-packet",
                        static_cast<unsigned>(msg.pgn), static_cast<unsigned>(n));
        result.tooLarge = true;
        return result;
    }
    splitFastPacket(msg.data, n, id, fastPacketSequence, [&](const CanFrame& frame) {
        ++result.frames;
        emit(frame);
    });
    return result;
}

} // namespace Velmora
