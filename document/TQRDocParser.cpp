#include "document/TQRDocParser.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "document/ParsedPiece.h"
#include "document/ParsePipeline.h"
#include "document/PieceParser.h"
#include "document/TQRDoc.h"
#include "document/TQRDocFilters.h"
#include "document/TQRElement.h"
#include "platform/Files.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/FastPacket.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/MsgVariant.h"

namespace Velmora {

namespace {

constexpr int kLogSection = 1;

// Row words per store chunk (chunks hold a multiple of 64 elements, so no
// word spans two), and the most chunks a store can have.
constexpr size_t kRowWordsPerChunk = ElementStore::kChunkElements / 64;
constexpr size_t kRowWordChunks = (size_t(UINT32_MAX) >> ElementStore::kChunkShift) + 1;

// Listed records (see PieceOutline) fetched ahead of the passes that take
// them, which follow another core's writes.
constexpr ptrdiff_t kListedAhead = 16;

// An element's bytes copied: most are short (a CAN frame and its header), and
// copied here by two overlapping moves rather than a call.
inline void copyBytes(uint8_t* to, const uint8_t* from, size_t n)
{
    if (n >= 8 && n <= 16) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n > 16 && n <= 32) {
        uint64_t head[2], tail[2];
        std::memcpy(head, from, 16);
        std::memcpy(tail, from + n - 16, 16);
        std::memcpy(to, head, 16);
        std::memcpy(to + n - 16, tail, 16);
    } else {
        std::memcpy(to, from, n);
    }
}

} // namespace

struct TQRDocParser::ThreadPgnSeen {
    Platform::PageBuffer map{(size_t(1) << 18) + 1};
    bool inUse = false;

    static ThreadPgnSeen& mine()
    {
        thread_local ThreadPgnSeen seen;
        return seen;
    }
};

TQRDocParser::TQRDocParser(TQRDoc* document)
    : doc(document),
      size(document ? document->size() : 0),
      pool(std::make_unique<FastPacketPool>(kFastPacketBudget, kFastPacketSlots))
{
    if (doc == nullptr)
        throwDesktopErr("TQRDocParser::TQRDocParser", __LINE__, ErrCode::ProgrammingError);
    sourceSeen[TQRElement::kNoSource] = 1;
    ThreadPgnSeen& kept = ThreadPgnSeen::mine();
    if (!kept.inUse) {
        kept.inUse = true;
        threadPgnSeen = &kept;
        pgnSeen = kept.map.data();
    } else {
        ownPgnSeen = Platform::PageBuffer((size_t(1) << 18) + 1);
        pgnSeen = ownPgnSeen.data();
    }
    pgnSeen[0] = 1;
}

TQRDocParser::~TQRDocParser()
{
    if (threadPgnSeen) {
        for (uint32_t pgn : pgnsNoted)
            pgnSeen[pgn] = 0;
        threadPgnSeen->inUse = false;
    }
}

namespace {

// Bytes of the file per piece: enough pieces for every thread to have
// several, none so large that progress comes seldom, none so small that
// their overhead shows.
uint64_t pieceBytesFor(uint64_t size, unsigned threads)
{
    constexpr uint64_t kMin = uint64_t(64) << 10;
    constexpr uint64_t kMax = uint64_t(1) << 20;
    return std::clamp<uint64_t>(size / (uint64_t(threads) * 8), kMin, kMax);
}

} // namespace

void TQRDocParser::parse(ProgressCallback callback)
{
    progress = std::move(callback);
    filters = doc->filters();
    handover = std::make_unique<ParseHandover>();
    pipeline = nullptr;
    struct Release {
        TQRDocParser& p;
        ~Release()
        {
            p.progress = nullptr;
            p.filters.reset();
            p.pipeline = nullptr;
            p.handover.reset();
            std::unique_lock guard(p.doc->elementLock);
            p.doc->store.setSpare({});
            p.doc->store.setPrepareAhead(false);
        }
    } release{*this};

    const unsigned threads = doc->loadThreads();
    rowsHere = threads == 1;
    rowsShared = !rowsHere;
    // Alone, no other thread reads the file while the elements are stored,
    // and the pieces are stored in file order.
    overText = rowsHere;
    rowFlags = filters->viewFlags();
    TQRDoc::flagPassOf(rowFlags, rowFlagPass);
    rowWordChunks.clear();
    rowWordTable = Platform::PageBuffer(kRowWordChunks * sizeof(uint64_t*));
    const uint64_t pieceBytes = doc->options().pieceBytes > 0 ? doc->options().pieceBytes : pieceBytesFor(size, threads);
    scanner = std::make_unique<TQRDocScanner>(doc, ScanSplit{threads, pieceBytes});
    {
        // Copies of element bytes first fill what the escapes freed.
        std::unique_lock guard(doc->elementLock);
        doc->store.setSpare(scanner->spare());
        // Alone, this thread writes every element as it grows the store.
        doc->store.setPrepareAhead(rowsHere);
    }

    fileBase = doc->data();
    const ParseInput input{fileBase, scanner.get()};
    ParsePipeline pipe(*this, input, planPieces(*scanner, pieceBytes), threads, pieceBytes);
    pipeline = &pipe;
    pipe.run();
    if (!handover->carry.empty()) {
        ParsedPiece tail;
        PieceParser(input, pipe.ownState(), tail).fallBackFrom(*handover);
        tally.fallbacks += tail.fallbacks;
        storeAndMark(tail, 0, tail.records.size());
    }
    pipeline = nullptr;
    scanner.reset();
    {
        // Every thread that marked rows is done: the pipeline has ended.
        std::unique_lock guard(doc->indexLock);
        doc->loadRows = TQRDoc::LoadRows{std::move(rowWordChunks), rowFlags, doc->store.size()};
    }

    const LoggerPtr log = doc->logger();
    if (log) {
        if (tally.rejoins != 0 || tally.fallbacks != 0)
            log->log(0, "KTF mid-frame rejoins = %zu (fallbacks = %zu)", size_t(tally.rejoins),
                     size_t(tally.fallbacks));
        log->log(0, "Fast packets = %zu", size_t(tally.fastPackets));
        log->log(0, "Fast packet storage = %zu", size_t(tally.fastPacketBytes));
        log->log(0, "TQR elements = %zu ", size_t(doc->elementCount()));
        if (tally.conflicts != 0)
            log->log(kLogSection,
                     "TQR file \"%s\" read, there were %llu timestamp conflicts found. Possible reason - "
                     "two time sources on system",
                     doc->fileName().c_str(), static_cast<unsigned long long>(tally.conflicts));
    }
}

