/*
 * Builds a three-table grid (list, title and fields) for an NMEA 2000 group function message from
 * one decoding. The constructor decodes the buffer once and then builds the tables. Each table
 * holds the same shared_ptr to the decoding and reads its message, summary text and decoded rows
 * whenever a cell is asked for. The decoding must be finished before the tables are built, because
 * the fields table fixes its row count in its constructor.
 */
#include "adapters/GroupFunctionGridAdapter.h"

#include "platform/Format.h"
#include "protocol/n2k/N2KDictionary.h"
#include "protocol/n2k/N2KFieldInfo.h"

namespace Velmora {

GroupFunctionGridAdapter::GroupFunctionGridAdapter(VelmBufView buffer)
    : Grid("PGN 126208 Group Function"), decoding_(std::make_shared<GroupFunctionDecoding>(buffer))
{
    // The decode must run before buildTables. The fields table takes its row count from rows()
    // when it is constructed, so decoding afterwards would leave it with the wrong count.
    decoding_->decode();
    buildTables();
}

// Delegates to the view constructor with the buffer's record, so both constructors decode the same
// way.
GroupFunctionGridAdapter::GroupFunctionGridAdapter(const VelmBuf& buffer)
    : GroupFunctionGridAdapter(*buffer.record())
{
}

void GroupFunctionGridAdapter::buildTables()
{
    addTable(new GroupFunctionListGridTable(decoding_));
    addTable(new GroupFunctionTitleGridTable(decoding_));
    addTable(new GroupFunctionFieldsGridTable(decoding_));
}

// ---- "list" ----

GroupFunctionListGridTable::GroupFunctionListGridTable(
    std::shared_ptr<const GroupFunctionDecoding> decoding)
    : MessageListGridTable("Group Function"), decoding_(std::move(decoding))
{
}

// A single-row summary, so the row argument is ignored and each column is chosen by name. Type
// always reads FAST and the PGN column always shows the group function constant, whatever the
// message holds. Columns not named here give empty text.
std::string GroupFunctionListGridTable::cellText(uint64_t, const std::string& column)
{
    const N2KMsg& m = decoding_->message();
    if (column == "Type")
        return "FAST";
    if (column == "PGN")
        return pgnText(kGroupFunctionPgn, 0);
    if (column == "Name")
        return decoding_->summaryText();
    if (column == "Src")
        return byteText(m.source, 0);
    if (column == "Dest")
        return byteText(m.destination, 0);
    if (column == "Pri")
        return format("{}", m.priority);
    if (column == "Size")
        return format("{}", m.length());
    if (column == "Data")
        return hexBytesText(m.data(), m.length());
    return {};
}

// ---- "title" ----

GroupFunctionTitleGridTable::GroupFunctionTitleGridTable(
    std::shared_ptr<const GroupFunctionDecoding> decoding)
    : TitleLinesGridTable("Group Function", 5), decoding_(std::move(decoding))
{
}

std::string GroupFunctionTitleGridTable::cellText(uint64_t row, const std::string&)
{
    const N2KMsg& m = decoding_->message();
    switch (row) {
    case 0:
        return "PGN 126208 / 1ED00";
    case 1:
        return decoding_->summaryText();
    case 2:
        // An empty message has no function byte, so 0xFF is passed to groupFunctionName in its
        // place.
        return format("Group Function: {}", groupFunctionName(m.length() > 0 ? m.data()[0] : 0xFF));
    case 3:
        // Always decimal, whatever the hex-display flag.
        return format("Source {} to {}", m.source, m.destination);
    case 4:
        // Counts decoded rows, not bytes. For example, 4 fields from 12 data bytes reads "4
        // decoded fields, 12 data bytes".
        return format("{} decoded fields, {} data bytes", decoding_->rows().size(), m.length());
    default:
        return {};
    }
}

// ---- "fields" ----

GroupFunctionFieldsGridTable::GroupFunctionFieldsGridTable(
    std::shared_ptr<const GroupFunctionDecoding> decoding)
    : PlainGridTable("fields", "Group Function Fields", true), decoding_(std::move(decoding))
{
    addFieldColumns(*this);
    // The row count is fixed here. cellText still checks each row against rows(), and a row past
    // the end gives empty text.
    setRowCount(decoding_->rows().size());
}

std::string GroupFunctionFieldsGridTable::cellText(uint64_t row, const std::string& column)
{
    const auto& rows = decoding_->rows();
    if (row >= rows.size())
        return {};
    // Field numbers are 1-based, so row 0 shows as 1.
    if (column == "Field")
        return format("{}", row + 1);
    if (column == "Name")
        return rows[row].name;
    if (column == "Data")
        return rows[row].value;
    if (column == "Units")
        return rows[row].units;
    return {};
}

} // namespace Velmora
