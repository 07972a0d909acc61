/*
 * Shows one NMEA 0183 sentence as "title", "fields" and "list" tables, all sharing one const
 * N183Msg that the adapter owns. Every constructor ends in buildTables, which adds the three
 * tables only while the grid has none. The title table builds its notes once, at construction, and
 * adds one row per note after its three fixed lines.
 */
#include "adapters/N183MsgGridAdapter.h"

#include "platform/Format.h"

namespace Velmora {

namespace {

// Shows what the checksum field held, printable characters only.
std::string printable(std::string_view text)
{
    std::string out;
    for (char c : text)
        out += (c >= 0x20 && c <= 0x7E) ? c : '?';
    return out;
}

std::vector<std::string> notesOf(const N183Msg& m)
{
    std::vector<std::string> notes;
    const LibN183Sentence_s* definition = m.definition();
    // A missing definition and one with no fields get the same note.
    if (definition == nullptr || definition->fieldCount == 0)
        notes.emplace_back("note: NMEA 0183 field definition not available");
    const N183Tokens& tokens = m.tokens();
    // On a mismatch, the note shows the checksum text as written next to the computed value in two
    // hex digits.
    if (!tokens.checksumOk)
        notes.push_back(format("note: NMEA 0183 checksum error: the sentence gives *{}, its data gives {:02X}",
                               printable(tokens.checksumText), tokens.computedChecksum));
    // A nonzero discarded length gives a note stating the sentence's size and the largest size
    // shown, which is one less than kN183SentenceCapacity.
    if (m.discardedLength() != 0)
        notes.push_back(format("note: NMEA 0183 sentence of {} bytes too long to show (at most {})",
                               m.discardedLength(), kN183SentenceCapacity - 1));
    return notes;
}

} // namespace

// ---- Grid ----

N183MsgGridAdapter::N183MsgGridAdapter(const VelmBuf_s& buffer)
    : Grid("NMEA 0183 Message"), message_(std::make_shared<const N183Msg>(buffer))
{
    buildTables();
}

// Delegates to the VelmBuf_s constructor with the buffer's record.
N183MsgGridAdapter::N183MsgGridAdapter(const VelmBuf& buffer)
    : N183MsgGridAdapter(*buffer.record())
{
}

N183MsgGridAdapter::N183MsgGridAdapter(const N183Msg& message)
    : Grid("NMEA 0183 Message"), message_(std::make_shared<const N183Msg>(message))
{
    buildTables();
}

void N183MsgGridAdapter::buildTables()
{
    // Returns early on a second call, so the tables are never added twice.
    if (tableCount() != 0)
        return;
    addTable(new N183MsgGridTableTitle(message_));
    addTable(new N183MsgGridTableFields(message_));
    addTable(new N183MsgGridTableList(message_));
}

GridPtr makeN183MsgGridAdapter(const N183Msg& message)
{
    // The adapter keeps its own copy of the message, not a reference to the caller's.
    return std::make_shared<N183MsgGridAdapter>(message);
}

// ---- "title" ----

N183MsgGridTableTitle::N183MsgGridTableTitle(std::shared_ptr<const N183Msg> message)
    : GridTable("title", "N183 Message", true), message_(std::move(message)), notes_(notesOf(*message_))
{
    // Three fixed rows plus one per note; for example, two notes give 5 rows.
    setRowCount(3 + notes_.size());
}

// No cell has special traits, so false is returned for each one.
bool N183MsgGridTableTitle::cellTraits(std::uint64_t, const std::string&, GridCellTraits&) { return false; }

std::string N183MsgGridTableTitle::cellText(std::uint64_t row, const std::string&)
{
    const N183Msg& m = *message_;
    switch (row) {
    case 0:
        return m.sentenceName();
    case 1:
        // The address is the talker followed by the formatter.
        return m.talker() + m.formatter();
    case 2:
        return m.text();
    default:
        // Rows past the last note answer "Bad row" instead of indexing past notes_.
        if (row - 3 < notes_.size())
            return notes_[row - 3];
        return "Bad row";
    }
}

// ---- "fields" ----

N183MsgGridTableFields::N183MsgGridTableFields(std::shared_ptr<const N183Msg> message)
    : GridTable("fields", "N183 message fields", true), message_(std::move(message))
{
    for (const char* column : {"Field", "Name", "Data", "Units"})
        addColumn(column);
    // One row per field; the count is fixed here, when the table is built.
    setRowCount(message_->fieldCount());
}

bool N183MsgGridTableFields::cellTraits(std::uint64_t, const std::string&, GridCellTraits&) { return false; }

std::string N183MsgGridTableFields::cellText(std::uint64_t row, const std::string& column)
{
    // Rows out of range are answered with text before fieldAt is called.
    if (row >= rowCount())
        return "Row out of range";
    const N183FieldInfo& field = message_->fieldAt(row);
    if (column == "Field")
        return field.numberText();
    if (column == "Name")
        return field.name();
    if (column == "Data")
        return field.valueText();
    if (column == "Units")
        return field.unitText();
    // Unknown columns get text instead of an empty cell.
    return "Column out of range";
}

// ---- "list" ----

N183MsgGridTableList::N183MsgGridTableList(std::shared_ptr<const N183Msg> message)
    : GridTable("list", "N183 Message", true), message_(std::move(message))
{
    for (const char* column : {"Line", "Timestamp", "Type", "Talker", "Formatter", "Name", "Size", "Data"})
        addColumn(column);
    setRowCount(1);
}

bool N183MsgGridTableList::cellTraits(std::uint64_t, const std::string&, GridCellTraits&) { return false; }

std::string N183MsgGridTableList::cellText(std::uint64_t row, const std::string& column)
{
    // The list view has a single row; any other row is blank.
    if (row != 0)
        return {};
    const N183Msg& m = *message_;
    if (column == "Timestamp")
        return format("{}", m.timestamp());
    if (column == "Type")
        return m.isEncodedBinary() ? "PVMQB" : "NMEA0183";
    if (column == "Talker")
        return m.talker();
    if (column == "Formatter")
        return m.formatter();
    if (column == "Name")
        return m.sentenceName();
    if (column == "Size")
        return m.lengthText();
    if (column == "Data")
        return m.fieldsText();
    return {};
}

} // namespace Velmora