void TQRDocParser::reportProgress(uint64_t done)
{
    if (progress && !progress(done, size))
        throw DesktopErr(ErrCode::UserCancelled, "User cancelled load", "TQRDocParser::parse");
}

void TQRDocParser::consume(ParsedPiece& piece, size_t index, std::vector<ParseBatch>& out, bool timeHere)
{
    const PiecePlan& plan = pipeline->planOf(index);
    const ParseInput& input = pipeline->input();
    ParseHandover& incoming = *handover;
    // A stretch parsed apart, queued before the piece (and timed, unless the
    // caller times each record as it stores it).
    auto apart = [&](std::unique_ptr<ParsedPiece> part) {
        if (timeHere)
            timeRecords(*part, 0, part->records.size());
        ParseBatch& b = out.emplace_back();
        b.piece = part.get();
        b.to = part->records.size();
        b.owned = std::move(part);
    };

    // The piece as parsed on its own holds when it started the way the piece
    // before ended; otherwise it is parsed again here from that end.
    std::unique_ptr<ParsedPiece> again;
    size_t from = 0;
    if (piece.error) {
        std::rethrow_exception(piece.error);
    } else if (plan.begin.byte > 0) {
        // Inside raw traffic: find the item where the two splits meet.
        const ItemMark* meet = nullptr;
        for (const ItemMark& m : piece.marks) {
            if (m.start == incoming.position || (m.span && m.start <= incoming.position && incoming.position < m.end)) {
                meet = &m;
                break;
            }
        }
        if (meet == nullptr || !incoming.inside) {
            again = std::make_unique<ParsedPiece>();
        } else {
            const auto& part = input.scanner->pieces()[plan.begin.part];
            auto it = part.segments.begin();
            for (size_t i = 0; i < plan.begin.segment; ++i)
                ++it;
            const uint8_t* bytes = input.file + (int64_t(it->offset) + part.displacement);
            // The raw bytes before the meeting item, or the whole span met inside.
            const uint64_t rawEnd = meet->span ? meet->end : meet->start;
            if (incoming.rawStart < rawEnd) {
                auto raw = std::make_unique<ParsedPiece>();
                PieceParser(input, pipeline->ownState(), *raw)
                    .rawRun(Bytes(bytes + incoming.rawStart, rawEnd - incoming.rawStart));
                apart(std::move(raw));
            }
            from = meet->span ? meet->endRecord : meet->firstRecord;
        }
    } else if (!incoming.carry.empty()) {
        if (piece.startsWithEndingTag) {
            // The piece's first tag ends the cut frame: it falls back first.
            auto tail = std::make_unique<ParsedPiece>();
            PieceParser(input, pipeline->ownState(), *tail).fallBackFrom(incoming);
            tally.fallbacks += tail->fallbacks;
            apart(std::move(tail));
        } else {
            again = std::make_unique<ParsedPiece>();
        }
    }
    if (again)
        PieceParser(input, pipeline->ownState(), *again).run(plan, incoming);
    ParsedPiece& used = again ? *again : piece;
    ParseBatch& b = out.emplace_back();
    b.piece = &used;
    b.from = from;
    b.to = used.records.size();
    b.slotPiece = index;
    if (timeHere)
        timeRecords(used, b.from, b.to);
    tally.rejoins += used.rejoins;
    tally.fallbacks += used.fallbacks;
    *handover = std::move(used.end);
    b.owned = std::move(again);

    // The segments of the scanned pieces behind the next piece are done with.
    const size_t nextPart = plan.end.part;
    for (; releasedParts < nextPart && releasedParts < input.scanner->pieces().size(); ++releasedParts)
        scanner->releasePiece(releasedParts);

    segmentsSinceReport += used.segments;
}

void TQRDocParser::reportPieceDone(size_t index)
{
    const uint64_t at = pipeline->planOf(index).endOffset;
    if (segmentsSinceReport >= kProgressSegments || at - reportedAt >= kProgressBytes) {
        segmentsSinceReport = 0;
        reportedAt = at;
        reportProgress(at);
    }
}

// The clock, direction and conflicts as the first pass carries them from record to record.
struct TQRDocParser::Timing {
    TimestampTracker now;
    uint8_t dir = 0;
    uint64_t conflicts = 0;
};

