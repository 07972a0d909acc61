#pragma once
// The document commands' rules apart from their windows: export formats and
// the names they propose and write, the Summary rows, the list's context menu
// and its status text, the roll-up field and the progress throttle.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/TQRDoc.h"
#include "shell/Ports.h"

namespace Velmora::Shell {

// The Export dialog's result.
enum ExportFormat : int { RawCsv = 0, DecodedCsv = 1, CanFrameAscii = 2, N2kAscii = 3, MdtCsv = 4, TqrFile = 5 };

// Exports of more rows than this show progress.
inline constexpr std::uint32_t kExportProgressRows = 1000;

struct ExportFileRequest {
    std::string defaultPath;
    std::string extension; // without the point
    std::string filter;
};

// The save dialog's proposal for a format, from the document's path.
ExportFileRequest exportFileRequest(int format, const std::string& documentPath);
// The chosen name as the export takes it: a CSV format's name ends in ".csv"
// (a ".CSV" ending is written in lower case, any other gets ".csv" added).
std::string normalisedExportName(int format, const std::string& chosen);
// The files an export of the format writes for the name (after normalising).
std::vector<std::string> exportOutputFiles(int format, const std::string& name);
// Those of them that exist now.
std::vector<std::string> existingFiles(const std::vector<std::string>& paths);
// The question before replacing them.
std::string overwriteQuestion(const std::vector<std::string>& existing);

// ---- Summary ----

struct SummaryRow {
    std::uint32_t pgn = 0;
    std::string name;
    std::uint32_t count = 0;
};

// One row per PGN of the NMEA 2000 rows in view, in the order the PGNs first
// appear, with their counts.
std::vector<SummaryRow> summaryRows(const TQRDoc& doc);

// ---- The list's context menu ----

struct ListMenuEntry {
    std::uint32_t command = 0; // 0 for a separator
    std::string text;
    bool checked = false;
    bool enabled = true;
};

enum class ListMenuAction {
    None,
    ExportPgnCsv,
    ExportPgnDecodedCsv,
    ExportAllDecodedCsv,
    TimeSource,
    SetRangeStart,
    SetRangeEnd,
    ResetRangeStart,
    ResetRangeEnd,
    ResetRange,
    HexAddresses,
};

struct ListMenuChoice {
    ListMenuAction action = ListMenuAction::None;
    std::uint64_t timeSource = 0; // for TimeSource
};

// Never lists more time sources than this.
inline constexpr std::uint64_t kMaxMenuTimeSources = 5;

class ListContextMenu {
public:
    // Commands are numbered from 1 in the order they are added.
    ListContextMenu(bool withPgnExports, std::uint64_t timeSourceCount,
                    const std::function<std::string(std::uint64_t)>& timeSourceName, std::uint64_t selectedSource,
                    bool rangeStartSet, bool rangeEndSet, bool hexAddresses);

    const std::vector<ListMenuEntry>& entries() const { return items; }
    ListMenuChoice choice(std::uint32_t command) const;

private:
    std::vector<ListMenuEntry> items;
    bool pgnExports = false;
    std::uint32_t firstSource = 1; // b
    std::uint32_t afterSources = 1; // k
};

// The status bar's first pane after the menu: the range in element indexes.
std::string timeRangeStatus(const TQRDocFilters& filters);

// ---- Decoded CSV options ----

// The roll-up field: its leading decimal digits (after blanks and a sign);
// anything not positive gives 0, a value too large for 32 bits the largest.
std::uint32_t parseRollUpSeconds(std::string_view text);

// ---- Rows ----

// The row that shows an element, when the filters leave it in view. Rows
// hold their elements in ascending order, so the search halves the rows.
std::optional<std::uint32_t> rowOfElement(const TQRDoc& doc, std::uint32_t element);

// ---- Progress ----

// Lets progress through at most once per interval of a steady clock.
class ProgressThrottle {
public:
    explicit ProgressThrottle(IClock& clock, std::uint64_t intervalMs = 50);
    // True, and the interval starts again, when a full interval has passed.
    bool due();

private:
    IClock& clock;
    std::uint64_t interval;
    std::uint64_t last;
};

} // namespace Velmora::Shell
