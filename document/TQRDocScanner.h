#pragma once
// First stage of loading a log file: removes the escapes of the file buffer
// in place and lists its tags and stretches of raw traffic in file order.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "document/TqrFormat.h"
#include "protocol/core/Logger.h"

namespace Velmora {

// One scanned record: a tag (starting at its type byte) or a run of raw
// traffic, as a range of the unescaped buffer.
struct TQRSegment {
    uint32_t offset = 0;
    // The kind first: the word is then the list's own code of the segment.
    uint32_t isTag : 1 = 0;
    uint32_t length : 31 = 0;

    // The type byte of a tag of length 1 or more; 0 for raw traffic and for
    // an empty tag. `buffer` is where unescaped offset 0 would lie.
    uint32_t tagType(const uint8_t* buffer) const
    {
        return (isTag && length > 0) ? buffer[offset] : 0;
    }
    // Bytes after the type byte of a tag; the whole range for raw traffic.
    const uint8_t* payload(const uint8_t* buffer) const
    {
        return buffer + offset + ((isTag && length > 0) ? 1 : 0);
    }
    uint32_t payloadLength() const { return (isTag && length > 0) ? length - 1 : length; }
};
static_assert(sizeof(TQRSegment) == 8);

// Scanned segments in file order. They tile the unescaped bytes without
// gaps, so only each length and kind is stored, as a variable-length number:
// a file of tiny tags costs about a byte per tag here, not eight.
class TQRSegmentList {
public:
    class const_iterator {
    public:
        // A copy of the segment to point at, for `it->offset`.
        struct Arrow {
            TQRSegment segment;
            const TQRSegment* operator->() const { return &segment; }
        };
        using iterator_category = std::forward_iterator_tag;
        using value_type = TQRSegment;
        using difference_type = std::ptrdiff_t;
        using pointer = Arrow;
        using reference = TQRSegment;

        const_iterator() = default;
        TQRSegment operator*() const
        {
            // The kind and then the length's 31 bits are the code as it is.
            static_assert(std::endian::native == std::endian::little);
            return std::bit_cast<TQRSegment>(word);
        }
        Arrow operator->() const { return Arrow{**this}; }
        // The segment's offset, and its length and kind as the list codes
        // them, (length << 1) | isTag: plain numbers that a loop over the
        // segments keeps in registers, where a copy of the segment's bit
        // fields would be taken apart again.
        uint32_t offset() const { return static_cast<uint32_t>(word); }
        uint32_t code() const { return static_cast<uint32_t>(word >> 32); }
        const_iterator& operator++()
        {
            load();
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        // Each segment has its own place in the list; past the last, none.
        bool operator==(const const_iterator& other) const { return at == other.at; }

    private:
        friend class TQRSegmentList;
        explicit const_iterator(const TQRSegmentList* list);
        void load();
        // A value of more than two bytes, or one that runs over a block's
        // end: where the next one starts (null at the end of the list), in
        // which block, and the value. Takes and gives values, not the
        // iterator, so that a loop's iterator can stay in registers.
        struct LongRead {
            const uint8_t* at;
            size_t block;
            uint32_t v;
        };
        static LongRead loadLong(const TQRSegmentList* list, size_t block, const uint8_t* at);

        const TQRSegmentList* list = nullptr;
        size_t block = 0;            // block of the next encoded byte
        const uint8_t* at = nullptr; // the next encoded byte; null past the last segment
        // The segment's offset, and its code above it: one word, written
        // and read whole, so that a copy of the segment right after a step
        // reads what the step stored in one piece.
        uint64_t word = 0;
    };

    // An empty list whose first segment will start at firstOffset.
    explicit TQRSegmentList(uint32_t firstOffset = 0) : startOffset(firstOffset), nextOffset(firstOffset) {}
    TQRSegmentList(TQRSegmentList&& other) noexcept { *this = std::move(other); }
    TQRSegmentList& operator=(TQRSegmentList&& other) noexcept;