inline bool TQRDocParser::stepClock(const PieceRecord& r, const ParsedPiece& piece, Timing& t) const
{
    const uint8_t event = r.bits & Event::Mask;
    if (event <= Event::Clock16) {
        // Most records: none, or a CAN packet's 16-bit clock, in any mix.
        // Taken without a branch on which it is.
        t.now.addDeviceTime16If(event == Event::Clock16, static_cast<uint16_t>(r.value));
        return true;
    }
    switch (event) {
    case Event::Clock32:
        t.now.addDeviceTime32(r.value);
        break;
    case Event::TimeOfDay:
        t.now.addTimeOfDay(r.value);
        break;
    case Event::TimeTag: {
        const uint8_t* bytes = (r.bits & kCopied) ? piece.copies.data() + r.ref : fileBase + r.ref;
        if (t.now.addTimeTag(readU64LE(bytes, 1)))
            ++t.conflicts;
        break;
    }
    case Event::DirectionTag:
        t.dir = static_cast<uint8_t>(r.value);
        return false;
    default:
        break;
    }
    return true;
}

inline void TQRDocParser::stampRecord(PieceRecord& r, const Timing& t)
{
    // A direction tag overrides what a CAN packet says of itself.
    if (t.dir != Direction::None)
        r.bits = static_cast<uint8_t>((r.bits & ~(3 << kOwnDirectionShift)) | (t.dir << kOwnDirectionShift));
    r.value = t.now.currentMs;
}

inline void TQRDocParser::timeRecord(PieceRecord& r, const ParsedPiece& piece, Timing& t) const
{
    if (stepClock(r, piece, t))
        stampRecord(r, t);
}

TQRDocParser::Timing TQRDocParser::timingNow() const
{
    // Kept apart meanwhile: the members share cache lines with what the
    // second pass reads on another core.
    return Timing{clock, direction, 0};
}

inline void TQRDocParser::keepTiming(const Timing& t)
{
    clock = t.now;
    direction = t.dir;
    tally.conflicts += t.conflicts;
}

void TQRDocParser::timeRecords(ParsedPiece& piece, size_t from, size_t to)
{
    constexpr size_t kAhead = 256; // records: they were written on another core
    Timing t = timingNow();
    for (size_t i = from; i < to; ++i) {
        if (i + kAhead < to)
            __builtin_prefetch(&piece.records[i + kAhead], 1);
        timeRecord(piece.records[i], piece, t);
    }
    keepTiming(t);
}

namespace {

// The records assembleRecords looks at, in order: the frames an outline
// lists, or every record of a stretch. Copied to look ahead.
struct FrameWalk {
    const uint32_t* at;
    const uint32_t* end;
    const PieceRecord* records;

    bool next(size_t& i)
    {
        if (at == end)
            return false;
        // Records timed on another core are fetched ahead.
        if (end - at > kListedAhead)
            __builtin_prefetch(&records[at[kListedAhead]]);
        i = *at++;
        return true;
    }
};

struct EveryWalk {
    size_t at;
    size_t end;
    const PieceRecord* records;

    bool next(size_t& i)
    {
        constexpr size_t kAhead = 64; // records: they were timed on another core
        if (at == end)
            return false;
        if (at + kAhead < end)
            __builtin_prefetch(&records[at + kAhead]);
        i = at++;
        return true;
    }
};

// Whether the pool takes the record: a frame that makes an element.
inline bool poolTakes(const PieceRecord& r)
{
    return (r.bits & kFastPacketFrame) && (r.bits & Event::Mask) != Event::DirectionTag && r.content != MV_HIDDEN;
}

} // namespace

void TQRDocParser::assembleRecords(const ParsedPiece& piece, size_t from, size_t to, AssembledPackets& out,
                                   const PieceOutline* outline)
{
    // The frames placeRecord would hand to the pool, in the same order.
    size_t i = from;
    try {
        if (outline)
            assembleWalk(piece, FrameWalk{outline->framesFrom(from), outline->framesFrom(to), piece.records.data()},
                         out, i);
        else
            assembleWalk(piece, EveryWalk{from, to, piece.records.data()}, out, i);
    } catch (...) {
        out.failAt = i;
        out.error = std::current_exception();
    }
}

template <class Walk>
void TQRDocParser::assembleWalk(const ParsedPiece& piece, Walk walk, AssembledPackets& out, size_t& i)
{
    auto bytesOf = [&](const PieceRecord& r) -> const uint8_t* {
        return r.length == 0 ? nullptr : (r.bits & kCopied) ? piece.copies.data() + r.ref : fileBase + r.ref;
    };
    while (walk.next(i)) {
        const PieceRecord& r = piece.records[i];
        if (!poolTakes(r))
            continue;
        const uint8_t* bytes = bytesOf(r);
        // Most packets come whole, their frames one after another: then they
        // are taken at once, without a slot.
        uint8_t message[FastPacketPool::kWholeRoom];
        FastPacketPool::Whole w;
        if (pool->idle() && pool->startWhole(bytes, r.length, r.value, message, w)) {
            Walk ahead = walk;
            size_t last = i;
            while (!FastPacketPool::wholeDone(w) && ahead.next(last)) {
                const PieceRecord& q = piece.records[last];
                if (poolTakes(q) && !pool->continueWhole(w, bytesOf(q), q.length, q.value))
                    break;
            }
            if (FastPacketPool::wholeDone(w)) {
                walk = ahead;
                i = last;
                keepPacket(i, message, pool->finishWhole(w), out);
                continue;
            }
        }
        if (const VelmBuf_s* m = pool->addFrameAndTake(bytes, r.length, r.value))
            keepPacket(i, m->data, m->length, out);
    }
}

