/*
 * Window-free logic of the grid list control. GridListObserver is fed from any thread:
 * tableChanged swaps the table under a mutex and raises dirty, while getTable hands the UI thread
 * a shared copy. plannedColumns decides whether the columns must be rebuilt, and HeaderSort tracks
 * the sort column. loadColumnState and saveColumnState store widths, order and hidden flags as
 * comma lists in ISettings. exportTableCsv streams a table to a file.
 */
#include "shell/GridListLogic.h"

#include <algorithm>
#include <charconv>

#include "exports/ExportText.h"
#include "grid/FallbackGridTable.h"
#include "platform/OutputFile.h"

namespace Velmora::Shell {

// The grid itself is not stored; only the flag is raised.
void GridListObserver::gridChanged(GridPtr) { dirty = true; }

void GridListObserver::tableChanged(GridTablePtr newTable)
{
    {
        std::lock_guard lock(mutex);
        table = std::move(newTable);
    }
    // The flag is set after the table is stored, so a refresh that takes this flag finds the new
    // table.
    dirty = true;
}

void GridListObserver::contentChanged() { contentGrew = true; }

GridTablePtr GridListObserver::getTable()
{
    std::lock_guard lock(mutex);
    if (table)
        return table;
    // The fallback is made once and reused for as long as no table is set.
    if (!fallbackTable)
        fallbackTable = std::make_shared<FallbackGridTable>(1, 1, "null", "error");
    return fallbackTable;
}

std::vector<ColumnSpec> columnSpecs(IGridTable& table)
{
    std::vector<ColumnSpec> specs;
    const std::uint64_t count = table.columnCount();
    specs.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        ColumnSpec spec;
        spec.name = table.columnName(i);
        // Each column's traits come from row 0, whatever the later rows hold.
        table.cellTraits(0, spec.name, spec.traits);
        specs.push_back(std::move(spec));
    }
    return specs;
}

std::optional<std::vector<ColumnSpec>> plannedColumns(IGridTable& table, const std::vector<std::string>& current)
{
    const std::uint64_t count = table.columnCount();
    if (count == 0)
        return std::nullopt;
    // Names are compared position by position, so the same names in another order still cause a
    // rebuild.
    if (count == current.size()) {
        bool same = true;
        for (std::uint64_t i = 0; i < count && same; ++i)
            same = table.columnName(i) == current[i];
        if (same)
            return std::nullopt;
    }
    return columnSpecs(table);
}

std::optional<HeaderSort::Order> HeaderSort::click(int column, bool sortable)
{
    if (!sortable)
        return std::nullopt;
    // Example: with column 2 sorted ascending, a click on 2 makes it descending, and a later click
    // on 5 sorts column 5 ascending.
    if (column == sortColumn) {
        sortAscending = !sortAscending;
    } else {
        sortColumn = column;
        sortAscending = true;
    }
    return Order {sortColumn, sortAscending};
}

namespace {

const char* const kProfile = "/Default";

std::vector<int> parseList(const std::optional<std::string>& text)
{
    std::vector<int> out;
    if (!text)
        return out;
    const char* p = text->data();
    const char* end = p + text->size();
    while (p < end) {
        int v = 0;
        // Any entry that is not an integer empties the whole list: "10,x,20" and "10,,20" both
        // give {}, while "10," with its trailing comma gives {10}.
        auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc())
            return {};
        out.push_back(v);
        p = next;
        if (p < end && *p == ',')
            ++p;
    }
    return out;
}

template <class T>
std::string joinList(const std::vector<T>& values)
{
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        // bool values become 0 and 1, which is how loadColumnState reads Hidden.
        out += std::to_string(static_cast<int>(values[i]));
    }
    return out;
}

} // namespace

std::optional<ColumnState> loadColumnState(ISettings& settings, const std::string& name, size_t columnCount)
{
    const std::string section = name + kProfile;
    const std::uint32_t stored = settings.readUInt(section, "ColumnCount", 0);
    // 0 is also what the read returns when nothing was stored.
    if (stored == 0)
        return std::nullopt;
    if (stored < columnCount) {
        settings.removeSection(section);
        return std::nullopt;
    }
    ColumnState state;
    state.widths = parseList(settings.readString(section, "Widths"));
    // Missing widths are padded with 0 and extra ones are dropped: "120,80" for three columns
    // gives {120, 80, 0}.
    state.widths.resize(columnCount, 0);

    // The order holds every shown column once; anything else is ignored.
    std::vector<int> order;
    std::vector<bool> seen(columnCount, false);
    for (int c : parseList(settings.readString(section, "Order"))) {
        if (c >= 0 && static_cast<size_t>(c) < columnCount && !seen[c]) {
            seen[c] = true;
            order.push_back(c);
        }
    }
    // Example for three columns: "2,0,2,1" keeps {2, 0, 1}, while "0,1" covers too few columns, so
    // the order stays empty.
    if (order.size() == columnCount)
        state.order = std::move(order);

    const std::vector<int> hidden = parseList(settings.readString(section, "Hidden"));
    state.hidden.assign(columnCount, false);
    for (size_t i = 0; i < columnCount && i < hidden.size(); ++i)
        state.hidden[i] = hidden[i] != 0;
    // A list never hides all its columns.
    if (std::all_of(state.hidden.begin(), state.hidden.end(), [](bool h) { return h; }))
        state.hidden.assign(columnCount, false);
    return state;
}

void saveColumnState(ISettings& settings, const std::string& name, const ColumnState& state)
{
    const std::string section = name + kProfile;
    // The stored count is the length of the widths list, so a later load needs that many columns
    // or more.
    settings.writeUInt(section, "ColumnCount", static_cast<std::uint32_t>(state.widths.size()));
    settings.writeString(section, "Widths", joinList(state.widths));
    settings.writeString(section, "Order", joinList(state.order));
    settings.writeString(section, "Hidden", joinList(state.hidden));
}

ExportOutcome exportTableCsv(IGridTable& table, const std::string& path)
{
    ExportOutcome outcome;
    Platform::OutputFile out;
    if (!out.open(path, Platform::OutputFile::Mode::Atomic)) {
        noteFileFailure(outcome, out);
        return outcome;
    }
    const std::uint64_t columns = table.columnCount();
    std::vector<std::string> names;
    names.reserve(columns);
    std::string line;
    for (std::uint64_t c = 0; c < columns; ++c) {
        names.push_back(table.columnName(c));
        if (c)
            line += ", ";
        line += csvCell(names.back());
    }
    out.line(line);
    const std::uint64_t rows = table.rowCount();
    // Rows stop being written once the file reports a failure; commit then decides the outcome.
    for (std::uint64_t r = 0; r < rows && !out.failed(); ++r) {
        line.clear();
        for (std::uint64_t c = 0; c < columns; ++c) {
            if (c)
                line += ", ";
            // Cells are looked up by the column names read once above.
            line += csvCell(table.cellText(r, names[c]));
        }
        out.line(line);
    }
    out.line("");
    if (!out.commit()) {
        noteFileFailure(outcome, out);
        return outcome;
    }
    outcome.result = ExportOutcome::Result::Written;
    outcome.files.push_back(path);
    return outcome;
}

} // namespace Velmora::Shell
