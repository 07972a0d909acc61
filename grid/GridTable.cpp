/*
 * Holds the state shared by every table: name, title, stored row count, column names, sort order
 * and an observer list under a mutex. Content methods default to empty answers or no-ops for
 * subclasses to override. sortByColumn reorders the sort columns, then calls the sortRows and
 * onRowsSorted hooks.
 */
#include "grid/GridTable.h"

#include "platform/Format.h"

#include <algorithm>

namespace Velmora {

GridTable::GridTable(std::string name, std::string title, bool sortable)
    : name_(std::move(name)), title_(std::move(title)), sortable_(sortable)
{
}

std::string GridTable::name() { return name_; }
std::string GridTable::title() { return title_; }
// Whatever setRowCount last stored; not derived from any content.
std::uint64_t GridTable::rowCount() { return rowCount_; }
std::uint64_t GridTable::columnCount() { return columnNames_.size(); }

std::string GridTable::rowId(std::uint64_t row)
{
    // Two-digit padding only: row 7 gives ROW_07, row 123 gives ROW_123, and any row at or past
    // rowCount gives the error text.
    if (row < rowCount())
        return format("ROW_{:02}", row);
    return "Row Id Error";
}

std::string GridTable::columnName(std::uint64_t column)
{
    if (column < columnNames_.size())
        return columnNames_[column];
    return {};
}

bool GridTable::cellImage(std::uint64_t, const std::string&, int&) { return false; }
std::string GridTable::cellMetaData(std::uint64_t, std::uint64_t) { return {}; }
void GridTable::onCellSelected(std::uint64_t, std::uint64_t, const std::string&) {}
void GridTable::setCellText(std::uint64_t, const std::string&, const std::string&) {}
Colour GridTable::rowBackColour(std::uint64_t) { return kNoColour; }
Colour GridTable::rowTextColour(std::uint64_t) { return 0; }
void GridTable::contextMenuItems(std::vector<GridMenuItem>&) {}
bool GridTable::onContextMenuCommand(std::uint32_t) { return false; }
std::string GridTable::columnMetaData(std::uint64_t) { return {}; }
std::vector<std::string> GridTable::columnChoices(std::uint64_t) { return {}; }

bool GridTable::sortByColumn(const std::string& column, bool ascending)
{
    sortAscending_ = ascending;
    // A known column moves to the front while the rest keep their order: [A, B, C] sorted by C
    // becomes [C, A, B]. An unknown column leaves the order alone, though the direction is still
    // stored.
    if (std::find(sortColumns_.begin(), sortColumns_.end(), column) != sortColumns_.end()) {
        std::vector<std::string> reordered{column};
        for (const auto& entry : sortColumns_)
            if (entry != column)
                reordered.push_back(entry);
        sortColumns_ = std::move(reordered);
    }
    // Both hooks run even when the order did not change.
    sortRows();
    onRowsSorted();
    // Also true with no rows of our own: the view then shows its sort arrow.
    return true;
}

void GridTable::addObserver(IGridObserver* observer)
{
    std::lock_guard lock(mutex_);
    // Duplicates are ignored, so each observer is notified once per event.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void GridTable::removeObserver(IGridObserver* observer)
{
    std::lock_guard lock(mutex_);
    // An absent observer makes this a no-op.
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void GridTable::clearObservers()
{
    std::lock_guard lock(mutex_);
    observers_.clear();
}

std::vector<IGridObserver*> GridTable::observersSnapshot()
{
    std::lock_guard lock(mutex_);
    return observers_;
}

// Observers are called after unlocking, so one may add or remove observers or
// call back into this table from inside the notification.
void GridTable::notifyGridChanged(GridPtr grid)
{
    // A null grid notifies nobody.
    if (!grid)
        return;
    const auto observers = observersSnapshot();
    for (auto* observer : observers)
        if (observer)
            observer->gridChanged(grid);
    // Every observer has had gridChanged before any gets contentChanged.
    for (auto* observer : observers)
        if (observer)
            observer->contentChanged();
}

void GridTable::notifyTablesChanged(GridPtr grid)
{
    if (!grid)
        return;
    const auto observers = observersSnapshot();
    for (auto* observer : observers) {
        if (!observer)
            continue;
        // Read per observer, so each one sees every table of the grid as it stands then, in index
        // order.
        const auto count = grid->tableCount();
        for (std::uint64_t i = 0; i < count; ++i)
            observer->tableChanged(grid->tableAt(static_cast<std::uint32_t>(i)));
    }
}

void GridTable::setSelectedRow(std::uint64_t row) { selectedRow_ = row; }
bool GridTable::sortAscending() { return sortAscending_; }
bool GridTable::isSortable() { return sortable_; }
void GridTable::sortRows() {}
void GridTable::onRowsSorted() {}

void GridTable::addColumn(const std::string& column)
{
    columnNames_.push_back(column);
    // Sort priority follows the order columns were added until sortByColumn promotes one.
    sortColumns_.push_back(column);
}

void GridTable::setRowCount(std::uint64_t count) { rowCount_ = count; }

} // namespace Velmora
