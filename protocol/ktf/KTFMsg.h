#pragma once
// A KTF or JXC message decoded against the gateways' message library, and its fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/core/VelmBuf.h"
#include "protocol/ktf/Jxc.h"
#include "protocol/ktf/LibKtfMsg.h"

namespace Velmora {

class KTFMsg;

// One decoded field of a KTF/JXC message.
struct KtfField {
    const KTFMsg* message = nullptr;
    uint32_t number = 0;        // 1-based order of the field
    uint32_t payloadOffset = 0;
    const LibKtfField_s* definition = nullptr;
    uint32_t repetition = 0;    // 1, 2, ... inside a repeated group, 0 outside
    // Inside a group the 1-based position within the repetition; outside a
    // running count from 0 that restarts after a group.
    uint32_t position = 0;

    std::string numberText() const;
    // The definition's short name; "Message exhausted" without one.
    std::string name() const;
    // The value by the definition's data type.
    std::string valueText() const;
    // `count` bytes of `payload` from this field's offset, as printable text
    // in quotes with its bytes, or as bytes alone.
    std::string dataArrayText(const VelmBuf& payload, size_t count) const;
};

// A KTF or JXC message decoded against the message library: header, library
// entry and fields are worked out on first use and kept. Every read is
// bounded by the bytes the message holds.
class KTFMsg {
public:
    explicit KTFMsg(const VelmBuf& frame);
    // A copy decodes again: its fields point at the copy.
    KTFMsg(const KTFMsg& other);
    KTFMsg& operator=(const KTFMsg& other);
    virtual ~KTFMsg();

    JxcHeader header() const;
    uint32_t id() const { return header().id; }
    // The payload bytes: after the 14-byte header of a response, after the
    // message id of a command, after the length byte otherwise; never more
    // than the frame holds.
    uint8_t payloadLength() const;
    // The payload byte at `position`; 255 at or beyond the payload length.
    uint8_t payloadByte(size_t position) const;
    VelmBuf payload() const;

    // The entry of the message's id and part; null when there is none or it
    // is an internal message of the gateway.
    const LibKtfMsg_s* libraryEntry() const;
    uint64_t fieldCount() const;
    // Null at or beyond the field count.
    const KtfField* field(uint64_t i) const;

    std::string name() const;
    std::string longName() const;
    std::string title() const;
    std::string deviceText() const;
    uint32_t errorCode() const;
    uint32_t timestamp() const { return frame_.timestamp(); }

    bool isCommand() const;
    bool isResponse() const;
    bool isOther() const;
    const VelmBuf& frame() const { return frame_; }

private:
    friend struct KtfField;

    void decodeHeader() const;
    void decodeFields() const;
    size_t payloadStart() const;
    void reset();

    VelmBuf frame_;
    mutable std::vector<KtfField> fields_;
    mutable bool entryLooked_ = false;
    mutable bool headerDecoded_ = false;
    mutable bool fieldsDecoded_ = false;
    mutable bool command_ = false;
    mutable bool response_ = false;
    mutable bool other_ = false;
    mutable JxcHeader header_;
    mutable const LibKtfMsg_s* entry_ = nullptr;
    // The payload as the fields read it.
    mutable VelmBuf payload_;
    // Stands for the first definition a payload ran out before.
    mutable LibKtfField_s truncation_{};
};

// The bytes of a buffer as upper-case hex pairs separated by blanks.
std::string velmBufHexText(const VelmBuf& buffer);

} // namespace Velmora
