#pragma once
// The columns of the document list view, chosen by the view mode.
#include <cstdint>
#include <map>
#include <string>

namespace Velmora {

// The list view's columns: ids from 0 in insertion order, each a name and a
// width in characters. Names are unique.
class ColumnSet {
public:
    struct Column {
        std::string name;
        uint64_t width = 0;
    };

    void clear();
    // Ignored when a column of that name exists.
    void addColumn(const std::string& name, uint64_t width);
    // Empty for an id not in the set.
    const std::string& nameOf(uint64_t id) const;
    std::string columnName(uint64_t id) const;
    uint64_t columnCount() const { return columns.size(); }
    // 0 for an id not in the set.
    uint64_t columnWidth(uint64_t id) const;

    // The columns of a view mode; any other mode gives the generic set.
    void fillForViewMode(uint32_t mode);

private:
    uint64_t nextId = 0;
    std::map<uint64_t, Column> columns;
};

} // namespace Velmora
