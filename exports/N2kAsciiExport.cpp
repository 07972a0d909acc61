/*
 * Writes each NMEA 2000 row of the range as one ASCII line to basePath + ".txt" through the shared
 * single-file walk. Rows that fail to decode are counted and reported in the result line. Messages
 * whose PGN the list does not admit are skipped.
 */
#include "exports/N2kAsciiExport.h"

#include "document/TQRElement.h"
#include "platform/Format.h"
#include "protocol/core/HexDigits.h"

namespace Velmora {

std::string n2kAsciiLine(std::string_view time, const N2KMsgView& msg)
{
    std::string out = format("A{} {:02X}{:02X}{:X} {:05X} ", time, msg.source, msg.destination,
                             msg.priority & 7, msg.pgn);
    // Data is cut to the view's capacity even when the stated length is larger: a length of 12
    // with a capacity of 8 writes 8 bytes.
    const uint32_t n = std::min(msg.dataLength, msg.capacity);
    for (uint32_t i = 0; i < n; ++i)
        appendHexByte(out, msg.data[i]);
    return out;
}

bool N2kAsciiExport::exportDocument(LoggerPtr logger, const PgnList* pgns, ProgressCallback progress)
{
    logger = start(std::move(logger));
    const PgnFilter filter = pgnFilter(pgns);
    uint64_t count = 0;
    uint64_t undecoded = 0;
    N2KMsgView msg{};
    VelmBuf unwrapped;
    const std::string path = basePath + ".txt";
    auto writeRow = [&](const TQRDoc::iterator& row, Platform::OutputFile& out) {
        const TQRElement element = row.element();
        // Consumed rows and rows without an NMEA 2000 message are skipped without being counted as
        // undecoded.
        if (element.consumed() || !element.carriesN2k())
            return;
        if (!viewN2kMessage(element, unwrapped, msg)) {
            ++undecoded;
            return;
        }
        if (!admits(filter, msg.pgn))
            return;
        out.line(n2kAsciiLine(formatTime(row.timestamp().value(), kTimePatternCompact), msg));
        ++count;
    };
    if (!writeFile(*logger, path, progress, writeRow))
        return false;
    logger->log(0, "Exported %zu N2K ASCII messages to %s%s", static_cast<size_t>(count), path.c_str(),
                undecodedNote(undecoded).c_str());
    return true;
}

} // namespace Velmora
