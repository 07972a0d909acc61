#include "protocol/n2k/N2KMsg.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>

#include "grid/NullGrid.h"
#include "platform/Format.h"
#include "protocol/core/KtfCommand.h"

namespace Velmora {

namespace {

constexpr uint32_t kPgnListPgn = 126464;
// A repetition counter that has met no repeated set yet.
constexpr uint32_t kNoSetYet = 255;
// Fields a typical message has; reserved up front so decoding allocates once.
constexpr size_t kReservedFields = 30;
constexpr size_t kCarrierHeaderBytes = 9;
constexpr size_t kKtfBufferCapacity = kCarrierHeaderBytes + kN2kMaxDataLength;

void clearRecord(N2KMsg_s& record)
{
    std::memset(&record, 0, sizeof record);
}

} // namespace

N2KMsg::N2KMsg() { clearRecord(*this); }

N2KMsg::N2KMsg(const N2KMsg& other) : IMessageObject(), N2KMsg_s()
{
    copyRecord(other);
}

// A move copies too: the moved-from fields point at the other message.
N2KMsg::N2KMsg(N2KMsg&& other) : IMessageObject(), N2KMsg_s()
{
    copyRecord(other);
}

N2KMsg& N2KMsg::operator=(const N2KMsg& other)
{
    if (this != &other)
        assign(other);
    return *this;
}

N2KMsg& N2KMsg::operator=(N2KMsg&& other)
{
    if (this != &other)
        assign(other);
    return *this;
}

N2KMsg::~N2KMsg() = default;

void N2KMsg::assign(const N2KMsg& other)
{
    if (this == &other)
        return;
    copyRecord(other);
}

void N2KMsg::copyRecord(const N2KMsg_s& other)
{
    setRecord(other);
}

void N2KMsg::setRecord(const N2KMsgView& record)
{
    const uint32_t length = std::min(record.dataLength, kN2kMaxDataLength);
    // A layout that follows from the PGN and the length alone holds for the
    // new data too: keep it, as a new decode would build it.
    const bool sameLayout = layoutFollowsLength() && record.pgn == N2KMsg_s::pgn && length == dataLength;
    N2KMsg_s::timestamp = record.timestamp;
    N2KMsg_s::pgn = record.pgn;
    priority = record.priority;
    source = record.source;
    destination = record.destination;
    dataLength = length;
    if (length != 0)
        std::memmove(N2KMsg_s::data, record.data, length);
    std::memset(N2KMsg_s::data + length, 0, kN2kMaxDataLength - length);
    fieldsDecoded_ = sameLayout;
    if (sameLayout)
        for (N2KFieldInfo& field : fields_)
            field.setUnitsInValue(false);
}

const N2KPgnInfo& N2KMsg::pgnInfo()
{
    ensureDecoded();
    return pgnInfo_;
}

std::string N2KMsg::pgnName()
{
    ensureDecoded();
    return pgnNameOf(pgnInfo_);
}

// Walks the PGN's field definitions over the payload: strings and parameter
// values size themselves from the data, and the first repeated set is listed
// as often as its count field (or the data) says.
void N2KMsg::decodeFields()
{
    pgnInfo_ = N2KPgnInfo(pgn());
    fields_.clear();
    fields_.reserve(kReservedFields);
    fieldsDecoded_ = true;
    layoutFromLength_ = true;
    if (!pgnInfo_.isKnown())
        return;

    const LibN2KPgn_s* def = pgnInfo_.definition();
    const uint32_t fieldTotal = pgnInfo_.fieldCount();
    const uint32_t dataBits = dataLength * 8;
    const uint8_t* bytes = N2KMsg_s::data;
    // Every read of the data makes the layout depend on it.
    auto byteAt = [&](uint64_t bit) -> uint32_t {
        layoutFromLength_ = false;
        return bytes[bit / 8];
    };

    uint64_t b = 0;
    uint32_t p = 1;
    uint32_t f = 0;
    uint32_t setStart = 0;
    uint32_t setSize = 0;
    uint32_t r = kNoSetYet;
    bool stop = false;

    while (true) {
        N2KFieldInfo field(this, pgnInfo_.field(static_cast<uint8_t>(f)));
        if (b >= dataBits)
            break;
        field.setPosition(p);
        field.setBitOffset(static_cast<uint32_t>(b));

        const LibN2KField_s& fd = *field.fieldRef().field();
        const N2KDDRef dd = field.fieldRef().ddRef();
        const uint32_t code = dd.formatCode();
        if (fd.lengthFromParameter != 0) {
            // Only the requested parameter's value of the group function; when
            // it is not a string the group-function view sizes it.
            if (code == N2KFormat::Ch8Or16)
                b += 8ull * byteAt(b);
        } else if (code == N2KFormat::Char8) {
            b += fd.bitLength;
        } else if (code == N2KFormat::Ch8Or16) {
            const uint32_t total = byteAt(b);
            if (total == 255)
                b += fd.bitLength;
            else if (dd.index() == N2KDD::DscSymbolString && total == 20 && fd.bitLength == 144)
                b += 144;
            else
                b += 8ull * total;
        } else if (dd.index() != N2KDD::BinaryBitField) {
            b += fd.bitLength;
        } else if (b == 16) {
            layoutFromLength_ = false;
            if (isKtfWrapper(def->pgn, std::span<const uint8_t>(bytes, dataLength)))
                b += dataBits - 16;
        }

        if (r == kNoSetYet) {
            if (fd.setSize > 0) {
                setSize = fd.setSize;
                setStart = f;
                r = 254;
                if (fd.repeatCountField != kN2KNone) {
                    if (const LibN2KField_s* count = findFieldByNumber(def, fd.repeatCountField)) {
                        layoutFromLength_ = false;
                        const uint32_t at = count->bitOffset / 8u;
                        r = at < dataLength ? bytes[at] : kNoSetYet;
                        if (r == 0 || r == kNoSetYet)
                            stop = true;
                    }
                }
            } else if (def->pgn == kPgnListPgn && f == 1) {
                setStart = 1;
                setSize = 1;
                r = (dataLength - 1) / 3;
            }
        }

        ++f;
        if (r != 0 && r != kNoSetYet && f == setStart + setSize) {
            --r;
            if (r != 0)
                f = setStart;
        }

        fields_.push_back(field);
        if (f >= fieldTotal || stop)
            break;
        ++p;
    }
}

// Without a repeated set every field is listed at most once (see
// decodeFields); the PGN list repeats its second field as the data allow.
uint64_t N2KMsg::fieldCountBound(uint32_t pgn)
{
    const N2KPgnInfo info(pgn);
    if (!info.isKnown())
        return 0;
    if (info.definition()->pgn == kPgnListPgn)
        return kNoFieldBound;
    const uint32_t total = info.fieldCount();
    for (uint32_t f = 0; f < total; ++f)
        if (info.field(static_cast<uint8_t>(f)).field()->setSize > 0)
            return kNoFieldBound;
    return total;
}

std::string N2KMsg::key()
{
    ensureDecoded();
    const uint8_t offset = pgnInfo_.definition()->instanceByteOffset;
    const uint32_t instance = offset != kN2KNone && offset < dataLength ? N2KMsg_s::data[offset] : 0;
    return format("p{:06}_i{:03}_s{:02X}_d{:02X}", pgn(), instance, source, destination);
}

// The message as a 0x92 carrier: it keeps the source, and the frame decoders
// and the log parser read it back unchanged.
std::shared_ptr<VelmBuf> N2KMsg::toVelmBuf()
{
    auto buffer = std::make_shared<VelmBuf>(kKtfBufferCapacity);
    if (dataLength > kN2kMaxDataLength)
        return buffer;
    const uint8_t header[] = {
        KtfCommand::N2kWithSource,
        static_cast<uint8_t>(dataLength + 7),
        static_cast<uint8_t>(priority & 7),
        static_cast<uint8_t>(pgn() & 0xFF),
        static_cast<uint8_t>((pgn() >> 8) & 0xFF),
        static_cast<uint8_t>((pgn() >> 16) & 0x03),
        destination,
        source,
        static_cast<uint8_t>(dataLength),
    };
    buffer->append(header, sizeof header);
    buffer->append(N2KMsg_s::data, dataLength);
    buffer->setTimestamp(timestamp());
    return buffer;
}

namespace {
// The adapters sit in a layer above this one and register their maker here.
std::atomic<N2KMsgGridMaker> gridMaker{nullptr};
} // namespace

void setN2KMsgGridMaker(N2KMsgGridMaker maker) { gridMaker.store(maker); }

GridPtr N2KMsg::makeGridAdapter()
{
    if (N2KMsgGridMaker maker = gridMaker.load())
        return maker(*this);
    return std::make_shared<NullGrid>();
}

std::string N2KMsg::fieldCell(uint64_t row, const std::string& column)
{
    if (row >= fieldCount())
        return "Row Out Of Range";
    const N2KFieldInfo& field = fields_[row];
    if (column == "Fld")
        return field.indexText();
    if (column == "Name")
        return field.name();
    if (column == "Value")
        return field.valueText(kCatalogueUnits);
    if (column == "Units")
        return field.unitsInValue() ? std::string() : field.unitText(kCatalogueUnits);
    return "Column Out Of Range";
}

} // namespace Velmora
