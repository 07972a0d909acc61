#include "protocol/ktf/KtfCodec.h"

#include <array>
#include <cstring>

#include "protocol/core/DesktopErr.h"
#include "protocol/core/ByteRead.h"

using namespace Velmora::ByteRead;

namespace {

// 18-bit PGN of the 0x92-0x94 layouts: u16 at 3-4 and bits 0-1 of byte 5.
uint32_t carrierPgn(VelmBufView buf)
{
    return u16At(buf, 3) | (uint32_t(byteAt(buf, 5) & 0x03) << 16);
}

// PGN from the CAN identifier bytes PS, PF and data page (PDU1 when PF < 240:
// the PS byte is a destination, not part of the PGN).
uint32_t identifierPgn(uint8_t ps, uint8_t pf, uint8_t page)
{
    return (uint32_t(page & 0x03) << 16) | (uint32_t(pf) << 8) | (pf >= 240 ? ps : 0);
}

uint8_t identifierDestination(uint8_t ps, uint8_t pf)
{
    return pf < 240 ? ps : 255;
}

// Copies n payload bytes from `offset`; the caller has checked they exist.
void copyData(VelmBufView buf, size_t offset, uint32_t n, N2KMsg_s& out)
{
    out.dataLength = n;
    if (n > 0)
        std::memcpy(out.data, buf.data + offset, n);
}

constexpr std::array<uint8_t, 256> makeHexTable()
{
    std::array<uint8_t, 256> t{};
    for (auto& v : t)
        v = 0xFF;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[c] = static_cast<uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        t[c] = static_cast<uint8_t>(c - 'a' + 10);
    return t;
}

constexpr std::array<uint8_t, 256> HexTable = makeHexTable();

uint8_t hexNibble(char c)
{
    const uint8_t v = HexTable[static_cast<unsigned char>(c)];
    return v == 0xFF ? 0 : v;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

uint8_t ktfCommand(VelmBufView buf)
{
    return byteAt(buf, 0);
}

uint8_t ktfLength(VelmBufView buf)
{
    return byteAt(buf, 1);
}

bool ktf95Direction(VelmBufView buf)
{
    return (byteAt(buf, 7) & 0x80) != 0;
}

uint32_t ktf95DataLength(VelmBufView buf)
{
    const size_t n = presentLength(buf);
    return n > 8 ? static_cast<uint32_t>(n - 8) : 0;
}

const uint8_t* ktf95Data(VelmBufView buf)
{
    if (!buf.data)
        return nullptr;
    return buf.data + (buf.length < 8 ? buf.length : 8);
}

uint32_t ktf95Pgn(VelmBufView buf)
{
    return identifierPgn(byteAt(buf, 5), byteAt(buf, 6), byteAt(buf, 7));
}

uint16_t ktf95Time(VelmBufView buf)
{
    return static_cast<uint16_t>(u16At(buf, 2));
}

uint8_t ktf95Source(VelmBufView buf)
{
    return byteAt(buf, 4);
}

uint8_t ktf95Destination(VelmBufView buf)
{
    return identifierDestination(byteAt(buf, 5), byteAt(buf, 6));
}

uint8_t ktf95Priority(VelmBufView buf)
{
    return (byteAt(buf, 7) >> 2) & 0x07;
}

uint32_t ktf95CanId(VelmBufView buf)
{
    return byteAt(buf, 4) | (uint32_t(byteAt(buf, 5)) << 8) | (uint32_t(byteAt(buf, 6)) << 16)
           | (uint32_t(byteAt(buf, 7) & 0x1F) << 24);
}

uint32_t ktfD0Time(VelmBufView buf)
{
    return presentLength(buf) >= 13 ? u32At(buf, 9) : 0;
}

int decodeKtfN2kFrame(VelmBufView frame, N2KMsg_s& out)
{
    const size_t n = presentLength(frame);
    const uint8_t command = byteAt(frame, 0);
    const size_t lengthL = byteAt(frame, 1);
    auto reject = [&out](int code) {
        out.dataLength = 0;
        out.timestamp = 0;
        return code;
    };

    switch (command) {
    case 0x92:
    case 0x93: {
        // Header through the data-length byte must be present before it is read.
        const size_t lengthAt = command == 0x92 ? 8 : 12;
        if (n < lengthAt + 1)
            return reject(ErrCode::KtfLengthMismatch);
        const uint32_t dataLength = byteAt(frame, lengthAt);
        if (dataLength > N2kMaxDataLength || n != lengthL + 2 || lengthAt + 1 + dataLength > n)
            return reject(ErrCode::KtfLengthMismatch);
        out.pgn = carrierPgn(frame);
        out.priority = byteAt(frame, 2) & 0x07;
        out.destination = byteAt(frame, 6);
        out.source = byteAt(frame, 7);
        out.timestamp = command == 0x92 ? frame.timestamp : u32At(frame, 8);
        copyData(frame, lengthAt + 1, dataLength, out);
        return 0;
    }
    case 0x94: {
        if (n < 8)
            return reject(ErrCode::KtfLengthMismatch);
        const uint32_t dataLength = byteAt(frame, 7);
        if (dataLength > N2kMaxDataLength || n != lengthL + 2 || n < dataLength + 8)
            return reject(ErrCode::KtfLengthMismatch);
        out.pgn = carrierPgn(frame);
        out.priority = byteAt(frame, 2) & 0x07;
        out.destination = byteAt(frame, 6);
        out.source = 255;
        out.timestamp = frame.timestamp;
        copyData(frame, 8, dataLength, out);
        return 0;
    }
    case 0x95: {
        if (lengthL < 6 || lengthL > 14 || n != lengthL + 2)
            return reject(ErrCode::KtfLengthMismatch);
        out.pgn = ktf95Pgn(frame);
        out.priority = ktf95Priority(frame);
        out.source = ktf95Source(frame);
        out.destination = ktf95Destination(frame);
        out.timestamp = frame.timestamp;
        copyData(frame, 8, static_cast<uint32_t>(lengthL - 6), out);
        return 0;
    }
    case 0xD0: {
        if (n < 13)
            return reject(ErrCode::KtfLengthMismatch);
        const size_t total = u16At(frame, 1);
        if (total < 13 || total > n || total - 13 > N2kMaxDataLength)
            return reject(ErrCode::KtfLengthMismatch);
        const uint8_t ps = byteAt(frame, 5);
        const uint8_t pf = byteAt(frame, 6);
        out.pgn = identifierPgn(ps, pf, byteAt(frame, 7));
        out.priority = (byteAt(frame, 7) >> 2) & 0x07;
        out.source = byteAt(frame, 4);
        out.destination = (byteAt(frame, 8) & 0x03) == 2 ? byteAt(frame, 3)
                                                         : identifierDestination(ps, pf);
        out.timestamp = u32At(frame, 9);
        copyData(frame, 13, static_cast<uint32_t>(total - 13), out);
        return 0;
    }
    default:
        return reject(ErrCode::NotN2kCarrier);
    }
}

N2KMsgView toN2kMsgView(const N2KMsg_s& msg)
{
    return N2KMsgView{msg.timestamp, msg.pgn,        msg.priority,     msg.source,
                      msg.destination, msg.dataLength, N2kMaxDataLength, msg.data};
}

int validateKtfFrame(VelmBufView frame)
{
    const size_t n = presentLength(frame);
    const uint8_t command = byteAt(frame, 0);
    bool ok = false;
    switch (command) {
    case 0x92:
        ok = n >= 10 && byteAt(frame, 1) == byteAt(frame, 8) + 7;
        break;
    case 0x93:
        ok = n >= 14 && byteAt(frame, 1) == byteAt(frame, 12) + 11;
        break;
    case 0x94:
        ok = n >= 9 && byteAt(frame, 1) == byteAt(frame, 7) + 6;
        break;
    case 0x95:
        ok = n >= 9 && n <= 16;
        break;
    case 0xA0:
    case 0xA2:
    case 0xA3:
    case 0xA5:
    case 0xA7:
    case 0xA9:
        if (n < 14)
            return ErrCode::KtfLengthMismatch;
        return u32At(frame, 10) != 0 ? ErrCode::JxcResponseError : 0;
    case 0xA1:
    case 0xA4:
    case 0xA6:
    case 0xA8:
    case 0xC0:
    case 0xC1:
        return 0;
    case 0xD0:
        ok = n >= 14 && u16At(frame, 1) == n;
        break;
    default:
        // The length field's form follows the command: a u16 total from 0xD0
        // on, a one-byte body length below.
        if (command >= 0xD0)
            ok = n >= 3 && u16At(frame, 1) == n;
        else
            ok = n >= 2 && byteAt(frame, 1) == n - 2;
        break;
    }
    return ok ? 0 : ErrCode::KtfLengthMismatch;
}

int parseCanFrameAscii(const char* text, size_t textLength, uint8_t* out, size_t outCapacity,
                       int32_t* msOfDay)
{
    if (!text || !out || !msOfDay)
        return ErrCode::ProgrammingError;
    char line[40];
    size_t kept = 0;
    for (size_t i = 0; i < textLength; ++i) {
        if (static_cast<unsigned char>(text[i]) <= 0x20)
            continue;
        if (kept + 1 >= sizeof line)
            return ErrCode::OutputTooSmall;
        line[kept++] = text[i];
    }
    return parseCanFrameAsciiCompact(line, kept, out, outCapacity, msOfDay);
}

int parseCanFrameAsciiCompact(const char* text, size_t textLength, uint8_t* out, size_t outCapacity,
                              int32_t* msOfDay)
{
    if (!text || !out || !msOfDay)
        return ErrCode::ProgrammingError;
    if (outCapacity < 8)
        return ErrCode::OutputTooSmall;
    const size_t m = textLength;
    if (m <= 16)
        return ErrCode::TextTooShort;

    // Where the time digits, the direction letter, the identifier and the
    // data stand in each of the three forms.
    size_t digitAt[9];
    size_t digits = 6;
    size_t directionAt = 0;
    if (text[2] == ':' && text[5] == ':') {
        if (text[8] != '.')
            return ErrCode::BadTextForm;
        const size_t at[9] = {0, 1, 3, 4, 6, 7, 9, 10, 11};
        std::memcpy(digitAt, at, sizeof at);
        digits = 9;
        directionAt = 12;
    } else if (text[6] == '.') {
        const size_t at[9] = {0, 1, 2, 3, 4, 5, 7, 8, 9};
        std::memcpy(digitAt, at, sizeof at);
        digits = 9;
        directionAt = 10;
    } else {
        const size_t at[9] = {0, 1, 2, 3, 4, 5, 0, 0, 0};
        std::memcpy(digitAt, at, sizeof at);
        directionAt = 6;
    }
    int value[9] = {};
    for (size_t k = 0; k < digits; ++k) {
        const char c = text[digitAt[k]];
        if (!isDigit(c))
            return ErrCode::BadTextForm;
        value[k] = c - '0';
    }
    const int32_t hours = value[0] * 10 + value[1];
    const int32_t minutes = value[2] * 10 + value[3];
    const int32_t seconds = value[4] * 10 + value[5];
    const int32_t millis = digits == 9 ? value[6] * 100 + value[7] * 10 + value[8] : 0;
    const int32_t ms = ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
    *msOfDay = ms;

    const size_t identifierAt = directionAt + 1;
    const size_t dataAt = identifierAt + 8;
    if (m < dataAt)
        return ErrCode::BadTextForm;
    const char direction = text[directionAt];
    if (direction != 'R' && direction != 'T')
        return ErrCode::BadTextForm;

    const uint32_t identifier = hexToU32(text + identifierAt);
    out[0] = 0x95;
    out[1] = 0;
    out[2] = static_cast<uint8_t>(ms);
    out[3] = static_cast<uint8_t>(ms >> 8);
    out[4] = static_cast<uint8_t>(identifier);
    out[5] = static_cast<uint8_t>(identifier >> 8);
    out[6] = static_cast<uint8_t>(identifier >> 16);
    out[7] = static_cast<uint8_t>(((identifier >> 24) & 0x1F) | (direction == 'T' ? 0x80 : 0));

    size_t written = 8;
    size_t pos = dataAt;
    while (pos < m && text[pos] != '\r') {
        if (pos + 1 >= m || text[pos + 1] == '\r')
            return ErrCode::BadTextForm; // a lone digit left over
        if (written >= outCapacity) {
            out[0] = 0x95;
            out[1] = 0x00;
            return ErrCode::OutputTooSmall;
        }
        out[written++] = hexPairToByte(text + pos);
        pos += 2;
    }
    out[1] = static_cast<uint8_t>(written - 2);
    return 0;
}

int hexDigitValue(char c)
{
    const uint8_t v = HexTable[static_cast<unsigned char>(c)];
    return v == 0xFF ? -1 : v;
}

uint8_t hexPairToByte(const char* two)
{
    return static_cast<uint8_t>((hexNibble(two[0]) << 4) | hexNibble(two[1]));
}

uint32_t hexToU32(const char* eight)
{
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 4) | hexNibble(eight[i]);
    return v;
}

uint16_t readU16LE(const uint8_t* bytes, unsigned offset)
{
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t readU32LE(const uint8_t* bytes, unsigned offset)
{
    return uint32_t(bytes[offset]) | (uint32_t(bytes[offset + 1]) << 8)
           | (uint32_t(bytes[offset + 2]) << 16) | (uint32_t(bytes[offset + 3]) << 24);
}

uint64_t readU64LE(const uint8_t* bytes, unsigned offset)
{
    return uint64_t(readU32LE(bytes, offset)) | (uint64_t(readU32LE(bytes, offset + 4)) << 32);
}
