/*
 * Formats single text lines for the line exports: raw CSV rows for NMEA 2000 messages and for
 * sentence descriptions, and two ASCII trace layouts, one for CAN frames and one for NMEA 2000
 * messages. Each function returns one line without its terminator, built with the shared quoting
 * and hex-byte helpers.
 */
#include "document/TQRDocExport.h"

#include "platform/Format.h"
#include "protocol/N2KDictionary.h"

namespace Velmora {

namespace {

// A cell the file always quotes; quotes inside are doubled so that outside
// text (sentences, names) cannot break the row.
void appendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        // A quote is written twice, so the text a"b becomes the cell "a""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

constexpr char kHex[] = "0123456789ABCDEF";

void appendHexByte(std::string& out, uint8_t b)
{
    // The high nibble comes first, so 0x3C becomes "3C".
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

} // namespace

std::string pgnNameOf(uint32_t pgn)
{
    const N2KPgnInfo info(pgn);
    if (info.isKnown())
        return info.name();
    return format("Unknown PGN ({})", pgn);
}

std::string rawCsvLine(uint64_t row, std::string_view time, std::string_view typeName,
                       const N2KMsg_s& msg, std::string_view pgnName)
{
    // The byte loop stops at N2kMaxDataLength, but the Size column still prints msg.dataLength as
    // stored.
    const uint32_t n = std::min<uint32_t>(msg.dataLength, N2kMaxDataLength);
    std::string out = format("{},{},{},{:6d},", row, time, typeName, msg.pgn);
    // The 24 covers the fixed columns, and 4 * n allows up to three digits and a comma for each
    // byte.
    out.reserve(out.size() + pgnName.size() + 24 + 4 * n);
    appendQuoted(out, pgnName);
    out += format(",{:3},{:3},{},{:3},", msg.source, msg.destination, msg.priority, msg.dataLength);
    for (uint32_t i = 0; i < n; ++i) {
        out += std::to_string(msg.data[i]);
        out += ',';
    }
    return out;
}

std::string rawCsvSentenceLine(std::string_view time, std::string_view description)
{
    std::string out(time);
    out += ',';
    appendQuoted(out, description);
    return out;
}

std::string canFrameAsciiLine(std::string_view time, const PlaybackFrame& frame)
{
    std::string out = format("{} R {:08X}", time, frame.id);
    // At most 8 data bytes are printed, whatever frame.length says.
    const unsigned n = std::min<unsigned>(frame.length, 8);
    for (unsigned i = 0; i < n; ++i) {
        out += ' ';
        appendHexByte(out, frame.data[i]);
    }
    return out;
}

std::string n2kAsciiLine(std::string_view time, const N2KMsg_s& msg)
{
    // The priority is masked to three bits so that it always takes one hex digit.
    std::string out = format("A{} {:02X}{:02X}{:X} {:05X} ", time, msg.source, msg.destination,
                             msg.priority & 7, msg.pgn);
    const uint32_t n = std::min<uint32_t>(msg.dataLength, N2kMaxDataLength);
    for (uint32_t i = 0; i < n; ++i)
        appendHexByte(out, msg.data[i]);
    return out;
}

} // namespace Velmora
