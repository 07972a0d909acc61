/*
 * Writes each logged message in the export range as CAN frames, one text line per frame, into
 * basePath + ".txt". The file walk visits every row and skips those emitsFramesInView leaves out.
 * Each remaining element goes to emitFramesFromElement, whose callback formats each frame with the
 * row's clock time. Counters of frames, messages, oversized skips and undecoded carriers feed the
 * closing log line.
 */
#include "exports/CanFrameAsciiExport.h"

#include "document/ElementFrames.h"
#include "document/TQRElement.h"
#include "platform/Format.h"
#include "protocol/core/HexDigits.h"

namespace Velmora {

std::string canFrameAsciiLine(std::string_view time, const CanFrame& frame)
{
    std::string out = format("{} R {:08X}", time, frame.id);
    // At most 8 data bytes are printed, however large the frame's length. The identifier is
    // zero-padded to 8 hex digits: 0x1F805 prints as 0001F805.
    const unsigned n = std::min<unsigned>(frame.length, 8);
    for (unsigned i = 0; i < n; ++i) {
        out += ' ';
        appendHexByte(out, frame.data[i]);
    }
    return out;
}

bool CanFrameAsciiExport::exportDocument(LoggerPtr logger, const PgnList* pgns, ProgressCallback progress)
{
    logger = start(std::move(logger));
    const PgnFilter filter = pgnFilter(pgns);
    // An empty filter is passed as null, meaning no filter.
    const PgnFilter* builderFilter = filter.empty() ? nullptr : &filter;
    // Each logged packet goes out once: see emitsFramesInView.
    const TQRDoc* doc = begin.document();
    // Without a document, the default view flags apply.
    const ViewFilterFlags view = doc != nullptr ? doc->filters()->viewFlags() : ViewFilterFlags();
    // The fast-packet sequence is kept across all rows, so it steps from one split message to the
    // next.
    uint8_t sequence = 0;
    uint64_t frames = 0;
    uint64_t messages = 0;
    uint64_t skipped = 0;
    uint64_t undecoded = 0;
    const std::string path = basePath + ".txt";
    auto writeRow = [&](const TQRDoc::iterator& row, Platform::OutputFile& out) {
        const TQRElement element = row.element();
        if (!emitsFramesInView(element, view))
            return;
        // Formatted once per row and shared by every frame of that row.
        const std::string time = formatTime(row.timestamp().value(), kTimePatternClock);
        const EmitResult r = emitFramesFromElement(element, sequence, builderFilter, nullptr, nullptr, logger,
                                                   [&](const CanFrame& frame) {
                                                       out.line(canFrameAsciiLine(time, frame));
                                                       ++frames;
                                                   });
        // A message the PGN filter rejects counts toward nothing.
        if (r.filtered)
            return;
        // A message too large to split counts both as skipped and as a message, so the summary's
        // message total includes it.
        if (r.tooLarge) {
            ++skipped;
            ++messages;
        } else if (r.frames > 0) {
            ++messages;
        } else if (element.carriesN2k()) {
            ++undecoded;
        }
    };
    // If the file could not be written, no summary is logged.
    if (!writeFile(*logger, path, progress, writeRow))
        return false;
    const std::string note = undecodedNote(undecoded);
    // The 223 in the second message matches kMaxFastPacketBytes.
    if (skipped == 0)
        logger->log(0, "Exported %zu CAN frames from %zu messages to %s%s", static_cast<size_t>(frames),
                    static_cast<size_t>(messages), path.c_str(), note.c_str());
    else
        logger->log(0, "Exported %zu CAN frames from %zu messages to %s (%zu messages skipped, exceeded 223 bytes)%s",
                    static_cast<size_t>(frames), static_cast<size_t>(messages), path.c_str(),
                    static_cast<size_t>(skipped), note.c_str());
    return true;
}

} // namespace Velmora
