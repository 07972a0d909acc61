/*
 * Presents a JXC message as a grid whose display level can be switched. JxcMessageData bundles the
 * decoded message and the wrapper description. When an outer payload is given, it also holds a
 * copy of those bytes and, for a sentence wrapper, the parsed sentence. Every table shares that
 * data through a const shared_ptr. The adapter starts at a level equal to the wrapper's level
 * count, showing the field tables. setDisplayLevel clears the tables and rebuilds either the field
 * tables or, at level 0 of a showable wrapper, the wrapper's title table and its byte-per-row
 * table.
 */
#include "adapters/JxcMsgGridAdapter.h"

#include "platform/Format.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/values/ByteText.h"

namespace Velmora {

namespace {
// A get request of this id carries no values.
constexpr uint32_t kGetRequestId = 0xA11A;
} // namespace

// The sentence is parsed only when an outer payload exists and the wrapper says NMEA 0183.
// Otherwise sentence stays null, isSentenceMessage() is false, and the list cells fall back to the
// message's own text.
JxcMessageData::JxcMessageData(const VelmBuf& messageBuffer, const JxcWrapperInfo& wrapperInfo,
                               const VelmBuf* outerPayload)
    : message(messageBuffer), wrapper(wrapperInfo)
{
    if (outerPayload) {
        payload = *outerPayload;
        if (wrapper.isN183) {
            // Parsed once here; the list table later reads its talker, length text and fields
            // text.
            sentence = std::make_unique<N183Msg>(*payload.record());
            sentence->parse();
        }
    }
}

// The level starts equal to the level count, and setDisplayLevel only shows the wrapper tables at
// level 0. The grid therefore opens on the decoded field tables.
JxcMsgGridAdapter::JxcMsgGridAdapter(const VelmBuf& message, const JxcWrapperInfo& wrapper,
                                     const VelmBuf& outerPayload)
    : Grid("JxcMsg"), data_(std::make_shared<const JxcMessageData>(message, wrapper, &outerPayload)),
      level_(wrapper.displayLevelCount)
{
    buildJxcTables();
}

// Without an outer payload, payload stays empty and no sentence is parsed. The wrapper byte tables
// built from this data have no rows.
JxcMsgGridAdapter::JxcMsgGridAdapter(const VelmBuf& message, const JxcWrapperInfo& wrapper)
    : Grid("JxcMsg"), data_(std::make_shared<const JxcMessageData>(message, wrapper, nullptr)),
      level_(wrapper.displayLevelCount)
{
    buildJxcTables();
}

void JxcMsgGridAdapter::buildJxcTables()
{
    addTable(new JxcListViewGridTable(data_));
    addTable(new JxcTitleGridTable(data_));
    addTable(new JxcFieldsGridTableAdapter(data_));
}

// Reached only at level 0 with a level count of 2 or more. The wrapper's kind picks the title and
// byte tables, while the list table is the same in both level sets.
void JxcMsgGridAdapter::buildWrapperTables()
{
    addTable(new JxcListViewGridTable(data_));
    if (data_->wrapper.isN183) {
        addTable(new N183WrapperTitleGridTable(data_));
        addTable(new N183WrapperFieldsGridTable(data_));
    } else {
        addTable(new N2kWrapperTitleGridTable(data_));
        addTable(new N2kWrapperFieldsGridTable(data_));
    }
}

uint8_t JxcMsgGridAdapter::displayLevelCount() { return data_->wrapper.displayLevelCount; }

uint8_t JxcMsgGridAdapter::displayLevel() { return level_; }

// Ignores a level above the count, and also a level equal to the current one, so a repeated call
// does not rebuild. Example with a count of 2 and a current level of 2: setDisplayLevel(0) clears
// and builds the wrapper tables, and setDisplayLevel(1) then builds the field tables again. With a
// count of 1, level 0 still gives the field tables because the wrapper cannot be shown.
void JxcMsgGridAdapter::setDisplayLevel(uint8_t level)
{
    if (level > displayLevelCount() || level == level_)
        return;
    level_ = level;
    clearTables();
    if (level != 0 || displayLevelCount() < 2)
        buildJxcTables();
    else
        buildWrapperTables();
}

// Uses the same condition as setDisplayLevel, so only level 0 of a showable wrapper is named after
// the wrapper. For example, talker P and formatter VMQB give "N183 !PVMQB".
std::string JxcMsgGridAdapter::displayLevelName(uint8_t level)
{
    const JxcWrapperInfo& w = data_->wrapper;
    if (w.displayLevelCount < 2 || level != 0)
        return "JXC Fields";
    if (w.isN183)
        return format("N183 !{}{}", w.talker, w.formatter);
    return format("N2K PGN {}", w.pgn);
}

// ---- "list" ----

JxcListViewGridTable::JxcListViewGridTable(std::shared_ptr<const JxcMessageData> data)
    : MessageListGridTable("JXC Message"), data_(std::move(data))
{
}

// Columns are first offered to wrapperListCell, and the message answers only those it does not
// fill. For a message inside a sentence, Type shows the fixed sentence name and the Formatter
// column takes the message title.
std::string JxcListViewGridTable::cellText(uint64_t, const std::string& column)
{
    const JxcMessageData& d = *data_;
    const KTFMsg& m = d.message;
    const bool inSentence = d.isSentenceMessage();
    std::string text;
    if (wrapperListCell(d.wrapper, column, text))
        return text;
    if (column == "Type")
        return inSentence ? "PVMQB" : m.title();
    if (column == "Talker")
        return inSentence ? d.sentence->talker() : "";
    if (column == "Formatter")
        return inSentence ? m.title() : "";
    if (column == "Name")
        return m.name();
    if (column == "Timestamp")
        return dayFractionClockText(m.timestamp());
    // A sentence message takes its size and data text from the parsed sentence. Any other message
    // shows its payload length padded to three characters and the payload in hex.
    if (column == "Size")
        return inSentence ? d.sentence->lengthText() : format("{:3}", m.payloadLength());
    if (column == "Data")
        return inSentence ? d.sentence->fieldsText() : hexText(m.payload());
    return {};
}

// ---- "title" ----

JxcTitleGridTable::JxcTitleGridTable(std::shared_ptr<const JxcMessageData> data)
    : TitleLinesGridTable("JXC Message", data->wrapper.displayLevelCount > 1 ? 5 : 4),
      data_(std::move(data))
{
}

std::string JxcTitleGridTable::cellText(uint64_t row, const std::string&)
{
    const KTFMsg& m = data_->message;
    const JxcWrapperInfo& w = data_->wrapper;
    switch (row) {
    case 0:
        return format("{} ({})", m.name(), m.title());
    case 1:
        return m.longName();
    case 2:
        return format("{}, {} data fields", m.deviceText(), m.fieldCount());
    // Casting to int32_t reads the word as two's complement. For example, 0xFFFFFFFE becomes -2
    // and is labelled Error, 3 is labelled Warning, and 0 leaves the line empty.
    case 3: {
        // The gateway's error word is a signed code: negative for errors.
        const auto code = static_cast<int32_t>(m.errorCode());
        if (code == 0)
            return {};
        return format("{} code {} = {}", code > 0 ? "Warning" : "Error", code,
                      errorCodeDescription(code));
    }
    case 4:
        // The fifth row exists only when the level count is above 1, as set in the constructor. It
        // is filled only for an NMEA 2000 wrapper, so a sentence wrapper leaves it empty.
        if (w.displayLevelCount > 1 && w.isN2k)
            return format("N2K PGN {:6d}, Src: {:3}, Dest: {:3}, Pri: {}", w.pgn, w.source,
                          w.destination, w.priority);
        return {};
    default:
        return {};
    }
}

// ---- "fields" ----

JxcFieldsGridTableAdapter::JxcFieldsGridTableAdapter(std::shared_ptr<const JxcMessageData> data)
    : PlainGridTable("fields", "JXC data payload", true), data_(std::move(data))
{
    // An empty payload gets one row for the no-payload notice. A message with a library entry and
    // a nonzero field count gets one row per field, and any other message gets one row per payload
    // byte. For example, 6 bytes with no entry give 6 rows.
    addFieldColumns(*this);
    const KTFMsg& m = data_->message;
    if (m.payloadLength() == 0)
        setRowCount(1);
    else if (m.libraryEntry() != nullptr && m.fieldCount() != 0)
        setRowCount(m.fieldCount());
    else
        setRowCount(m.payloadLength());
}

std::string JxcFieldsGridTableAdapter::cellText(uint64_t row, const std::string& column)
{
    const KTFMsg& m = data_->message;
    if (row >= rowCount())
        return "Row Out Of Range";
    // On the single no-payload row, every column except Name reads "--".
    if (m.payloadLength() == 0)
        return column == "Name" ? "Get/Read (no payload)" : "--";
    // When field(row) returns null, the row falls through to the raw byte display below.
    if (const KtfField* field = m.field(row)) {
        if (column == "Field")
            return field->numberText();
        if (column == "Name")
            return field->name();
        if (column == "Data") {
            // A field whose offset lies at or past the payload end has no bytes to show. A get
            // request is reported as such, since it carries no values.
            if (field->payloadOffset < m.payloadLength())
                return field->valueText();
            return m.id() == kGetRequestId ? "Get request - no value" : "--";
        }
        if (column == "Units")
            return {};
        return "Column Out Of Range";
    }
    // A raw row uses the row index itself as its field number and the payload byte at that index
    // as its data.
    if (column == "Field")
        return format("{}", row);
    if (column == "Name" || column == "Units")
        return {};
    if (column == "Data")
        return format("0x{:02X}", m.payloadByte(row));
    return "Column Out Of Range";
}

std::string JxcFieldsGridTableAdapter::cellMetaData(uint64_t row, uint64_t column)
{
    return cellRangeMetaData(*this, row, column);
}

// ---- wrapper titles ----

N183WrapperTitleGridTable::N183WrapperTitleGridTable(std::shared_ptr<const JxcMessageData> data)
    : TitleLinesGridTable("N183 Wrapper", 3), data_(std::move(data))
{
}

std::string N183WrapperTitleGridTable::cellText(uint64_t row, const std::string&)
{
    const JxcWrapperInfo& w = data_->wrapper;
    switch (row) {
    case 0:
        return format("NMEA 0183 !{}{} (Velmora Proprietary KTF Wrapper)", w.talker, w.formatter);
    case 1:
        return format("Talker: {},  Formatter: {}", w.talker.empty() ? "??" : w.talker,
                      w.formatter.empty() ? "???" : w.formatter);
    case 2:
        // The size comes from the wrapper info, not from the length of the stored payload.
        return format("Encoded sentence size: {} bytes", w.payloadSize);
    default:
        return {};
    }
}

N2kWrapperTitleGridTable::N2kWrapperTitleGridTable(std::shared_ptr<const JxcMessageData> data)
    : TitleLinesGridTable("N2K Wrapper", 3), data_(std::move(data))
{
}

std::string N2kWrapperTitleGridTable::cellText(uint64_t row, const std::string&)
{
    const JxcWrapperInfo& w = data_->wrapper;
    switch (row) {
    case 0:
        return format("N2K PGN {} (Velmora Proprietary)", w.pgn);
    case 1:
        return format("Source: {},  Destination: {},  Priority: {}", w.source, w.destination,
                      w.priority);
    case 2:
        // Unlike the sentence wrapper title, this reads the stored payload's length. That length
        // is 0 when the adapter was built without an outer payload.
        return format("Payload: {} bytes", data_->payload.length());
    default:
        return {};
    }
}

// ---- wrapper bytes ----

JxcWrapperBytesGridTable::JxcWrapperBytesGridTable(std::string title,
                                                   std::shared_ptr<const JxcMessageData> data)
    : PlainGridTable("fields", std::move(title), true), data_(std::move(data))
{
    // The column names here must match the strings that cellText compares against.
    for (const char* column : {"Offset", "Hex", "Decimal", "ASCII"})
        addColumn(column);
    setRowCount(data_->payload.length());
}

std::string JxcWrapperBytesGridTable::cellText(uint64_t row, const std::string& column)
{
    const VelmBuf& bytes = data_->payload;
    // Guards against rows past the payload. With no payload the row count is 0 anyway.
    if (row >= bytes.length())
        return {};
    const uint8_t byte = bytes.data()[row];
    if (column == "Offset")
        return format("{}", row);
    if (column == "Hex")
        return format("0x{:02X}", byte);
    if (column == "Decimal")
        return format("{}", byte);
    if (column == "ASCII")
        return asciiCharName(byte);
    return {};
}

// Both subclasses only set the title; the bytes come from the same stored payload.
N183WrapperFieldsGridTable::N183WrapperFieldsGridTable(std::shared_ptr<const JxcMessageData> data)
    : JxcWrapperBytesGridTable("N183 sentence bytes", std::move(data))
{
}

N2kWrapperFieldsGridTable::N2kWrapperFieldsGridTable(std::shared_ptr<const JxcMessageData> data)
    : JxcWrapperBytesGridTable("N2K payload data", std::move(data))
{
}

} // namespace Velmora
