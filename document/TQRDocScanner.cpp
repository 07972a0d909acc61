#include "document/TQRDocScanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "document/TQRDoc.h"
#include "platform/Threads.h"
#include "protocol/core/DesktopErr.h"

namespace Velmora {

namespace {

// Loading log codes.
constexpr int kLogParseStart = 13;
constexpr int kLogSection = 1;
constexpr int kLogRawSegment = 19;

} // namespace

TQRSegmentList& TQRSegmentList::operator=(TQRSegmentList&& other) noexcept
{
    if (this != &other) {
        blocks = std::move(other.blocks);
        put = other.put;
        putEnd = other.putEnd;
        skip = other.skip;
        count = other.count;
        startOffset = other.startOffset;
        nextOffset = other.nextOffset;
        other.clear();
    }
    return *this;
}

void TQRSegmentList::clear()
{
    blocks.clear();
    put = putEnd = nullptr;
    skip = 0;
    count = 0;
    startOffset = nextOffset = 0;
}

size_t TQRSegmentList::storageBytes() const
{
    size_t total = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
        total += blockSize(b);
    return total;
}

void TQRSegmentList::putByte(uint8_t b)
{
    if (put == putEnd) {
        const size_t size = blockSize(blocks.size());
        blocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
        put = blocks.back().get();
        putEnd = put + blockRoom(blocks.size() - 1);
        std::memset(put, kStopMark, size);
    }
    *put++ = b;
}

namespace {

size_t encodeSegment(const TQRSegment& segment, uint8_t* out)
{
    return TQRSegmentList::encode((uint64_t(segment.length) << 1) | segment.isTag, out);
}

} // namespace

void TQRSegmentList::pushSlow(const TQRSegment& segment)
{
    if (segment.offset != nextOffset)
        throwDesktopErr("TQRSegmentList::push_back", __LINE__, ErrCode::ProgrammingError);
    uint8_t bytes[kMaxEncoded];
    const size_t n = encodeSegment(segment, bytes);
    for (size_t i = 0; i < n; ++i)
        putByte(bytes[i]);
    nextOffset = segment.offset + segment.length;
    ++count;
}

void TQRSegmentList::reserveFront(size_t bytes)
{
    if (count != 0 || bytes > blockRoom(0))
        throwDesktopErr("TQRSegmentList::reserveFront", __LINE__, ErrCode::ProgrammingError);
    for (size_t i = 0; i < bytes; ++i)
        putByte(0);
    skip = bytes;
}

void TQRSegmentList::prepend(const TQRSegment* segments, size_t n)
{
    uint8_t bytes[2 * kMaxEncoded];
    size_t used = 0;
    uint32_t offset = n > 0 ? segments[0].offset : startOffset;
    for (size_t i = 0; i < n; ++i) {
        if (segments[i].offset != offset || used + kMaxEncoded > sizeof bytes)
            throwDesktopErr("TQRSegmentList::prepend", __LINE__, ErrCode::ProgrammingError);
        used += encodeSegment(segments[i], bytes + used);
        offset = segments[i].offset + segments[i].length;
    }
    if (offset != startOffset || used > skip)
        throwDesktopErr("TQRSegmentList::prepend", __LINE__, ErrCode::ProgrammingError);
    if (used == 0)
        return;
    skip -= used;
    std::memcpy(blocks.front().get() + skip, bytes, used);
    startOffset = segments[0].offset;
    count += n;
}

void TQRSegmentList::rebase(uint32_t firstOffset)
{
    nextOffset = firstOffset + (nextOffset - startOffset);
    startOffset = firstOffset;
}

TQRSegment TQRSegmentList::operator[](size_t i) const
{
    auto it = begin();
    for (size_t k = 0; k < i; ++k)
        ++it;
    return *it;
}

TQRSegmentList::const_iterator::LongRead TQRSegmentList::const_iterator::loadLong(const TQRSegmentList* list,
                                                                                  size_t block, const uint8_t* at)
{
    auto endOf = [list](size_t b) {
        return b + 1 == list->blocks.size() ? list->put : list->blocks[b].get() + blockRoom(b);
    };
    const uint8_t* blockEnd = endOf(block);
    uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
        if (at == blockEnd) {
            if (block + 1 >= list->blocks.size())
                return LongRead{nullptr, block, 0};
            ++block;
            at = list->blocks[block].get();
            blockEnd = endOf(block);
        }
        const uint8_t b = *at++;
        v |= uint64_t(b & 0x7F) << shift;
        if ((b & 0x80) == 0)
            return LongRead{at, block, static_cast<uint32_t>(v)};
    }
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

// What one piece of a scan found on its own. Whether a tag was open where
// the piece begins is not known here: the close marks met before the piece's
// first tag start are kept aside for the join to decide. Aligned so that
// threads scanning neighbouring pieces never write to one cache line.
struct alignas(128) TQRDocScanner::PieceScan {
    uint64_t begin = 0; // file bytes [begin, end); unescaped to [begin, begin + out)
    uint64_t end = 0;
    uint64_t out = 0;
    bool closedFirst = false; // a tag end came before any tag start, at firstClose
    uint64_t firstClose = 0;
    bool opened = false;      // a tag start came, the first at firstOpen
    uint64_t firstOpen = 0;
    TQRSegmentList local;     // segments closed after firstOpen, offsets from the piece's start
    uint64_t pendingStart = 0; // the segment still open at the end, once opened
    bool pendingTag = false;
    TQRScanCounts counts;     // escapes, and the segments of local
};

namespace {

// Room a piece's list keeps before its first segment for the (at most two)
// segments the join closes in front of it.
constexpr size_t kJoinedFront = 10;

// Bytes equal to ESC in a word, marked by their top bit; exact for the
// lowest marked byte, which is all that is used.
inline uint64_t escapeBits(uint64_t x)
{
    const uint64_t v = x ^ 0x1B1B1B1B1B1B1B1BULL;
    return (v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL;
}

// Position of the next ESC in [r, end), or end.
inline size_t findEscape(const uint8_t* b, size_t r, size_t end)
{
    if constexpr (std::endian::native == std::endian::little) {
        // In a log of short tags the next escape is close: look a few words
        // ahead before handing a long run to memchr.
        for (int k = 0; k < 4 && r + 8 <= end; ++k, r += 8) {
            uint64_t x;
            std::memcpy(&x, b + r, 8);
            if (const uint64_t m = escapeBits(x))
                return r + (static_cast<size_t>(std::countr_zero(m)) >> 3);
        }
    }
    const void* hit = std::memchr(b + r, kTqrEscape, end - r);
    return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - b) : end;
}

// Moves n bytes from src down to dst (dst <= src).
inline void moveDown(uint8_t* b, size_t dst, size_t src, size_t n)
{
    if (dst == src || n == 0)
        return;
    if (n <= 16 && n >= 8) {
        // Both words are read before either is written.
        uint64_t head, tail;
        std::memcpy(&head, b + src, 8);
        std::memcpy(&tail, b + src + n - 8, 8);
        std::memcpy(b + dst, &head, 8);
        std::memcpy(b + dst + n - 8, &tail, 8);
    } else if (n < 8) {
        for (size_t i = 0; i < n; ++i)
            b[dst + i] = b[src + i];
    } else {
        std::memmove(b + dst, b + src, n);
    }
}

constexpr size_t kCopyStep = 16;
constexpr size_t kTagWindow = 32;
// ESC and the tag start as two bytes read at once.
constexpr uint16_t kTagStartPair = std::endian::native == std::endian::little
                                       ? uint16_t(kTqrEscape | kTqrTagStart << 8)
                                       : uint16_t(kTqrEscape << 8 | kTqrTagStart);

#if defined(__SSE2__)
constexpr size_t kRawStep = 32;

// Moves the bytes from r down to w, kRawStep at a time, up to the next ESC,
// leaving r on it and w past the moved bytes; false, with r and w past the
// blocks moved, once a block would start after rawLast. Both halves of a
// block are read before either is stored, and r - w >= kRawStep: the stores
// never reach the escape or any byte after it.
inline bool copyBlocksToEscape(uint8_t* b, size_t& w, size_t& r, size_t rawLast)
{
    const __m128i escape = _mm_set1_epi8(static_cast<char>(kTqrEscape));
    const size_t d = r - w;
    for (; r <= rawLast; r += kRawStep) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + r));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + r + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + (r - d)), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + (r - d) + 16), hi);
        const uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, escape))) |
                           static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, escape))) << 16;
        if (m != 0) {
            r += static_cast<size_t>(std::countr_zero(m));
            w = r - d;
            return true;
        }
    }
    w = r - d;
    return false;
}
#endif

