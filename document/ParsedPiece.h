#pragma once
// The records a piece of the parse is turned into, and what the passes in
// file order write into their bits: shared by the piece parser, the pipeline
// and the parser.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <vector>

#include "document/ElementStore.h"
#include "document/PageArray.h"
#include "document/TQRDocScanner.h"
#include "document/TQRElement.h"
#include "protocol/ktf/MsgVariant.h"

namespace Velmora {

using Bytes = std::span<const uint8_t>;

// What a record does to the parse's running state before its element is made.
namespace Event {
constexpr uint8_t None = 0;
constexpr uint8_t Clock16 = 1;      // a 16-bit device clock reading (value)
constexpr uint8_t Clock32 = 2;      // a 32-bit device clock reading (value)
constexpr uint8_t TimeTag = 3;      // the element is a time tag; its ticks follow the type byte
constexpr uint8_t DirectionTag = 4; // no element: the direction becomes value
constexpr uint8_t TimeOfDay = 5;    // a time of day in milliseconds (value), on the 32-bit clock
constexpr uint8_t Mask = 7;
} // namespace Event

// What a record's bits say once the second pass in file order has given it
// its place: the element's direction, whether it was taken into a fast packet,
// and how it is stored.
namespace Assigned {
constexpr uint8_t DirectionMask = 3;
constexpr uint8_t Consumed = 4;
constexpr uint8_t PacketFollows = 8; // a reassembled packet takes the next index
constexpr uint8_t None = 0x10;       // no element (a direction change, a hidden message)
constexpr uint8_t Written = 0x20;    // already stored by the second pass
constexpr uint8_t PacketHeld = 0x40; // the packet that follows waits in the piece's packets
constexpr uint8_t CopyHeld = 0x80;   // the bytes are copied when the element is written
} // namespace Assigned

constexpr uint8_t kOwnDirectionShift = 3; // two bits: a CAN packet's own direction
constexpr uint8_t kFastPacketFrame = 0x20; // a frame for fast-packet reassembly
constexpr uint8_t kCopied = 0x40;          // the bytes lie in the piece's copies, not the file
// With kCopied: the item's text in the file is at least as long as the
// bytes, which no other element references; its offset lies in the four
// bytes before them in the copies (which every copy has, used or not). A
// thread storing alone may put the bytes over that text rather than into
// memory of the store's own.
constexpr uint8_t kOverText = 0x80;

// Items of a piece that starts inside raw traffic, kept so that the first
// pass in file order can find where the piece's split meets the true one.
constexpr size_t kMaxMarks = 64;

// One element (or direction change) as a piece's parse found it. Laid out
// as ElementStore::Packed from the length on, so that the loop storing the
// common elements takes those fields in one word.
struct PieceRecord {
    uint32_t ref = 0;   // the bytes: an offset in the file buffer, or in the piece's copies
    uint32_t value = 0; // the clock reading or direction of the event
    uint16_t length = 0;
    uint8_t container = 0;
    uint8_t content = 0;
    uint32_t pgn = 0;
    uint16_t flags = 0;
    uint8_t source = TQRElement::kNoSource;
    uint8_t bits = 0;   // Event | own direction << kOwnDirectionShift | kFastPacketFrame | kCopied | kOverText

    // length | container << 16 | content << 24, as the third word of
    // ElementStore::Packed holds them.
    uint32_t lengthKind() const
    {
        uint32_t w;
        std::memcpy(&w, reinterpret_cast<const unsigned char*>(this) + offsetof(PieceRecord, length), sizeof w);
        return w;
    }
};
static_assert(sizeof(PieceRecord) == 20);
static_assert(offsetof(PieceRecord, container) == offsetof(PieceRecord, length) + 2 &&
              offsetof(PieceRecord, content) == offsetof(PieceRecord, length) + 3);

// A segment and its unescaped bytes (type byte first for a tag).
struct SegmentRef {
    TQRSegment seg;
    const uint8_t* bytes = nullptr;

    uint32_t tagType() const { return seg.isTag && seg.length > 0 ? bytes[0] : 0; }
    Bytes whole() const { return Bytes(bytes, seg.length); }
    Bytes payload() const
    {
        const size_t skip = seg.isTag && seg.length > 0 ? 1 : 0;
        return Bytes(bytes + skip, seg.length - skip);
    }
};

// A place in the segment stream: a segment of a scanned piece, and a byte of
// it (only raw segments are cut inside).
struct Cut {
    size_t part = 0;
    size_t segment = 0;
    uint64_t byte = 0;
};

// An item of the first segment of a piece that starts inside it.
struct ItemMark {
    uint64_t start = 0;
    uint64_t end = 0;
    uint32_t firstRecord = 0;
    uint32_t endRecord = 0;
    bool span = false;
};

struct PiecePlan {
    Cut begin;
    Cut end;
    uint64_t beginOffset = 0; // unescaped offsets of the cuts
    uint64_t endOffset = 0;
};

// How a piece of the parse ended, which the next piece starts from.
struct ParseHandover {
    // At a segment border: a frame cut by a tag, and the time and direction
    // tags met since, which take effect after it.
    Bytes carry;
    std::vector<SegmentRef> deferred;
    // Inside a raw segment: where the split stopped, and where the raw bytes
    // not yet handed on begin.
    bool inside = false;
    uint64_t position = 0;
    uint64_t rawStart = 0;
};

// What parsing one piece produced. Aligned so that threads filling
// neighbouring pieces never write to one cache line.
struct alignas(128) ParsedPiece {
    PageArray<PieceRecord> records;
    PageArray<uint8_t> copies;
    // Reassembled packets the second pass made, in order, for the thread that
    // writes the piece: the first touch of the store's pages is then there.
    PageArray<ElementStore::Packed> packets;
    // Where in `copies` the bytes of the elements with Assigned::CopyHeld
    // lie, in order.
    PageArray<uint32_t> copySources;
    std::vector<ItemMark> marks; // for a piece that starts inside raw traffic
    ParseHandover end;
    uint64_t rejoins = 0;
    uint64_t fallbacks = 0;
    uint64_t segments = 0;      // segments that begin in the piece
    bool startsWithEndingTag = false; // its first segment is a tag that ends a pending cut frame
    std::exception_ptr error;

    void clear()
    {
        records.clear();
        copies.clear();
        packets.clear();
        copySources.clear();
        marks.clear();
        end = ParseHandover{};
        rejoins = fallbacks = segments = 0;
        startsWithEndingTag = false;
        error = nullptr;
    }
};

// What every piece of one parse reads.
struct ParseInput {
    const uint8_t* file = nullptr; // the document's buffer: record offsets start here
    const TQRDocScanner* scanner = nullptr;
};

constexpr uint32_t kPgnSpace = 1u << 18; // PGNs below this are kept in bitmaps

} // namespace Velmora