    void clear();
    void push_back(const TQRSegment& segment)
    {
        if (segment.offset != nextOffset)
            pushSlow(segment);
        else
            pushNext(segment.length, segment.isTag);
    }
    // Adds a segment that starts where the last one ends. Inline for a
    // short segment while the last block has room: a scan adds every
    // segment here.
    void pushNext(uint32_t length, uint32_t isTag)
    {
        const uint32_t v = (length << 1) | isTag;
        if (v < 0x80 && put != putEnd) {
            *put++ = static_cast<uint8_t>(v);
            nextOffset += length;
            ++count;
            return;
        }
        if (v < 0x4000 && putEnd - put >= 2) {
            put[0] = static_cast<uint8_t>(v | 0x80);
            put[1] = static_cast<uint8_t>(v >> 7);
            put += 2;
            nextOffset += length;
            ++count;
            return;
        }
        TQRSegment segment;
        segment.offset = nextOffset;
        segment.length = length;
        segment.isTag = isTag;
        pushSlow(segment);
    }
    // A loop that adds many segments in a row may write them itself at the
    // cursor, while it is below shortEnd(): one shortCode byte each for those
    // shorter than kShortLength, two putCode bytes for any shorter than
    // kCodeLength. It then hands the cursor back with their number and total
    // length.
    static constexpr uint32_t kShortLength = 64;
    static constexpr uint32_t kCodeLength = 8192;
    uint8_t* shortCursor() { return put; }
    const uint8_t* shortEnd() const { return putEnd; }
    static uint8_t shortCode(uint32_t length, uint32_t isTag) { return static_cast<uint8_t>(length << 1 | isTag); }
    // Always two bytes, also for a length one would hold (a reader takes
    // both forms): no branch on the length.
    static uint8_t* putCode(uint8_t* cursor, uint32_t length, uint32_t isTag)
    {
        const uint32_t v = length << 1 | isTag;
        cursor[0] = static_cast<uint8_t>(v | 0x80);
        cursor[1] = static_cast<uint8_t>(v >> 7);
        return cursor + 2;
    }
    void shortDone(uint8_t* cursor, size_t segments, uint32_t lengths)
    {
        count += segments;
        nextOffset += lengths;
        put = cursor;
    }
    // Room for up to `bytes` of encoded segments before the first one, for
    // prepend; only on an empty list.
    void reserveFront(size_t bytes);
    // Puts segments before the first, the last of them ending where the list
    // starts; they must fit the room reserved.
    void prepend(const TQRSegment* segments, size_t n);
    // Moves every offset so that the first segment starts at firstOffset.
    void rebase(uint32_t firstOffset);
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const_iterator begin() const { return const_iterator(this); }
    const_iterator end() const;
    // Walks from the start: for tests and short lists.
    TQRSegment operator[](size_t i) const;
    // Where the first segment starts, and where the next one will.
    uint32_t firstOffset() const { return startOffset; }
    uint32_t endOffset() const { return nextOffset; }
    // Bytes held, for memory checks.
    size_t storageBytes() const;