// Moves the bytes from r down to w up to the next ESC (or the end), leaving r
// on it and w past the moved bytes. Each step stores a whole block at w before
// knowing where the escape is; that is safe because w + kCopyStep <= r, so
// the store never reaches a byte not yet read.
inline void copyToEscape(uint8_t* b, size_t& w, size_t& r, size_t end)
{
#if defined(__SSE2__)
    if (r - w >= kRawStep && end >= kRawStep && copyBlocksToEscape(b, w, r, end - kRawStep))
        return;
    const __m128i escape = _mm_set1_epi8(static_cast<char>(kTqrEscape));
    while (r + kCopyStep <= end) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + w), x);
        if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, escape)))) {
            const size_t k = static_cast<size_t>(std::countr_zero(m));
            r += k;
            w += k;
            return;
        }
        r += kCopyStep;
        w += kCopyStep;
    }
#endif
    const size_t e = findEscape(b, r, end);
    moveDown(b, w, r, e - r);
    w += e - r;
    r = e;
}

void countTagType(TQRScanCounts& c, uint8_t type)
{
    switch (type) {
    case TqrTag::Version: ++c.versionTags; break;
    case TqrTag::TimeUtc: ++c.timeTags; break;
    case TqrTag::KtfFrame: ++c.frameTags; break;
    default: break;
    }
}

