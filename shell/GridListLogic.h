#pragma once
// The grid list control's logic, apart from its window: the observer half
// that any thread may call, the decision when columns are rebuilt, header
// sorting, the saved column state and the CSV export of a table.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "exports/DocumentExports.h"
#include "grid/IGrid.h"
#include "shell/Ports.h"

namespace Velmora::Shell {

// Context-menu command that the control handles itself: save the shown table.
inline constexpr std::uint32_t kExportTableCommand = 12000;

// Stores what observer calls bring and raises flags; the control's timer on
// the UI thread turns them into a refresh. Never touches a window.
class GridListObserver : public IGridObserver {
public:
    void gridChanged(GridPtr grid) override;
    void tableChanged(GridTablePtr table) override;
    void contentChanged() override;

    // The table shown, or the fallback table (1 x 1, made on first need)
    // while none was given. The copy keeps a replaced table alive for the
    // caller's operation.
    GridTablePtr getTable();

    // The flags, each read and cleared in one step.
    bool takeDirty() { return dirty.exchange(false); }
    bool takeContentGrew() { return contentGrew.exchange(false); }
    void clearDirty() { dirty = false; }

private:
    std::mutex mutex;
    GridTablePtr table;
    GridTablePtr fallbackTable;
    std::atomic<bool> contentGrew {false};
    std::atomic<bool> dirty {false};
};

// One list column as built from the table: its name and the traits of row 0.
struct ColumnSpec {
    std::string name;
    GridCellTraits traits;
};

// The columns to build, or nothing when the list keeps its columns: a table
// without columns keeps the old ones, and so does one whose names are those
// the list has.
std::optional<std::vector<ColumnSpec>> plannedColumns(IGridTable& table, const std::vector<std::string>& current);
std::vector<ColumnSpec> columnSpecs(IGridTable& table);

// Sorting by header clicks: a click on the sort column flips the direction,
// a click elsewhere sorts that column ascending.
class HeaderSort {
public:
    struct Order {
        int column;
        bool ascending;
    };
    // Nothing, and no change, for a table that cannot be sorted.
    std::optional<Order> click(int column, bool sortable);
    int column() const { return sortColumn; }
    bool ascending() const { return sortAscending; }
    void reset() { sortColumn = -1; sortAscending = true; }

private:
    int sortColumn = -1;
    bool sortAscending = true;
};

// Widths, order and visibility of a list's columns, kept in the settings
// under "<name>/Default".
struct ColumnState {
    std::vector<int> widths;        // by column; 0 or less: not stored
    std::vector<int> order;         // column shown at each position
    std::vector<bool> hidden;       // by column
};

// The state stored for a list of `columnCount` columns. A stored state of
// fewer columns is removed and gives nothing; one of more columns gives its
// first entries.
std::optional<ColumnState> loadColumnState(ISettings& settings, const std::string& name, size_t columnCount);
void saveColumnState(ISettings& settings, const std::string& name, const ColumnState& state);

// Writes the table as CSV: the column names, then one line per row, then an
// empty line, each ending CR LF, cells joined by ", ". A cell that holds a
// comma, a double quote, CR or LF is quoted. Failed, with the file and the
// system's reason, when it could not be written in full; an earlier file of
// that name is then left as it was.
ExportOutcome exportTableCsv(IGridTable& table, const std::string& path);

} // namespace Velmora::Shell
