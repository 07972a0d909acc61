/*
 * Builds a grid for a KTF-FT message made of a one-row list, a three-line title and a fields
 * table. All three tables share one KtfFTMessage and show sub-command names through
 * ktfFtSubCommandName. The fields table puts five header rows first, present only when the message
 * has a header. These are followed by one row per remaining body byte.
 */
#include "adapters/KtfFTGridAdapter.h"

#include "platform/Format.h"

namespace Velmora {

// An unknown code shows its value in hex; for example, 0x20 gives "Unknown (0x20)".
std::string ktfFtSubCommandName(uint8_t subCommand)
{
    switch (subCommand) {
    case 0x00:
        return "Data Block";
    case 0x01:
        return "Data Block Ack";
    case 0x02:
        return "Abort";
    case 0x03:
        return "Abort Ack";
    case 0x10:
        return "XON (Resume)";
    case 0x11:
        return "XOFF (Pause)";
    case 0x12:
        return "XOFF Ack";
    default:
        return format("Unknown (0x{:02X})", subCommand);
    }
}

KtfFTGridAdapter::KtfFTGridAdapter(const VelmBuf& message, const JxcWrapperInfo& wrapper)
    : Grid("KtfFT"), message_(std::make_shared<const KtfFTMessage>(message, wrapper))
{
    addTable(new KtfFTListGridTable(message_));
    addTable(new KtfFTTitleGridTable(message_));
    addTable(new KtfFTFieldsGridTable(message_));
}

// ---- "list" ----

KtfFTListGridTable::KtfFTListGridTable(std::shared_ptr<const KtfFTMessage> message)
    : PlainGridTable("list", "KTF-FT Message", true), message_(std::move(message))
{
    addMessageListColumns(*this);
    setRowCount(1);
}

std::string KtfFTListGridTable::cellText(uint64_t, const std::string& column)
{
    const KtfFTMessage& m = *message_;
    std::string text;
    // Wrapper columns answered by wrappedListCell come first; the message fills only the rest.
    if (wrappedListCell(m, column, text))
        return text;
    if (column == "Type")
        return "KTF-FT 0xC1";
    if (column == "Name")
        return m.decodable() ? "KTF-FT: " + ktfFtSubCommandName(m.subCommand()) : "KTF-FT";
    if (column == "Size")
        return format("{:3}", m.bodyLength);
    // The hex text starts two bytes into the buffer and spans bodyLength bytes.
    if (column == "Data")
        return m.decodable() ? hexText(m.buffer.data() + 2, m.bodyLength) : "";
    return {};
}

// ---- "title" ----

KtfFTTitleGridTable::KtfFTTitleGridTable(std::shared_ptr<const KtfFTMessage> message)
    : PlainGridTable("title", "KTF-FT Message", true), message_(std::move(message))
{
    addColumn("");
    setRowCount(3);
}

std::string KtfFTTitleGridTable::cellText(uint64_t row, const std::string&)
{
    const KtfFTMessage& m = *message_;
    switch (row) {
    case 0:
        if (!m.decodable())
            return "KTF-FT File Transfer (0xC1)";
        return format("KTF-FT: {} (0xC1{:02X})", ktfFtSubCommandName(m.subCommand()),
                      m.subCommand());
    case 1:
        return "KTF File Transfer protocol message";
    case 2:
        if (!m.hasHeader())
            return {};
        return format("Transfer ID: {}, Channel ID: {}, Data Index: {}", m.body(1), m.body(2),
                      m.dataIndex());
    default:
        return {};
    }
}

// ---- "fields" ----

KtfFTFieldsGridTable::KtfFTFieldsGridTable(std::shared_ptr<const KtfFTMessage> message)
    : PlainGridTable("fields", "KTF-FT data payload", true), message_(std::move(message))
{
    addFieldColumns(*this);
    // With a header, the first eight body bytes are shown as five header rows and the rest become
    // data rows. For example, a 20-byte body gives 5 + 12 = 17 rows. Without a header, every body
    // byte is a data row.
    if (message_->hasHeader()) {
        headerRows_ = 5;
        dataRows_ = message_->bodyLength - 8;
    } else {
        dataRows_ = message_->bodyLength;
    }
    setRowCount(headerRows_ + dataRows_);
}

std::string KtfFTFieldsGridTable::headerText(uint64_t row, const std::string& column) const
{
    const KtfFTMessage& m = *message_;
    if (column == "Field")
        return format("{}", row + 1);
    if (column == "Name") {
        static const char* const names[] = {"KTF Sub ID", "Transfer ID", "Channel ID",
                                            "Data Index", "Direction"};
        // cellText only calls this for a row below headerRows_, so row always indexes one of the
        // five names.
        return names[row];
    }
    if (column != "Data")
        return {};
    switch (row) {
    case 0:
        return format("0x{:02X} ({})", m.subCommand(), ktfFtSubCommandName(m.subCommand()));
    case 1:
        return format("{}", m.body(1));
    case 2:
        return format("{}", m.body(2));
    case 3:
        return format("{}", m.dataIndex());
    // The fifth header row, Direction, shows body byte 7.
    default:
        return format("0x{:02X}", m.body(7));
    }
}

std::string KtfFTFieldsGridTable::cellText(uint64_t row, const std::string& column)
{
    const KtfFTMessage& m = *message_;
    // An undecodable message shows empty cells on every row.
    if (!m.decodable() || row >= rowCount())
        return {};
    if (row < headerRows_)
        return headerText(row, column);
    // With a header, the first data row (row 5) maps to body offset 8, just past the eight header
    // bytes. Without a header, the row and the offset are equal.
    const uint64_t offset = headerRows_ != 0 ? row + 3 : row;
    if (offset >= m.bodyLength)
        return {};
    if (column == "Field")
        return format("{}", row + 1);
    if (column == "Name")
        return row == headerRows_ ? "Data array" : "";
    if (column == "Data")
        return format("0x{:02X}", m.body(static_cast<uint32_t>(offset)));
    return {};
}

} // namespace Velmora