TQRSegment makeSegment(uint64_t start, uint64_t end, bool isTag)
{
    TQRSegment seg;
    seg.offset = static_cast<uint32_t>(start);
    seg.length = static_cast<uint32_t>(end - start);
    seg.isTag = isTag ? 1 : 0;
    return seg;
}

} // namespace

namespace {

// Unescapes one piece in place. No escape is pending where it begins; only
// the last piece can end on a lone escape, which is dropped.
template <class Piece>
void scanPiece(uint8_t* buffer, Piece& ps)
{
    // The write index never passes the read index: every escape sequence
    // takes two bytes and leaves at most one.
    size_t r = ps.begin;
    size_t w = ps.begin;
    const size_t end = ps.end;
    // The last r a short tag's window (and the escape after it) fits before end at.
    const size_t fastEnd = end >= kTagWindow + 2 ? end - kTagWindow - 2 : 0;
#if defined(__SSE2__)
    // The last r a block of raw traffic is read from.
    const size_t rawLast = end >= kRawStep ? end - kRawStep : 0;
#endif
    size_t s = 0; // local start of the open segment, once a tag has started
    bool tagOpen = false;
    TQRScanCounts& c = ps.counts;
    // Tags by type byte, an empty tag under 0: one add a tag, folded into
    // the counts at the end.
    size_t byType[256] = {};
    // The open tag ends at local offset at.
    auto closeTag = [&](size_t at) {
        ps.local.pushNext(static_cast<uint32_t>(at - s), 1);
        ++byType[at > s ? buffer[ps.begin + s] : 0];
        s = at;
    };
    while (r < end) {
        if (w == r) {
            // Nothing removed yet: nothing to move either.
            r = w = findEscape(buffer, r, end);
        } else if (r - w >= kCopyStep) {
            copyToEscape(buffer, w, r, end);
        } else {
            const size_t e = findEscape(buffer, r, end);
            moveDown(buffer, w, r, e - r);
            w += e - r;
            r = e;
        }
        if (r >= end)
            break;
        if (r + 1 >= end) {
            r = end;
            break;
        }
        const uint8_t b = buffer[r + 1];
        r += 2;
        const size_t at = w - ps.begin;
        switch (b) {
        case kTqrEscape:
            buffer[w++] = kTqrEscape;
            ++c.doubleEscapes;
            break;
        case kTqrTagStart:
            if (!ps.opened) {
                ps.opened = true;
                ps.firstOpen = at;
                ps.local = TQRSegmentList(static_cast<uint32_t>(at));
                ps.local.reserveFront(kJoinedFront);
            } else if (s != at) {
                // A tag still open is abandoned: its bytes stay raw traffic.
                ps.local.pushNext(static_cast<uint32_t>(at - s), 0);
                ++c.rawSegments;
            }
            s = at;
            tagOpen = true;
#if defined(__SSE2__)
            // A short tag, most of any log, taken whole when its body and the
            // escape that closes it lie in the next 32 bytes. Both blocks are
            // stored at w whole, before anything else is read, so only once
            // the escapes removed so far leave room: the stores then end
            // before r. Tags that follow each other, or with raw traffic
            // between them, are taken here in turn; each adds to the room
            // (r - w), so it is tested once.
            if (r - w >= kTagWindow) {
                // The segments' codes go straight into the list, from a cursor
                // kept here rather than in the list, which each store to the
                // buffer would make the compiler read again.
                uint8_t* const cursorFrom = ps.local.shortCursor();
                uint8_t* cursor = cursorFrom;
                // Room for a tag's code and a raw segment's after it.
                const uint8_t* const cursorLast = ps.local.shortEnd() - 3;
                const size_t runFrom = w;
                size_t segmentFrom = w; // where the open segment starts
                size_t raws = 0;
                while (r <= fastEnd && cursor <= cursorLast) {
                    const __m128i escape = _mm_set1_epi8(static_cast<char>(kTqrEscape));
                    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + r));
                    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + r + 16));
                    // Stored first, so that the compares may use the loaded
                    // registers up; on a break the stores lie in freed bytes.
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + w), lo);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + w + 16), hi);
                    const uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, escape))) |
                                       static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, escape))) << 16;
                    if (m == 0)
                        break;
                    const size_t k = static_cast<size_t>(std::countr_zero(m));
                    if (buffer[r + k + 1] != kTqrTagEnd)
                        break;
                    const uint8_t type = buffer[r];
                    w += k;
                    r += k + 2;
                    static_assert(kTagWindow < TQRSegmentList::kShortLength);
                    *cursor++ = TQRSegmentList::shortCode(static_cast<uint32_t>(k), 1);
                    ++byType[type]; // an empty tag's "type" is the escape, counted as none
                    segmentFrom = w;
                    tagOpen = false;
                    // The window ended at least two bytes past the close.
                    uint16_t next;
                    std::memcpy(&next, buffer + r, 2);
                    if (next != kTagStartPair) {
                        // Raw traffic up to the next tag start, with room for
                        // a whole block (r - w >= kRawStep).
                        if (!copyBlocksToEscape(buffer, w, r, rawLast) || r + 1 >= end ||
                            buffer[r + 1] != kTqrTagStart || w - segmentFrom >= TQRSegmentList::kCodeLength)
                            break;
                        static_assert(kRawStep <= kTagWindow);
                        cursor = TQRSegmentList::putCode(cursor, static_cast<uint32_t>(w - segmentFrom), 0);
                        ++raws;
                        segmentFrom = w;
                    }
                    r += 2;
                    tagOpen = true;
                }
                s = segmentFrom - ps.begin;
                c.rawSegments += raws;
                ps.local.shortDone(cursor, static_cast<size_t>(cursor - cursorFrom) - raws,
                                   static_cast<uint32_t>(segmentFrom - runFrom));
            }
