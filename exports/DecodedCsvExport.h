#pragma once
// The decoded CSV export: one column per decoded field, with optional
// position columns, diagnostic log and time roll-up.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "exports/DecodedCsvOptions.h"
#include "exports/RowExport.h"
#include "protocol/n2k/N2KMsg.h"
#include "protocol/n2k/UnitPreferences.h"

namespace Velmora {

class DecodedCsvExport : public RowExport {
public:
    using RowExport::RowExport;

    // basePath + ".n2kdecoded.csv", one column per field of the listed PGNs,
    // and with the diagnostic log option basePath + ".n2kdecoded.log". Cells
    // are in userUnits when the options ask for the user's units; the
    // diagnostic log shows both. A cancelled export keeps what it wrote and
    // returns false.
    bool exportDocument(LoggerPtr logger, const PgnList* pgns, const DecodedCsvOptions* options,
                        const UnitPreferences& userUnits, ProgressCallback progress);

    // A roll-up cell: empty for "Data not available" when the options want
    // empty cells there, quoted when it needs quotes.
    static std::string formatCsvCell(const std::string& value, bool emptyCellsNull);

protected:
    // Data lines and roll-up rows after which the export stops.
    uint64_t lineCap = kCsvLineCap;
    uint64_t rollUpRowCap = kCsvLineCap;

private:
    // The header line; returns (PGN, first field column) in column order. A
    // PGN's block is as wide as the longest message of that PGN in the range.
    std::vector<std::pair<uint32_t, uint64_t>> writeHeader(Platform::OutputFile& out, const PgnList& pgns,
                                                           const DecodedCsvOptions& options);
    // The data lines of a per-message export; returns how many were written.
    uint64_t writeRows(Platform::OutputFile& out, const std::vector<std::pair<uint32_t, uint64_t>>& columns,
                       const DecodedCsvOptions& options, const ProgressCallback& progress);
    // One row per period instead of one per message; returns the rows written.
    uint64_t writeRollUp(Platform::OutputFile& out, const PgnList& pgns, const DecodedCsvOptions& options,
                         const ProgressCallback& progress);
    void updatePositionCache(N2KMsg& message, const DecodedCsvOptions& options);
    // Traces a position message of the row into the diagnostic log, when it is open.
    void logPositionMessage(uint64_t row, N2KMsg& message, const DecodedCsvOptions& options);
    // The PGN filter line only when a list is given.
    void writeDiagnosticHead(const PgnList* pgns, const DecodedCsvOptions& options);
    void writeFinalCacheLine();

    // State of one export.
    UnitPreferences userUnits_;
    std::string cachedLatitude;
    std::string cachedLongitude;
    Platform::OutputFile diagnosticLog;
    uint64_t cacheUpdates = 0;
    bool walkCancelled = false;
    uint64_t cancelledAt = 0;
    uint64_t cancelTotal = 0;
    bool capReached = false;
    uint64_t capRow = 0;
};

} // namespace Velmora
