/*
 * Builds the list view's columns from fixed tables of names and widths, one table per view mode.
 * fillForViewMode clears the set, which restarts ids at 0, then adds each entry in table order, so
 * column ids follow the table's order. Lookups by an unknown id give an empty name or width 0.
 */
#include "document/ColumnSet.h"

namespace Velmora {

namespace {

struct ColumnSpec {
    const char* name;
    uint64_t width;
};

const ColumnSpec kGeneric[] = {{"Line", 6}, {"Timestamp", 12}, {"Type", 10}, {"Data", 50}};
const ColumnSpec kNmea2000[] = {{"Line", 6}, {"Timestamp", 12}, {"Type", 12}, {"PGN", 8}, {"Name", 20},
                                {"Src", 5},  {"Dest", 5},       {"Pri", 4},   {"Size", 5}, {"Data", 60}};
const ColumnSpec kNmea0183[] = {{"Line", 6},   {"Timestamp", 12}, {"Size", 8}, {"Talker", 7},
                                {"Formatter", 8}, {"Name", 36},    {"Data", 50}};
const ColumnSpec kKtfJxc[] = {{"Line", 6}, {"Timestamp", 12}, {"Type", 12}, {"MsgSrc", 8},
                              {"PGN", 8},  {"Src", 5},        {"Dest", 5},  {"Pri", 4},
                              {"Name", 20}, {"Size", 5},      {"Data", 60}};
const ColumnSpec kCanPacket[] = {{"Line", 6}, {"Timestamp", 12}, {"Type", 10}, {"Data", 50}, {"PGN", 8},
                                 {"Name", 20}, {"Src", 5},       {"Dest", 5},  {"Pri", 4},  {"Size", 5}};

template <size_t N>
void fill(ColumnSet& set, const ColumnSpec (&specs)[N])
{
    for (const auto& c : specs)
        set.addColumn(c.name, c.width);
}

} // namespace

void ColumnSet::clear()
{
    columns.clear();
    nextId = 0;
}

void ColumnSet::addColumn(const std::string& name, uint64_t width)
{
    // Each add scans every column. A duplicate name keeps the first width and uses up no id.
    for (const auto& [id, column] : columns)
        if (column.name == name)
            return;
    columns.emplace(nextId++, Column {name, width});
}

const std::string& ColumnSet::nameOf(uint64_t id) const
{
    // Static, so the returned reference stays valid when the id is missing.
    static const std::string none;
    auto it = columns.find(id);
    return it == columns.end() ? none : it->second.name;
}

std::string ColumnSet::columnName(uint64_t id) const
{
    return nameOf(id);
}

uint64_t ColumnSet::columnWidth(uint64_t id) const
{
    auto it = columns.find(id);
    return it == columns.end() ? 0 : it->second.width;
}

void ColumnSet::fillForViewMode(uint32_t mode)
{
    clear();
    // Mode 3, for example, gives 11 columns: "Line" is id 0 and "Data" is id 10. Mode 0 or 5 falls
    // to the four generic columns.
    switch (mode) {
    case 1: fill(*this, kNmea2000); break;
    case 2: fill(*this, kNmea0183); break;
    case 3: fill(*this, kKtfJxc); break;
    case 4: fill(*this, kCanPacket); break;
    default: fill(*this, kGeneric); break;
    }
}

} // namespace Velmora
