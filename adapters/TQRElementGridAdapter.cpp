/*
 * Shows one log tag element as three tables that share one copy of its bytes: a one-row list
 * entry, a four-line title and a table with one row per byte. The first byte picks the tag kind,
 * and the kind names the element in the list and in the title. Version and time tags long enough
 * to hold their number are decoded into the list's Data text; every other tag shows a hex dump.
 * Each table reads the shared buffer on every cell request and keeps no other state.
 */
#include "adapters/TQRElementGridAdapter.h"

#include "document/TimeSources.h"
#include "platform/Format.h"

#include <exception>

namespace Velmora {

namespace {

constexpr uint8_t kVersionTag = 1;
constexpr uint8_t kDescriptionTag = 2;
constexpr uint8_t kTimeTag = 3;

// The tag kind is the first byte; a tag without bytes has none (0, which no
// tag uses).
uint8_t tagKind(const VelmBuf& buffer) { return buffer.length() > 0 ? buffer.data()[0] : 0; }

// Reads count bytes as one little-endian number: the loop starts at the last byte, so that byte
// ends up most significant. For {0xEA, 0x03, 0x00, 0x00} the value goes 0, 0, 0x03, then 0x3EA =
// 1002. Callers pass 4 or 8.
uint64_t littleEndian(const uint8_t* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

} // namespace

TQRElementGridAdapter::TQRElementGridAdapter(const VelmBuf& buffer, const TQRElement&)
    : Grid("TQR Element"), buffer_(std::make_shared<const VelmBuf>(buffer))
{
    // The tables are added as list, title, fields, and tableAt reports them in that order, as the
    // tests check.
    addTable(new TQRElementGridTableList(buffer_));
    addTable(new TQRElementGridTableTitle(buffer_));
    addTable(new TQRElementGridTableFields(buffer_));
}

// ---- "list" ----

TQRElementGridTableList::TQRElementGridTableList(std::shared_ptr<const VelmBuf> buffer)
    : PlainGridTable("list", "VelmBuf", true), buffer_(std::move(buffer))
{
    for (const char* column : {"Line", "Type", "Name", "Size", "Data"})
        addColumn(column);
    setRowCount(1);
}

std::string TQRElementGridTableList::cellText(uint64_t, const std::string& column)
{
    if (column == "Type")
        return "TQR";
    if (column == "Name") {
        switch (tagKind(*buffer_)) {
        case kVersionTag:
            return "TQR File Version";
        case kDescriptionTag:
            return "TQR Description";
        case kTimeTag:
            return "TQR Timestamp";
        default:
            return "Unknown TQR Element";
        }
    }
    if (column == "Size")
        return format("{}", buffer_->length());
    if (column == "Data")
        return dataText();
    return {};
}

std::string TQRElementGridTableList::dataText() const
{
    const VelmBuf& b = *buffer_;
    // A tag too short for its number is shown as its bytes.
    if (tagKind(b) == kVersionTag && b.length() >= 5) {
        // The four bytes after the kind are thousandths, divided as a float and shown with three
        // decimals: 0xEA 0x03 gives 1002, shown as v1.002.
        const auto thousandths = static_cast<uint32_t>(littleEndian(b.data() + 1, 4));
        return format("v{:01.3f}", static_cast<float>(thousandths) / 1000.0f);
    }
    if (tagKind(b) == kTimeTag && b.length() >= 9) {
        // The eight bytes after the kind form a FILETIME, shown as 16 hex digits and again as a
        // clock time.
        const uint64_t fileTime = littleEndian(b.data() + 1, 8);
        return format("0x{:016X} ({})", fileTime, formatTime(fileTime, kTimePatternClock));
    }
    return hexText(b);
}

// ---- "title" ----

TQRElementGridTableTitle::TQRElementGridTableTitle(std::shared_ptr<const VelmBuf> buffer)
    : PlainGridTable("title", "VelmBuf", true), buffer_(std::move(buffer))
{
    addColumn("");
    setRowCount(4);
}

std::string TQRElementGridTableTitle::cellText(uint64_t row, const std::string&)
{
    switch (row) {
    case 0:
        // A tag without bytes has no kind to show.
        if (buffer_->length() == 0)
            return "TQR Element";
        return format("TQR Element 0x{:02X}", tagKind(*buffer_));
    case 1:
        switch (tagKind(*buffer_)) {
        case kVersionTag:
            return "TQR File Version Information";
        case kDescriptionTag:
            return "TQR File Description";
        case kTimeTag:
            return "TQR Timestamp (Windows FILETIME, 100-ns since 1601-01-01)";
        default:
            return "Unknown TQR File element";
        }
    case 2:
        return format("{} data bytes", buffer_->length());
    case 3:
        return "Binary content shown below";
    default:
        return "Bad row";
    }
}

// ---- "fields" ----

TQRElementGridTableFields::TQRElementGridTableFields(std::shared_ptr<const VelmBuf> buffer)
    : ByteGridTable("fields", "Velmbuf data", std::move(buffer))
{
}

std::string TQRElementGridTableFields::cellText(uint64_t row, const std::string& column)
{
    // rowCount is the buffer length from ByteGridTable, so any row past the last byte stops here
    // before data() is indexed.
    if (row >= rowCount())
        return "Row Out Of Range";
    try {
        const uint8_t byte = buffer_->data()[row];
        if (column == "Index")
            return format("{}", row);
        // Unlike the raw byte table, the hex is not padded: byte 5 shows as 0x5.
        if (column == "Hex")
            return format("0x{:X}", byte);
        if (column == "Decimal")
            return format("{}", byte);
        // Only printable ASCII from 32 to 126 is shown; 127 and every byte above it give an empty
        // cell.
        if (column == "Char")
            return byte >= 32 && byte <= 126 ? std::string(1, static_cast<char>(byte)) : "";
        return "Column Out Of Range";
    } catch (const std::exception&) {
        return "?";
    }
}

} // namespace Velmora
