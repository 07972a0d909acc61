#pragma once
// The line exports of a document: raw CSV, CAN frame ASCII and N2K ASCII.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exports/CanFrameBuilder.h"
#include "document/TQRDoc.h"
#include "platform/OutputFile.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/core/Logger.h"

namespace Velmora {

// ---- Lines of the line exports, without their CR LF ----

constexpr std::string_view kRawCsvHeader = "Line,Time,Type,PGN,Name,Src,Dest,Pri,Size,Data";
// The raw CSV export stops after this many NMEA 2000 lines.
constexpr uint64_t kRawCsvLineCap = 1'000'000;

// One NMEA 2000 line of the raw CSV file; it always ends with a comma.
std::string rawCsvLine(uint64_t row, std::string_view time, std::string_view typeName,
                       const N2KMsg_s& msg, std::string_view pgnName);
// One line of the NMEA 0183 side file.
std::string rawCsvSentenceLine(std::string_view time, std::string_view description);
// "hh:mm:ss.ddd R IIIIIIII DD DD ..."
std::string canFrameAsciiLine(std::string_view time, const PlaybackFrame& frame);
// "Ahhmmss.ddd SSDDP PPPPP DDDD..."
std::string n2kAsciiLine(std::string_view time, const N2KMsg_s& msg);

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
// written completely; failures, caps and cancellations go to the logger.
class TQRDocExport {
public:
    using PgnList = std::vector<uint32_t>;

    TQRDocExport(std::string basePath, TQRDoc::iterator begin, TQRDoc::iterator end);
    virtual ~TQRDocExport();
    TQRDocExport(const TQRDocExport&) = delete;
    TQRDocExport& operator=(const TQRDocExport&) = delete;

    // basePath + ".n2k.csv", and basePath + ".n183.csv" once a sentence is met.
    bool exportDocumentAsCsv(LoggerPtr logger, const PgnList* pgns);
    // basePath + ".txt", one CAN frame a line.
    bool exportDocumentAsCanFrameAscii(LoggerPtr logger, const PgnList* pgns, ProgressCallback progress);
    // basePath + ".txt", one NMEA 2000 message a line.
    bool exportDocumentAsN2kAscii(LoggerPtr logger, const PgnList* pgns, ProgressCallback progress);

protected:
    // Opens a file of an export; logs the failure.
    static bool openExportFile(Platform::OutputFile& file, const std::string& path, ILogger& logger);
    // Closes a file of an export; logs a failure to write it.
    static bool closeExportFile(Platform::OutputFile& file, ILogger& logger);
    uint64_t rowsInRange() const;

    // NMEA 2000 lines after which the raw CSV export stops.
    uint64_t csvLineCap = kRawCsvLineCap;

    std::string basePath;
    TQRDoc::iterator begin;
    TQRDoc::iterator end;
    TQRDoc::iterator current;
    // Kept for the decoded CSV export.
    std::string cachedLatitude;
    std::string cachedLongitude;
    Platform::OutputFile diagnosticLog;
};

} // namespace Velmora
