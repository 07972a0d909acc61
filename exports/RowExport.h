#pragma once
// What the exports of a document's rows share: the range, the files written
// under temporary names, the PGN list and the walk with its progress and
// cancel question.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "document/ProgressCallback.h"
#include "document/TQRDoc.h"
#include "exports/DocumentExports.h"
#include "platform/OutputFile.h"
#include "protocol/core/Logger.h"

namespace Velmora {

// The CSV exports stop after this many lines (NMEA 2000 lines of the raw CSV,
// data lines or roll-up rows of the decoded CSV).
constexpr uint64_t kCsvLineCap = 1'000'000;

// Exports a range of a document's rows. One exporter serves one export; the
// document must outlive it. Failures, caps and cancellations go to the
// logger, and the outcome says what was put in place. Every file is written
// under a temporary name and moved into place only when whole (a cancelled
// export keeps what it wrote so far), so a failed write never spoils an
// earlier file.
class RowExport {
public:
    using PgnList = std::vector<uint32_t>;

    RowExport(std::string basePath, TQRDoc::iterator begin, TQRDoc::iterator end);
    virtual ~RowExport();
    RowExport(const RowExport&) = delete;
    RowExport& operator=(const RowExport&) = delete;

    // What the last export did.
    const ExportOutcome& outcome() const { return outcome_; }

protected:
    using PgnFilter = std::unordered_set<uint32_t>;

    // Rows between two questions to the progress callback.
    static constexpr uint64_t kRowsPerProgressCall = 100;

    // Starts an export: the last outcome is forgotten. The logger given, or
    // one that drops every line.
    LoggerPtr start(LoggerPtr logger);
    // Opens a file of an export under a temporary name; logs the failure
    // and notes it in the outcome.
    bool openExportFile(Platform::OutputFile& file, const std::string& path, ILogger& logger);
    // Closes a file of an export and moves it into place; logs a failure to
    // write it. Either is noted in the outcome.
    bool closeExportFile(Platform::OutputFile& file, ILogger& logger);
    uint64_t rowsInRange() const;

    // The PGNs a list admits: every one when there is no list or it is empty.
    static PgnFilter pgnFilter(const PgnList* pgns);
    static bool admits(const PgnFilter& filter, uint32_t pgn)
    {
        return filter.empty() || filter.find(pgn) != filter.end();
    }
    // Added to a result line when rows shown as NMEA 2000 messages did not
    // decode and so could not be written.
    static std::string undecodedNote(uint64_t rows);

    // Calls visit(row) for the rows of the range in order, until it returns
    // false. With a progress callback, every kRowsPerProgressCall-th row asks it
    // first whether to go on; a "no" is logged and makes this return false.
    template <class Visit>
    bool walkRows(ILogger& logger, const ProgressCallback& progress, Visit&& visit)
    {
        const uint64_t total = progress ? rowsInRange() : 0;
        uint64_t i = 0;
        for (TQRDoc::iterator row = begin; row != end; ++row) {
            ++i;
            if (progress && i % kRowsPerProgressCall == 0 && !progress(i, total)) {
                logger.log(0, "Export cancelled at %zu/%zu elements", static_cast<size_t>(i),
                           static_cast<size_t>(total));
                return false;
            }
            if (!visit(row))
                break;
        }
        return true;
    }

    // An export of one file at `path`: opens it, walks the rows with
    // visit(row, file) and moves the file into place, cancelled or not (a
    // cancelled export keeps the lines written so far). The walk stops when
    // the file fails. False when the file could not be opened or written;
    // otherwise the outcome is written or cancelled.
    template <class Visit>
    bool writeFile(ILogger& logger, const std::string& path, const ProgressCallback& progress, Visit&& visit)
    {
        Platform::OutputFile out;
        if (!openExportFile(out, path, logger))
            return false;
        const bool whole = walkRows(logger, progress, [&](const TQRDoc::iterator& row) {
            visit(row, out);
            return !out.failed();
        });
        if (!closeExportFile(out, logger))
            return false;
        outcome_.result = whole ? ExportOutcome::Result::Written : ExportOutcome::Result::Cancelled;
        return true;
    }

    std::string basePath;
    TQRDoc::iterator begin;
    TQRDoc::iterator end;
    ExportOutcome outcome_;
};

} // namespace Velmora
