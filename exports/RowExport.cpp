/*
 * Implements what the row exports share. Starting an export resets the outcome. Files are opened
 * under temporary names and committed into place, with each failure logged and noted in the
 * outcome. Small helpers give the range size, the PGN filter and the undecoded-rows note.
 */
#include "exports/RowExport.h"

#include "exports/ExportCodes.h"
#include "platform/Format.h"
#include "protocol/core/DesktopErr.h"

namespace Velmora {

RowExport::RowExport(std::string base, TQRDoc::iterator first, TQRDoc::iterator last)
    : basePath(std::move(base)), begin(first), end(last)
{
}

RowExport::~RowExport() = default;

LoggerPtr RowExport::start(LoggerPtr logger)
{
    outcome_ = {};
    // A missing logger is replaced by one that drops every line, so callers can log without
    // checking.
    return logger ? std::move(logger) : std::make_shared<NullLogger>();
}

bool RowExport::openExportFile(Platform::OutputFile& file, const std::string& path, ILogger& logger)
{
    if (file.open(path, Platform::OutputFile::Mode::Atomic))
        return true;
    logger.log(ErrCode::CouldNotOpen, "Failed to open export file: %s", path.c_str());
    noteFileFailure(outcome_, file);
    return false;
}

bool RowExport::closeExportFile(Platform::OutputFile& file, ILogger& logger)
{
    // A file that was never opened counts as closed, so an optional side file needs no check by
    // the caller.
    if (!file.isOpen())
        return true;
    if (file.commit()) {
        outcome_.files.push_back(file.path());
        return true;
    }
    logger.log(ErrCode::Generic, "Failed to write export file: %s", file.path().c_str());
    noteFileFailure(outcome_, file);
    return false;
}

uint64_t RowExport::rowsInRange() const
{
    // Gives zero rather than wrapping when end's position is not after begin's.
    return end.position() > begin.position() ? end.position() - begin.position() : 0;
}

RowExport::PgnFilter RowExport::pgnFilter(const PgnList* pgns)
{
    return pgns == nullptr ? PgnFilter() : PgnFilter(pgns->begin(), pgns->end());
}

std::string RowExport::undecodedNote(uint64_t rows)
{
    return rows == 0 ? std::string() : format(" ({} NMEA 2000 rows not decoded)", rows);
}

} // namespace Velmora
