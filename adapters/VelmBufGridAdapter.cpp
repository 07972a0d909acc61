/*
 * Shows any element as raw bytes in three tables over one shared buffer: a one-row list with its
 * size and hex text, a three-line title, and a byte table with one row per byte. ByteGridTable
 * fixes the byte table's four columns and ties its row count to the buffer length. Derived tables
 * therefore supply only cellText and, in this file, rowId.
 */
#include "adapters/VelmBufGridAdapter.h"

#include "platform/Format.h"

namespace Velmora {

VelmBufGridAdapter::VelmBufGridAdapter(const VelmBuf& buffer)
    : Grid("VelmBuf"), buffer_(std::make_shared<const VelmBuf>(buffer))
{
    addTable(new VelmBufListViewGridTable(buffer_));
    addTable(new VelmBufGridTableTitleAdapter(buffer_));
    addTable(new VelmBufGridTableAdapter(buffer_));
}

// ---- the byte table base ----

ByteGridTable::ByteGridTable(std::string name, std::string title,
                             std::shared_ptr<const VelmBuf> buffer)
    : PlainGridTable(std::move(name), std::move(title), true), buffer_(std::move(buffer))
{
}

// The length is read on every call, so an empty buffer gives a field table with no rows.
uint64_t ByteGridTable::rowCount() { return buffer_->length(); }

uint64_t ByteGridTable::columnCount() { return 4; }

std::string ByteGridTable::columnName(uint64_t column)
{
    static const char* const names[] = {"Index", "Hex", "Decimal", "Char"};
    // Any index past the last name gives Error rather than reading past the array.
    return column < 4 ? names[column] : "Error";
}

std::string ByteGridTable::cellMetaData(uint64_t row, uint64_t column)
{
    return cellRangeMetaData(*this, row, column);
}

// ---- "list" ----

VelmBufListViewGridTable::VelmBufListViewGridTable(std::shared_ptr<const VelmBuf> buffer)
    : PlainGridTable("list", "VelmBuf", true), buffer_(std::move(buffer))
{
    addColumn("Size");
    addColumn("Data");
    setRowCount(1);
}

std::string VelmBufListViewGridTable::cellText(uint64_t, const std::string& column)
{
    if (column == "Size")
        return format("{}", buffer_->length());
    if (column == "Data")
        return hexText(*buffer_);
    // Every other column the list view asks for is left empty.
    return {};
}

// ---- "title" ----

VelmBufGridTableTitleAdapter::VelmBufGridTableTitleAdapter(std::shared_ptr<const VelmBuf> buffer)
    : PlainGridTable("title", "VelmBuf", true), buffer_(std::move(buffer))
{
    addColumn("");
    setRowCount(3);
}

std::string VelmBufGridTableTitleAdapter::cellText(uint64_t row, const std::string&)
{
    switch (row) {
    case 0:
        return "Binary data";
    case 1:
        return "Binary data shown as an array";
    case 2:
        return format("{} data bytes", buffer_->length());
    default:
        return "Bad row";
    }
}

// ---- "fields" ----

VelmBufGridTableAdapter::VelmBufGridTableAdapter(std::shared_ptr<const VelmBuf> buffer)
    : ByteGridTable("fields", "Velmbuf data", std::move(buffer))
{
}

std::string VelmBufGridTableAdapter::rowId(uint64_t row) { return format("field = {}", row); }

std::string VelmBufGridTableAdapter::cellText(uint64_t row, const std::string& column)
{
    // Checked against the buffer length itself, so rows past the end never index data().
    if (row >= buffer_->length())
        return "Row Out Of Range";
    const uint8_t byte = buffer_->data()[row];
    if (column == "Index")
        return format("{}", row);
    if (column == "Hex")
        return format("0x{:02X}", byte);
    if (column == "Decimal")
        return format("{}", byte);
    if (column == "Char") {
        // Control bytes below 0x20 show nothing; 0x20 up to and including 0x7F show as themselves.
        if (byte < 0x20)
            return {};
        // Bytes above 0x7F are not characters of the narrow text.
        return byte < 0x80 ? std::string(1, static_cast<char>(byte)) : "?";
    }
    return "Column Out Of Range";
}

} // namespace Velmora
