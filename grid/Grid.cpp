/*
 * Holds tables as shared pointers and answers failed lookups with one lazily made fallback table
 * instead of null.
 */
#include "grid/Grid.h"

#include "grid/FallbackGridTable.h"

namespace Velmora {

Grid::Grid(std::string name) : name_(std::move(name)) {}

std::string Grid::name() { return name_; }
std::uint64_t Grid::tableCount() { return tables_.size(); }

GridTablePtr Grid::tableAt(std::uint32_t index)
{
    if (index < tableCount())
        return tables_[index];
    return nullTable();
}

GridTablePtr Grid::tableByName(const std::string& key)
{
    for (std::uint32_t i = 0; i < tableCount(); ++i) {
        auto table = tableAt(i);
        // The first match wins when names repeat; no match yields the fallback.
        if (table->name() == key)
            return table;
    }
    return nullTable();
}

std::uint8_t Grid::displayLevelCount() { return 0; }
std::uint8_t Grid::displayLevel() { return 0; }
void Grid::setDisplayLevel(std::uint8_t) {}
std::string Grid::displayLevelName(std::uint8_t) { return {}; }

void Grid::addTable(GridTablePtr table)
{
    // A null table is dropped, so tables_ holds no null entries.
    if (table)
        tables_.push_back(std::move(table));
}

void Grid::addTable(GridTable* table)
{
    // The grid takes ownership; a table already owned by another shared pointer must not be
    // passed.
    addTable(GridTablePtr(table));
}

void Grid::clearTables() { tables_.clear(); }

GridTablePtr Grid::nullTable()
{
    std::call_once(nullTableOnce_, [this] {
        nullTable_ = std::make_shared<FallbackGridTable>(1, 1, "null", "error");
    });
    return nullTable_;
}

} // namespace Velmora
