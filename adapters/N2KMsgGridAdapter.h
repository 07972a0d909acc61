#pragma once
// One NMEA 2000 message as a grid: the list view's summary row, the details
// heading and the decoded field table.
#include "grid/Grid.h"
#include "grid/GridTable.h"
#include "protocol/n2k/N2KMsg.h"

#include <memory>

namespace Velmora {

class N2KMsgGridAdapter : public Grid {
public:
    // The element's buffer; a buffer that is not an NMEA 2000 carrier gives an
    // empty message, shown like any other.
    explicit N2KMsgGridAdapter(VelmBufView buffer);
    explicit N2KMsgGridAdapter(const VelmBuf& buffer);
    // Shows a copy of the message, which decodes its own fields.
    explicit N2KMsgGridAdapter(const N2KMsg& message);

    // Adds "list", "title" and "fields" once; later calls add nothing.
    void buildTables();

private:
    // Shared with the title and fields tables, which may outlive the grid.
    std::shared_ptr<N2KMsg> message_;
};

// The list view's one summary row. Keeps a message copy of its own.
class N2KMsgListViewGridTable : public GridTable {
public:
    explicit N2KMsgListViewGridTable(const N2KMsg& message);

    bool cellTraits(std::uint64_t row, const std::string& column, GridCellTraits& traits) override;
    std::string cellText(std::uint64_t row, const std::string& column) override;

private:
    N2KMsg message_;
};

// Five heading lines: PGN, name, addresses, priority, sizes.
class N2KMsgTitleGridTable : public GridTable {
public:
    explicit N2KMsgTitleGridTable(std::shared_ptr<N2KMsg> message);

    bool cellTraits(std::uint64_t row, const std::string& column, GridCellTraits& traits) override;
    std::string cellText(std::uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<N2KMsg> message_;
};

// One row per decoded field, value and unit in the user's units as set at the
// time of each call.
class N2KMsgFieldsGridTableAdapter : public GridTable {
public:
    explicit N2KMsgFieldsGridTableAdapter(std::shared_ptr<N2KMsg> message);

    bool cellTraits(std::uint64_t row, const std::string& column, GridCellTraits& traits) override;
    std::string cellText(std::uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<N2KMsg> message_;
};

} // namespace Velmora
