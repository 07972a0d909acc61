/*
 * Shows one NMEA 2000 message as "list", "title" and "fields" tables. A buffer is turned into a
 * message through n2kMsgOfCarrier, while a message argument is copied. The adapter's shared
 * message is shared by the title and fields tables; the list table takes a copy of its own. The
 * fields table reads the unit preferences on each call, so a change of units shows without
 * rebuilding the tables.
 */
#include "adapters/N2KMsgGridAdapter.h"

#include "protocol/n2k/UnitPreferences.h"
#include "platform/Format.h"
#include "protocol/ktf/N2kCarrier.h"
#include "protocol/n2k/N2KFieldInfo.h"
#include "protocol/values/ByteText.h"

#include <exception>

namespace Velmora {

// ---- Grid ----

N2KMsgGridAdapter::N2KMsgGridAdapter(VelmBufView buffer)
    : Grid("NMEA 2000 Message"), message_(std::make_shared<N2KMsg>(n2kMsgOfCarrier(buffer)))
{
    buildTables();
}

N2KMsgGridAdapter::N2KMsgGridAdapter(const VelmBuf& buffer)
    : N2KMsgGridAdapter(buffer.view())
{
}

N2KMsgGridAdapter::N2KMsgGridAdapter(const N2KMsg& message)
    : Grid("NMEA 2000 Message"), message_(std::make_shared<N2KMsg>(message))
{
    buildTables();
}

void N2KMsgGridAdapter::buildTables()
{
    if (tableCount() != 0)
        return;
    // The list table gets a copy via the dereference, while title and fields share the pointer and
    // so see the same decoded message.
    addTable(new N2KMsgListViewGridTable(*message_));
    addTable(new N2KMsgTitleGridTable(message_));
    addTable(new N2KMsgFieldsGridTableAdapter(message_));
}

// ---- "list" ----

N2KMsgListViewGridTable::N2KMsgListViewGridTable(const N2KMsg& message)
    : GridTable("list", "N2K Message", true), message_(message)
{
    for (const char* column :
         {"Line", "Timestamp", "Type", "PGN", "Name", "Src", "Dest", "Pri", "Size", "Data"})
        addColumn(column);
    setRowCount(1);
}

bool N2KMsgListViewGridTable::cellTraits(std::uint64_t, const std::string&, GridCellTraits&)
{
    return false;
}

std::string N2KMsgListViewGridTable::cellText(std::uint64_t, const std::string& column)
{
    N2KMsg& m = message_;
    if (column == "Timestamp")
        return format("{:.3f}", m.timestamp() / 1000.0);
    if (column == "Type")
        return m.pgnInfo().isSingleFrame() ? "SINGLE" : "FAST";
    if (column == "PGN")
        return pgnText(m.pgn(), 6);
    if (column == "Name")
        return m.pgnName();
    if (column == "Src")
        return byteText(m.source, 3);
    if (column == "Dest")
        return byteText(m.destination, 3);
    if (column == "Pri")
        return format("{}", m.priority);
    if (column == "Size")
        return format("{:3}", m.length());
    // Always hexadecimal: the hex-display flag is about addresses.
    if (column == "Data")
        return bytesToHexText(m.data(), m.length(), "", " ");
    return {};
}

// ---- "title" ----

N2KMsgTitleGridTable::N2KMsgTitleGridTable(std::shared_ptr<N2KMsg> message)
    : GridTable("title", "N2K Message", true), message_(std::move(message))
{
    addColumn("");
    setRowCount(5);
}

bool N2KMsgTitleGridTable::cellTraits(std::uint64_t, const std::string&, GridCellTraits&)
{
    return false;
}

std::string N2KMsgTitleGridTable::cellText(std::uint64_t row, const std::string&)
{
    N2KMsg& m = *message_;
    switch (row) {
    case 0:
        // The PGN appears in decimal, padded to six digits, and in hex, for example 127250 gives
        // "PGN 127250 / 1F112".
        return format("PGN {:06} / {:05X}", m.pgn(), m.pgn());
    case 1:
        return m.pgnName();
    case 2: {
        std::string text =
            format("Source Address {} to {}", byteText(m.source, 0), byteText(m.destination, 0));
        // A destination of 255 is marked as global.
        if (m.destination == 255)
            text += " (Global)";
        return text;
    }
    case 3:
        return format("Priority {}", m.priority);
    case 4:
        // Shows the decoded field count next to the raw byte length.
        return format("{} data fields, {} data bytes", m.fieldCount(), m.length());
    default:
        return "Bad row";
    }
}

// ---- "fields" ----

N2KMsgFieldsGridTableAdapter::N2KMsgFieldsGridTableAdapter(std::shared_ptr<N2KMsg> message)
    : GridTable("fields", "N2K PGN Fields", true), message_(std::move(message))
{
    for (const char* column : {"Field", "Name", "Data", "Units"})
        addColumn(column);
    // The row count is taken once, here, from the field count.
    setRowCount(message_->fieldCount());
}

bool N2KMsgFieldsGridTableAdapter::cellTraits(std::uint64_t, const std::string&, GridCellTraits&)
{
    return false;
}

std::string N2KMsgFieldsGridTableAdapter::cellText(std::uint64_t row, const std::string& column)
{
    // Rows past the count fixed at construction answer with text rather than indexing.
    if (row >= rowCount())
        return "Row Out Of Range";
    // The field list is current before it is indexed.
    message_->fieldCount();
    const N2KFieldInfo* field = message_->fieldAt(row);
    // A missing field puts its message in the Field column only and leaves the other cells blank.
    if (!field)
        return column == "Field" ? "Bad field row" : "";
    // The units as set now, so that a change shows at the next repaint of a
    // table already built. A field whose bytes cannot be read shows "?", as a
    // byte does in the element's table; painting a table never fails, and an
    // error's text is no data.
    try {
        if (column == "Field")
            return field->indexText();
        if (column == "Name")
            return field->name();
        if (column == "Data")
            return field->valueText(unitPreferences());
        if (column == "Units")
            return field->unitText(unitPreferences());
    } catch (const std::exception&) {
        return "?";
    }
    // Unknown columns get text instead of an empty cell.
    return "Column Out Of Range";
}

} // namespace Velmora
