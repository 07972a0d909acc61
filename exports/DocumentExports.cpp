#include "exports/DocumentExports.h"

#include "exports/ExportText.h"
#include "exports/TQRDocExport.h"
#include "exports/TQRDocExportAsTQR.h"

namespace Velmora {

namespace {

// Code of a log entry that warns.
constexpr int kWarning = 1;

LoggerPtr loggerOf(const TQRDoc& doc)
{
    LoggerPtr logger = doc.logger();
    return logger ? logger : std::make_shared<NullLogger>();
}

// False, after saying so, when no name was given.
bool named(const std::string& name, ILogger& logger)
{
    if (!name.empty())
        return true;
    logger.log(0, "Export cancelled - no file name given");
    return false;
}

int countOf(uint64_t n)
{
    return static_cast<int>(n);
}

// The base of a CSV name, or none after saying why.
std::optional<std::string> csvBase(const std::string& name, ILogger& logger)
{
    std::optional<std::string> base = csvExportBase(name);
    if (!base)
        logger.log(kWarning, "Export cancelled - the file name must end in \".csv\": %s", name.c_str());
    return base;
}

} // namespace

bool exportAsCsv(const TQRDoc& doc, const std::string& name, const PgnList* pgns)
{
    const LoggerPtr logger = loggerOf(doc);
    if (!named(name, *logger))
        return false;
    logger->log(0, "Exporting %d messages", countOf(doc.elementCount()));
    const std::optional<std::string> base = csvBase(name, *logger);
    if (!base)
        return false;
    TQRDocExport exporter(*base, doc.begin(), doc.end());
    return exporter.exportDocumentAsCsv(logger, pgns);
}

bool exportAsDecodedCsv(const TQRDoc& doc, const std::string& name, const PgnList* pgns,
                        const DecodedCsvOptions& options, ProgressCallback progress)
{
    const LoggerPtr logger = loggerOf(doc);
    if (!named(name, *logger))
        return false;
    logger->log(0, "Exporting %d messages", countOf(doc.elementCount()));
    const std::optional<std::string> base = csvBase(name, *logger);
    if (!base)
        return false;
    const PgnList none;
    TQRDocExport exporter(*base, doc.begin(), doc.end());
    return exporter.exportDocumentAsDecodedCsv(logger, pgns ? pgns : &none, &options, std::move(progress));
}

bool exportAsCanFrameAscii(const TQRDoc& doc, const std::string& name, const PgnList* pgns,
                           ProgressCallback progress)
{
    const LoggerPtr logger = loggerOf(doc);
    if (!named(name, *logger))
        return false;
    logger->log(0, "Exporting %d messages as CAN Frame ASCII", countOf(doc.elementCount()));
    TQRDocExport exporter(asciiExportBase(name), doc.begin(), doc.end());
    return exporter.exportDocumentAsCanFrameAscii(logger, pgns, std::move(progress));
}

bool exportAsN2kAscii(const TQRDoc& doc, const std::string& name, const PgnList* pgns, ProgressCallback progress)
{
    const LoggerPtr logger = loggerOf(doc);
    if (!named(name, *logger))
        return false;
    logger->log(0, "Exporting %d messages as N2K ASCII", countOf(doc.elementCount()));
    TQRDocExport exporter(asciiExportBase(name), doc.begin(), doc.end());
    return exporter.exportDocumentAsN2kAscii(logger, pgns, std::move(progress));
}

bool exportAsTqr(const TQRDoc& doc, const std::string& name, ProgressCallback progress)
{
    const LoggerPtr logger = loggerOf(doc);
    if (!named(name, *logger))
        return false;
    logger->log(0, "Exporting %d messages as TQR", countOf(doc.rowCount()));
    TQRDocExportAsTQR exporter(name, doc.begin(), doc.end());
    return exporter.exportDocument(logger, std::move(progress));
}

bool exportDocument(const TQRDoc& doc, const char* path)
{
    const std::string name = path ? path : "";
    if (extensionOf(name) != ".csv")
        return false;
    return exportAsCsv(doc, name, nullptr);
}

} // namespace Velmora
