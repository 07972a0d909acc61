#pragma once
// First stage of loading a log file: removes the escapes of the file buffer
// in place and lists its tags and stretches of raw traffic in file order.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "document/TqrFormat.h"
#include "protocol/core/Logger.h"

namespace Velmora {

// One scanned record: a tag (starting at its type byte) or a run of raw
// traffic, as a range of the unescaped buffer.
struct TQRSegment {
    uint32_t offset = 0;
    uint32_t length : 31 = 0;
    uint32_t isTag : 1 = 0;

    // The type byte of a tag of length 1 or more; 0 for raw traffic and for
    // an empty tag.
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

// The scanned segments in file order. They tile the unescaped bytes without
// gaps, so only each length and kind is stored, as a variable-length number:
// a file of tiny tags costs about a byte per tag here, not eight.
class TQRSegmentList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TQRSegment;
        using difference_type = std::ptrdiff_t;
        using pointer = const TQRSegment*;
        using reference = TQRSegment;

        const_iterator() = default;
        TQRSegment operator*() const { return current; }
        const TQRSegment* operator->() const { return &current; }
        const_iterator& operator++()
        {
            next = current.offset + current.length;
            load();
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index == other.index; }

    private:
        friend class TQRSegmentList;
        const_iterator(const TQRSegmentList* list, size_t index);
        void load();

        const TQRSegmentList* list = nullptr;
        size_t index = 0;    // segments read so far
        size_t byte = 0;     // position of the next encoded byte
        uint32_t next = 0;   // offset of the next segment
        TQRSegment current;
    };

    void clear();
    void push_back(const TQRSegment& segment);
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const;
    // Walks from the start: for tests and short lists.
    TQRSegment operator[](size_t i) const;
    // Bytes held, for memory checks.
    size_t storageBytes() const { return blocks.size() * kBlockSize; }

private:
    static constexpr size_t kBlockSize = 64 * 1024;
    uint8_t byteAt(size_t i) const { return blocks[i / kBlockSize][i % kBlockSize]; }
    void putByte(uint8_t b);

    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    size_t used = 0;
    size_t count = 0;
    uint32_t nextOffset = 0;
};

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

class TQRDoc;

class TQRDocScanner {
public:
    // Most segment lines a scan writes to the log.
    static constexpr size_t kMaxLoggedSegments = 250;
    // Segment offsets and lengths are 32 and 31 bits; the document refuses
    // files long before this.
    static constexpr size_t kMaxScanSize = 0x7FFFFFFF;

    TQRDocScanner() = default;
    // Scans at once: the buffer is rewritten in place, segments() is ready.
    TQRDocScanner(uint8_t* buffer, size_t size, ILogger& logger, std::string_view fileName);
    // Scans the document's file buffer through its logger.
    explicit TQRDocScanner(TQRDoc* doc);

    void scan(uint8_t* buffer, size_t size, ILogger& logger, std::string_view fileName);

    const TQRSegmentList& segments() const { return segs; }
    void addSegment(TQRSegment segment) { segs.push_back(segment); }
    const TQRScanCounts& counts() const { return tally; }

private:
    void logSummary(ILogger& logger, const uint8_t* buffer) const;

    TQRSegmentList segs;
    TQRScanCounts tally;
};

} // namespace Velmora