inline void TQRDocParser::keepPacket(size_t record, const uint8_t* bytes, size_t n, AssembledPackets& out)
{
    // Kept until placed: the pool's own storage is reused by its next frame.
    const uint16_t length = static_cast<uint16_t>(std::min<size_t>(n, TQRElement::kMaxLength));
    const VelmBuf_s m{n, n, 0, const_cast<uint8_t*>(bytes)};
    out.packets.emplace_back() = AssembledPackets::Packet{static_cast<uint32_t>(record),
                                                          static_cast<uint32_t>(out.bytes.size()), length,
                                                          static_cast<uint32_t>(n), packetKind(m)};
    out.bytes.appendBytes(bytes, length);
}

uint32_t TQRDocParser::placeRecords(ParsedPiece& piece, size_t from, size_t to, AssembledPackets* packets)
{
    // Seen by placeRecord, until this returns or fails.
    struct Taking {
        TQRDocParser& p;
        ~Taking() { p.packetsNow = nullptr; }
    } taking{*this};
    packetsNow = packets;
    packetNext = 0;
    const size_t failAt = packets ? std::max(from, std::min(to, packets->failAt)) : to;
    uint32_t perKind[256] = {};
    const uint32_t first = doc->store.size();
    piece.packets.clear();
    piece.copySources.clear();
    size_t i = from;
    try {
        std::unique_lock guard(doc->elementLock);
        // Records timed on another core are fetched ahead.
        constexpr size_t kAhead = 64;
        for (; i < failAt; ++i) {
            if (i + kAhead < to)
                __builtin_prefetch(&piece.records[i + kAhead], 1);
            PieceRecord& r = piece.records[i];
            if (!tallyRecord(r, perKind))
                placeRecord(r, piece, perKind);
            else
                placePlain(r, piece);
        }
        if (failAt < to)
            std::rethrow_exception(packets->error); // where the reassembly failed
    } catch (...) {
        // The elements placed before the failure are kept, whole, and what
        // was counted up to the failing one.
        writeRecords(piece, from, i, first);
        if (packets)
            writePackets(*packets, i);
        addKindCounts(perKind);
        throw;
    }
    addKindCounts(perKind);
    if (rowsShared)
        provideRowWords(doc->store.size());
    return first;
}

uint32_t TQRDocParser::placeOutlined(ParsedPiece& piece, size_t from, size_t to, const PieceOutline& outline,
                                     AssembledPackets& packets)
{
    // Seen by placeRecord, until this returns or fails.
    struct Taking {
        TQRDocParser& p;
        ~Taking() { p.packetsNow = nullptr; }
    } taking{*this};
    packetsNow = &packets;
    packetNext = 0;
    const size_t failAt = std::max(from, std::min(to, packets.failAt));
    uint32_t perKind[256] = {};
    ElementStore& store = doc->store;
    const uint32_t first = store.size();
    piece.packets.clear();
    piece.copySources.clear();
    size_t next = from; // the first record without its place yet
    try {
        std::unique_lock guard(doc->elementLock);
        const uint32_t* const end = outline.from(failAt);
        for (const uint32_t* at = outline.from(from); at != end; ++at) {
            if (end - at > kListedAhead) {
                __builtin_prefetch(at + 4 * kListedAhead);
                __builtin_prefetch(&piece.records[PieceOutline::recordOf(at[kListedAhead])], 1);
            }
            const size_t k = PieceOutline::recordOf(*at);
            // The plain records before it only take their places.
            store.growBy(static_cast<uint32_t>(k - next));
            next = k;
            PieceRecord& r = piece.records[k];
            switch (PieceOutline::kindOf(*at)) {
            case PieceOutline::Copy: {
                // The copy is made by the thread that writes the element.
                const uint32_t source = r.ref;
                r.ref = store.reserveCopy(r.length);
                piece.copySources.emplace_back() = source;
                store.grow();
                break;
            }
            case PieceOutline::Frame:
                store.grow();
                if (packetNext < packets.packets.size() && packets.packets[packetNext].record == k)
                    placeFramePacket(r, packets, packetNext++, perKind);
                break;
            default:
                if (!tallyRecord(r, perKind))
                    placeRecord(r, piece, perKind);
                else
                    placePlain(r, piece);
                break;
            }
            ++next;
        }
        store.growBy(static_cast<uint32_t>(failAt - next));
        next = failAt;
        if (failAt < to)
            std::rethrow_exception(packets.error); // where the reassembly failed
    } catch (...) {
        // The elements placed before the failure are kept, whole, and
        // counted with what was counted up to the failing one.
        NotedMarks marks;
        writeOutlined(piece, from, next, first, outline, packets, marks);
        writePackets(packets, next);
        addKindCounts(perKind);
        throw;
    }
    addKindCounts(perKind);
    if (rowsShared)
        provideRowWords(store.size());
    return first;
}