#endif
            break;
        case kTqrTagEnd:
            if (!ps.opened) {
                if (!ps.closedFirst) {
                    ps.closedFirst = true;
                    ps.firstClose = at;
                }
            } else if (tagOpen) {
                closeTag(at);
            }
            // A close without an open tag drops the two bytes and nothing else.
            tagOpen = false;
            break;
        default:
            ++c.invalidEscapes;
            break;
        }
    }
    c.versionTags += byType[TqrTag::Version];
    c.timeTags += byType[TqrTag::TimeUtc];
    c.frameTags += byType[TqrTag::KtfFrame];
    for (const size_t n : byType)
        c.tags += n;
    ps.out = w - ps.begin;
    ps.pendingStart = s;
    ps.pendingTag = tagOpen;
}

} // namespace

TQRDocScanner::TQRDocScanner(uint8_t* bytes, size_t size, ILogger& logger, std::string_view fileName,
                             ScanSplit split)
{
    scan(bytes, size, logger, fileName, split);
}

TQRDocScanner::TQRDocScanner(TQRDoc* doc, ScanSplit split)
{
    if (doc == nullptr)
        throwDesktopErr("TQRDocScanner::TQRDocScanner", __LINE__, ErrCode::ProgrammingError);
    const LoggerPtr logger = doc->logger();
    NullLogger none;
    scan(doc->data(), static_cast<size_t>(doc->size()), logger ? *logger : none, doc->fileName(), split);
}

