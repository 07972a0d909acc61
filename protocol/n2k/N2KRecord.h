#pragma once
// The header and data of one NMEA 2000 message, as a record that owns its
// data and as a view of data held elsewhere.
#include <cstddef>
#include <cstdint>
#include <span>

namespace Velmora {

// Largest NMEA 2000 payload a decoded message holds.
constexpr uint32_t kN2kMaxDataLength = 224;

// The header of a message, as both forms below hold it.
struct N2KHeader {
    uint32_t timestamp;
    uint32_t pgn;
    uint8_t priority;
    uint8_t source;
    uint8_t destination;
    uint32_t dataLength;
};

// Read-only view of a message's header and data, as the header text helpers
// and the line exports take it. The log's loader views a message where the
// log holds it, without a copy.
struct N2KMsgView : N2KHeader {
    uint32_t capacity; // bytes at data: kN2kMaxDataLength for a decoded message
    const uint8_t* data;
};

// A decoded NMEA 2000 message: header and data. It is read through the view
// it converts to, so what takes a view takes a decoded message too.
struct N2KMsg_s : N2KHeader {
    uint8_t data[kN2kMaxDataLength];

    operator N2KMsgView() const
    {
        return N2KMsgView{static_cast<const N2KHeader&>(*this), kN2kMaxDataLength, data};
    }
};

// PGN 126720 (proprietary, fast packet) carries a KTF message when its data
// begin with the gateway maker's code, 0x11 0x99; the message follows those
// two bytes. The field layout reads such data as one binary field.
constexpr uint32_t kKtfWrapperPgn = 126720;
constexpr size_t kKtfWrapperPrefixLength = 2;
inline bool isKtfWrapper(uint32_t pgn, std::span<const uint8_t> data)
{
    return pgn == kKtfWrapperPgn && data.size() >= kKtfWrapperPrefixLength && data[0] == 0x11 && data[1] == 0x99;
}

} // namespace Velmora
