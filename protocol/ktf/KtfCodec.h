#pragma once
// Field access and decoding of unframed KTF messages (see KtfFrame.h for the
// wire form): the NMEA 2000 carriers 0x92-0x95 and 0xD0, the layout check the
// log parser applies to every frame, CAN frames written as ASCII lines, and
// the little-endian readers of protocol/core/ByteRead.h they share.
//
// Every accessor reads only bytes the buffer holds (length, not capacity);
// a field that lies beyond them reads as 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/core/ByteRead.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/core/HotInline.h"
// The CAN line decoders read hex digits; their readers come with this header.
#include "protocol/core/HexDigits.h"
#include "protocol/core/KtfCommand.h"
#include "protocol/core/VelmBuf.h"
#include "protocol/n2k/N2KRecord.h"

namespace Velmora {

// Byte 0 and byte 1 of an unframed message (0 when absent).
uint8_t ktfCommand(const VelmBufView& buf);
uint8_t ktfLength(const VelmBufView& buf);

// Fields of a 0x95 CAN packet: time u16 at 2-3, the 29-bit identifier in bytes
// 4-7 (source, PS, PF, data page / priority / direction), data from byte 8,
// at most 8 data bytes.
constexpr size_t kCanPacketHeaderLength = 8;
constexpr size_t kCanPacketMaxLength = 16;
// A 0xD0 message: data from byte 13 (after its u16 total, the identifier, the
// address kind and the device time).
constexpr size_t kN2kReassembledHeaderLength = 13;

// PGN from the CAN identifier bytes PS, PF and data page (PDU1 when PF < 240:
// the PS byte is a destination, not part of the PGN).
inline uint32_t identifierPgn(uint8_t ps, uint8_t pf, uint8_t page)
{
    return (uint32_t(page & 0x03) << 16) | (uint32_t(pf) << 8) | (pf >= 240 ? ps : 0);
}

// identifierPgn of bytes 5-7 of a 0x95 or 0xD0 message (at least 8 bytes),
// read as one word with the source byte before them: walks read it once a row.
inline uint32_t identifierPgnAt(const uint8_t* d)
{
    return (readU32LE(d, 4) >> 8) & (d[6] >= 240 ? 0x3FFFFu : 0x3FF00u);
}

// PGN of a 0x92/0x93/0x94 carrier from its bytes 3-5: low byte, middle
// byte, then the data page in the low two bits of the third.
inline uint32_t carrierPgnAt(const uint8_t* d)
{
    return uint32_t(d[3]) | uint32_t(d[4]) << 8 | uint32_t(d[5] & 0x03) << 16;
}

// The fields of a 0x95 CAN packet whose layout holds (header and 1 to 8 data
// bytes), read at once: what ktf95Time, ktf95Direction and ktfCarrierFields
// give one by one. False, and out untouched, for any other message. Inline:
// most messages of a log are such packets.
struct Ktf95Fields {
    uint32_t pgn = 0;
    uint16_t time = 0;
    uint8_t source = 0;
    bool transmitted = false;
};
// Whether a 0x95 CAN packet of n bytes holds its header and 1 to 8 data bytes.
constexpr bool ktf95LayoutHolds(size_t n)
{
    return n > kCanPacketHeaderLength && n <= kCanPacketMaxLength;
}
inline bool readKtf95(const VelmBufView& buf, Ktf95Fields& out)
{
    if (buf.data == nullptr || !ktf95LayoutHolds(buf.length) || buf.data[0] != Velmora::KtfCommand::CanPacket)
        return false;
    const uint8_t* d = buf.data;
    out.time = readU16LE(d, 2);
    // Source, PS, PF and the page byte read as one word: the PGN is its middle
    // bits, the PS byte kept only from PF 240 on (as identifierPgn reads it).
    const uint32_t id = readU32LE(d, 4);
    out.source = static_cast<uint8_t>(id);
    out.pgn = (id >> 8) & (d[6] >= 240 ? 0x3FFFFu : 0x3FF00u);
    out.transmitted = (id >> 31) != 0;
    return true;
}

// true = transmitted. Inline, with ktf95Time: a load reads them for every packet.
inline bool ktf95Direction(const VelmBufView& buf)
{
    return (Velmora::ByteRead::byteAt(buf, 7) & 0x80) != 0;
}
uint32_t ktf95DataLength(const VelmBufView& buf);    // length - 8, 0 when shorter
const uint8_t* ktf95Data(const VelmBufView& buf);    // byte 8 (the end when shorter)
uint32_t ktf95Pgn(const VelmBufView& buf);
inline uint16_t ktf95Time(const VelmBufView& buf)
{
    return static_cast<uint16_t>(Velmora::ByteRead::u16At(buf, 2));
}
uint8_t ktf95Source(const VelmBufView& buf);
uint8_t ktf95Destination(const VelmBufView& buf);    // PS when PF < 240, else 255
uint8_t ktf95Priority(const VelmBufView& buf);
uint32_t ktf95CanId(const VelmBufView& buf);
// The 29-bit identifier of a frame, as identifierPgn reads it back: priority,
// data page, PF, then PS (the destination of a PGN with PF below 240, else the
// PGN's low byte) and the source.
uint32_t canIdOf(uint8_t priority, uint32_t pgn, uint8_t destination, uint8_t source);
// Writes the 8 header bytes of a 0x95 CAN packet of dataLength data bytes
// (up to 8) into out: the command, its length byte, the 16-bit time, the
// 29-bit identifier and the direction bit.
void writeKtf95Header(uint8_t* out, uint16_t time, uint32_t canId, bool transmitted, uint8_t dataLength);
// Device time, u32 at bytes 9-12 of a 0xD0 message.
uint32_t ktfD0Time(const VelmBufView& buf);

// The NMEA 2000 fields of a carrier (0x92-0x95, 0xD0) where its command's
// layout puts them, read from the bytes present whatever the length bytes
// say: a field the layout lacks or the message cuts off is absent. The
// 18-bit PGN is in bytes 3-5 of 0x92-0x94 and in the identifier of 0x95 and
// 0xD0; the source in byte 7 of 0x92 and 0x93 and byte 4 of 0x95 and 0xD0; a
// 32-bit device time at byte 8 of 0x93 and byte 9 of 0xD0.
struct KtfCarrierFields {
    uint32_t pgn = 0;      // 0: none
    uint8_t source = 255;  // 255: none
    bool hasDeviceTime = false;
    uint32_t deviceTime = 0;
    // The data bytes present, up to what the data-length byte (0x92-0x94) or
    // the total (0xD0) announces.
    std::span<const uint8_t> payload;
};
// ktfCarrierFields for every command and length.
KtfCarrierFields ktfCarrierFieldsAny(const VelmBufView& buf);
// Inline for a whole 0x93 carrier, the most common after the CAN packets.
inline KtfCarrierFields ktfCarrierFields(const VelmBufView& buf)
{
    const uint8_t* d = buf.data;
    const size_t n = buf.length;
    if (d == nullptr || n < 13 || d[0] != Velmora::KtfCommand::N2kWithTime)
        return ktfCarrierFieldsAny(buf);
    KtfCarrierFields f;
    f.pgn = carrierPgnAt(d);
    f.source = d[7];
    f.hasDeviceTime = true;
    f.deviceTime = readU32LE(d, 8);
    // The data-length byte, then the data present up to what it announces.
    if (n > 13)
        f.payload = std::span<const uint8_t>(d + 13, std::min<size_t>(d[12], n - 13));
    return f;
}
// Only the PGN of ktfCarrierFields, for a caller that needs no other field.
// Inline: walks over rows read it once a row.
VELMORA_HOT_INLINE inline uint32_t ktfCarrierPgn(const VelmBufView& buf)
{
    const size_t n = Velmora::ByteRead::presentLength(buf);
    if (n == 0)
        return 0;
    const uint8_t* d = buf.data;
    switch (d[0]) {
    case Velmora::KtfCommand::N2kWithSource:
    case Velmora::KtfCommand::N2kWithTime:
    case Velmora::KtfCommand::N2kToSend:
        return n >= 6 ? carrierPgnAt(d) : 0;
    case Velmora::KtfCommand::CanPacket:
    case Velmora::KtfCommand::N2kReassembled:
        return n >= 8 ? identifierPgnAt(d) : 0;
    default:
        return 0;
    }
}

// The data-length byte of the carriers of fixed layout (0x92-0x94); the data
// follow it. 0 for any other command.
constexpr size_t fixedCarrierLengthAt(uint8_t command)
{
    switch (command) {
    case KtfCommand::N2kWithSource: return 8;
    case KtfCommand::N2kWithTime: return 12;
    case KtfCommand::N2kToSend: return 7;
    default: return 0;
    }
}

// Where the data of a carrier (0x92-0x95, 0xD0) of n bytes begin and how many
// its layout says there are.
struct KtfCarrierData {
    size_t at = 0;
    uint32_t length = 0;
};
// The length checks of the frame view below: 0 and `out` set once every length
// the layout announces holds; else -1097, or -1099 for any other command.
// Inline: walks over rows make it once a row.
VELMORA_HOT_INLINE inline int checkKtfN2kCarrier(const uint8_t* d, size_t n, KtfCarrierData& out)
{
    if (d == nullptr || n == 0)
        return ErrCode::NotN2kCarrier;
    const uint8_t command = d[0];
    switch (command) {
    case KtfCommand::N2kWithSource:
    case KtfCommand::N2kWithTime:
    case KtfCommand::N2kToSend: {
        const size_t lengthAt = fixedCarrierLengthAt(command);
        if (n < lengthAt + 1)
            return ErrCode::KtfLengthMismatch;
        const uint32_t dataLength = d[lengthAt];
        if (n != size_t(d[1]) + 2 || lengthAt + 1 + dataLength > n)
            return ErrCode::KtfLengthMismatch;
        out = KtfCarrierData{lengthAt + 1, dataLength};
        return 0;
    }
    case KtfCommand::CanPacket:
        if (n < 2 || d[1] < 6 || d[1] > 14 || n != size_t(d[1]) + 2)
            return ErrCode::KtfLengthMismatch;
        out = KtfCarrierData{kCanPacketHeaderLength, static_cast<uint32_t>(n - kCanPacketHeaderLength)};
        return 0;
    case KtfCommand::N2kReassembled: {
        if (n < kN2kReassembledHeaderLength)
            return ErrCode::KtfLengthMismatch;
        // The total counts from the command byte.
        const size_t total = readU16LE(d, 1);
        if (total < kN2kReassembledHeaderLength || total > n)
            return ErrCode::KtfLengthMismatch;
        out = KtfCarrierData{kN2kReassembledHeaderLength, static_cast<uint32_t>(total - kN2kReassembledHeaderLength)};
        return 0;
    }
    default:
        return ErrCode::NotN2kCarrier;
    }
}

// Decodes a carrier (0x92, 0x93, 0x94, 0x95, 0xD0) into `out`: 0, -1097 when
// its length does not fit its layout, -1099 for any other command. On failure
// the data length and timestamp of `out` are 0.
int decodeKtfN2kFrame(const VelmBufView& frame, N2KMsg_s& out);
// The same checks and header, with the data left in the frame (out.data points
// into it) and as long as the layout says, without the decoded message's
// kN2kMaxDataLength limit: for writers that must take every byte a logged
// message holds. On failure out is untouched.
int viewKtfN2kFrame(const VelmBufView& frame, N2KMsgView& out);

// The destination a CAN identifier's PS and PF bytes give: PS when PF < 240,
// else 255 (a broadcast).
inline uint8_t identifierDestination(uint8_t ps, uint8_t pf)
{
    return pf < 240 ? ps : 255;
}

// viewKtfN2kFrame inline, for walks that view a message on every row.
VELMORA_HOT_INLINE inline int viewKtfN2kCarrier(const VelmBufView& frame, N2KMsgView& out)
{
    const uint8_t* d = frame.data;
    const size_t n = d != nullptr ? frame.length : 0;
    KtfCarrierData data;
    if (const int error = checkKtfN2kCarrier(d, n, data); error != 0)
        return error;
    // Each field is read where its command puts it, the bytes known to be present.
    const uint8_t command = d[0];
    out.timestamp = frame.timestamp;
    switch (command) {
    case KtfCommand::CanPacket:
        out.pgn = identifierPgnAt(d);
        out.source = d[4];
        out.priority = (d[7] >> 2) & 0x07;
        out.destination = identifierDestination(d[5], d[6]);
        break;
    case KtfCommand::N2kReassembled:
        out.pgn = identifierPgnAt(d);
        out.source = d[4];
        out.timestamp = readU32LE(d, 9);
        out.priority = (d[7] >> 2) & 0x07;
        // Byte 8 tells an addressed message, whose destination is byte 3.
        out.destination = (d[8] & 0x03) == 2 ? d[3] : identifierDestination(d[5], d[6]);
        break;
    default:
        // 0x92-0x94: at least 8 bytes, since every layout's length byte lies past the header.
        out.pgn = carrierPgnAt(d);
        out.source = command != KtfCommand::N2kToSend ? d[7] : 255;
        if (command == KtfCommand::N2kWithTime)
            out.timestamp = readU32LE(d, 8);
        out.priority = d[2] & 0x07;
        out.destination = d[6];
        break;
    }
    out.dataLength = data.length;
    out.capacity = data.length;
    // No data bytes at all: no data pointer either.
    out.data = n > data.at && (command != KtfCommand::N2kReassembled || data.length != 0) ? d + data.at : nullptr;
    return 0;
}

// The fields of a 0x93 carrier whose layout holds (the layout check the log
// parser applies) and whose PGN is not 126720, which may carry a KTF message:
// a plain NMEA 2000 message with its device time, typed by its command alone.
// False, and out untouched, for any other message. Inline: after the CAN
// packets, most messages of a log are such carriers.
struct Ktf93Fields {
    uint32_t pgn = 0;
    uint32_t deviceTime = 0;
    uint8_t source = 0;
};
inline bool readKtf93(const VelmBufView& buf, Ktf93Fields& out)
{
    const uint8_t* d = buf.data;
    // The header up to the data-length byte at 12, that byte and the length
    // byte, which counts the bytes after it up to the data's end.
    if (d == nullptr || buf.length < 14 || d[0] != Velmora::KtfCommand::N2kWithTime || d[1] != d[12] + 11u)
        return false;
    const uint32_t pgn = carrierPgnAt(d);
    if (pgn == kKtfWrapperPgn)
        return false;
    out.pgn = pgn;
    out.source = d[7];
    out.deviceTime = readU32LE(d, 8);
    return true;
}

// The log parser's layout check of a frame: 0; -1077 for a JXC response that
// carries a non-zero error word; -1097 when the length does not fit.
int validateKtfFrame(const VelmBufView& frame);

// Decodes a CAN frame written as a text line ("hh:mm:ss.fff R 09F80123 01 02",
// "hhmmss.fff T ...", "hhmmss T ...") into a KTF 0x95 message in `out`, and its
// time of day in milliseconds. Blanks and control characters are dropped first.
// Returns 0, -2 (too short), -496 (not of the form), -1397 (output or line
// too small) or -1998 (argument missing).
int parseCanFrameAscii(const char* text, size_t textLength, uint8_t* out, size_t outCapacity,
                       int32_t* msOfDay);
// The same on text that holds no character at or below 0x20.
int parseCanFrameAsciiCompact(const char* text, size_t textLength, uint8_t* out, size_t outCapacity,
                              int32_t* msOfDay);

} // namespace Velmora