    // A segment's length and kind, (length << 1) | isTag, written seven bits
    // a byte, low bits first: at most kMaxEncoded bytes (putCode may spend a
    // byte more than needed).
    static constexpr size_t kMaxEncoded = 5;
    static size_t encode(uint64_t v, uint8_t* out)
    {
        size_t n = 0;
        while (v >= 0x80) {
            out[n++] = static_cast<uint8_t>(v | 0x80);
            v >>= 7;
        }
        out[n++] = static_cast<uint8_t>(v);
        return n;
    }

private:
    // Blocks grow from small to kMaxBlock, so that the many short lists of a
    // scan in pieces stay small.
    static constexpr size_t kFirstBlock = 256;
    static constexpr size_t kMaxBlock = 16 * 1024;
    static size_t blockSize(size_t b) { return b >= 6 ? kMaxBlock : kFirstBlock << b; }
    // Bytes of a block not written yet hold kStopMark, which no byte that
    // ends a value is, and the last two bytes of every block are never
    // written: a reader's quick tests for a one- and a two-byte value fail
    // at the end of a block and of the list without comparing pointers.
    static size_t blockRoom(size_t b) { return blockSize(b) - 2; }
    static constexpr uint8_t kStopMark = 0x80;
    void putByte(uint8_t b);
    void pushSlow(const TQRSegment& segment);

    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    uint8_t* put = nullptr;    // the next free byte of the last block
    uint8_t* putEnd = nullptr; // the end of the last block's room
    size_t skip = 0;       // bytes at the start of the first block that hold no segment
    size_t count = 0;
    uint32_t startOffset = 0;
    uint32_t nextOffset = 0;
};

// Inline: the parse steps through every segment of the file.
[[gnu::always_inline]] inline void TQRSegmentList::const_iterator::load()
{
    // Most segments take one byte, nearly all the others two. The stop mark
    // sends the end of a block and of the list the slow way.
    const uint8_t* const p = at;
    uint32_t code;
    if (p[0] < 0x80) {
        code = p[0];
        at = p + 1;
    } else if (p[1] < 0x80) {
        code = (p[0] & 0x7Fu) | uint32_t(p[1]) << 7;
        at = p + 2;
    } else {
        const LongRead read = loadLong(list, block, p);
        at = read.at;
        block = read.block;
        if (at == nullptr)
            return;
        code = read.v;
    }
    // The segments tile the bytes: this one starts where the last ended.
    const uint32_t start = static_cast<uint32_t>(word) + (static_cast<uint32_t>(word >> 32) >> 1);
    word = start | uint64_t(code) << 32;
}

// Inline too, so that the iterator's address never leaves the caller.
inline TQRSegmentList::const_iterator::const_iterator(const TQRSegmentList* owner)
    : list(owner), word(owner->startOffset)
{
    if (owner->blocks.empty())
        return;
    at = owner->blocks.front().get() + owner->skip;
    load();
}

inline TQRSegmentList::const_iterator TQRSegmentList::end() const
{
    const_iterator it;
    it.list = this;
    return it;
}

// "None", "Version", ..., "KTFFrame"; "Unknown" for every other type.
const char* tagTypeName(uint32_t type);

// What a scan met, for its summary lines and for tests.
struct TQRScanCounts {
    size_t inputSize = 0;
    size_t finalSize = 0;
    size_t doubleEscapes = 0;
    size_t invalidEscapes = 0;
    size_t versionTags = 0;
    size_t timeTags = 0;
    size_t frameTags = 0;
    size_t tags = 0;
    size_t rawSegments = 0;
};

// How a scan is split: pieces of about pieceBytes file bytes, unescaped on up
// to `threads` threads. The segments and counts never depend on it.
struct ScanSplit {
    unsigned threads = 1;
    uint64_t pieceBytes = 0; // 0: the whole file in one piece
};

class TQRDoc;

class TQRDocScanner {
public:
    // Most segment lines a scan writes to the log.
    static constexpr size_t kMaxLoggedSegments = 250;
    // Segment offsets and lengths are 32 and 31 bits; the document refuses
    // files long before this.
    static constexpr size_t kMaxScanSize = 0x7FFFFFFF;

    // The segments that end in one piece of the file, in file order. A scan in
    // pieces unescapes each piece where it lies, so the unescaped bytes of a
    // piece's segments are where offset + displacement points in the buffer;
    // a segment that began in an earlier piece has been moved to lie whole
    // just before the piece's own bytes. In a scan in one piece the
    // displacement is 0 and the buffer starts with the unescaped bytes.
    struct Piece {
        TQRSegmentList segments;
        int64_t displacement = 0;
        // The first and last+1 file bytes of the piece.
        uint64_t fileBegin = 0;
        uint64_t fileEnd = 0;
    };

    TQRDocScanner() = default;
    // Scans at once: the buffer is rewritten in place, segments() is ready.
    TQRDocScanner(uint8_t* buffer, size_t size, ILogger& logger, std::string_view fileName, ScanSplit split = {});
    // Scans the document's file buffer through its logger.
    explicit TQRDocScanner(TQRDoc* doc, ScanSplit split = {});

    void scan(uint8_t* buffer, size_t size, ILogger& logger, std::string_view fileName, ScanSplit split = {});

    // The segments of a scan in one piece.
    const TQRSegmentList& segments() const;
    void addSegment(TQRSegment segment);
    const TQRScanCounts& counts() const { return tally; }

    const std::vector<Piece>& pieces() const { return parts; }
    // Frees the segments of a piece that is no longer needed.
    void releasePiece(size_t k) { parts[k].segments.clear(); }
    // Calls fn(segment, bytes) for every segment in file order, with the
    // segment's unescaped bytes wherever they lie in the buffer.
    template <class Fn>
    void forEachSegment(Fn&& fn) const
    {
        for (const Piece& p : parts)
            for (const TQRSegment& s : p.segments)
                fn(s, buffer + s.offset + p.displacement);
    }
    // Buffer ranges [first, second) that hold no segment's bytes: what the
    // escapes freed, for copies of element bytes to fill.
    const std::vector<std::pair<uint64_t, uint64_t>>& spare() const { return freeRanges; }

private:
    struct PieceScan;
    void logSummary(ILogger& logger) const;
    void join(std::vector<PieceScan>& scans, size_t size, unsigned threads);

    uint8_t* buffer = nullptr;
    std::vector<Piece> parts;
    std::vector<std::pair<uint64_t, uint64_t>> freeRanges;
    TQRScanCounts tally;
};

} // namespace Velmora