void TQRDocParser::placeFramePacket(const PieceRecord& frame, AssembledPackets& packets, size_t which,
                                    uint32_t* perKind)
{
    AssembledPackets::Packet& p = packets.packets[which];
    // Its bytes are copied there by the thread that writes the stretch, and
    // so is the element, unless its PGN or flags are kept apart.
    ElementStore& store = doc->store;
    p.ref = p.length != 0 ? store.reserveCopy(static_cast<uint16_t>(p.length)) : 0;
    const uint32_t index = store.grow();
    if (!ElementStore::fitsInPlace(p.kind, frame.pgn)) {
        store.put(index, frame.value, p.kind, p.ref, static_cast<uint16_t>(p.length), frame.pgn, frame.source,
                  (frame.bits >> kOwnDirectionShift) & 3, true, false);
        p.put = true;
    }
    ++perKind[p.kind.content];
    ++tally.fastPackets;
    tally.fastPacketBytes += p.complete;
}

namespace {

// Puts elements one after another from an index on: a step of a pointer
// inside a chunk, the chunk looked up only at its border. The elements'
// room has been made by the thread that grows the store.
class PutCursor {
public:
    PutCursor(ElementStore& s, uint32_t first) : store(s), index(first) {}
    void put(const ElementStore::Packed& p)
    {
        *slot() = p;
        ++index;
    }
    // Passes over an element put already.
    void skip()
    {
        slot();
        ++index;
    }
    uint32_t next() const { return index; }
    void moveTo(uint32_t i)
    {
        index = i;
        at = end = nullptr;
    }

private:
    ElementStore::Packed* slot()
    {
        if (at == end) [[unlikely]] {
            // The store hands out its elements read-only; theirs is plain memory.
            at = const_cast<ElementStore::Packed*>(&store.at(index));
            end = at + store.runFrom(index);
        }
        return at++;
    }

    ElementStore& store;
    uint32_t index;
    ElementStore::Packed* at = nullptr;
    ElementStore::Packed* end = nullptr;
};

} // namespace

void TQRDocParser::writeOutlined(const ParsedPiece& piece, size_t from, size_t to, uint32_t first,
                                 const PieceOutline& outline, const AssembledPackets& packets, NotedMarks& marks)
{
    ElementStore& store = doc->store;
    uint32_t perKind[256] = {};
    PutCursor cursor(store, first);
    RecordWriter out{*this, piece, first};
    const PieceRecord* const records = piece.records.data();
    const uint32_t* at = outline.from(from);
    const uint32_t* const end = outline.from(to);
    size_t packet = 0; // the next of packets for a frame not listed as Other
    // Counted and noted here: placeOutlined left them.
    auto put = [&](const PieceRecord& r, bool frame) {
        ++perKind[r.content];
        if (!marks.has(r.pgn, r.source)) [[unlikely]]
            noteWritten(r.pgn, r.source, marks);
        cursor.put(ElementStore::packedKind(r.value, r.ref, r.lengthKind(), r.flags, r.pgn, r.source,
                                            (r.bits >> kOwnDirectionShift) & 3, false, frame));
    };
    for (size_t i = from;; ++i, ++at) {
        // The plain records before the next one listed.
        for (const size_t stop = at != end ? PieceOutline::recordOf(*at) : to; i < stop; ++i)
            put(records[i], false);
        if (at == end)
            break;
        const PieceRecord& r = records[i];
        switch (PieceOutline::kindOf(*at)) {
        case PieceOutline::Copy:
            std::memcpy(store.copyAt(r.ref), piece.copies.data() + piece.copySources[out.copy++], r.length);
            put(r, false);
            break;
        case PieceOutline::Frame: {
            put(r, true);
            // Packets of frames listed as Other are written with them.
            while (packet < packets.packets.size() && packets.packets[packet].record < i)
                ++packet;
            if (packet < packets.packets.size() && packets.packets[packet].record == i) {
                const AssembledPackets::Packet& p = packets.packets[packet++];
                if (p.put)
                    cursor.skip();
                else
                    cursor.put(ElementStore::packed(r.value, p.kind, p.ref, static_cast<uint16_t>(p.length), r.pgn,
                                                    r.source, (r.bits >> kOwnDirectionShift) & 3, true, false));
            }
            break;
        }
        default:
            out.index = cursor.next();
            out.write(r);
            cursor.moveTo(out.index);
            break;
        }
    }
    addKindCounts(perKind);
}

void TQRDocParser::noteWritten(uint32_t pgn, uint8_t source, NotedMarks& marks)
{
    std::lock_guard guard(tallyLock);
    if (!marks.pgns.data()[pgn]) {
        marks.pgns.data()[pgn] = 1;
        filters->pgnFilter().noteSeen(pgn);
    }
    if (!marks.sources[source]) {
        marks.sources[source] = 1;
        filters->sourceFilter().noteSeen(source);
    }
}

void TQRDocParser::addKindCounts(const uint32_t* perKind)
{
    std::lock_guard guard(tallyLock);
    doc->addKindCounts(perKind);
}

inline void TQRDocParser::placePlain(PieceRecord& r, ParsedPiece& piece)
{
    // The common case, in place: bytes in the file are referenced at their
    // offset already; other bytes get their place here and are copied there
    // when the element is written.
    ElementStore& store = doc->store;
    uint8_t bits = (r.bits >> kOwnDirectionShift) & 3;
    if (r.bits & kCopied) {
        const uint32_t source = r.ref;
        r.ref = store.reserveCopy(r.length);
        piece.copySources.emplace_back() = source;
        bits |= Assigned::CopyHeld;
    }
    store.grow();
    r.bits = bits;
}

