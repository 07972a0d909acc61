#include "document/ParsePipeline.h"

#include <utility>

#include "document/TQRDocParser.h"

namespace Velmora {

std::vector<PiecePlan> planPieces(const TQRDocScanner& scanner, uint64_t pieceBytes)
{
    std::vector<Cut> cuts;
    std::vector<uint64_t> offsets;
    const auto& parts = scanner.pieces();
    auto cutInside = [&](size_t part, size_t index, const TQRSegment& s) {
        if (s.isTag || s.length <= 2 * pieceBytes)
            return;
        for (uint64_t b = pieceBytes; b + pieceBytes / 2 < s.length; b += pieceBytes) {
            cuts.push_back(Cut{part, index, b});
            offsets.push_back(s.offset + b);
        }
    };
    for (size_t p = 0; p < parts.size(); ++p) {
        const TQRSegmentList& list = parts[p].segments;
        if (list.empty())
            continue;
        cuts.push_back(Cut{p, 0, 0});
        offsets.push_back(list.firstOffset());
        // Only a piece's first segment (begun in an earlier piece) and the
        // last one of the file can be longer than a piece.
        const TQRSegment first = *list.begin();
        cutInside(p, 0, first);
        if (p + 1 == parts.size() && list.size() > 1) {
            TQRSegment last{};
            size_t index = 0;
            for (auto it = list.begin(); it != list.end(); ++it, ++index)
                last = *it;
            cutInside(p, index - 1, last);
        }
    }
    std::vector<PiecePlan> plans;
    for (size_t i = 0; i < cuts.size(); ++i) {
        PiecePlan plan;
        plan.begin = cuts[i];
        plan.beginOffset = offsets[i];
        if (i + 1 < cuts.size()) {
            plan.end = cuts[i + 1];
            plan.endOffset = offsets[i + 1];
        } else {
            plan.end = Cut{parts.size(), 0, 0};
            plan.endOffset = scanner.counts().finalSize;
        }
        plans.push_back(plan);
    }
    return plans;
}

void outlinePiece(const ParsedPiece& piece, PieceOutline& out)
{
    const size_t n = piece.records.size();
    out.listed.clear();
    out.frames.clear();
    out.ready = false;
    if (n >= PieceOutline::kMaxRecords)
        return;
    // A block of records at a time: every entry written, and kept when its
    // record is listed (no branch on the kind), then the kept ones added.
    // Frames likewise.
    constexpr size_t kBlock = 512;
    uint32_t block[kBlock];
    uint32_t frameBlock[kBlock];
    const PieceRecord* const records = piece.records.data();
    for (size_t from = 0; from < n; from += kBlock) {
        const size_t to = std::min(n, from + kBlock);
        size_t kept = 0, frames = 0;
        for (size_t i = from; i < to; ++i) {
            const uint32_t kind = outlineKind(records[i]);
            block[kept] = static_cast<uint32_t>(i) << PieceOutline::kKindBits | kind;
            kept += kind != 0;
            frameBlock[frames] = static_cast<uint32_t>(i);
            frames += (records[i].bits & kFastPacketFrame) != 0;
        }
        if (kept != 0)
            out.listed.append(block, kept);
        if (frames != 0)
            out.frames.append(frameBlock, frames);
    }
    out.ready = true;
}

ParsePipeline::ParsePipeline(TQRDocParser& parser, const ParseInput& input, std::vector<PiecePlan> plans,
                             unsigned threads, uint64_t pieceBytes)
    : owner(parser), in(input), plan(std::move(plans)), slots(threads > 1 ? 2 * size_t(threads) : 1),
      slotPackets(slots.size()), slotOutlines(slots.size()),
      parsed(plan.size(), 0), slotOf(plan.size(), 0),
      largest(std::max<uint64_t>(pieceBytes * kRecordBytesPerByte, 1))
{
    for (size_t k = slots.size(); k-- > 0;)
        freeSlots.push_back(k);
    // Set before any worker starts, which reads it. Should no worker
    // start after all, the outlines are taken as they are.
    outlineParsed = threads > 1 && plan.size() > 1;
    for (unsigned t = 1; t < threads && t < plan.size(); ++t)
        if (!workers.start([this] { work(); }))
            break; // no more threads to be had: the others do the work
}

ParsePipeline::~ParsePipeline()
{
    // Stretches the first pass has taken are placed and written whatever
    // happens: a cancelled load keeps the elements before the cancel, whole.
    std::unique_lock guard(lock);
    stopping = true;
    changed.notify_all();
    drain(guard);
    guard.unlock();
    workers.wait();
}

void ParsePipeline::run()
{
    // Working alone, the calling thread times, places and writes each
    // record in one go rather than in three passes.
    const bool alone = workers.started() == 0;
    std::vector<ParseBatch> timed;
    for (size_t i = 0; i < plan.size(); ++i) {
        ParsedPiece& piece = await(i);
        timed.clear();
        try {
            owner.consume(piece, i, timed, !alone);
        } catch (...) {
            // What was taken before the failure is kept, as the elements before it are.
            if (alone)
                storeInTurn(timed);
            else
                queue(timed);
            throw;
        }
        if (alone)
            storeInTurn(timed);
        else if (!queue(timed))
            break;
        owner.reportPieceDone(i);
    }
    std::unique_lock guard(lock);
    drain(guard);
    if (placeError)
        std::rethrow_exception(placeError);
}

bool ParsePipeline::queue(std::vector<ParseBatch>& timed)
{
    std::lock_guard guard(lock);
    if (placeFailed)
        return false;
    for (ParseBatch& b : timed) {
        // A piece parsed on its own, not again here.
        if (b.slotPiece != SIZE_MAX && !b.owned && slotOutlines[slotOf[b.slotPiece]].ready)
            b.outline = &slotOutlines[slotOf[b.slotPiece]];
        ordered.push_back(std::move(b));
        ++outstanding;
    }
    changed.notify_all();
    return true;
}

size_t ParsePipeline::take()
{
    const size_t i = next++;
    slotOf[i] = freeSlots.back();
    freeSlots.pop_back();
    ++inFlight;
    return i;
}

void ParsePipeline::parseTaken(size_t i, WorkerState& ws, std::unique_lock<std::mutex>& guard)
{
    ParsedPiece& piece = slots[slotOf[i]];
    PieceOutline& outline = slotOutlines[slotOf[i]];
    guard.unlock();
    piece.clear();
    outline.ready = false;
    try {
        PieceParser(in, ws, piece).run(plan[i], ParseHandover{});
        if (outlineParsed)
            outlinePiece(piece, outline);
    } catch (...) {
        piece.error = std::current_exception();
    }
    const uint64_t bytes = piece.records.size() * sizeof(PieceRecord) + piece.copies.size();
    guard.lock();
    // The guess gives way to the first piece seen, then to any larger one.
    largest = seenOne ? std::max(largest, bytes) : std::max<uint64_t>(bytes, 1);
    seenOne = true;
    parsed[i] = 1;
    changed.notify_all();
}

void ParsePipeline::finished(const ParseBatch& b)
{
    freeSlot(b);
    --outstanding;
    changed.notify_all();
}

void ParsePipeline::freeSlot(const ParseBatch& b)
{
    if (b.slotPiece != SIZE_MAX) {
        // The most recently freed slot is taken first: few slots are ever filled.
        freeSlots.push_back(slotOf[b.slotPiece]);
        --inFlight;
    }
}

void ParsePipeline::storeInTurn(std::vector<ParseBatch>& stretches)
{
    for (ParseBatch& b : stretches) {
        owner.storeAndMark(*b.piece, b.from, b.to);
        b.owned.reset();
        std::lock_guard guard(lock);
        freeSlot(b);
    }
}

void ParsePipeline::runAssemble(std::unique_lock<std::mutex>& guard)
{
    ParseBatch b = std::move(ordered.front());
    ordered.pop_front();
    if (b.slotPiece != SIZE_MAX) {
        b.packets = &slotPackets[slotOf[b.slotPiece]];
    } else {
        b.ownPackets = std::make_unique<AssembledPackets>();
        b.packets = b.ownPackets.get();
    }
    assembling = true;
    guard.unlock();
    b.packets->clear();
    owner.assembleRecords(*b.piece, b.from, b.to, *b.packets, b.outline);
    guard.lock();
    assembling = false;
    if (placeFailed) {
        // Taken before the second pass failed: dropped as the others are.
        finished(b);
        return;
    }
    toPlace.push_back(std::move(b));
    changed.notify_all();
}

void ParsePipeline::runPlace(std::unique_lock<std::mutex>& guard)
{
    ParseBatch b = std::move(toPlace.front());
    toPlace.pop_front();
    placing = true;
    guard.unlock();
    std::exception_ptr failure;
    try {
        b.first = b.outline ? owner.placeOutlined(*b.piece, b.from, b.to, *b.outline, *b.packets)
                            : owner.placeRecords(*b.piece, b.from, b.to, b.packets);
        b.end = owner.storedCount();
    } catch (...) {
        // What was placed before the failure is written already.
        failure = std::current_exception();
    }
    guard.lock();
    placing = false;
    if (!failure) {
        writes.push_back(std::move(b));
        changed.notify_all();
        return;
    }
    // Nothing after the failure is kept, as if the parse had stopped there.
    placeFailed = true;
    placeError = failure;
    finished(b);
    for (; !toPlace.empty(); toPlace.pop_front())
        finished(toPlace.front());
    for (; !ordered.empty(); ordered.pop_front())
        finished(ordered.front());
}

void ParsePipeline::runWrite(std::unique_lock<std::mutex>& guard, NotedMarks& marks)
{
    ParseBatch b = std::move(writes.front());
    writes.pop_front();
    guard.unlock();
    if (b.outline)
        owner.writeOutlined(*b.piece, b.from, b.to, b.first, *b.outline, *b.packets, marks);
    else
        owner.writeRecords(*b.piece, b.from, b.to, b.first);
    owner.writePackets(*b.packets, b.to);
    // While the elements just written are at hand.
    if (owner.rowsShared)
        owner.markRows(b.first, b.end);
    b.owned.reset();
    guard.lock();
    finished(b);
}

void ParsePipeline::drain(std::unique_lock<std::mutex>& guard)
{
    while (outstanding > 0) {
        if (!writes.empty())
            runWrite(guard, mineMarks);
        else if (mayPlace())
            runPlace(guard);
        else if (mayAssemble())
            runAssemble(guard);
        else
            changed.wait(guard);
    }
}

void ParsePipeline::work()
{
    WorkerState ws;
    NotedMarks marks;
    std::unique_lock guard(lock);
    for (;;) {
        changed.wait(guard,
                     [this] { return stopping || !writes.empty() || mayPlace() || mayAssemble() || mayTake(); });
        if (!writes.empty())
            runWrite(guard, marks);
        else if (mayPlace())
            runPlace(guard);
        else if (mayAssemble())
            runAssemble(guard);
        else if (stopping)
            return;
        else
            parseTaken(take(), ws, guard);
    }
}

ParsedPiece& ParsePipeline::await(size_t i)
{
    std::unique_lock guard(lock);
    for (;;) {
        if (parsed[i])
            return slots[slotOf[i]];
        if (next == i && mayTake()) {
            // Nobody has taken the piece needed next: parse it here.
            parseTaken(take(), mine, guard);
            continue;
        }
        if (mayPlace()) {
            runPlace(guard);
            continue;
        }
        if (mayAssemble()) {
            runAssemble(guard);
            continue;
        }
        if (!writes.empty()) {
            runWrite(guard, mineMarks);
            continue;
        }
        changed.wait(guard);
    }
}

} // namespace Velmora
