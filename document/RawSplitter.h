#pragma once
// Cuts raw logged traffic (whatever lies between the tags of a log file) into
// KTF frames with their serial framing, NMEA 0183 sentences, CAN frames written
// as ASCII lines, "Rx "/"Tx " CAN lines and the raw bytes between them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

namespace Velmora {

// A KTF frame read off the wire form.
struct RawKtfFrame {
    std::vector<uint8_t> message;  // unframed: command, length field as sent, body
    uint64_t consumed = 0;         // wire bytes from the DLE of DLE STX through the ETX
    bool checksumOk = false;
};

// An NMEA 0183 sentence, terminator (CR or CR LF) included; points into the input.
struct RawSentence {
    const uint8_t* start = nullptr;
    uint64_t length = 0;
    bool checksumBad = false;
};

// A CAN frame from an ASCII line, rebuilt as a KTF 0x95 message.
struct RawTimedMessage {
    std::vector<uint8_t> message;
    uint64_t consumed = 0;    // the line with its terminator
    uint32_t deviceTime = 0;  // milliseconds since midnight, or the line's own counter
    bool timeOfDay = false;   // deviceTime is a time of day
};

// Byte classes of a raw run (classifyBytes).
namespace RawClass {
constexpr uint8_t Printable = 0;
constexpr uint8_t NonePrintable = 1;
constexpr uint8_t Mixed = 2;
} // namespace RawClass

// Raw bytes are kept a chunk of at most this many bytes at a time.
constexpr size_t kRawChunkBytes = 1024;

// Bytes that match no item; points into the input.
struct RawSpan {
    const uint8_t* start = nullptr;
    uint64_t length = 0;
    uint8_t byteClass = RawClass::Printable;
};

using RawStreamItem = std::variant<RawKtfFrame, RawSentence, RawTimedMessage, RawSpan>;

// Every input byte lies in exactly one item; items come in input order.
std::vector<RawStreamItem> splitRawStream(std::span<const uint8_t> bytes);
std::vector<RawStreamItem> splitRawStream(const uint8_t* bytes, size_t length);

// The same items handed one at a time to onItem(RawStreamItem&&), without
// collecting them.
template <class OnItem>
void forEachRawStreamItem(std::span<const uint8_t> bytes, OnItem&& onItem);

// 0 when every byte is printable (0x20-0x7E, TAB, LF, CR; an empty range too),
// 1 when none is, 2 when mixed.
uint8_t classifyBytes(std::span<const uint8_t> bytes);
uint8_t classifyBytes(const uint8_t* bytes, size_t length);

struct ParsedKtfFrame {
    std::vector<uint8_t> message;
    uint64_t consumed = 0;
    bool checksumOk = false;
    bool ok = false;
};

// Reads one framed KTF message whose DLE STX stands at pos, with the log reader's
// length limits. A wrong checksum does not fail the read.
ParsedKtfFrame parseKtfFrame(std::span<const uint8_t> bytes, size_t pos);
ParsedKtfFrame parseKtfFrameInSpan(std::span<const uint8_t> bytes);

// Commands the log reader expects in the traffic.
bool isKtfCommand(uint8_t command);

// True when the bytes begin a frame of a known command (DLE STX command) that
// does not complete within them: a frame cut off by a tag.
bool isTruncatedKtfFrame(std::span<const uint8_t> bytes);

// Decodes one "Rx "/"Tx " line: "Tx <decimal> " then twelve hex byte pairs
// separated by single blanks (a big-endian 29-bit identifier and eight data
// bytes) into a 16-byte KTF 0x95 message. 0, -1998 (null argument), -1397
// (outSize below 16), -2 (shorter than 3) or -496 (bad form).
int parseCanAsciiLine(const char* text, uint64_t textLength, uint8_t* out, uint64_t outSize, uint32_t* time);

// Takes the items of a split as the splitter meets them, before anything is
// copied: one call per kind of item, so that no kind is tested again. start
// and length give the input bytes the item takes, as a position in the range.
class RawViewSink {
public:
    // A KTF frame. Its message stands in storage of the splitter's own that
    // the next item reuses or, for a frame whose message stands in the range
    // as written (right after DLE STX), there.
    virtual void frame(size_t start, size_t length, std::span<const uint8_t> message, bool checksumOk) = 0;
    // An NMEA 0183 sentence with its terminator.
    virtual void sentence(size_t start, size_t length, bool checksumOk) = 0;
    // A CAN frame line rebuilt as a KTF 0x95 message (in storage the next item
    // reuses); deviceTime is milliseconds since midnight when timeOfDay, the
    // line's own counter otherwise.
    virtual void timedMessage(size_t start, size_t length, const uint8_t* message, size_t messageLength,
                              uint32_t deviceTime, bool timeOfDay) = 0;
    // Raw bytes that match no item. They are kept in chunks of
    // kRawChunkBytes from start (the last one shorter); chunkPrintable has
    // one entry per chunk, 1 when every byte of it is printable (as
    // classifyBytes reads it), 0 otherwise. It stands in storage of the
    // splitter's own, valid for the call.
    virtual void rawSpan(size_t start, size_t length, std::span<const uint8_t> chunkPrintable) = 0;

protected:
    ~RawViewSink() = default;
};

// Where a split that was asked to stop early stopped: the first position at
// or past the stop where an item could start, and the start of the raw bytes
// before it that were not handed on yet.
struct RawSplitStop {
    size_t position = 0;
    size_t rawStart = 0;
};

// Splits bytes from position `from` on, as a split of the whole range would
// go on from there; the raw bytes from rawFrom (at most from) on are taken as
// not yet handed on. With stopAt at or past the end everything is handed on
// and {size, size} returned; otherwise the split stops at the first position
// at or past stopAt that it reaches. frameScratch holds the frames' messages
// that had to be rebuilt (the sink's frame messages may point into it) and
// keeps its storage for the next call.
RawSplitStop splitRawStreamFrom(std::span<const uint8_t> bytes, size_t from, size_t rawFrom, size_t stopAt,
                                RawViewSink& sink, std::vector<uint8_t>& frameScratch);

// ---------------------------------------------------------------------------

class RawItemSink {
public:
    virtual void item(RawStreamItem&& item) = 0;

protected:
    ~RawItemSink() = default;
};

void splitRawStreamInto(std::span<const uint8_t> bytes, RawItemSink& sink);

template <class OnItem>
void forEachRawStreamItem(std::span<const uint8_t> bytes, OnItem&& onItem)
{
    struct Adapter final : RawItemSink {
        explicit Adapter(std::remove_reference_t<OnItem>& f) : fn(f) {}
        void item(RawStreamItem&& i) override { fn(std::move(i)); }
        std::remove_reference_t<OnItem>& fn;
    } adapter(onItem);
    splitRawStreamInto(bytes, adapter);
}

} // namespace Velmora