void TQRDocParser::storeRecords(ParsedPiece& piece, size_t from, size_t to)
{
    // Each record timed, counted, placed and written in turn: one loop over
    // the records instead of three, for the calling thread working alone,
    // with the same result as the steps one by one. A piece's summary, if it
    // has one, is not needed: the records are counted as they go by.
    ElementStore& store = doc->store;
    const uint32_t first = store.size();
    uint32_t perKind[256] = {};
    piece.packets.clear();
    piece.copySources.clear();
    RecordWriter out{*this, piece, first};
    // The clock and direction are the loop's own meanwhile, where no call
    // out of line can reach them: they need not go to memory around every
    // call. They go back to the parser when it ends, or fails.
    Timing t = timingNow();
    try {
        std::unique_lock guard(doc->elementLock);
        // Nothing in the loop adds records: their array stays where it is.
        PieceRecord* const end = piece.records.data() + to;
        for (PieceRecord* next = piece.records.data() + from; next != end; ++next) {
            PieceRecord& r = *next;
            if (!stepClock(r, piece, t))
                continue; // a direction tag: no element
            const uint8_t event = r.bits & Event::Mask;
            // A direction tag overrides what a CAN packet says of itself.
            const uint8_t direction = t.dir != Direction::None ? t.dir : (r.bits >> kOwnDirectionShift) & 3;
            const ElementVariant kind(r.container, r.content, r.flags);
            const bool frame = (r.bits & kFastPacketFrame) != 0;
            const bool copied = (r.bits & kCopied) != 0;
            // The last element of a chunk goes the usual way too: no call in
            // here takes the next chunk.
            if (event == Event::TimeTag || r.content == MV_HIDDEN || !ElementStore::fitsInPlace(kind, r.pgn) ||
                (frame && copied) || !store.hasRoom()) {
                stampRecord(r, t);
                storeOther(r, piece, perKind, out);
                continue;
            }
            ++perKind[r.content];
            if (!copied) {
                // Bytes in the file, PGN and flags held in place: written here
                // at once, a fast-packet frame assembled.
                *store.growInRoom() = ElementStore::packedKind(t.now.currentMs, r.ref, r.lengthKind(), r.flags, r.pgn,
                                                               r.source, direction, false, frame);
                noteSeen(r.pgn, r.source);
                if (frame) {
                    r.value = t.now.currentMs;
                    // A packet the frame completes is written at once, behind it.
                    assembleFastPacket(fileBase + r.ref, r, direction, piece, perKind, true);
                }
            } else {
                // Bytes in the piece's copies: copied at once, over the text
                // they were read from when that may be, else into the store's.
                noteSeen(r.pgn, r.source);
                const uint8_t* const bytes = piece.copies.data() + r.ref;
                uint32_t ref;
                uint8_t* to;
                if ((r.bits & kOverText) && overText) {
                    std::memcpy(&ref, bytes - sizeof ref, sizeof ref);
                    to = store.copyAt(ref);
                } else {
                    to = store.reserveCopyAt(r.length, ref);
                }
                copyBytes(to, bytes, r.length);
                *store.growInRoom() = ElementStore::packedKind(t.now.currentMs, ref, r.lengthKind(), r.flags, r.pgn,
                                                               r.source, direction, false, false);
            }
        }
    } catch (...) {
        doc->addKindCounts(perKind);
        keepTiming(t);
        throw;
    }
    doc->addKindCounts(perKind);
    keepTiming(t);
    // While the elements just written are at hand.
    if (rowsHere)
        markRows(first, store.size());
}

void TQRDocParser::storeOther(PieceRecord& r, ParsedPiece& piece, uint32_t* perKind, RecordWriter& out)
{
    out.index = doc->store.size();
    if (!tallyRecord(r, perKind))
        placeRecord(r, piece, perKind);
    else
        placePlain(r, piece);
    out.write(r);
}

inline void TQRDocParser::RecordWriter::write(const PieceRecord& r)
{
    if (r.bits & Assigned::None)
        return;
    ElementStore& store = parser.doc->store;
    if (r.bits & Assigned::CopyHeld)
        std::memcpy(store.copyAt(r.ref), piece.copies.data() + piece.copySources[copy++], r.length);
    if (!(r.bits & Assigned::Written))
        store.put(index, ElementStore::packed(r.value, ElementVariant(r.container, r.content, r.flags), r.ref,
                                              r.length, r.pgn, r.source, r.bits & Assigned::DirectionMask, false,
                                              (r.bits & Assigned::Consumed) != 0));
    ++index;
    if (r.bits & Assigned::PacketFollows) {
        if (r.bits & Assigned::PacketHeld)
            store.put(index, piece.packets[packet++]);
        ++index;
    }
}

void TQRDocParser::writeRecords(const ParsedPiece& piece, size_t from, size_t to, uint32_t first)
{
    RecordWriter out{*this, piece, first};
    for (size_t i = from; i < to; ++i)
        out.write(piece.records[i]);
}

uint32_t TQRDocParser::storedCount() const
{
    return doc->store.size();
}

void TQRDocParser::storeAndMark(ParsedPiece& piece, size_t from, size_t to)
{
    const uint32_t first = doc->store.size();
    storeRecords(piece, from, to);
    if (rowsShared) {
        const uint32_t end = doc->store.size();
        provideRowWords(end);
        markRows(first, end);
    }
}

void TQRDocParser::provideRowWords(uint32_t end)
{
    if (end == 0)
        return;
    auto** table = reinterpret_cast<uint64_t**>(rowWordTable.data());
    for (size_t c = rowWordChunks.size(); c <= (end - 1) >> ElementStore::kChunkShift; ++c) {
        rowWordChunks.emplace_back(kRowWordsPerChunk * sizeof(uint64_t));
        table[c] = reinterpret_cast<uint64_t*>(rowWordChunks.back().data());
    }
}

