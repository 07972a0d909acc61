#include "exports/RawCsvExport.h"

#include <filesystem>

#include "exports/ExportCodes.h"
#include "exports/ExportText.h"
#include "document/TQRElement.h"
#include "platform/Format.h"
#include "protocol/ktf/MsgVariant.h"
#include "protocol/n2k/N2KDictionary.h"

namespace Velmora {

std::string rawCsvLine(uint64_t row, std::string_view time, std::string_view typeName,
                       const N2KMsgView& msg, std::string_view pgnName)
{
    const uint32_t n = std::min(msg.dataLength, msg.capacity);
    std::string out = format("{},{},{},{:6d},", row, time, typeName, msg.pgn);
    out.reserve(out.size() + pgnName.size() + 24 + 4 * size_t{n});
    // Always quoted; inner quotes doubled so outside text cannot break the row.
    out += csvQuoted(pgnName);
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
    out += csvQuoted(description);
    return out;
}

bool RawCsvExport::exportDocument(LoggerPtr logger, const PgnList* pgns)
{
    logger = start(std::move(logger));
    Platform::OutputFile n2k;
    if (!openExportFile(n2k, basePath + ".n2k.csv", *logger))
        return false;
    n2k.line(kRawCsvHeader);

    const PgnFilter filter = pgnFilter(pgns);
    const std::string sideFile = basePath + ".n183.csv";
    Platform::OutputFile n183;
    bool n183Failed = false;
    uint64_t lines = 0;
    uint64_t undecoded = 0;
    N2KMsgView msg{};
    VelmBuf unwrapped;
    walkRows(*logger, {}, [&](const TQRDoc::iterator& row) {
        const TQRElement element = row.element();
        const ElementVariant variant = element.variant();
        // "s.ddd" is the row's log time, never the base of a clock time source.
        const uint64_t ticks = element.timestamp().value();
        if (element.carriesN2k()) {
            if (!viewN2kMessage(element, unwrapped, msg)) {
                ++undecoded;
                return true;
            }
            if (!admits(filter, msg.pgn))
                return true;
            n2k.line(rawCsvLine(row.position(), formatTime(ticks, kTimePatternSeconds), variant.name(), msg,
                                pgnNameOf(msg.pgn)));
            if (++lines >= lineCap) {
                TQRDoc::iterator next = row;
                if (++next != end)
                    logger->log(kExportWarning, "Raw CSV export stopped at %zu lines; the rows after row %zu were not exported",
                                static_cast<size_t>(lines), static_cast<size_t>(row.position()));
                return false;
            }
        }
        if (variant.content == MV_N183) {
            if (!n183.isOpen() && !openExportFile(n183, sideFile, *logger)) {
                n183Failed = true;
                return false;
            }
            n183.line(rawCsvSentenceLine(formatTime(ticks, kTimePatternSeconds), element.description()));
        }
        // A failed file means the disk is full or gone; the rest cannot be written.
        return !n2k.failed() && !n183.failed();
    });
    // Both files or neither: a new NMEA 2000 file must not be put beside an
    // earlier side file, nor a new side file beside an earlier NMEA 2000 file.
    const bool n2kFlushed = n2k.flush();
    const bool n183Flushed = !n183.isOpen() || n183.flush();
    if (n183Failed || !n2kFlushed || !n183Flushed) {
        if (!n2kFlushed)
            closeExportFile(n2k, *logger);
        else if (!n183Flushed)
            closeExportFile(n183, *logger);
        n2k.discard();
        n183.discard();
        return false;
    }
    const bool wroteSentences = n183.isOpen();
    if (!closeExportFile(n2k, *logger)) {
        n183.discard();
        return false;
    }
    if (!closeExportFile(n183, *logger))
        return false;
    if (!wroteSentences) {
        // An earlier side file of the name would pass for this export's own;
        // the shell's overwrite question named it with the new files.
        std::error_code ec;
        std::filesystem::remove(sideFile, ec);
        if (ec)
            logger->log(kExportWarning, "Could not remove the earlier side file %s: %s", sideFile.c_str(),
                        ec.message().c_str());
    }
    logger->log(0, "Exported %zu Lines to %s%s", static_cast<size_t>(lines), basePath.c_str(),
                undecodedNote(undecoded).c_str());
    outcome_.result = ExportOutcome::Result::Written;
    return true;
}

} // namespace Velmora
