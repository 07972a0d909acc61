/*
 * Text helpers and small table types shared by the message adapters. A WrappedMessage keeps a
 * gateway message's bytes together with the record of its carrier. Column lookups run down a
 * chain: wrappedBodyListCell answers Size and Data, wrappedListCell answers Timestamp, and
 * wrapperListCell answers the four carrier columns. A name no step knows ends as false.
 */
#include "adapters/AdapterText.h"

#include "platform/Format.h"
#include "protocol/n2k/N2KFieldInfo.h"
#include "protocol/values/ScaledValue.h"
#include "protocol/values/ByteText.h"

#include <algorithm>

namespace Velmora {

std::string hexText(const uint8_t* data, size_t length)
{
    // A buffer without storage is still a buffer of no bytes.
    static const uint8_t none = 0;
    // A null pointer is swapped for a static byte, so bytesToHexText never receives null.
    return bytesToHexText(data ? data : &none, length, "", " ");
}

std::string hexText(const VelmBuf& buffer) { return hexText(buffer.data(), buffer.length()); }

std::string dayFractionClockText(uint32_t timestamp)
{
    ClockTime time;
    // Only the low 16 bits reach excelTimeToHms, and the milliseconds field is printed as 0 for
    // every timestamp.
    excelTimeToHms(static_cast<uint16_t>(timestamp & 0xFFFF), time);
    return format("{:02}:{:02}:{:02}:{:03}", static_cast<unsigned>(time.hours),
                  static_cast<unsigned>(time.minutes), static_cast<unsigned>(time.seconds), 0u);
}

bool wrapperListCell(const JxcWrapperInfo& wrapper, const std::string& column, std::string& out)
{
    if (column == "Src")
        out = wrapper.isN2k ? byteText(wrapper.source, 3) : "";
    else if (column == "Dest")
        out = wrapper.isN2k ? byteText(wrapper.destination, 3) : "";
    else if (column == "PGN")
        out = wrapper.isN2k ? pgnText(wrapper.pgn, 6) : "";
    else if (column == "Pri")
        out = wrapper.isN2k ? format("{}", wrapper.priority) : "";
    else
        return false;
    return true;
}

WrappedMessage::WrappedMessage(const VelmBuf& message, const JxcWrapperInfo& wrapperInfo)
    : buffer(message), wrapper(wrapperInfo)
{
    // Example: a 5-byte buffer whose length byte is 10 gives min(10, 5 - 2) = 3, so body(0) to
    // body(2) stay inside the buffer.
    if (buffer.length() >= 3)
        bodyLength = static_cast<uint32_t>(std::min<size_t>(buffer.data()[1], buffer.length() - 2));
}

uint32_t WrappedMessage::bodyU32(uint64_t i) const
{
    // Example: body bytes 01 02 03 04 give 0x04030201. The top byte is widened to uint32_t first
    // because a uint8_t promotes to int, where 0x80 or more shifted by 24 does not fit. i + 3 must
    // be below bodyLength, since body does no range check.
    return body(i) | body(i + 1) << 8 | body(i + 2) << 16 | static_cast<uint32_t>(body(i + 3)) << 24;
}

bool wrappedListCell(const WrappedMessage& message, const std::string& column, std::string& out)
{
    if (column == "Timestamp") {
        out = dayFractionClockText(message.buffer.timestamp());
        return true;
    }
    return wrapperListCell(message.wrapper, column, out);
}

bool wrappedBodyListCell(const WrappedMessage& message, const std::string& column, std::string& out)
{
    // Size and Data come from the body. Data skips the command and length bytes and shows exactly
    // bodyLength bytes, and any other column passes down to wrappedListCell.
    if (column == "Size")
        out = format("{:3}", message.bodyLength);
    else if (column == "Data")
        out = message.bodyLength > 0 ? hexText(message.buffer.data() + 2, message.bodyLength) : "";
    else
        return wrappedListCell(message, column, out);
    return true;
}

std::string cellRangeMetaData(IGridTable& table, uint64_t row, uint64_t column)
{
    return row < table.rowCount() && column < table.columnCount() ? "Valid" : "Error";
}

MessageListGridTable::MessageListGridTable(std::string title)
    : PlainGridTable("list", std::move(title), true)
{
    for (const char* column :
         {"Line", "Timestamp", "Type", "PGN", "Name", "Src", "Dest", "Pri", "Size", "Data"})
        addColumn(column);
    setRowCount(1);
}

TitleLinesGridTable::TitleLinesGridTable(std::string title, uint64_t rows)
    : PlainGridTable("title", std::move(title), true)
{
    addColumn("");
    setRowCount(rows);
}

void addFieldColumns(GridTable& table)
{
    for (const char* column : {"Field", "Name", "Data", "Units"})
        table.addColumn(column);
}

bool PlainGridTable::cellTraits(uint64_t, const std::string&, GridCellTraits&) { return false; }

} // namespace Velmora