void TQRDocParser::markRows(uint32_t first, uint32_t end)
{
    if (rowsHere)
        provideRowWords(end);
    uint64_t* const* const table = reinterpret_cast<uint64_t* const*>(rowWordTable.data());
    const ElementStore& store = doc->store;
    const bool showTimestamps = rowFlags.showTimestamps();
    // The flags' table as one word, bit f for flags f: a shift, not a load.
    unsigned passMask = 0;
    for (unsigned f = 0; f < 16; ++f)
        passMask |= unsigned(rowFlagPass[f]) << f;
    // One element's bit, by the flags of its last word and its kind; a tag's
    // is fixed below.
    auto passes = [&](const ElementStore::Packed& e) {
        return ((passMask >> ElementStore::rowFlagsIn(ElementStore::lastWord(e))) & 1) & (e.content != MV_HIDDEN);
    };
#if defined(__SSE2__)
    const __m128i passLanes = _mm_set1_epi32(static_cast<int>(passMask));
    const __m128i fifteen = _mm_set1_epi32(15);
    const __m128i floatOne = _mm_set1_epi32(127);
    const __m128i hidden = _mm_set1_epi32(MV_HIDDEN);
    const __m128i tag = _mm_set1_epi32(MV_TQR);
#endif
    // A word of row bits at a time, gathered in a register. Its 64 elements
    // lie in one chunk: chunks hold a multiple of 64.
    static_assert(ElementStore::kChunkElements % 64 == 0);
    static_assert(sizeof(ElementStore::Packed) == 16);
    for (uint32_t i = first; i < end;) {
        const uint32_t stop = std::min<uint64_t>(end, (uint64_t(i) | 63) + 1);
        const ElementStore::Packed* p = &store.at(i);
        const uint32_t n = stop - i;
        uint64_t word = 0; // bit k: element i + k
        uint64_t tags = 0;
        uint32_t k = 0;
#if defined(__SSE2__)
        // Four elements at a time: their third words (content in the top
        // byte) and last words (the row flags in bits 26-29) side by side.
        // The flags' bit of passMask is found by making 2^flags as a float
        // and converting it: SSE2 has no shift by lane.
        for (; k + 4 <= n; k += 4) {
            const __m128i* q = reinterpret_cast<const __m128i*>(p + k);
            const __m128i ab = _mm_unpackhi_epi32(_mm_loadu_si128(q), _mm_loadu_si128(q + 1));
            const __m128i cd = _mm_unpackhi_epi32(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3));
            const __m128i content = _mm_srli_epi32(_mm_unpacklo_epi64(ab, cd), 24);
            const __m128i flags = _mm_and_si128(_mm_srli_epi32(_mm_unpackhi_epi64(ab, cd), 26), fifteen);
            const __m128i bit =
                _mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(flags, floatOne), 23)));
            const __m128i fail = _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(bit, passLanes), _mm_setzero_si128()),
                                              _mm_cmpeq_epi32(content, hidden));
            word |= uint64_t(~_mm_movemask_ps(_mm_castsi128_ps(fail)) & 15) << k;
            tags |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(content, tag)))) << k;
        }
#endif
        for (; k < n; ++k) {
            word |= uint64_t(passes(p[k])) << k;
            tags |= uint64_t(p[k].content == MV_TQR) << k;
        }
        // Tags, few: a time tag may be hidden by the view flags.
        for (; tags != 0; tags &= tags - 1) {
            const unsigned t = static_cast<unsigned>(std::countr_zero(tags));
            const uint64_t bit = uint64_t(1) << t;
            word = (word & ~bit) | (doc->viewFlagsPass(p[t], rowFlagPass, showTimestamps) ? bit : 0);
        }
        uint64_t& to = table[i / 64 / kRowWordsPerChunk][i / 64 % kRowWordsPerChunk];
        if (!rowsShared) {
            to |= word << (i % 64);
        } else {
            // A word at either end of the stretch may be shared with the
            // thread marking the stretch next to it.
            std::atomic_ref<uint64_t>(to).fetch_or(word << (i % 64), std::memory_order_relaxed);
        }
        i = stop;
    }
}

inline void TQRDocParser::noteSeen(uint32_t pgn, uint8_t source)
{
    // Each PGN and source goes to the filters the first time only; that
    // first time is out of line.
    if (!(pgnSeen[std::min(pgn, kPgnSpace)] & sourceSeen[source]))
        noteFirstSeen(pgn, source);
}

void TQRDocParser::noteFirstSeen(uint32_t pgn, uint8_t source)
{
    std::lock_guard guard(tallyLock);
    if (pgn != 0) {
        if (pgn >= kPgnSpace) {
            filters->pgnFilter().noteSeen(pgn);
        } else if (!pgnSeen[pgn]) {
            pgnsNoted.push_back(pgn);
            pgnSeen[pgn] = 1;
            filters->pgnFilter().noteSeen(pgn);
        }
    }
    if (!sourceSeen[source]) {
        sourceSeen[source] = 1;
        filters->sourceFilter().noteSeen(source);
    }
}

inline bool TQRDocParser::tallyRecord(const PieceRecord& r, uint32_t* perKind)
{
    const uint8_t event = r.bits & Event::Mask;
    if (event == Event::DirectionTag)
        return false;
    ++perKind[r.content];
    if (r.content == MV_HIDDEN)
        return false;
    noteSeen(r.pgn, r.source);
    return event != Event::TimeTag && (r.bits & kFastPacketFrame) == 0 &&
           ElementStore::fitsInPlace(ElementVariant(r.container, r.content, r.flags), r.pgn);
}

