#pragma once
// A KTF message as the fast-packet pool holds it, and one CAN packet.
#include <cstddef>
#include <cstdint>

#include "protocol/core/Endpoint.h"
#include "protocol/core/VelmBuf.h"

namespace Velmora {

struct LibN2KPgn_s;

// One CAN packet as the fast-packet pool takes it.
struct KTF95Frame {
    static constexpr uint8_t kNotConvertible = 0x40;

    // A KTF 0x95 message with room for 8 data bytes; bytes past its length are 0.
    uint8_t bytes[16] = {};
    uint32_t timestamp = 0;
    uint8_t status = 0; // 0 or kNotConvertible
    uint8_t endpointId = 0;
    // Message bytes present (header and data). The data are the bytes present
    // after the header, whatever the message's own length byte says.
    uint8_t length = 0;
};

namespace Ktf {

// A KTF message with the NMEA 2000 PGN record it carries, looked up on demand.
class KtfMessage {
public:
    // An empty frame of that capacity, its storage zeroed.
    explicit KtfMessage(size_t capacity, IEndpoint* endpoint = nullptr);
    // A copy of the bytes, with their timestamp.
    explicit KtfMessage(VelmBufView bytes, IEndpoint* endpoint = nullptr);
    virtual ~KtfMessage() = default;

    KtfMessage(const KtfMessage&) = delete;
    KtfMessage& operator=(const KtfMessage&) = delete;

    VelmBuf_s& frame() { return *frame_.record(); }
    const VelmBuf_s& frame() const { return *frame_.record(); }
    VelmBuf& buffer() { return frame_; }
    const VelmBuf& buffer() const { return frame_; }

    // The PGN dictionary record of a 0xD0 or 0x95 message; the dictionary's
    // first record until a lookup finds one. A lookup that finds only an
    // undefined record is repeated on the next call.
    const LibN2KPgn_s* pgnRecord();
    // The PGN found by the last lookup.
    uint32_t pgn() const { return pgn_; }
    bool notConvertible() const { return notConvertible_; }
    IEndpoint* endpoint() const { return endpoint_; }

    KTF95Frame toKtf95Frame() const;

private:
    VelmBuf frame_;
    const LibN2KPgn_s* pgnRecord_ = nullptr; // none: the dictionary's first record
    uint32_t pgn_ = 0;
    bool notConvertible_ = false;
    IEndpoint* endpoint_ = nullptr;
};

} // namespace Ktf
} // namespace Velmora
