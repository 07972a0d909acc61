#pragma once
// Generated tables and grids: the fallback table of every grid, the empty grid
// a detail view starts with, and stand-ins for view tests.
#include "grid/Grid.h"
#include "grid/GridTable.h"

namespace Velmora {

class MockGridTable : public GridTable {
public:
    MockGridTable(std::uint32_t rows, std::uint32_t columns, std::string name, std::string title);

    // Always "Title", so that no lookup by "list", "title" or "fields" ever
    // matches a mock or fallback table.
    std::string name() override;
    std::string rowId(std::uint64_t row) override;
    bool cellTraits(std::uint64_t row, const std::string& column, GridCellTraits& traits) override;
    std::string cellText(std::uint64_t row, const std::string& column) override;
    std::string cellMetaData(std::uint64_t row, std::uint64_t column) override;

protected:
    std::uint32_t rows_;
    std::uint32_t columns_;
};

class MockGrid : public Grid {
public:
    MockGrid();
};

} // namespace Velmora
