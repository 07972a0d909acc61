#include "exports/DocumentExports.h"

#include "exports/ExportText.h"
#include "exports/TQRDocExport.h"
#include "exports/TQRDocExportAsTQR.h"
#include "exports/TQRDocExportMDTAsCSV.h"

namespace Velmora {

namespace {

// Code of a log entry that warns.
constexpr int kWarning = 1;

LoggerPtr loggerOf(const TQRDoc& doc)
{
    LoggerPtr logger = doc.logger();
    return logger ? logger : std::make_shared<NullLogger>();
}

// The document's logger after the export's start line; none, after saying
// why, when no name was given.
LoggerPtr startExport(const TQRDoc& doc, const std::string& name, const char* startLine, uint64_t count)
{
    const LoggerPtr logger = loggerOf(doc);
    if (name.empty()) {
        logger->log(0, "Export cancelled - no file name given");
        return nullptr;
    }
    logger->log(0, startLine, static_cast<int>(count));
    return logger;
}

// The logger and base path of a CSV export: none, after saying why, for a
// missing name or one that does not end in ".csv".
std::optional<std::pair<LoggerPtr, std::string>> startCsvExport(const TQRDoc& doc, const std::string& name)
{
    const LoggerPtr logger = startExport(doc, name, "Exporting %d messages", doc.elementCount());
    if (!logger)
        return std::nullopt;
    std::optional<std::string> base = csvExportBase(name);
    if (!base) {
        logger->log(kWarning, "Export cancelled - the file name must end in \".csv\": %s", name.c_str());
        return std::nullopt;
    }
    return std::make_pair(logger, std::move(*base));
}

} // namespace

bool exportAsCsv(const TQRDoc& doc, const std::string& name, const PgnList* pgns)
{
    const auto start = startCsvExport(doc, name);
    if (!start)
        return false;
    TQRDocExport exporter(start->second, doc.begin(), doc.end());
    return exporter.exportDocumentAsCsv(start->first, pgns);
}

bool exportAsDecodedCsv(const TQRDoc& doc, const std::string& name, const PgnList* pgns,
                        const DecodedCsvOptions& options, ProgressCallback progress)
{
    const auto start = startCsvExport(doc, name);
    if (!start)
        return false;
    const PgnList none;
    TQRDocExport exporter(start->second, doc.begin(), doc.end());
    return exporter.exportDocumentAsDecodedCsv(start->first, pgns ? pgns : &none, &options, std::move(progress));
}

bool exportAsCanFrameAscii(const TQRDoc& doc, const std::string& name, const PgnList* pgns,
                           ProgressCallback progress)
{
    const LoggerPtr logger = startExport(doc, name, "Exporting %d messages as CAN Frame ASCII", doc.elementCount());
    if (!logger)
        return false;
    TQRDocExport exporter(asciiExportBase(name), doc.begin(), doc.end());
    return exporter.exportDocumentAsCanFrameAscii(logger, pgns, std::move(progress));
}

bool exportAsN2kAscii(const TQRDoc& doc, const std::string& name, const PgnList* pgns, ProgressCallback progress)
{
    const LoggerPtr logger = startExport(doc, name, "Exporting %d messages as N2K ASCII", doc.elementCount());
    if (!logger)
        return false;
    TQRDocExport exporter(asciiExportBase(name), doc.begin(), doc.end());
    return exporter.exportDocumentAsN2kAscii(logger, pgns, std::move(progress));
}

bool exportAsTqr(const TQRDoc& doc, const std::string& name, ProgressCallback progress)
{
    const LoggerPtr logger = startExport(doc, name, "Exporting %d messages as TQR", doc.rowCount());
    if (!logger)
        return false;
    TQRDocExportAsTQR exporter(name, doc.begin(), doc.end());
    return exporter.exportDocument(logger, std::move(progress));
}

bool exportMdtAsCsv(const TQRDoc& doc, const std::string& name)
{
    if (!name.empty() && !doc.hasMdtData()) {
        loggerOf(doc)->log(0, "Export cancelled - no MDT data in document");
        return false;
    }
    const LoggerPtr logger = startExport(doc, name, "Exporting MDT data (%d MDT messages)", doc.groupCounts().mdt);
    if (!logger)
        return false;
    TQRDocExportMDTAsCSV exporter(name, doc.begin(), doc.end());
    exporter.exportDocument();
    return exporter.report(logger);
}

bool exportDocument(const TQRDoc& doc, const char* path)
{
    const std::string name = path ? path : "";
    if (extensionOf(name) != ".csv")
        return false;
    return exportAsCsv(doc, name, nullptr);
}

} // namespace Velmora
