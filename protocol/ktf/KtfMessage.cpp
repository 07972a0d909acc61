/*
 * Wraps one KTF message in a VelmBuf together with the endpoint it came from and a lazily found
 * NMEA 2000 PGN record. toKtf95Frame copies a CAN packet message into the fixed KTF95Frame the
 * fast-packet pool takes, and marks any other message as not convertible. pgnRecord reads the PGN
 * from bytes 5-7 of a reassembled or CAN packet message and caches the dictionary record;
 * notConvertible_ and pgnRecord_ carry that result between calls.
 */
#include "protocol/ktf/KtfMessage.h"

#include <cstring>

#include "protocol/n2k/LibN2K.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/core/KtfCommand.h"

namespace Velmora::Ktf {

KtfMessage::KtfMessage(size_t capacity, IEndpoint* endpoint) : frame_(capacity)
{
    // Bytes no frame fills (a packet with lost frames) must read as zero.
    if (frame_.data() != nullptr)
        std::memset(frame_.data(), 0, frame_.capacity());
    // Without an endpoint, endpoint_ stays null and toKtf95Frame reports nullEndpoint()'s id.
    if (endpoint != nullptr)
        endpoint_ = endpoint;
}

// A null data pointer yields length 0 rather than the view's length.
KtfMessage::KtfMessage(VelmBufView bytes, IEndpoint* endpoint)
    : frame_(bytes.data, bytes.data != nullptr ? bytes.length : 0, bytes.data != nullptr ? bytes.length : 0)
{
    frame_.setTimestamp(bytes.timestamp);
    if (endpoint != nullptr)
        endpoint_ = endpoint;
}

KTF95Frame KtfMessage::toKtf95Frame() const
{
    KTF95Frame out;
    out.endpointId = (endpoint_ != nullptr ? static_cast<const IEndpoint&>(*endpoint_) : nullEndpoint()).id();
    out.timestamp = frame_.timestamp();
    const size_t n = frame_.length();
    if (frame_.data() != nullptr && n >= 1 && n <= kCanPacketMaxLength && frame_.capacity() >= kCanPacketHeaderLength &&
        frame_.data()[0] == KtfCommand::CanPacket) {
        // These low timestamp bytes survive only in a message shorter than 4 bytes; a longer one
        // overwrites them with its own.
        out.bytes[2] = static_cast<uint8_t>(out.timestamp);
        out.bytes[3] = static_cast<uint8_t>(out.timestamp >> 8);
        std::memcpy(out.bytes, frame_.data(), n); // the packet's own time replaces bytes 2-3
        out.length = static_cast<uint8_t>(n);
    } else {
        // bytes stay zero and length stays 0.
        out.status = KTF95Frame::kNotConvertible;
    }
    return out;
}

const LibN2KPgn_s* KtfMessage::pgnRecord()
{
    const LibN2KPgn_s* cached = pgnRecord_ != nullptr ? pgnRecord_ : &libN2KPgnTable[0];
    // A real record, once found, stays; an undefined one is looked up again.
    if (notConvertible_ || (cached != &libN2KPgnTable[0] && cached != &libN2KPgnTable[1]))
        return cached;
    const VelmBuf_s& f = frame();
    const uint8_t* d = f.data;
    const bool reassembled = d != nullptr && f.length >= kN2kReassembledHeaderLength && d[0] == KtfCommand::N2kReassembled;
    const bool canPacket = d != nullptr && f.length >= kCanPacketHeaderLength && f.length <= kCanPacketMaxLength &&
                           d[0] == KtfCommand::CanPacket;
    if (!reassembled && !canPacket) {
        // Sticky: later calls return the cached record at once.
        notConvertible_ = true;
        return cached;
    }
    // Both carry the CAN identifier in bytes 4-7.
    pgn_ = identifierPgn(d[5], d[6], d[7]);
    // The modulo keeps the index inside the table whatever pgnTableIndex returns.
    pgnRecord_ = &libN2KPgnTable[pgnTableIndex(pgn_) % libN2KPgnTableSize];
    return pgnRecord_;
}

} // namespace Velmora::Ktf
