#pragma once
// The line exports of a document: raw CSV, CAN frame ASCII and N2K ASCII.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exports/DecodedCsvOptions.h"
#include "exports/DocumentExports.h"
#include "document/TQRDoc.h"
#include "platform/OutputFile.h"
#include "protocol/ktf/CanFrame.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/core/Logger.h"

namespace Velmora {

// ---- Lines of the line exports, without their CR LF ----

constexpr std::string_view kRawCsvHeader = "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data";
// The raw CSV export stops after this many NMEA 2000 lines.
constexpr uint64_t kRawCsvLineCap = 1'000'000;

// One NMEA 2000 line of the raw CSV file, with every data byte; it always
// ends with a comma.
std::string rawCsvLine(uint64_t row, std::string_view time, std::string_view typeName,
                       const N2KMsgView& msg, std::string_view pgnName);
// One line of the NMEA 0183 side file.
std::string rawCsvSentenceLine(std::string_view time, std::string_view description);
// "hh:mm:ss.ddd R IIIIIIII DD DD ..."
std::string canFrameAsciiLine(std::string_view time, const CanFrame& frame);
// "Ahhmmss.ddd SSDDP PPPPP DDDD...", with every data byte.
std::string n2kAsciiLine(std::string_view time, const N2KMsgView& msg);

// ---- Names ----

// The base path of the CSV exports: the name without its extension when that
// is exactly ".csv"; none otherwise. Only the last path component counts.
std::optional<std::string> csvExportBase(std::string_view name);
// The base path of the ASCII exports: the name without the extension of its
// last component, or the whole name.
std::string asciiExportBase(std::string_view name);

// ---- The exporter ----

// Exports a range of a document's rows. One exporter serves one export; the
// document must outlive it. Each export returns true when its files were
// written completely; failures, caps and cancellations go to the logger, and
// the outcome says what was put in place. Every file is written under a
// temporary name and moved into place only when whole (a cancelled export
// keeps what it wrote so far), so a failed write never spoils an earlier file.
class TQRDocExport {
public:
    using PgnList = std::vector<uint32_t>;

    TQRDocExport(std::string basePath, TQRDoc::iterator begin, TQRDoc::iterator end);
    virtual ~TQRDocExport();
    TQRDocExport(const TQRDocExport&) = delete;
    TQRDocExport& operator=(const TQRDocExport&) = delete;

    // What the last export did.
    const ExportOutcome& outcome() const { return outcome_; }

    // basePath + ".n2k.csv", and basePath + ".n183.csv" once a sentence is
    // met; both are moved into place or neither. An earlier side file of the
    // base is removed when this export wrote none, so that none is left that
    // looks like its own.
    bool exportDocumentAsCsv(LoggerPtr logger, const PgnList* pgns);
    // basePath + ".txt", one CAN frame a line.
    bool exportDocumentAsCanFrameAscii(LoggerPtr logger, const PgnList* pgns, ProgressCallback progress);
    // basePath + ".txt", one NMEA 2000 message a line.
    bool exportDocumentAsN2kAscii(LoggerPtr logger, const PgnList* pgns, ProgressCallback progress);

    // ---- Decoded CSV (DecodedCsvExport.cpp) ----

    // basePath + ".n2kdecoded.csv", one column per field of the listed PGNs,
    // and with the diagnostic log option basePath + ".n2kdecoded.log". A
    // cancelled export keeps what it wrote and returns false.
    bool exportDocumentAsDecodedCsv(LoggerPtr logger, const PgnList* pgns, const DecodedCsvOptions* options,
                                    ProgressCallback progress);
    // The header line; returns (PGN, first field column) in column order. A
    // PGN's block is as wide as the longest message of that PGN in the range.
    std::vector<std::pair<uint32_t, uint64_t>> writeDecodedCsvHeader(Platform::OutputFile& out, const PgnList& pgns,
                                                                     const DecodedCsvOptions& options);
    // One data line for the current row.
    void formatDecodedCsvRow(Platform::OutputFile& out, N2KMsg& message, uint64_t startColumn,
                             const DecodedCsvOptions& options);
    static std::string formatCsvCell(const std::string& value, bool emptyCellsNull);
    void updatePositionCache(N2KMsg& message, const DecodedCsvOptions& options);
    // Traces a position message into the diagnostic log, when it is open.
    void logPositionMessage(N2KMsg& message, const DecodedCsvOptions& options);
    // One row per period instead of one per message; returns the rows written.
    uint64_t exportDocumentAsDecodedCsvRollUp(Platform::OutputFile& out, const PgnList* pgns,
                                              const DecodedCsvOptions* options, ProgressCallback progress);

protected:
    // Opens a file of an export under a temporary name; logs the failure
    // and notes it in the outcome.
    bool openExportFile(Platform::OutputFile& file, const std::string& path, ILogger& logger);
    // Closes a file of an export and moves it into place; logs a failure to
    // write it. Either is noted in the outcome.
    bool closeExportFile(Platform::OutputFile& file, ILogger& logger);
    uint64_t rowsInRange() const;

    // NMEA 2000 lines after which the raw CSV export stops.
    uint64_t csvLineCap = kRawCsvLineCap;
    // Data lines and roll-up rows after which the decoded CSV export stops.
    uint64_t decodedLineCap = kRawCsvLineCap;
    uint64_t rollUpRowCap = kRawCsvLineCap;

    std::string basePath;
    TQRDoc::iterator begin;
    TQRDoc::iterator end;
    TQRDoc::iterator current;
    // Kept for the decoded CSV export.
    std::string cachedLatitude;
    std::string cachedLongitude;
    Platform::OutputFile diagnosticLog;
    ExportOutcome outcome_;

private:
    // The PGN filter line only when a list is given.
    void writeDiagnosticHead(const PgnList* pgns, const DecodedCsvOptions& options);
    void writeFinalCacheLine();
    // The data lines of a per-message export; returns how many were written.
    uint64_t writeDecodedRows(Platform::OutputFile& out, const std::vector<std::pair<uint32_t, uint64_t>>& columns,
                              const DecodedCsvOptions& options, const ProgressCallback& progress);
    // State of one decoded export.
    uint64_t decodedFieldColumns = 0;
    uint64_t cacheUpdates = 0;
    bool walkCancelled = false;
    uint64_t cancelledAt = 0;
    uint64_t cancelTotal = 0;
    bool capReached = false;
    uint64_t capRow = 0;
};

} // namespace Velmora
