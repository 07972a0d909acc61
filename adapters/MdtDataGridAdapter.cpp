/*
 * Shows one KTF 0xC0 data block as "list", "title" and "fields" tables that share one
 * MdtDataBlockMessage. When the body has 6 bytes or more, bytes 0 and 1 are the transfer and
 * channel ids, the data index is read from byte 2, and the data begins at byte 6. A shorter body
 * is shown only as a byte array.
 */
#include "adapters/MdtDataGridAdapter.h"

#include "platform/Format.h"

namespace Velmora {

MdtDataGridAdapter::MdtDataGridAdapter(const VelmBuf& message, const JxcWrapperInfo& wrapper)
    : Grid("MdtData"), block_(std::make_shared<const MdtDataBlockMessage>(message, wrapper))
{
    buildTables();
}

void MdtDataGridAdapter::buildTables()
{
    // Returns early on a second call, so the tables are never added twice.
    if (tableCount() != 0)
        return;
    addTable(new MdtDataListGridTable(block_));
    addTable(new MdtDataTitleGridTable(block_));
    addTable(new MdtDataFieldsGridTable(block_));
}

// ---- "list" ----

MdtDataListGridTable::MdtDataListGridTable(std::shared_ptr<const MdtDataBlockMessage> block)
    : MessageListGridTable("MDT Data Block"), block_(std::move(block))
{
}

std::string MdtDataListGridTable::cellText(uint64_t, const std::string& column)
{
    const MdtDataBlockMessage& b = *block_;
    std::string text;
    // Columns that wrappedBodyListCell answers return its text first.
    if (wrappedBodyListCell(b, column, text))
        return text;
    if (column == "Type")
        return "MDT Data 0xC0";
    if (column == "Name")
        return "MDT Data Block";
    return {};
}

// ---- "title" ----

MdtDataTitleGridTable::MdtDataTitleGridTable(std::shared_ptr<const MdtDataBlockMessage> block)
    : TitleLinesGridTable("MDT Data Block", 3), block_(std::move(block))
{
}

std::string MdtDataTitleGridTable::cellText(uint64_t row, const std::string&)
{
    const MdtDataBlockMessage& b = *block_;
    switch (row) {
    case 0:
        return "MDT Data Block (0xC0)";
    case 1:
        if (!b.hasHeader())
            return {};
        return format("Transfer ID: {}, Channel ID: {}", b.body(0), b.body(1));
    case 2:
        if (!b.hasHeader())
            return {};
        // The data bytes are the body minus its 6 header bytes, so a 10-byte body reports 4.
        return format("Data Index: {}, {} data bytes", b.dataIndex(), b.bodyLength - 6);
    default:
        return {};
    }
}

// ---- "fields" ----

MdtDataFieldsGridTable::MdtDataFieldsGridTable(std::shared_ptr<const MdtDataBlockMessage> block)
    : PlainGridTable("fields", "MDT data payload", true), block_(std::move(block))
{
    addFieldColumns(*this);
    // For example, a 10-byte body gives 3 header rows plus 4 data rows; a shorter body lists every
    // byte as data.
    if (block_->hasHeader()) {
        headerRows_ = 3;
        arrayRows_ = block_->bodyLength - 6;
    } else {
        arrayRows_ = block_->bodyLength;
    }
    setRowCount(headerRows_ + arrayRows_);
}

std::string MdtDataFieldsGridTable::cellText(uint64_t row, const std::string& column)
{
    const MdtDataBlockMessage& b = *block_;
    // An empty body blanks every cell.
    if (b.bodyLength == 0)
        return {};
    if (row < headerRows_) {
        if (column == "Field")
            return format("{}", row + 1);
        if (column == "Name") {
            static const char* const names[] = {"Transfer ID", "Channel ID", "Data Index"};
            return names[row];
        }
        if (column == "Data")
            return format("{}", row == 0 ? b.body(0) : row == 1 ? b.body(1) : b.dataIndex());
        return {};
    }
    // Maps the row to a body index. With a header, the first data row, row 3, reads body byte 6;
    // without a header, row r reads byte r.
    const uint64_t n = headerRows_ != 0 ? row + 3 : row;
    if (n >= b.bodyLength)
        return {};
    if (column == "Field")
        return format("{}", row + 1);
    // Only the first data row carries the "Data array" name.
    if (column == "Name")
        return row == headerRows_ ? "Data array" : "";
    if (column == "Data")
        return format("0x{:02X}", b.body(n));
    return {};
}

} // namespace Velmora
