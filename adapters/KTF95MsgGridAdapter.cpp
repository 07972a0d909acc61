/*
 * Builds a grid for a raw CAN packet, with a view chosen by its PGN. The adapter fills one shared
 * KTF95Packet with the buffer and the PGN's info. For a single-frame PGN it also builds an NMEA
 * 2000 grid over the same buffer and renames itself. The list, title and fields tables all read
 * that packet. The fields table forwards rows, columns and cells to the inner grid's "fields"
 * table when there is one, and otherwise lists the data bytes. The packet must be complete before
 * the tables are added, because the fields table reads it in its constructor.
 */
#include "adapters/KTF95MsgGridAdapter.h"

#include "platform/Format.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/MsgVariant.h"
#include "protocol/n2k/LibN2K.h"
#include "protocol/n2k/N2KFieldInfo.h"
#include "protocol/values/ByteText.h"

namespace Velmora {

namespace {
// Text colour for a single-frame packet's list row; fast-packet rows take the message-variant
// colour instead.
constexpr Colour kSingleFrameColour = 0x008000;
}

uint8_t KTF95Packet::dataLength() const
{
    return static_cast<uint8_t>(ktf95DataLength(*buffer.record()));
}

const uint8_t* KTF95Packet::data() const { return ktf95Data(*buffer.record()); }

KTF95MsgGridAdapter::KTF95MsgGridAdapter(const VelmBuf& buffer)
    : Grid("NMEA 2000 Fast-packet message"), packet_(std::make_shared<KTF95Packet>())
{
    packet_->buffer = buffer;
    packet_->pgnInfo = N2KPgnInfo(ktf95Pgn(*packet_->buffer.record()));
    // inner is set only here and only for a single-frame PGN. The fields table tests it to choose
    // between forwarding to the inner grid and listing byte rows.
    if (packet_->singleFrame()) {
        name_ = "NMEA 2000 Single-packet message";
        // Created before the tables, since the fields table copies the inner grid's row count in
        // its constructor.
        packet_->inner = std::make_shared<N2KMsgGridAdapter>(packet_->buffer);
    }
    addTable(new KTF95MsgGridTableList(packet_));
    addTable(new KTF95MsgGridTableTitle(packet_));
    addTable(new KTF95MsgGridTableFields(packet_));
}

// ---- "list" ----

KTF95MsgGridTableList::KTF95MsgGridTableList(std::shared_ptr<const KTF95Packet> packet)
    : MessageListGridTable("KTF95 Message"), packet_(std::move(packet))
{
}

// Every cell gets the same colour whatever its row or column, and the method always returns true.
bool KTF95MsgGridTableList::cellTraits(uint64_t, const std::string&, GridCellTraits& traits)
{
    traits.setTextColour(packet_->singleFrame() ? kSingleFrameColour
                                                : MsgVariantToColour(MV_CANPACKET95));
    return true;
}

std::string KTF95MsgGridTableList::cellText(uint64_t, const std::string& column)
{
    const KTF95Packet& p = *packet_;
    const VelmBuf_s& b = *p.buffer.record();
    if (column == "Timestamp")
        return dayFractionClockText(p.buffer.timestamp());
    if (column == "Type")
        return p.singleFrame() ? "SINGLE" : "FAST";
    if (column == "PGN")
        return pgnText(p.pgnInfo.pgn(), 6);
    if (column == "Src")
        return byteText(ktf95Source(b), 3);
    if (column == "Dest")
        return byteText(ktf95Destination(b), 3);
    if (column == "Name")
        return p.pgnInfo.name();
    if (column == "Pri")
        return format("{:3}", ktf95Priority(b));
    if (column == "Size")
        return format("{:3}", p.dataLength());
    if (column == "Data")
        return hexText(p.data(), p.dataLength());
    return "Column Out Of Range";
}

// ---- "title" ----

KTF95MsgGridTableTitle::KTF95MsgGridTableTitle(std::shared_ptr<const KTF95Packet> packet)
    : TitleLinesGridTable("N2K Message", 5), packet_(std::move(packet))
{
}

std::string KTF95MsgGridTableTitle::cellText(uint64_t row, const std::string&)
{
    const KTF95Packet& p = *packet_;
    const VelmBuf_s& b = *p.buffer.record();
    switch (row) {
    case 0:
        // The decimal is zero-padded to six digits and the hex to five. For example, 126208 shows
        // as "126208 / 1ED00".
        return format("PGN {:06} / {:05X}", p.pgnInfo.pgn(), p.pgnInfo.pgn());
    case 1: {
        // The name is looked up in the PGN library; a PGN with no definition reads "PGN Unknown".
        const LibN2KPgn_s* definition = findPgnDefinition(ktf95Pgn(b));
        return definition ? definition->name : "PGN Unknown";
    }
    case 2: {
        const uint8_t destination = ktf95Destination(b);
        std::string text = format("Source Address {} to {}", ktf95Source(b), destination);
        // Destination 255 is the NMEA 2000 global address, and only it gets the suffix.
        if (destination == 255)
            text += " (Global)";
        return text;
    }
    case 3:
        return format("Priority {}", ktf95Priority(b));
    case 4:
        return format("{}, {} data bytes", p.singleFrame() ? "Single Packet" : "Fast Packet",
                      p.dataLength());
    default:
        return "Bad row";
    }
}

// ---- "fields" ----

KTF95MsgGridTableFields::KTF95MsgGridTableFields(std::shared_ptr<const KTF95Packet> packet)
    : PlainGridTable("fields", "KTF 95 data payload", true), packet_(std::move(packet))
{
    // With an inner grid, only the row count is copied and no columns are added. columnCount and
    // columnName forward to the inner table instead.
    if (packet_->inner) {
        setRowCount(innerFields()->rowCount());
    } else {
        for (const char* column : {"Offset", "Decimal", "Hex", "ASCII"})
            addColumn(column);
        setRowCount(packet_->dataLength());
    }
}

GridTablePtr KTF95MsgGridTableFields::innerFields() const
{
    return packet_->inner->tableByName("fields");
}

uint64_t KTF95MsgGridTableFields::columnCount()
{
    return packet_->inner ? innerFields()->columnCount() : GridTable::columnCount();
}

std::string KTF95MsgGridTableFields::columnName(uint64_t column)
{
    return packet_->inner ? innerFields()->columnName(column) : GridTable::columnName(column);
}

std::string KTF95MsgGridTableFields::cellText(uint64_t row, const std::string& column)
{
    // Checks against this table's own count, which in the inner case is the inner count copied at
    // construction.
    if (row >= rowCount())
        return "Row Out Of Range";
    if (packet_->inner)
        return innerFields()->cellText(row, column);
    const uint8_t byte = packet_->data()[row];
    if (column == "Offset")
        return format("{}", row + 1);
    if (column == "Decimal")
        return format("{}", byte);
    if (column == "Hex")
        return format("{:02X}", byte);
    if (column == "ASCII")
        return asciiCharName(byte);
    return column + " Unknown";
}

std::string KTF95MsgGridTableFields::cellMetaData(uint64_t row, uint64_t column)
{
    return cellRangeMetaData(*this, row, column);
}

} // namespace Velmora
