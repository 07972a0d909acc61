#pragma once
// One NMEA 2000 message as the viewer holds it: header, timestamp and up to
// 224 data bytes, with its fields decoded on demand against the catalogue.
#include "protocol/core/IMessage.h"
#include "protocol/n2k/N2KDictionary.h"
#include "protocol/n2k/N2KFieldInfo.h"
#include "protocol/n2k/N2KRecord.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Velmora {

// Not synchronised: a message and its fields are used by one thread at a time.
// Its fields point back at it, so copies (and moves) decode their own.
class N2KMsg : public IMessageObject, public N2KMsg_s {
public:
    // An empty message; n2kMsgOfCarrier (ktf/N2kCarrier.h) decodes one from
    // the KTF frame that carries it.
    N2KMsg();
    N2KMsg(const N2KMsg& other);
    N2KMsg(N2KMsg&& other);
    N2KMsg& operator=(const N2KMsg& other);
    N2KMsg& operator=(N2KMsg&& other);
    ~N2KMsg() override;

    // Takes the other message's header and data; the fields decode again
    // (their list is kept when the layout cannot differ).
    void assign(const N2KMsg& other);
    // The same from a view of a message, such as the carrier decoders give; the
    // view's data must hold its length (at most kN2kMaxDataLength are taken).
    void setRecord(const N2KMsgView& record);

    uint32_t pgn() const { return N2KMsg_s::pgn; }
    uint32_t length() const { return dataLength; }
    uint32_t timestamp() const { return N2KMsg_s::timestamp; }
    const uint8_t* data() const { return N2KMsg_s::data; }

    // These decode on first use.
    uint64_t fieldCount()
    {
        ensureDecoded();
        return fields_.size();
    }
    const N2KPgnInfo& pgnInfo();
    std::string pgnName();
    // Does not decode: call fieldCount first. Null past the fields.
    N2KFieldInfo* fieldAt(uint64_t i) { return i < fields_.size() ? &fields_[i] : nullptr; }
    // Every field, in order; decodes on first use.
    std::span<const N2KFieldInfo> fields()
    {
        ensureDecoded();
        return fields_;
    }
    // True once decoded when the field list follows from the PGN and the
    // data length alone: any data of that length has the same fields.
    bool layoutFollowsLength() const { return fieldsDecoded_ && layoutFromLength_; }
    // The most fields any message of the PGN decodes to; kNoFieldBound when
    // a repeated set lets the data add fields.
    static uint64_t fieldCountBound(uint32_t pgn);
    static constexpr uint64_t kNoFieldBound = UINT64_MAX;

    std::string key() override;
    std::shared_ptr<VelmBuf> toVelmBuf() override;
    GridPtr makeGridAdapter() override;

    // A field's text by column, in the catalogue's units: "Fld" (position),
    // "Name", "Value", "Units" (empty when the value carries its unit). The
    // grid adapter is the message's view; this is for exports that need a
    // field's text without one. "Row Out Of Range" past the fields,
    // "Column Out Of Range" for any other column.
    std::string fieldCell(uint64_t row, const std::string& column);

private:
    void copyRecord(const N2KMsg_s& other);
    void decodeFields();
    void ensureDecoded()
    {
        if (!fieldsDecoded_)
            decodeFields();
    }

    N2KPgnInfo pgnInfo_;
    std::vector<N2KFieldInfo> fields_;
    bool fieldsDecoded_ = false;
    // The field list follows from the PGN and the data length, not the data.
    bool layoutFromLength_ = false;
};

// Makes the grid adapter of a message; registered by the adapters layer
// (registerMessageAdapters). Without one, makeGridAdapter gives a NullGrid.
using N2KMsgGridMaker = GridPtr (*)(const N2KMsg&);
void setN2KMsgGridMaker(N2KMsgGridMaker maker);

} // namespace Velmora
