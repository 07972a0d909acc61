#pragma once
// The base class of every table.
#include "grid/IGrid.h"

#include <mutex>

namespace Velmora {

// Base of every table. Tables are built complete by their owner and change
// afterwards only in sort state, selected row and observers (and the message
// log's rows, under a lock of its own). The mutex guards the observer list and
// nothing else.
class GridTable : public IGridTable {
public:
    GridTable(std::string name, std::string title, bool sortable);

    std::string name() override;
    std::string title() override;
    std::uint64_t rowCount() override;
    std::uint64_t columnCount() override;
    std::string rowId(std::uint64_t row) override;
    std::string columnName(std::uint64_t column) override;
    bool cellTraits(std::uint64_t row, const std::string& column, GridCellTraits& traits) override = 0;
    std::string cellText(std::uint64_t row, const std::string& column) override = 0;
    bool cellImage(std::uint64_t row, const std::string& column, int& image) override;
    std::string cellMetaData(std::uint64_t row, std::uint64_t column) override;
    void onCellSelected(std::uint64_t row, std::uint64_t column, const std::string& metaData) override;
    void setCellText(std::uint64_t row, const std::string& column, const std::string& text) override;
    Colour rowBackColour(std::uint64_t row) override;
    Colour rowTextColour(std::uint64_t row) override;
    void contextMenuItems(std::vector<GridMenuItem>& items) override;
    bool onContextMenuCommand(std::uint32_t id) override;
    bool sortByColumn(const std::string& column, bool ascending) override;
    std::string columnMetaData(std::uint64_t column) override;
    std::vector<std::string> columnChoices(std::uint64_t column) override;
    void addObserver(IGridObserver* observer) override;
    void removeObserver(IGridObserver* observer) override;
    void notifyGridChanged(GridPtr grid) override;
    void notifyTablesChanged(GridPtr grid) override;
    void setSelectedRow(std::uint64_t row) override;
    bool sortAscending() override;
    bool isSortable() override;

    // A table that keeps rows of its own reorders them here by sortColumns()
    // and sortAscending().
    virtual void sortRows();
    virtual void onRowsSorted();
    virtual void clearObservers();

    void addColumn(const std::string& column);
    void setRowCount(std::uint64_t count);

    // Column names in sort priority order.
    const std::vector<std::string>& sortColumns() const { return sortColumns_; }
    std::uint64_t selectedRow() const { return selectedRow_; }

protected:
    // Copy of the observer list, taken under the lock, so that callers can
    // notify after unlocking.
    std::vector<IGridObserver*> observersSnapshot();

    std::string name_;
    std::string title_;
    std::uint64_t rowCount_ = 1;
    std::vector<std::string> columnNames_;
    std::vector<std::string> sortColumns_;
    std::uint64_t selectedRow_ = 0;

private:
    std::mutex mutex_;
    std::vector<IGridObserver*> observers_;

protected:
    bool sortAscending_ = true;
    bool sortable_;
};

} // namespace Velmora
