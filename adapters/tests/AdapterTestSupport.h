#pragma once
// Small helpers for the adapter tests: buffers from bytes and cell texts read
// back as plain vectors, so that expectations are written out as tables.
#include "grid/IGrid.h"
#include "protocol/core/VelmBuf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace AdapterTest {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<std::vector<std::string>>;

inline Velmora::VelmBuf bufferOf(const Bytes& bytes, uint32_t timestamp = 0)
{
    Velmora::VelmBuf buffer(bytes.data(), bytes.size(), bytes.size());
    buffer.setTimestamp(timestamp);
    return buffer;
}

inline std::string cell(Velmora::IGrid& grid, const std::string& table, uint64_t row,
                        const std::string& column)
{
    return grid.tableByName(table)->cellText(row, column);
}

inline Rows operator+(Rows a, const Rows& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Rows 0 to count - 1 of a title table.
inline std::vector<std::string> titleRows(Velmora::IGrid& grid, uint64_t count)
{
    std::vector<std::string> rows;
    auto title = grid.tableByName("title");
    for (uint64_t row = 0; row < count; ++row)
        rows.push_back(title->cellText(row, ""));
    return rows;
}

// Every cell of a table under its own column names.
inline Rows tableRows(Velmora::IGridTable& table)
{
    Rows rows;
    for (uint64_t row = 0; row < table.rowCount(); ++row) {
        std::vector<std::string> cells;
        for (uint64_t c = 0; c < table.columnCount(); ++c)
            cells.push_back(table.cellText(row, table.columnName(c)));
        rows.push_back(cells);
    }
    return rows;
}

inline Rows fieldRows(Velmora::IGrid& grid) { return tableRows(*grid.tableByName("fields")); }

inline std::vector<std::string> columnsOf(Velmora::IGridTable& table)
{
    std::vector<std::string> columns;
    for (uint64_t c = 0; c < table.columnCount(); ++c)
        columns.push_back(table.columnName(c));
    return columns;
}

// The name, title, row count and columns of the tables in the order added.
struct TableShape {
    std::string name;
    std::string title;
    uint64_t rows;
    std::vector<std::string> columns;
};

inline void expectTables(Velmora::IGrid& grid, const std::vector<TableShape>& shapes)
{
    ASSERT_EQ(grid.tableCount(), shapes.size());
    for (uint32_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(shapes[i].name);
        auto table = grid.tableAt(i);
        EXPECT_EQ(table, grid.tableByName(shapes[i].name));
        EXPECT_EQ(table->name(), shapes[i].name);
        EXPECT_EQ(table->title(), shapes[i].title);
        EXPECT_EQ(table->rowCount(), shapes[i].rows);
        EXPECT_EQ(columnsOf(*table), shapes[i].columns);
        EXPECT_TRUE(table->isSortable());
    }
}

inline const std::vector<std::string> kMessageListColumns{
    "Line", "Timestamp", "Type", "PGN", "Name", "Src", "Dest", "Pri", "Size", "Data"};
inline const std::vector<std::string> kFieldColumns{"Field", "Name", "Data", "Units"};

} // namespace AdapterTest
