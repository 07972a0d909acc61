/*
 * Runs each export from a file name. startExport logs the start line through the document's
 * logger, or logs a refusal when the name is empty. The CSV front ends also require a ".csv"
 * extension through startCsvExport, which fills the outcome when it refuses. Past these checks,
 * each front end builds one exporter over the document's begin–end range, runs it and returns the
 * exporter's own outcome. The ASCII exports drop any extension from the name, the TQR and MDT
 * exports pass it unchanged, and exportDocument sends only ".csv" paths to the raw CSV export.
 */
#include "exports/DocumentExports.h"

#include "exports/CanFrameAsciiExport.h"
#include "exports/DecodedCsvExport.h"
#include "exports/ExportCodes.h"
#include "exports/ExportText.h"
#include "exports/N2kAsciiExport.h"
#include "exports/RawCsvExport.h"
#include "exports/TQRDocExportAsTQR.h"
#include "exports/TQRDocExportMDTAsCSV.h"
#include "platform/IoResult.h"

namespace Velmora {

// Every call sets the result to Failed. A file whose error code is 0 still counts as failed, and
// the reason then says the system gave none.
void noteFileFailure(ExportOutcome& outcome, const Platform::OutputFile& file)
{
    outcome.result = ExportOutcome::Result::Failed;
    if (!outcome.failedFile.empty())
        return; // the first failure is the one the user is told
    outcome.failedFile = file.path();
    outcome.reason = file.error() != 0 ? Platform::errorText(file.error()) : "The system gave no reason.";
}

namespace {

// Falls back to a NullLogger, so callers can log without checking for a missing logger.
LoggerPtr loggerOf(const TQRDoc& doc)
{
    LoggerPtr logger = doc.logger();
    return logger ? logger : std::make_shared<NullLogger>();
}

ExportOutcome refused(std::string reason)
{
    ExportOutcome outcome;
    outcome.result = ExportOutcome::Result::Refused;
    outcome.reason = std::move(reason);
    return outcome;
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
    // The count is narrowed to int for the %d format. The start line is logged only after the name
    // check passes.
    logger->log(0, startLine, static_cast<int>(count));
    return logger;
}

const char kNoName[] = "No file name was given.";

// The logger and base path of a CSV export: none, after saying why, for a
// missing name or one that does not end in ".csv".
std::optional<std::pair<LoggerPtr, std::string>> startCsvExport(const TQRDoc& doc, const std::string& name,
                                                                ExportOutcome& outcome)
{
    // An empty name already got its log line in startExport, so only the outcome is filled here.
    const LoggerPtr logger = startExport(doc, name, "Exporting %d messages", doc.elementCount());
    if (!logger) {
        outcome = refused(kNoName);
        return std::nullopt;
    }
    // The extension test is exact and case-sensitive: "trip.csv" gives the base "trip", while
    // "trip.CSV" or "trip" is refused.
    std::optional<std::string> base = csvExportBase(name);
    if (!base) {
        logger->log(kExportWarning, "Export cancelled - the file name must end in \".csv\": %s", name.c_str());
        outcome = refused("The file name must end in \".csv\": " + name);
        return std::nullopt;
    }
    return std::make_pair(logger, std::move(*base));
}

} // namespace

ExportOutcome exportAsCsv(const TQRDoc& doc, const std::string& name, const PgnList* pgns)
{
    ExportOutcome outcome;
    const auto start = startCsvExport(doc, name, outcome);
    if (!start)
        return outcome;
    RawCsvExport exporter(start->second, doc.begin(), doc.end());
    exporter.exportDocument(start->first, pgns);
    return exporter.outcome();
}

ExportOutcome exportAsDecodedCsv(const TQRDoc& doc, const std::string& name, const PgnList* pgns,
                                 const DecodedCsvOptions& options, const UnitPreferences& userUnits,
                                 ProgressCallback progress)
{
    ExportOutcome outcome;
    const auto start = startCsvExport(doc, name, outcome);
    if (!start)
        return outcome;
    // A null list becomes this empty one, which lives until the exporter has finished, so
    // exportDocument always receives a list.
    const PgnList none;
    DecodedCsvExport exporter(start->second, doc.begin(), doc.end());
    exporter.exportDocument(start->first, pgns ? pgns : &none, &options, userUnits, std::move(progress));
    return exporter.outcome();
}

ExportOutcome exportAsCanFrameAscii(const TQRDoc& doc, const std::string& name, const PgnList* pgns,
                                    ProgressCallback progress)
{
    const LoggerPtr logger = startExport(doc, name, "Exporting %d messages as CAN Frame ASCII", doc.elementCount());
    if (!logger)
        return refused(kNoName);
    // A cancelled export keeps what it wrote but is no success.
    CanFrameAsciiExport exporter(asciiExportBase(name), doc.begin(), doc.end());
    exporter.exportDocument(logger, pgns, std::move(progress));
    return exporter.outcome();
}

ExportOutcome exportAsN2kAscii(const TQRDoc& doc, const std::string& name, const PgnList* pgns,
                               ProgressCallback progress)
{
    const LoggerPtr logger = startExport(doc, name, "Exporting %d messages as N2K ASCII", doc.elementCount());
    if (!logger)
        return refused(kNoName);
    N2kAsciiExport exporter(asciiExportBase(name), doc.begin(), doc.end());
    exporter.exportDocument(logger, pgns, std::move(progress));
    return exporter.outcome();
}

ExportOutcome exportAsTqr(const TQRDoc& doc, const std::string& name, ProgressCallback progress)
{
    const LoggerPtr logger = startExport(doc, name, "Exporting %d messages as TQR", doc.rowCount());
    if (!logger)
        return refused(kNoName);
    TQRDocExportAsTQR exporter(name, doc.begin(), doc.end());
    exporter.exportDocument(logger, std::move(progress));
    return exporter.outcome();
}

ExportOutcome exportMdtAsCsv(const TQRDoc& doc, const std::string& name)
{
    // The MDT check is skipped for an empty name, so startExport logs the no-name refusal instead.
    // With a name but no MDT data, the export is refused before any start line is logged.
    if (!name.empty() && !doc.hasMdtData()) {
        loggerOf(doc)->log(0, "Export cancelled - no MDT data in document");
        return refused("The document holds no MDT data.");
    }
    const LoggerPtr logger = startExport(doc, name, "Exporting MDT data (%d MDT messages)", doc.groupCounts().mdt);
    if (!logger)
        return refused(kNoName);
    TQRDocExportMDTAsCSV exporter(name, doc.begin(), doc.end());
    exporter.exportDocument();
    // The report to the log comes after the writing, so it covers what exportDocument did.
    exporter.report(logger);
    return exporter.outcome();
}

bool exportDocument(const TQRDoc& doc, const char* path)
{
    // A null path is treated as an empty name, whose extension is empty, so it returns false
    // without logging anything.
    const std::string name = path ? path : "";
    if (extensionOf(name) != ".csv")
        return false;
    // Runs without a PGN list. Only a Written outcome returns true, so refusals, failures and
    // cancellations all give false.
    return exportAsCsv(doc, name, nullptr).written();
}

} // namespace Velmora
