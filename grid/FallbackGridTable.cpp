/*
 * Generates placeholder cells from row and column numbers: the constructor fixes the row count and
 * adds columns COL_00 upwards, and every answer is formatted text.
 */
#include "grid/FallbackGridTable.h"

#include "platform/Format.h"

namespace Velmora {

FallbackGridTable::FallbackGridTable(std::uint32_t rows, std::uint32_t columns, std::string name,
                                     std::string title)
    : GridTable(std::move(name), std::move(title), true), rows_(rows), columns_(columns)
{
    setRowCount(rows);
    for (std::uint32_t c = 0; c < columns; ++c)
        addColumn(format("COL_{:02}", c));
}

// Ignores the name given to the constructor.
std::string FallbackGridTable::name() { return "Title"; }

std::string FallbackGridTable::rowId(std::uint64_t row)
{
    // With rows_ 3: row 0 gives "row", row 2 gives "ROW_02", row 3 gives "ROW Error".
    if (row == 0)
        return "row";
    if (row < rows_)
        return format("ROW_{:02}", row);
    return "ROW Error";
}

// False leaves the caller's default traits untouched.
bool FallbackGridTable::cellTraits(std::uint64_t, const std::string&, GridCellTraits&) { return false; }

std::string FallbackGridTable::cellText(std::uint64_t row, const std::string& column)
{
    return format("R {:02} C {}", row, column);
}

std::string FallbackGridTable::cellMetaData(std::uint64_t, std::uint64_t column)
{
    if (column < columns_)
        return format("cellMetaData_{:02}", column);
    return "cellMetaDataErr";
}

} // namespace Velmora
