#pragma once
// The table a grid answers with when a lookup finds no table of its own, and
// the one a grid list shows while it has no table to show.
#include "grid/GridTable.h"

namespace Velmora {

// A table of generated rows and columns: columns "COL_00", "COL_01", ... and
// cells "R 00 C COL_00". Its name is "Title" whatever it was built with, so
// that no lookup by "list", "title" or "fields" ever matches it, and a view
// that checks for "title" shows nothing of it.
class FallbackGridTable : public GridTable {
public:
    FallbackGridTable(std::uint32_t rows, std::uint32_t columns, std::string name, std::string title);

    std::string name() override;
    std::string rowId(std::uint64_t row) override;
    bool cellTraits(std::uint64_t row, const std::string& column, GridCellTraits& traits) override;
    std::string cellText(std::uint64_t row, const std::string& column) override;
    std::string cellMetaData(std::uint64_t row, std::uint64_t column) override;

protected:
    std::uint32_t rows_;
    std::uint32_t columns_;
};

} // namespace Velmora
