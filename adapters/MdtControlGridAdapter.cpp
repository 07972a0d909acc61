/*
 * Builds three tables for one MDT control message of command 0xA9: "list", "title" and "fields".
 * All three read one shared WrappedMessage buffer. The constructor calls buildTables, which adds
 * the tables only while the grid has none. The fields table fixes its row counts once, at
 * construction: five header rows, then the start or end layout rows when the payload is long
 * enough, then one row per remaining byte. Its cellText then sends each row, by range, to
 * headerRow, specificRow or extraRow. A field whose bytes the buffer lacks shows as "<truncated>".
 */
#include "adapters/MdtControlGridAdapter.h"

#include "platform/Format.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/RenderHelper.h"

namespace Velmora {

namespace {

// Offsets into the message: [0xA9, length, sub-command, sequence, model id
// u16, serial u32, error word u32, payload].
constexpr size_t kSubCommand = 2;
constexpr size_t kSequence = 3;
constexpr size_t kModelId = 4;
constexpr size_t kSerial = 6;
constexpr size_t kErrorWord = 10;
constexpr size_t kPayload = 14;

// Payload bytes of the start and end of a transfer.
constexpr size_t kStartLayout = 13;
constexpr size_t kEndLayout = 10;

const char* const kTruncated = "<truncated>";

// Little-endian number of `count` bytes at `offset`; the caller checks that
// they are present.
uint32_t numberAt(const VelmBuf& b, size_t offset, int count)
{
    // Reads from the highest byte down, so the first byte ends up lowest. For example, bytes 0x34
    // 0x12 with count 2 give 0x12, then 0x12 << 8 | 0x34 = 0x1234.
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | b.data()[offset + i];
    return value;
}

uint16_t modelIdOf(const VelmBuf& b) { return static_cast<uint16_t>(numberAt(b, kModelId, 2)); }
// The signed cast makes a word with its top bit set negative, for example 0xFFFFFFFF gives -1. The
// title table then shows it as an error rather than a warning.
int32_t errorWordOf(const VelmBuf& b) { return static_cast<int32_t>(numberAt(b, kErrorWord, 4)); }

// Widths other than 0, 8, 16 and 32 print as their bit count, for example 12 gives "12-bit".
std::string crcSizeText(uint8_t bits)
{
    switch (bits) {
    case 0:
        return "None";
    case 8:
        return "CRC-8";
    case 16:
        return "CRC-16";
    case 32:
        return "CRC-32";
    default:
        return format("{}-bit", bits);
    }
}

} // namespace

// An unlisted sub-command prints in hex, for example 0x05 gives "Unknown (0x05)".
std::string mdtControlSubCommandName(uint8_t subCommand)
{
    switch (subCommand) {
    case 0x00:
        return "Start of Transfer";
    case 0x01:
        return "End of Transfer";
    case 0x02:
        return "Request Transfer";
    case 0xF4:
        return "Negative Acknowledge";
    default:
        return format("Unknown (0x{:02X})", subCommand);
    }
}

MdtControlGridAdapter::MdtControlGridAdapter(const VelmBuf& message, const JxcWrapperInfo& wrapper)
    : Grid("MdtControl"), message_(std::make_shared<const WrappedMessage>(message, wrapper))
{
    buildTables();
}

void MdtControlGridAdapter::buildTables()
{
    // Returns early on a second call, so the tables are never added twice.
    if (tableCount() != 0)
        return;
    addTable(new MdtControlListGridTable(message_));
    addTable(new MdtControlTitleGridTable(message_));
    addTable(new MdtControlFieldsGridTable(message_));
}

// ---- "list" ----

MdtControlListGridTable::MdtControlListGridTable(std::shared_ptr<const WrappedMessage> message)
    : PlainGridTable("list", "MDT Control", true), message_(std::move(message))
{
    addMessageListColumns(*this);
    setRowCount(1);
}

std::string MdtControlListGridTable::cellText(uint64_t, const std::string& column)
{
    const VelmBuf& b = message_->buffer;
    const size_t length = b.length();
    std::string text;
    // Columns that wrappedListCell answers return its text; every other column falls through to
    // the checks below.
    if (wrappedListCell(*message_, column, text))
        return text;
    if (column == "Type")
        return "JXC Transfer 0xA9";
    // The sub-command is at index 2, so a buffer of 2 bytes or fewer gets the generic name.
    if (column == "Name")
        return length > 2 ? "MDT: " + mdtControlSubCommandName(b.data()[kSubCommand]) : "MDT Control";
    // Shows the length byte at index 1, padded to width 3; a buffer under 3 bytes shows "0".
    if (column == "Size")
        return length < 3 ? "0" : format("{:3}", b.data()[1]);
    // Shows only the bytes after the 14-byte header, in hex; with no payload the cell is empty.
    if (column == "Data")
        return length > kPayload ? hexText(b.data() + kPayload, length - kPayload) : "";
    return {};
}

// ---- "title" ----

MdtControlTitleGridTable::MdtControlTitleGridTable(std::shared_ptr<const WrappedMessage> message)
    : PlainGridTable("title", "MDT Control", true), message_(std::move(message))
{
    addColumn("");
    // Four heading lines in a single unnamed column.
    setRowCount(4);
}

std::string MdtControlTitleGridTable::cellText(uint64_t row, const std::string&)
{
    const VelmBuf& b = message_->buffer;
    const size_t length = b.length();
    switch (row) {
    case 0:
        if (length <= 2)
            return "MDT Transfer Control (0xA9)";
        // For example, sub-command 1 gives "MDT: End of Transfer (0xA901)".
        return format("MDT: {} (0xA9{:02X})", mdtControlSubCommandName(b.data()[kSubCommand]),
                      b.data()[kSubCommand]);
    case 1:
        return "Mass Data Transfer control message";
    case 2:
        // Model id, serial and error word end at offset 14, so rows 2 and 3 need the whole header.
        if (length < kPayload)
            return {};
        return format("{}, Serial ID {}", deviceModelName(modelIdOf(b)), numberAt(b, kSerial, 4));
    case 3: {
        if (length < kPayload)
            return {};
        const int32_t error = errorWordOf(b);
        // A negative word is an error and a positive one a warning; zero adds no line.
        if (error < 0)
            return format("Error code {} = {}", error, errorCodeDescription(error));
        if (error != 0)
            return format("Warning code {} = {}", error, errorCodeDescription(error));
        return {};
    }
    default:
        return {};
    }
}

// ---- "fields" ----

MdtControlFieldsGridTable::MdtControlFieldsGridTable(std::shared_ptr<const WrappedMessage> message)
    : PlainGridTable("fields", "MDT control payload", true), message_(std::move(message))
{
    addFieldColumns(*this);
    const VelmBuf& b = message_->buffer;
    // A message that ends inside the response header still shows the header
    // rows, those whose bytes are missing as truncated.
    if (b.length() >= 3) {
        headerRows_ = 5;
        subCommand_ = b.data()[kSubCommand];
        // Payload is the byte count past offset 14, or 0 when the buffer is no longer than the
        // header.
        const uint64_t payload = b.length() > kPayload ? b.length() - kPayload : 0;
        // For example, a 27-byte start message has a payload of 13: that gives 7 field rows, 13
        // bytes consumed and no extra rows.
        if (subCommand_ == 0 && payload >= kStartLayout) {
            specificRows_ = 7;
            consumed_ = kStartLayout;
        } else if (subCommand_ == 1 && payload >= kEndLayout) {
            specificRows_ = 4;
            consumed_ = kEndLayout;
        }
        // For example, a 30-byte start message has a payload of 16, which leaves 3 extra rows.
        extraRows_ = payload > consumed_ ? payload - consumed_ : 0;
    }
    // A buffer under 3 bytes gives a table with no rows.
    setRowCount(headerRows_ + specificRows_ + extraRows_);
}

std::string MdtControlFieldsGridTable::cellText(uint64_t row, const std::string& column)
{
    if (row >= rowCount())
        return {};
    const bool name = column == "Name";
    // The Field column numbers every row from 1, whatever section it falls in.
    if (column == "Field")
        return format("{}", row + 1);
    if (!name && column != "Data")
        return {};
    // The helpers get indexes relative to their own section.
    if (row < headerRows_)
        return headerRow(row, name);
    if (row < headerRows_ + specificRows_)
        return specificRow(row - headerRows_, name);
    return extraRow(row - headerRows_ - specificRows_, name);
}

std::string MdtControlFieldsGridTable::headerRow(uint64_t r, bool name) const
{
    static const char* const names[] = {"Sub-command ID", "Sequence ID", "Model ID", "Serial ID",
                                        "VMQ Error Code"};
    // Each entry is the buffer length needed to hold that field. For example, the serial ends at 6
    // + 4 = 10, so a buffer of 3 to 13 bytes shows the later fields as truncated.
    static const size_t needed[] = {kSubCommand + 1, kSequence + 1, kModelId + 2, kSerial + 4,
                                    kErrorWord + 4};
    if (name)
        return names[r];
    const VelmBuf& b = message_->buffer;
    if (b.length() < needed[r])
        return kTruncated;
    switch (r) {
    case 0:
        // Uses the sub-command cached at construction rather than reading the buffer again.
        return format("0x{:02X} ({})", subCommand_, mdtControlSubCommandName(subCommand_));
    case 1:
        return format("{}", b.data()[kSequence]);
    case 2:
        // The model id shows both as a model name and as its number.
        return format("{} ({})", deviceModelName(modelIdOf(b)), modelIdOf(b));
    case 3:
        return format("{}", numberAt(b, kSerial, 4));
    default: {
        const int32_t error = errorWordOf(b);
        if (error == 0)
            return "0 (No error)";
        return format("{} ({})", error, errorCodeDescription(error));
    }
    }
}

std::string MdtControlFieldsGridTable::specificRow(uint64_t r, bool name) const
{
    static const char* const startNames[] = {"Transfer ID",   "Channel ID", "Max Bytes/Frame",
                                             "Total Bytes",   "Default Value", "CRC Size",
                                             "Structure Variant"};
    static const char* const endNames[] = {"Transfer ID", "Channel ID", "Total Bytes Transferred",
                                           "CRC Value"};
    // Only sub-commands 0 and 1 get field rows, so anything that is not a start here is read with
    // the end layout.
    const bool start = subCommand_ == 0;
    if (name)
        return start ? startNames[r] : endNames[r];
    const VelmBuf& b = message_->buffer;
    if (b.length() < kPayload + (start ? kStartLayout : kEndLayout))
        return kTruncated;
    // q reads one payload byte and q32 a little-endian u32, both at an offset from the start of
    // the payload.
    const auto q = [&b](size_t i) { return b.data()[kPayload + i]; };
    const auto q32 = [&b](size_t i) { return numberAt(b, kPayload + i, 4); };
    // Start layout: transfer 0, channel 1, max bytes per frame 2, total bytes u32 at 3, default
    // value 7, CRC size 8, variant u32 at 9, 13 bytes in all. End layout: transfer 0, channel 1,
    // total transferred u32 at 2, CRC u32 at 6, 10 bytes in all.
    switch (r) {
    case 0:
        return format("{}", q(0));
    case 1:
        return format("{}", q(1));
    case 2:
        return start ? format("{}", q(2)) : format("{}", q32(2));
    case 3:
        return start ? format("{}", q32(3)) : format("0x{:08X}", q32(6));
    case 4:
        return format("0x{:02X}", q(7));
    case 5:
        return crcSizeText(q(8));
    default:
        return format("0x{:08X}", q32(9));
    }
}

std::string MdtControlFieldsGridTable::extraRow(uint64_t k, bool name) const
{
    const VelmBuf& b = message_->buffer;
    // Skips the header and the consumed layout; for example, with 13 bytes consumed, k = 0 reads
    // offset 27.
    const uint64_t offset = kPayload + consumed_ + k;
    if (offset >= b.length())
        return {};
    if (name)
        return k == 0 ? "Extra data" : "";
    const uint8_t byte = b.data()[offset];
    // Bytes outside 32..125 show in hex only, and the rest with their character too, for example
    // 0x41 gives "0x41 'A'".
    if (byte < 32 || byte > 125)
        return format("0x{:02X}", byte);
    return format("0x{:02X} '{:c}'", byte, static_cast<char>(byte));
}

} // namespace Velmora
