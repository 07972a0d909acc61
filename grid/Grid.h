#pragma once
// The base class of every grid.
#include "grid/IGrid.h"

#include <mutex>

namespace Velmora {

class GridTable;

// Base of every grid: a named list of tables built by the constructor. Lookups
// never fail: a missing key or index yields the fallback table, whose name
// ("Title") matches none of the keys the views ask for.
class Grid : public IGrid {
public:
    explicit Grid(std::string name);

    std::string name() override;
    std::uint64_t tableCount() override;
    GridTablePtr tableByName(const std::string& key) override;
    GridTablePtr tableAt(std::uint32_t index) override;

    // Grids that show a message at more than one level of wrapping.
    virtual std::uint8_t displayLevelCount();
    virtual std::uint8_t displayLevel();
    virtual void setDisplayLevel(std::uint8_t level);
    virtual std::string displayLevelName(std::uint8_t level);

    // Takes ownership of a newly made table; the shared reference also sets the
    // table's weak self-reference.
    void addTable(GridTablePtr table);
    void addTable(GridTable* table);
    void clearTables();
    // Made on first use (1 row, 1 column, title "error"), then the same table.
    GridTablePtr nullTable();

protected:
    std::vector<GridTablePtr> tables_;

private:
    std::once_flag nullTableOnce_;
    GridTablePtr nullTable_;

protected:
    std::string name_;
};

} // namespace Velmora