void TQRDocParser::placeRecord(PieceRecord& r, ParsedPiece& piece, uint32_t* perKind)
{
    const uint8_t* bytes = r.length == 0 ? nullptr : (r.bits & kCopied) ? piece.copies.data() + r.ref : fileBase + r.ref;
    const uint8_t event = r.bits & Event::Mask;
    if (event == Event::TimeTag) {
        doc->keepTimeTagLocked(TimeTicks(readU64LE(bytes, 1)));
    } else if (event == Event::DirectionTag) {
        r.bits = Assigned::None;
        return;
    }
    if (r.content == MV_HIDDEN) {
        r.bits = Assigned::None; // counted, never kept
        return;
    }
    const uint8_t dir = (r.bits >> kOwnDirectionShift) & 3;
    const bool frame = (r.bits & kFastPacketFrame) != 0;
    ElementStore& store = doc->store;
    const ElementVariant kind(r.container, r.content, r.flags);
    r.ref = store.refOf(bytes, r.length); // before the element is counted: it may fail
    const uint32_t index = store.grow();
    r.bits = dir | (frame ? Assigned::Consumed : 0);
    if (!ElementStore::fitsInPlace(kind, r.pgn)) {
        // Kept apart from the element: put here, on this thread.
        store.put(index, r.value, kind, r.ref, r.length, r.pgn, r.source, dir, false, frame);
        r.bits |= Assigned::Written;
    }
    if (frame)
        r.bits |= packetsNow ? placeAssembled(r, static_cast<size_t>(&r - piece.records.data()), dir, piece, perKind)
                             : assembleFastPacket(bytes, r, dir, piece, perKind, false);
}

uint8_t TQRDocParser::placeAssembled(const PieceRecord& r, size_t index, uint8_t dir, ParsedPiece& piece,
                                     uint32_t* perKind)
{
    const auto& list = packetsNow->packets;
    if (packetNext >= list.size() || list[packetNext].record != index)
        return 0;
    AssembledPackets::Packet& p = packetsNow->packets[packetNext++];
    // Its bytes are copied there by the thread that writes the stretch.
    p.ref = p.length != 0 ? doc->store.reserveCopy(static_cast<uint16_t>(p.length)) : 0;
    return placePacketBytes(p.kind, p.ref, static_cast<uint16_t>(p.length), p.complete, r, dir, piece, perKind, false);
}

void TQRDocParser::writePackets(const AssembledPackets& a, size_t end)
{
    ElementStore& store = doc->store;
    for (size_t k = 0; k < a.packets.size(); ++k) {
        const AssembledPackets::Packet& p = a.packets[k];
        if (p.record >= end)
            break;
        if (p.length != 0)
            std::memcpy(store.copyAt(p.ref), a.bytes.data() + p.at, p.length);
    }
}

ElementVariant TQRDocParser::packetKind(const VelmBuf_s& m)
{
    // A reassembled message is typed by its PGN: only the wrapper's may hold
    // a message of another kind.
    return identifierPgn(m.data[5], m.data[6], m.data[7]) != kKtfWrapperPgn ? ElementVariant(MV_N2K)
                                                                             : elementVariantOf(m, true);
}

inline uint8_t TQRDocParser::assembleFastPacket(const uint8_t* bytes, const PieceRecord& r, uint8_t dir,
                                                ParsedPiece& piece, uint32_t* perKind, bool writeHere)
{
    // Per frame only the pool's step: what a complete packet needs is out of line.
    const VelmBuf_s* packet = pool->addFrameAndTake(bytes, r.length, r.value);
    return packet != nullptr ? placePacket(*packet, r, dir, piece, perKind, writeHere) : 0;
}

uint8_t TQRDocParser::placePacket(const VelmBuf_s& m, const PieceRecord& r, uint8_t dir, ParsedPiece& piece,
                                  uint32_t* perKind, bool writeHere)
{
    const ElementVariant kind = packetKind(m);
    const uint16_t length = static_cast<uint16_t>(std::min<size_t>(m.length, TQRElement::kMaxLength));
    const uint32_t ref = doc->store.refOf(m.data, length);
    return placePacketBytes(kind, ref, length, m.length, r, dir, piece, perKind, writeHere);
}

inline uint8_t TQRDocParser::placePacketBytes(ElementVariant kind, uint32_t ref, uint16_t length, size_t complete,
                                              const PieceRecord& r, uint8_t dir, ParsedPiece& piece,
                                              uint32_t* perKind, bool writeHere)
{
    ElementStore& store = doc->store;
    const uint32_t index = store.grow();
    uint8_t bits = Assigned::PacketFollows;
    if (ElementStore::fitsInPlace(kind, r.pgn)) {
        const ElementStore::Packed p = ElementStore::packed(r.value, kind, ref, length, r.pgn, r.source, dir, true, false);
        if (writeHere) {
            store.put(index, p);
        } else {
            piece.packets.emplace_back() = p;
            bits |= Assigned::PacketHeld;
        }
    } else {
        store.put(index, r.value, kind, ref, length, r.pgn, r.source, dir, true, false);
    }
    ++perKind[kind.content];
    ++tally.fastPackets;
    tally.fastPacketBytes += complete;
    return bits;
}

} // namespace Velmora