const TQRSegmentList& TQRDocScanner::segments() const
{
    if (parts.size() != 1)
        throwDesktopErr("TQRDocScanner::segments", __LINE__, ErrCode::ProgrammingError);
    return parts.front().segments;
}

void TQRDocScanner::addSegment(TQRSegment segment)
{
    if (parts.empty())
        parts.emplace_back();
    parts.back().segments.push_back(segment);
}

void TQRDocScanner::scan(uint8_t* bytes, size_t size, ILogger& logger, std::string_view fileName, ScanSplit split)
{
    if (size > kMaxScanSize || (bytes == nullptr && size > 0))
        throwDesktopErr("TQRDocScanner::scan", __LINE__, ErrCode::BufferTooLarge);

    buffer = bytes;
    parts.clear();
    freeRanges.clear();
    tally = TQRScanCounts{};
    tally.inputSize = size;

    logger.log(kLogParseStart, "Parsing TQR document '%s'", std::string(fileName).c_str());

    // Pieces of about pieceBytes; a piece never starts right after an escape
    // byte, so none starts inside an escape sequence.
    std::vector<PieceScan> scans;
    const uint64_t piece = split.pieceBytes > 0 ? split.pieceBytes : std::max<uint64_t>(size, 1);
    for (uint64_t b = 0; b < size || scans.empty();) {
        uint64_t e = std::min<uint64_t>(size, b + piece);
        while (e < size && bytes[e - 1] == kTqrEscape)
            ++e;
        scans.emplace_back();
        scans.back().begin = b;
        scans.back().end = e;
        b = e;
    }
    const unsigned threads = std::max(1u, split.threads);
    Platform::parallelFor(threads, scans.size(), [&](size_t i) { scanPiece(buffer, scans[i]); });
    join(scans, size, threads);

    logSummary(logger);
}

