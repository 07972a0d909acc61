#pragma once
// The table model every element and the message log are shown through. Header
// only and free of other project code, so that any folder can include it.
#include "grid/GridCellTraits.h"
#include "grid/SharedFromThis.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Velmora {

class IGrid;
class IGridTable;

using GridPtr = std::shared_ptr<IGrid>;
using GridTablePtr = std::shared_ptr<IGridTable>;

// Observer calls may arrive on any thread (the message log notifies on the
// logging thread). An observer stores what it is given under its own lock and
// hands the work to the UI thread; it never touches a window here. Observers
// are plain pointers: one removes itself before it dies, and threads that may
// notify are joined before the observers they reach are destroyed.
class IGridObserver {
public:
    virtual ~IGridObserver() = default;
    virtual void gridChanged(GridPtr grid) = 0;
    virtual void tableChanged(GridTablePtr table) = 0;
    virtual void clearSelection() {}
    virtual void rowsChanged() {}
    virtual void contentChanged() {}
    virtual void selectRow(std::int32_t row) { (void)row; }
};

class IGridTable : public inheritable_enable_shared_from_this<IGridTable> {
public:
    virtual std::string name() = 0;
    virtual std::string title() = 0;
    virtual std::uint64_t rowCount() = 0;
    virtual std::uint64_t columnCount() = 0;
    virtual std::string rowId(std::uint64_t row) = 0;
    virtual std::string columnName(std::uint64_t column) = 0;
    // True when the table changed the traits.
    virtual bool cellTraits(std::uint64_t row, const std::string& column, GridCellTraits& traits) = 0;
    virtual std::string cellText(std::uint64_t row, const std::string& column) = 0;
    virtual bool cellImage(std::uint64_t row, const std::string& column, int& image) = 0;
    virtual std::string cellMetaData(std::uint64_t row, std::uint64_t column) = 0;
    virtual void onCellSelected(std::uint64_t row, std::uint64_t column, const std::string& metaData) = 0;
    virtual void setCellText(std::uint64_t row, const std::string& column, const std::string& text) = 0;
    virtual Colour rowBackColour(std::uint64_t row) = 0;
    virtual Colour rowTextColour(std::uint64_t row) = 0;
    virtual void contextMenuItems(std::vector<GridMenuItem>& items) = 0;
    virtual bool onContextMenuCommand(std::uint32_t id) = 0;
    virtual bool sortByColumn(const std::string& column, bool ascending) = 0;
    virtual std::string columnMetaData(std::uint64_t column) = 0;
    virtual std::vector<std::string> columnChoices(std::uint64_t column) = 0;
    virtual std::vector<std::string> cellChoices(std::uint64_t row, std::uint64_t column)
    {
        (void)row;
        (void)column;
        return {};
    }
    virtual void addObserver(IGridObserver* observer) = 0;
    virtual void removeObserver(IGridObserver* observer) = 0;
    virtual void notifyGridChanged(GridPtr grid) = 0;
    virtual void notifyTablesChanged(GridPtr grid) = 0;
    virtual void setSelectedRow(std::uint64_t row) = 0;
    virtual bool sortAscending() = 0;
    virtual bool isSortable() = 0;
};

class IGrid : public inheritable_enable_shared_from_this<IGrid> {
public:
    virtual std::string name() = 0;
    virtual std::uint64_t tableCount() = 0;
    // Never empty: a key no table has gives the grid's fallback table.
    virtual GridTablePtr tableByName(const std::string& key) = 0;
    virtual GridTablePtr tableAt(std::uint32_t index) = 0;
};

} // namespace Velmora
