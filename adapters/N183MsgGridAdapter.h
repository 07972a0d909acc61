#pragma once
// One NMEA 0183 sentence as a grid: the list view's summary row, the details
// heading (name, address, sentence and notes) and the field table.
#include "grid/Grid.h"
#include "grid/GridTable.h"
#include "protocol/n183/N183Msg.h"

#include <memory>
#include <string>
#include <vector>

namespace Velmora {

class N183MsgGridAdapter : public Grid {
public:
    // The element's buffer: a sentence, or a KTF 0x9D message carrying one.
    explicit N183MsgGridAdapter(const VelmBuf_s& buffer);
    explicit N183MsgGridAdapter(const VelmBuf& buffer);
    // Shows a copy of the message.
    explicit N183MsgGridAdapter(const N183Msg& message);

    // Adds "title", "fields" and "list" once; later calls add nothing.
    void buildTables();

private:
    // Shared with the tables, which may outlive the grid.
    std::shared_ptr<const N183Msg> message_;
};

// The sentence's name, address and text, then notes on what could not be
// decoded: a sentence without field definitions, a checksum that does not
// match, a sentence too long to keep.
class N183MsgGridTableTitle : public GridTable {
public:
    explicit N183MsgGridTableTitle(std::shared_ptr<const N183Msg> message);

    bool cellTraits(std::uint64_t row, const std::string& column, GridCellTraits& traits) override;
    std::string cellText(std::uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const N183Msg> message_;
    std::vector<std::string> notes_;
};

// One row per field: number, name, value with its unit, unit.
class N183MsgGridTableFields : public GridTable {
public:
    explicit N183MsgGridTableFields(std::shared_ptr<const N183Msg> message);

    bool cellTraits(std::uint64_t row, const std::string& column, GridCellTraits& traits) override;
    std::string cellText(std::uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const N183Msg> message_;
};

// The list view's one summary row.
class N183MsgGridTableList : public GridTable {
public:
    explicit N183MsgGridTableList(std::shared_ptr<const N183Msg> message);

    bool cellTraits(std::uint64_t row, const std::string& column, GridCellTraits& traits) override;
    std::string cellText(std::uint64_t row, const std::string& column) override;

private:
    std::shared_ptr<const N183Msg> message_;
};

// The maker that N183Msg::makeGridAdapter calls (see registerMessageAdapters).
GridPtr makeN183MsgGridAdapter(const N183Msg& message);

} // namespace Velmora
