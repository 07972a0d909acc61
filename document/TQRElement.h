#pragma once
// One element of a log: a tag, message, sentence or raw chunk, with its kind, time and addresses.
#include <cstdint>
#include <string>

#include "document/TimeSources.h"
#include "protocol/ktf/MsgVariant.h"
#include "protocol/core/VelmBuf.h"

namespace Velmora {

struct N2KMsg_s;
struct N2KMsgView;
class N2KMsg;

// Direction of an element on the bus.
namespace Direction {
constexpr uint8_t None = 0;
constexpr uint8_t Rx = 1;
constexpr uint8_t Tx = 2;
} // namespace Direction

// One element of a log: a tag, KTF message, sentence, reassembled fast packet or
// raw chunk, with its kind, time, direction, PGN and source address. Its bytes
// are either referenced (the document's buffer or any memory that outlives the
// element) or a private copy that the element frees.
//
// The document stores elements in a packed form of its own and hands out
// elements that reference its memory; such an element stays valid while the
// document keeps its content (until the next reset or load).
class TQRElement {
public:
    static constexpr uint64_t kMaxLength = 65535;
    static constexpr uint8_t kNoSource = 255;

    // The empty element: time 0, kind 0, no bytes, no source, PGN or direction.
    TQRElement() = default;
    // A reference longer than kMaxLength covers its first kMaxLength bytes; a
    // copy that long throws DesktopErr -1388, a failed allocation -1394.
    // Inline, as are the move and the destructor of an element that owns no
    // copy: walks over every row make and drop an element per row.
    TQRElement(uint32_t time, ElementVariant variant, bool copy, const uint8_t* data, uint64_t length)
        : time_(time), variant_(variant)
    {
        if (copy) {
            copyIn(data, length);
        } else if (data) {
            data_ = data;
            length_ = static_cast<uint16_t>(length > kMaxLength ? kMaxLength : length);
        }
    }
    // Deep when the source owns its bytes.
    TQRElement(const TQRElement& other);
    TQRElement(TQRElement&& other) noexcept
        : time_(other.time_), variant_(other.variant_), data_(other.data_), pgn_(other.pgn_),
          length_(other.length_), source_(other.source_), direction_(other.direction_),
          ownsData_(other.ownsData_), assembled_(other.assembled_), consumed_(other.consumed_)
    {
        other.data_ = nullptr;
        other.length_ = 0;
        other.ownsData_ = false;
    }
    TQRElement& operator=(const TQRElement& other);
    TQRElement& operator=(TQRElement&& other) noexcept;
    ~TQRElement()
    {
        if (ownsData_)
            release();
    }

    // Frees an owned copy; the element is left without bytes.
    void release();

    uint32_t time() const { return time_; }
    void setTime(uint32_t ms) { time_ = ms; }
    ElementVariant variant() const { return variant_; }
    void setVariant(ElementVariant v) { variant_ = v; }
    bool ownsData() const { return ownsData_; }
    const uint8_t* data() const { return data_; }
    uint16_t length() const { return length_; }
    VelmBufView bytes() const { return VelmBufView(data_, length_); }

    bool assembled() const { return assembled_; }
    void setAssembled(bool on) { assembled_ = on; }
    bool consumed() const { return consumed_; }
    void setConsumed(bool on) { consumed_ = on; }
    uint8_t source() const { return source_; }
    void setSource(uint8_t address) { source_ = address; }
    // 29 bits; 0 = none.
    uint32_t pgn() const { return pgn_; }
    void setPgn(uint32_t pgn) { pgn_ = pgn & 0x1FFFFFFF; }
    uint8_t direction() const { return direction_; }
    void setDirection(uint8_t d) { direction_ = d & 3; }

    // time * 10000.
    TimeTicks timestamp() const { return TimeTicks(uint64_t(time_) * kTicksPerMs); }

    // The payload inside a wrapped element, or a copy of the bytes; out is left
    // untouched when the element has no bytes.
    void unwrapPayload(VelmBuf& out) const;

    // True for an element that carries an NMEA 2000 message: content 0x50, or
    // a CAN packet (0x71) not taken into a fast packet.
    bool carriesN2k() const { return carriesN2k(variant_.content, consumed_); }
    static bool carriesN2k(uint8_t content, bool consumed)
    {
        return content == MV_N2K || (content == MV_CANPACKET95 && !consumed);
    }
    // For an element that carries an NMEA 2000 message: true, with out made
    // from the element's bytes (without data when they do not decode). False,
    // out untouched, otherwise.
    bool decodeN2k(N2KMsg& out) const;
    // One line of text by content kind, as the raw CSV export writes it.
    std::string description() const;

private:
    // The owned copy of the constructor's bytes.
    void copyIn(const uint8_t* data, uint64_t length);

    uint32_t time_ = 0;
    ElementVariant variant_;
    const uint8_t* data_ = nullptr;
    uint32_t pgn_ = 0;
    uint16_t length_ = 0;
    uint8_t source_ = kNoSource;
    uint8_t direction_ = Direction::None;
    bool ownsData_ = false;
    bool assembled_ = false;
    bool consumed_ = false;
};

// The header and data of the NMEA 2000 message an element carries (see
// carriesN2k); false for any other element and for bytes that do not decode.
bool decodeN2kHeader(const TQRElement& element, N2KMsg_s& out);

// The bytes of the message an element's row shows: for a KTF message that
// came 6-bit encoded in a "!PVMQB" sentence, the message decoded into
// `unwrapped` (which must outlive the view); else the element's own bytes.
VelmBufView shownMessageBytes(const TQRElement& element, VelmBuf& unwrapped);

// The NMEA 2000 message an element's row shows (see shownMessageBytes), whole,
// for the writers that take all of it: every data byte however many. out
// points into the element's bytes or into `unwrapped`. False for an element
// that carries no NMEA 2000 message (see carriesN2k) and for one whose
// message does not decode.
bool viewN2kMessage(const TQRElement& element, VelmBuf& unwrapped, N2KMsgView& out);

// Text of a tag element's bytes (type byte first).
std::string tagDescription(const uint8_t* bytes, uint64_t length);
// The sentence's characters with control and high bytes named.
std::string sentenceDescription(const uint8_t* bytes, uint64_t length);

} // namespace Velmora
