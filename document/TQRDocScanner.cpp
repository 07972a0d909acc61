#include "document/TQRDocScanner.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "document/TQRDoc.h"
#include "protocol/core/DesktopErr.h"

namespace Velmora {

namespace {

// Loading log codes.
constexpr int kLogParseStart = 13;
constexpr int kLogSection = 1;
constexpr int kLogRawSegment = 19;

} // namespace

void TQRSegmentList::clear()
{
    blocks.clear();
    used = 0;
    count = 0;
    nextOffset = 0;
}

void TQRSegmentList::putByte(uint8_t b)
{
    if (used == blocks.size() * kBlockSize)
        blocks.push_back(std::make_unique<uint8_t[]>(kBlockSize));
    blocks[used / kBlockSize][used % kBlockSize] = b;
    ++used;
}

void TQRSegmentList::push_back(const TQRSegment& segment)
{
    if (segment.offset != nextOffset)
        throwDesktopErr("TQRSegmentList::push_back", __LINE__, ErrCode::ProgrammingError);
    // Seven bits a byte, low bits first; bit 0 of the value is the tag mark.
    uint64_t v = (uint64_t(segment.length) << 1) | segment.isTag;
    while (v >= 0x80) {
        putByte(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    putByte(static_cast<uint8_t>(v));
    nextOffset = segment.offset + segment.length;
    ++count;
}

TQRSegmentList::const_iterator TQRSegmentList::end() const
{
    const_iterator it;
    it.list = this;
    it.index = count + 1;
    return it;
}

TQRSegment TQRSegmentList::operator[](size_t i) const
{
    auto it = begin();
    for (size_t k = 0; k < i; ++k)
        ++it;
    return *it;
}

TQRSegmentList::const_iterator::const_iterator(const TQRSegmentList* owner, size_t)
    : list(owner)
{
    load();
}

void TQRSegmentList::const_iterator::load()
{
    // index counts segments loaded; one past the last equals end().
    if (index >= list->count) {
        index = list->count + 1;
        return;
    }
    uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
        const uint8_t b = list->byteAt(byte++);
        v |= uint64_t(b & 0x7F) << shift;
        if ((b & 0x80) == 0)
            break;
    }
    current.offset = next;
    current.length = static_cast<uint32_t>(v >> 1) & 0x7FFFFFFF;
    current.isTag = static_cast<uint32_t>(v & 1);
    ++index;
}

const char* tagTypeName(uint32_t type)
{
    switch (type) {
    case TqrTag::None: return "None";
    case TqrTag::Version: return "Version";
    case TqrTag::Description: return "Description";
    case TqrTag::TimeUtc: return "TimeUTC";
    case TqrTag::ElementType: return "ElementType";
    case TqrTag::DirectionMarker: return "DirectionMarker";
    case TqrTag::KtfFrame: return "KTFFrame";
    default: return "Unknown";
    }
}

TQRDocScanner::TQRDocScanner(uint8_t* buffer, size_t size, ILogger& logger, std::string_view fileName)
{
    scan(buffer, size, logger, fileName);
}

TQRDocScanner::TQRDocScanner(TQRDoc* doc)
{
    if (doc == nullptr)
        throwDesktopErr("TQRDocScanner::TQRDocScanner", __LINE__, ErrCode::ProgrammingError);
    const LoggerPtr logger = doc->logger();
    NullLogger none;
    scan(doc->data(), static_cast<size_t>(doc->size()), logger ? *logger : none, doc->fileName());
}

void TQRDocScanner::scan(uint8_t* buffer, size_t size, ILogger& logger, std::string_view fileName)
{
    if (size > kMaxScanSize || (buffer == nullptr && size > 0))
        throwDesktopErr("TQRDocScanner::scan", __LINE__, ErrCode::BufferTooLarge);

    segs.clear();
    tally = TQRScanCounts{};
    tally.inputSize = size;

    logger.log(kLogParseStart, "Parsing TQR document '%s'", std::string(fileName).c_str());

    auto append = [this](size_t start, size_t end, bool isTag) {
        TQRSegment seg;
        seg.offset = static_cast<uint32_t>(start);
        seg.length = static_cast<uint32_t>(end - start);
        seg.isTag = isTag ? 1 : 0;
        segs.push_back(seg);
    };

    // The write index never passes the read index: every escape sequence
    // takes two bytes and leaves at most one.
    size_t r = 0;
    size_t w = 0;
    size_t s = 0;
    bool tagOpen = false;
    while (r < size) {
        // Copy the run up to the next escape in one move.
        const void* hit = std::memchr(buffer + r, kTqrEscape, size - r);
        const size_t end = hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - buffer) : size;
        const size_t run = end - r;
        if (run > 0) {
            if (w != r)
                std::memmove(buffer + w, buffer + r, run);
            w += run;
        }
        r = end;
        if (r >= size)
            break;
        if (r + 1 >= size) {
            // A lone escape as the last byte is dropped.
            r = size;
            break;
        }
        const uint8_t b = buffer[r + 1];
        r += 2;
        switch (b) {
        case kTqrEscape:
            buffer[w++] = kTqrEscape;
            ++tally.doubleEscapes;
            break;
        case kTqrTagStart:
            // A tag still open is abandoned: its bytes stay raw traffic.
            if (s != w) {
                append(s, w, false);
                ++tally.rawSegments;
            }
            s = w;
            tagOpen = true;
            break;
        case kTqrTagEnd:
            if (tagOpen) {
                append(s, w, true);
                ++tally.tags;
                if (w > s) {
                    switch (buffer[s]) {
                    case TqrTag::Version: ++tally.versionTags; break;
                    case TqrTag::TimeUtc: ++tally.timeTags; break;
                    case TqrTag::KtfFrame: ++tally.frameTags; break;
                    default: break;
                    }
                }
                s = w;
            }
            tagOpen = false;
            break;
        default:
            ++tally.invalidEscapes;
            break;
        }
    }
    // An unterminated tag ends up here as raw traffic, type byte included.
    if (s < w) {
        append(s, w, false);
        ++tally.rawSegments;
    }
    tally.finalSize = w;

    logSummary(logger, buffer);
}

void TQRDocScanner::logSummary(ILogger& logger, const uint8_t* buffer) const
{
    if (!segs.empty()) {
        logger.log(kLogSection, "Document elements:");
        const size_t shown = std::min(segs.size(), kMaxLoggedSegments);
        auto it = segs.begin();
        for (size_t i = 0; i < shown; ++i, ++it) {
            const TQRSegment seg = *it;
            const unsigned start = seg.offset;
            const unsigned length = seg.length;
            logger.log(seg.isTag ? 0 : kLogRawSegment, "  %s, Start: %u, End:%u, Length: %u",
                       seg.isTag ? tagTypeName(seg.tagType(buffer)) : "Non-TQR Segment", start,
                       start + length, length);
        }
    } else {
        logger.log(kLogSection, "No TQR elements found in document");
    }
    logger.log(0, "Starting size = %zu bytes", tally.inputSize);
    logger.log(0, "Final size = %zu bytes", tally.finalSize);
    logger.log(0, "TQR double escapes = %zu ", tally.doubleEscapes);
    logger.log(0, "TQR unknown escape codes = %zu ", tally.invalidEscapes);
    logger.log(0, "TQR version tags = %zu ", tally.versionTags);
    logger.log(0, "TQR time tags = %zu ", tally.timeTags);
    logger.log(0, "TQR ktf frame tags = %zu ", tally.frameTags);
    logger.log(0, "TQR elements = %zu ", tally.tags);
    logger.log(0, "Non-TQR elements = %zu ", tally.rawSegments);
    logger.log(0, "Total elements = %zu ", segs.size());
}

} // namespace Velmora
