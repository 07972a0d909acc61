/*
 * Writes a range of a document's rows as line exports: raw CSV (an NMEA 2000 file with an NMEA
 * 0183 side file), CAN frame ASCII and N2K ASCII. Each export resets outcome_, walks the member
 * iterator current from begin to end, and builds one text line per element or frame with the free
 * line builders. Files go through openExportFile and closeExportFile, which log failures and
 * record them, and committed paths, in outcome_. A PGN list of null or empty admits every PGN.
 * Rows that carry NMEA 2000 but do not decode are counted and reported in the result line.
 */
#include "exports/TQRDocExport.h"

#include <filesystem>

#include "exports/ExportCodes.h"
#include "exports/ExportText.h"
#include "document/ElementFrames.h"
#include "document/TQRElement.h"
#include "platform/Format.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/core/HexDigits.h"
#include "protocol/ktf/MsgVariant.h"
#include "protocol/n2k/N2KDictionary.h"

namespace Velmora {

namespace {

PgnSet pgnSetOf(const std::vector<uint32_t>* pgns)
{
    // A null list gives an empty set, which admits reads as "no filter"; an empty list therefore
    // behaves the same as null.
    return pgns == nullptr ? PgnSet() : PgnSet(pgns->begin(), pgns->end());
}

bool admits(const PgnSet& filter, uint32_t pgn)
{
    // An empty filter passes every PGN; a filter of {127250} passes only 127250.
    return filter.empty() || filter.find(pgn) != filter.end();
}

// Added to a result line when rows shown as NMEA 2000 messages did not decode
// and so could not be written.
std::string undecodedNote(uint64_t rows)
{
    // Zero rows gives an empty string so the result line carries no suffix; 3 rows gives " (3 NMEA
    // 2000 rows not decoded)".
    return rows == 0 ? std::string() : format(" ({} NMEA 2000 rows not decoded)", rows);
}

} // namespace

std::string rawCsvLine(uint64_t row, std::string_view time, std::string_view typeName,
                       const N2KMsgView& msg, std::string_view pgnName)
{
    // Bytes are clamped to capacity so data is never read past its buffer, while the Size column
    // still shows dataLength as claimed: with dataLength 300 and capacity 223, 223 bytes are
    // written and Size reads 300.
    const uint32_t n = std::min(msg.dataLength, msg.capacity);
    std::string out = format("{},{},{},{:6d},", row, time, typeName, msg.pgn);
    // 24 covers the fixed fields after the name; each data byte takes at most three digits plus a
    // comma, hence 4 per byte.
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

std::string canFrameAsciiLine(std::string_view time, const CanFrame& frame)
{
    std::string out = format("{} R {:08X}", time, frame.id);
    // A classic CAN frame holds at most eight bytes, so any larger length is capped at 8.
    const unsigned n = std::min<unsigned>(frame.length, 8);
    for (unsigned i = 0; i < n; ++i) {
        out += ' ';
        appendHexByte(out, frame.data[i]);
    }
    return out;
}

std::string n2kAsciiLine(std::string_view time, const N2KMsgView& msg)
{
    // Priority is masked to its three bits and written as one hex digit. For example, source 0x23,
    // destination 0xFF, priority 2 and PGN 127250 give "23FF2 1F112 ".
    std::string out = format("A{} {:02X}{:02X}{:X} {:05X} ", time, msg.source, msg.destination,
                             msg.priority & 7, msg.pgn);
    const uint32_t n = std::min(msg.dataLength, msg.capacity);
    for (uint32_t i = 0; i < n; ++i)
        appendHexByte(out, msg.data[i]);
    return out;
}

std::optional<std::string> csvExportBase(std::string_view name)
{
    // Any other extension, or none, gives nullopt, so the caller can refuse the name instead of
    // guessing a base.
    if (extensionOf(name) != ".csv")
        return std::nullopt;
    return withoutExtension(name);
}

std::string asciiExportBase(std::string_view name)
{
    return withoutExtension(name);
}

TQRDocExport::TQRDocExport(std::string base, TQRDoc::iterator first, TQRDoc::iterator last)
    : basePath(std::move(base)), begin(first), end(last)
{
}

TQRDocExport::~TQRDocExport() = default;

bool TQRDocExport::openExportFile(Platform::OutputFile& file, const std::string& path, ILogger& logger)
{
    // In atomic mode the file is written under a temporary name and reaches its path only through
    // commit in closeExportFile.
    if (file.open(path, Platform::OutputFile::Mode::Atomic))
        return true;
    logger.log(ErrCode::CouldNotOpen, "Failed to open export file: %s", path.c_str());
    noteFileFailure(outcome_, file);
    return false;
}

bool TQRDocExport::closeExportFile(Platform::OutputFile& file, ILogger& logger)
{
    // A file never opened, such as a side file when no sentence was met, counts as success and
    // adds no path.
    if (!file.isOpen())
        return true;
    // The path is recorded in outcome_.files only after commit has put the file in place.
    if (file.commit()) {
        outcome_.files.push_back(file.path());
        return true;
    }
    logger.log(ErrCode::Generic, "Failed to write export file: %s", file.path().c_str());
    noteFileFailure(outcome_, file);
    return false;
}

uint64_t TQRDocExport::rowsInRange() const
{
    // This guards against a reversed range, whose unsigned difference would wrap to a huge count.
    return end.position() > begin.position() ? end.position() - begin.position() : 0;
}

bool TQRDocExport::exportDocumentAsCsv(LoggerPtr logger, const PgnList* pgns)
{
    // A null logger is replaced, so every later log call needs no check.
    if (!logger)
        logger = std::make_shared<NullLogger>();
    // The reset ensures that nothing from an earlier export on this object shows in this one's
    // outcome.
    outcome_ = {};
    Platform::OutputFile n2k;
    if (!openExportFile(n2k, basePath + ".n2k.csv", *logger))
        return false;
    n2k.line(kRawCsvHeader);

    const PgnSet filter = pgnSetOf(pgns);
    const std::string sideFile = basePath + ".n183.csv";
    Platform::OutputFile n183;
    bool n183Failed = false;
    uint64_t lines = 0;
    uint64_t undecoded = 0;
    N2KMsgView msg{};
    VelmBuf unwrapped;
    for (current = begin; current != end; ++current) {
        const TQRElement element = current.element();
        const ElementVariant variant = element.variant();
        // "s.ddd" is the row's log time, never the base of a clock time source.
        const uint64_t ticks = element.timestamp().value();
        // Undecoded rows and rows dropped by the filter both skip the line cap; only written lines
        // count toward it.
        if (element.carriesN2k()) {
            if (!viewN2kMessage(element, unwrapped, msg)) {
                ++undecoded;
                continue;
            }
            if (!admits(filter, msg.pgn))
                continue;
            n2k.line(rawCsvLine(current.position(), formatTime(ticks, kTimePatternSeconds), variant.name(), msg,
                                pgnNameOf(msg.pgn)));
            // The warning is logged only when rows remain after the current one, so a range that
            // ends exactly at the cap logs none.
            if (++lines >= csvLineCap) {
                TQRDoc::iterator next = current;
                if (++next != end)
                    logger->log(kExportWarning, "Raw CSV export stopped at %zu lines; the rows after row %zu were not exported",
                                static_cast<size_t>(lines), static_cast<size_t>(current.position()));
                break;
            }
        }
        // The side file is opened lazily at the first sentence. A failure to open it ends the
        // export, and both files are then discarded below.
        if (variant.content == MV_N183) {
            if (!n183.isOpen() && !openExportFile(n183, sideFile, *logger)) {
                n183Failed = true;
                break;
            }
            n183.line(rawCsvSentenceLine(formatTime(ticks, kTimePatternSeconds), element.description()));
        }
        // This is checked after every row, so a write error stops the walk before more output is
        // attempted.
        if (n2k.failed() || n183.failed())
            break; // the disk is full or gone; the rest cannot be written
    }
    // Both files or neither: a new NMEA 2000 file must not be put beside an
    // earlier side file, nor a new side file beside an earlier NMEA 2000 file.
    const bool n2kFlushed = n2k.flush();
    // A side file that was never opened counts as flushed.
    const bool n183Flushed = !n183.isOpen() || n183.flush();
    if (n183Failed || !n2kFlushed || !n183Flushed) {
        // Only one failing file is run through closeExportFile to log and note the failure; both
        // are then discarded so that neither is put in place.
        if (!n2kFlushed)
            closeExportFile(n2k, *logger);
        else if (!n183Flushed)
            closeExportFile(n183, *logger);
        n2k.discard();
        n183.discard();
        return false;
    }
    // This is taken before closing, because it alone decides below whether an earlier side file is
    // removed.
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
        // The error_code overload keeps a failed removal from throwing; a file that is absent is
        // removed without error, so no warning is logged for it.
        std::filesystem::remove(sideFile, ec);
        if (ec)
            logger->log(kExportWarning, "Could not remove the earlier side file %s: %s", sideFile.c_str(),
                        ec.message().c_str());
    }
    logger->log(0, "Exported %zu Lines to %s%s", static_cast<size_t>(lines), basePath.c_str(),
                undecodedNote(undecoded).c_str());
    // Written is set only after every opened file has been committed.
    outcome_.result = ExportOutcome::Result::Written;
    return true;
}

bool TQRDocExport::exportDocumentAsCanFrameAscii(LoggerPtr logger, const PgnList* pgns, ProgressCallback progress)
{
    if (!logger)
        logger = std::make_shared<NullLogger>();
    outcome_ = {};
    Platform::OutputFile out;
    if (!openExportFile(out, basePath + ".txt", *logger))
        return false;

    const PgnSet filter = pgnSetOf(pgns);
    // An empty set is passed as null to the frame builder.
    const PgnSet* builderFilter = filter.empty() ? nullptr : &filter;
    // The total is computed only when a callback exists to receive it.
    const uint64_t total = progress ? rowsInRange() : 0;
    // Each logged packet goes out once: see emitsFramesInView.
    const TQRDoc* doc = begin.document();
    // Without a document, default view flags are used.
    const ViewFilterFlags view = doc != nullptr ? doc->filters()->viewFlags() : ViewFilterFlags();
    // The sequence value is carried from one element to the next through emitFramesFromElement.
    uint8_t sequence = 0;
    uint64_t frames = 0;
    uint64_t messages = 0;
    uint64_t skipped = 0;
    uint64_t undecoded = 0;
    uint64_t i = 0;
    bool cancelled = false;
    for (current = begin; current != end && !out.failed(); ++current) {
        ++i;
        // The element count i includes skipped elements, so the callback runs at every 100th
        // element; its returning false cancels the export.
        if (progress && i % 100 == 0 && !progress(i, total)) {
            logger->log(0, "Export cancelled at %zu/%zu elements", static_cast<size_t>(i), static_cast<size_t>(total));
            cancelled = true;
            break;
        }
        const TQRElement element = current.element();
        if (!emitsFramesInView(element, view))
            continue;
        // The time is formatted once per element, so every frame emitted from the element shares
        // it.
        const std::string time = formatTime(current.timestamp().value(), kTimePatternClock);
        const EmitResult r = emitFramesFromElement(element, sequence, builderFilter, nullptr, nullptr, logger,
                                                   [&](const CanFrame& frame) {
                                                       out.line(canFrameAsciiLine(time, frame));
                                                       ++frames;
                                                   });
        // A message that was too large counts both as a message and as skipped. A decodable
        // message that yields no frames counts as undecoded only if it carries NMEA 2000.
        if (r.filtered)
            continue;
        if (r.tooLarge) {
            ++skipped;
            ++messages;
        } else if (r.frames > 0) {
            ++messages;
        } else if (element.carriesN2k()) {
            ++undecoded;
        }
    }
    // A cancelled export keeps the lines written so far, in place.
    if (!closeExportFile(out, *logger))
        return false;
    outcome_.result = cancelled ? ExportOutcome::Result::Cancelled : ExportOutcome::Result::Written;
    const std::string note = undecodedNote(undecoded);
    if (skipped == 0)
        logger->log(0, "Exported %zu CAN frames from %zu messages to %s%s", static_cast<size_t>(frames),
                    static_cast<size_t>(messages), out.path().c_str(), note.c_str());
    else
        logger->log(0, "Exported %zu CAN frames from %zu messages to %s (%zu messages skipped, exceeded 223 bytes)%s",
                    static_cast<size_t>(frames), static_cast<size_t>(messages), out.path().c_str(),
                    static_cast<size_t>(skipped), note.c_str());
    return true;
}

bool TQRDocExport::exportDocumentAsN2kAscii(LoggerPtr logger, const PgnList* pgns, ProgressCallback progress)
{
    if (!logger)
        logger = std::make_shared<NullLogger>();
    outcome_ = {};
    Platform::OutputFile out;
    if (!openExportFile(out, basePath + ".txt", *logger))
        return false;

    const PgnSet filter = pgnSetOf(pgns);
    const uint64_t total = progress ? rowsInRange() : 0;
    uint64_t count = 0;
    uint64_t undecoded = 0;
    uint64_t i = 0;
    bool cancelled = false;
    N2KMsgView msg{};
    VelmBuf unwrapped;
    for (current = begin; current != end && !out.failed(); ++current) {
        ++i;
        if (progress && i % 100 == 0 && !progress(i, total)) {
            logger->log(0, "Export cancelled at %zu/%zu elements", static_cast<size_t>(i), static_cast<size_t>(total));
            cancelled = true;
            break;
        }
        const TQRElement element = current.element();
        // Elements marked consumed are skipped here, as are those that carry no NMEA 2000.
        if (element.consumed() || !element.carriesN2k())
            continue;
        if (!viewN2kMessage(element, unwrapped, msg)) {
            ++undecoded;
            continue;
        }
        if (!admits(filter, msg.pgn))
            continue;
        // Unlike the CAN frame ASCII export, which uses the clock pattern, this export writes the
        // compact time pattern.
        out.line(n2kAsciiLine(formatTime(current.timestamp().value(), kTimePatternCompact), msg));
        ++count;
    }
    if (!closeExportFile(out, *logger))
        return false;
    outcome_.result = cancelled ? ExportOutcome::Result::Cancelled : ExportOutcome::Result::Written;
    logger->log(0, "Exported %zu N2K ASCII messages to %s%s", static_cast<size_t>(count), out.path().c_str(),
                undecodedNote(undecoded).c_str());
    return true;
}

} // namespace Velmora