void TQRDocScanner::join(std::vector<PieceScan>& scans, size_t size, unsigned threads)
{
    const size_t n = scans.size();
    std::vector<uint64_t> base(n + 1, 0); // unescaped offset of each piece's first byte
    for (size_t k = 0; k < n; ++k)
        base[k + 1] = base[k] + scans[k].out;
    const uint64_t total = base[n];

    // The unescaped byte at an offset, before any moves.
    auto byteAt = [&](uint64_t offset) {
        const size_t k = static_cast<size_t>(std::upper_bound(base.begin(), base.end(), offset) - base.begin()) - 1;
        return buffer[scans[k].begin + (offset - base[k])];
    };

    // A segment that began in an earlier piece is moved to lie whole before
    // the bytes of the piece it ends in.
    struct Move {
        size_t from;
        uint64_t fromLocal;
        size_t to;
    };
    std::vector<Move> moves;

    uint64_t start = 0; // the open segment: its offset, piece and local offset
    size_t startPiece = 0;
    uint64_t startLocal = 0;
    bool open = false;
    auto close = [&](uint64_t end, bool isTag, size_t k) {
        TQRSegment seg = makeSegment(start, end, isTag);
        if (isTag) {
            ++tally.tags;
            if (end > start)
                countTagType(tally, byteAt(start));
        } else {
            ++tally.rawSegments;
        }
        if (startPiece != k)
            moves.push_back(Move{startPiece, startLocal, k});
        return seg;
    };
    auto reopen = [&](size_t k, uint64_t local, bool isTag) {
        start = base[k] + local;
        startPiece = k;
        startLocal = local;
        open = isTag;
    };

    parts.resize(n);
    for (size_t k = 0; k < n; ++k) {
        PieceScan& ps = scans[k];
        Piece& part = parts[k];
        part.fileBegin = ps.begin;
        part.fileEnd = ps.end;
        part.displacement = int64_t(ps.begin) - int64_t(base[k]);
        tally.doubleEscapes += ps.counts.doubleEscapes;
        tally.invalidEscapes += ps.counts.invalidEscapes;
        tally.versionTags += ps.counts.versionTags;
        tally.timeTags += ps.counts.timeTags;
        tally.frameTags += ps.counts.frameTags;
        tally.tags += ps.counts.tags;
        tally.rawSegments += ps.counts.rawSegments;

        TQRSegment front[2];
        size_t fronts = 0;
        if (ps.closedFirst && open) {
            front[fronts++] = close(base[k] + ps.firstClose, true, k);
            reopen(k, ps.firstClose, false);
        }
        if (ps.opened) {
            if (start != base[k] + ps.firstOpen)
                front[fronts++] = close(base[k] + ps.firstOpen, false, k);
            else if (startPiece != k)
                moves.push_back(Move{startPiece, startLocal, k}); // nothing to move; the bytes before are free
            part.segments = std::move(ps.local);
            part.segments.rebase(static_cast<uint32_t>(base[k] + ps.firstOpen));
            part.segments.prepend(front, fronts);
            reopen(k, ps.pendingStart, ps.pendingTag);
        } else {
            part.segments = TQRSegmentList(static_cast<uint32_t>(fronts > 0 ? front[0].offset : start));
            for (size_t i = 0; i < fronts; ++i)
                part.segments.push_back(front[i]);
        }
    }
    // An unterminated tag ends up here as raw traffic, type byte included.
    const size_t last = n - 1;
    if (start < total)
        parts[last].segments.push_back(close(total, false, last));

    Platform::parallelFor(threads, moves.size(), [&](size_t i) {
        const Move& m = moves[i];
        uint64_t destEnd = scans[m.to].begin;
        for (size_t k = m.to; k-- > m.from;) {
            const uint64_t src = scans[k].begin + (k == m.from ? m.fromLocal : 0);
            const uint64_t length = scans[k].begin + scans[k].out - src;
            destEnd -= length;
            if (destEnd != src)
                std::memmove(buffer + destEnd, buffer + src, length);
        }
    });
    // What the escapes freed: before each moved segment, and after the last bytes.
    for (const Move& m : moves) {
        const uint64_t from = scans[m.from].begin + m.fromLocal;
        uint64_t moved = 0;
        for (size_t k = m.from; k < m.to; ++k)
            moved += scans[k].out - (k == m.from ? m.fromLocal : 0);
        if (scans[m.to].begin - moved > from)
            freeRanges.emplace_back(from, scans[m.to].begin - moved);
    }
    const uint64_t tailStart = start < total ? scans[last].begin + scans[last].out
                                             : scans[startPiece].begin + startLocal;
    if (tailStart < size)
        freeRanges.emplace_back(tailStart, size);
    tally.finalSize = total;
}

void TQRDocScanner::logSummary(ILogger& logger) const
{
    size_t count = 0;
    for (const Piece& p : parts)
        count += p.segments.size();
    if (count > 0) {
        logger.log(kLogSection, "Document elements:");
        size_t shown = 0;
        for (const Piece& p : parts) {
            for (auto it = p.segments.begin(); it != p.segments.end() && shown < kMaxLoggedSegments; ++it, ++shown) {
                const TQRSegment seg = *it;
                const unsigned start = seg.offset;
                const unsigned length = seg.length;
                logger.log(seg.isTag ? 0 : kLogRawSegment, "  %s, Start: %u, End:%u, Length: %u",
                           seg.isTag ? tagTypeName(seg.tagType(buffer + p.displacement)) : "Non-TQR Segment", start,
                           start + length, length);
            }
            if (shown >= kMaxLoggedSegments)
                break;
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
    logger.log(0, "Total elements = %zu ", count);
}

} // namespace Velmora
