#pragma once
// The parse's pieces on every core: where they begin, and the threads that
// parse them, time them in file order, place and write their elements.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "document/PageArray.h"
#include "document/ParsedPiece.h"
#include "document/PieceParser.h"
#include "document/TQRDocScanner.h"
#include "platform/Threads.h"

namespace Velmora {

class TQRDocParser;

// Where the pieces of the parse begin: at every scanned piece that has
// segments, and every pieceBytes inside a raw segment much longer than that.
std::vector<PiecePlan> planPieces(const TQRDocScanner& scanner, uint64_t pieceBytes);

// The fast packets that the frames of a stretch complete, in file order:
// reassembled after the first pass and before the second, so that the two
// halves of the second pass's work run side by side on two threads.
struct AssembledPackets {
    struct Packet {
        uint32_t record;   // the frame that completes it
        uint32_t at;       // its bytes in `bytes`
        uint32_t length;   // bytes kept, at most an element's
        uint32_t complete; // its whole length, for the counts
        ElementVariant kind;
        uint32_t ref = 0;  // where its bytes go in the store, once placed
        bool put = false;  // its element put in the store by the second pass already
    };
    PageArray<Packet> packets;
    PageArray<uint8_t> bytes;
    // A failure at a frame: the stretch is placed up to it, then fails there.
    size_t failAt = SIZE_MAX;
    std::exception_ptr error;

    void clear()
    {
        packets.clear();
        bytes.clear();
        failAt = SIZE_MAX;
        error = nullptr;
    }
};

// The records of a parsed piece that the passes in file order must look at,
// in order: all but the plain ones, whose places follow from their number
// alone, so that those passes skip them, and the threads that write the
// elements count and note them instead. Kept with the piece's slot.
struct PieceOutline {
    // What a listed record needs of the second pass.
    enum Kind : uint32_t {
        Copy = 1,  // plain but for its bytes, which lie in the piece's copies: a place for them
        Frame = 2, // plain but for being a fast-packet frame: a place for the packet it may complete
        Other = 3, // anything else: to be counted, noted and placed there, one by one
    };
    static constexpr uint32_t kKindBits = 2;
    // Pieces with more records than this are not outlined.
    static constexpr size_t kMaxRecords = size_t(1) << (32 - kKindBits);

    // Record index << kKindBits | kind, ascending.
    PageArray<uint32_t> listed;
    bool ready = false;

    static size_t recordOf(uint32_t entry) { return entry >> kKindBits; }
    static Kind kindOf(uint32_t entry) { return static_cast<Kind>(entry & ((1u << kKindBits) - 1)); }
    const uint32_t* begin() const { return listed.data(); }
    const uint32_t* end() const { return listed.data() + listed.size(); }
    // The first entry for a record at or after `record`.
    const uint32_t* from(size_t record) const
    {
        return record >= kMaxRecords ? end()
                                     : std::lower_bound(begin(), end(), static_cast<uint32_t>(record << kKindBits));
    }

    // The fast-packet frames among the listed records, by record index,
    // ascending: all that the reassembly looks at.
    PageArray<uint32_t> frames;
    // The first frame at or after `record`.
    const uint32_t* framesFrom(size_t record) const
    {
        const uint32_t* const last = frames.data() + frames.size();
        return record >= kMaxRecords ? last : std::lower_bound(frames.data(), last, static_cast<uint32_t>(record));
    }
};

// What the second pass does with a record: 0 for a plain one, which it only
// counts (no event but a device clock reading, no fast-packet frame, its
// bytes in the file, its PGN and flags held in the element itself, shown),
// else the PieceOutline kind. Without a branch: kinds vary from record to
// record.
inline uint32_t outlineKind(const PieceRecord& r)
{
    // By the record's bits alone: its event, whether it is a frame and
    // whether its bytes are copied.
    static constexpr auto kByBits = [] {
        std::array<uint8_t, 256> kinds{};
        for (unsigned bits = 0; bits < 256; ++bits) {
            const unsigned event = bits & Event::Mask;
            const bool frame = bits & kFastPacketFrame, copied = bits & kCopied;
            kinds[bits] = event == Event::TimeTag || event == Event::DirectionTag || (frame && copied)
                              ? PieceOutline::Other
                              : (copied ? uint32_t(PieceOutline::Copy) : 0) | (frame ? uint32_t(PieceOutline::Frame) : 0);
        }
        return kinds;
    }();
    // Not ElementStore::fitsInPlace: PGNs from kPgnSpace on, or flags, with a PGN.
    const uint32_t apart = (((r.pgn >> 18) | r.flags) != 0) & (r.pgn != 0);
    static_assert(kPgnSpace == 1u << 18);
    return kByBits[r.bits] | (apart | (r.content == MV_HIDDEN)) * PieceOutline::Other;
}

// Lists the records of a piece that are not plain.
void outlinePiece(const ParsedPiece& piece, PieceOutline& out);

// Which PGNs and sources a thread writing elements has handed to the
// filters in this parse: the first of each goes there, the rest pass by.
// Bytes, for one load each; the PGNs' are zero pages from the system, of
// which only those the PGNs met reach are touched.
struct NotedMarks {
    Platform::PageBuffer pgns{kPgnSpace}; // a byte per PGN below kPgnSpace
    uint8_t sources[256] = {};
    NotedMarks()
    {
        // PGN 0 and "no source" never go.
        pgns.data()[0] = 1;
        sources[TQRElement::kNoSource] = 1;
    }
    bool has(uint32_t pgn, uint8_t source) const { return (pgns.data()[pgn] & sources[source]) != 0; }
};

// A stretch of a piece's records, timed by the first pass in file order and
// waiting for the second, then for its elements to be written.
struct ParseBatch {
    ParsedPiece* piece = nullptr;
    std::unique_ptr<ParsedPiece> owned; // a piece parsed again, or a stretch parsed apart
    size_t from = 0;
    size_t to = 0;
    uint32_t first = 0;          // the index of its first element, once placed
    uint32_t end = 0;            // and the index after its last
    size_t slotPiece = SIZE_MAX; // the piece whose slot is free once this is written
    // Its packets: kept with its piece's slot, whose memory the pieces taken
    // after it use again, or its own for a stretch parsed apart.
    AssembledPackets* packets = nullptr;
    std::unique_ptr<AssembledPackets> ownPackets;
    // Its piece's outline, for a stretch of a piece parsed on a worker.
    const PieceOutline* outline = nullptr;
};

// Parses pieces on worker threads, at most a window of them ahead of the
// first pass in file order, which runs on the calling thread and parses a
// piece itself when no worker has taken it yet. The timed stretches then have
// their fast packets reassembled, and are placed by the second pass: each
// step in order, on one thread at a time, whichever is free, the two side by
// side. Once a stretch is placed, writing its elements into the store is a
// task for any thread, and a piece's slot is free again when that is done.
class ParsePipeline {
public:
    ParsePipeline(TQRDocParser& parser, const ParseInput& input, std::vector<PiecePlan> plans, unsigned threads,
                  uint64_t pieceBytes);
    // Places and writes whatever the first pass has taken, then lets the
    // workers go: also when the parse stopped early.
    ~ParsePipeline();

    // The first pass over every piece in file order, on the calling thread;
    // returns once every element is written.
    void run();

    const PiecePlan& planOf(size_t i) const { return plan[i]; }
    const ParseInput& input() const { return in; }
    WorkerState& ownState() { return mine; }

private:
    // Pieces in flight (parsed, not yet written) hold at most about this many
    // bytes of records, so that logs of tiny elements do not pile them up.
    static constexpr uint64_t kInFlightBytes = uint64_t(16) << 20;
    // Record bytes a piece may take per file byte, until one has been seen.
    static constexpr uint64_t kRecordBytesPerByte = 10;

    // Under the lock: whether the next piece may be taken now.
    bool mayTake() const
    {
        if (next >= plan.size() || freeSlots.empty())
            return false;
        const uint64_t limit = std::max<uint64_t>(1, kInFlightBytes / largest);
        return inFlight == 0 || inFlight < limit;
    }

    // Under the lock: whether the reassembly may take its next stretch.
    bool mayAssemble() const { return !ordered.empty() && !assembling && !placeFailed; }
    // Under the lock: whether the second pass may take its next stretch.
    bool mayPlace() const { return !toPlace.empty() && !placing && !placeFailed; }

    // Hands timed stretches to the second pass; false once it has failed.
    bool queue(std::vector<ParseBatch>& timed);

    // Under the lock: takes the next piece and a slot for it.
    size_t take();

    // Parses a taken piece; the lock is let go meanwhile.
    void parseTaken(size_t i, WorkerState& ws, std::unique_lock<std::mutex>& guard);

    // Under the lock: a stretch is done with.
    void finished(const ParseBatch& b);

    // Under the lock: the slot of a stretch that ends its piece is free again.
    void freeSlot(const ParseBatch& b);

    // Working alone: stretches not yet timed are stored, each record in turn.
    void storeInTurn(std::vector<ParseBatch>& stretches);

    // Under the lock: reassembles the next stretch's fast packets, the lock let go meanwhile.
    void runAssemble(std::unique_lock<std::mutex>& guard);

    // Under the lock: the second pass over the next stretch, the lock let go meanwhile.
    void runPlace(std::unique_lock<std::mutex>& guard);

    // Under the lock: writes one placed stretch's elements, the lock let go
    // meanwhile; marks: the calling thread's.
    void runWrite(std::unique_lock<std::mutex>& guard, NotedMarks& marks);

    // Under the lock: until every stretch taken is placed and written (or
    // dropped after a failure).
    void drain(std::unique_lock<std::mutex>& guard);

    // A worker thread: writes, places or parses, whichever there is to do.
    void work();

    // Piece i, parsed: here, when no worker has taken it yet.
    ParsedPiece& await(size_t i);

    TQRDocParser& owner;
    const ParseInput& in;
    std::vector<PiecePlan> plan;
    std::vector<ParsedPiece> slots;
    std::vector<AssembledPackets> slotPackets; // for the stretch that ends each slot's piece
    std::vector<PieceOutline> slotOutlines;    // of the piece parsed into each slot
    WorkerState mine;
    NotedMarks mineMarks;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint8_t> parsed;    // each piece, once taken and parsed
    std::vector<size_t> slotOf;     // the slot each taken piece is parsed into
    std::vector<size_t> freeSlots;  // used as a stack
    std::deque<ParseBatch> ordered;   // timed, waiting for their packets
    std::deque<ParseBatch> toPlace;   // their packets reassembled, waiting for the second pass
    std::deque<ParseBatch> writes;    // placed, waiting to be written
    bool assembling = false;          // the reassembly is at work on some thread
    bool placing = false;             // the second pass is at work on some thread
    bool placeFailed = false;
    std::exception_ptr placeError;
    size_t next = 0;
    size_t inFlight = 0;    // taken and not yet written
    size_t outstanding = 0; // stretches timed and not yet written
    uint64_t largest;       // the most record bytes a piece has taken, or a guess before the first
    bool seenOne = false;
    bool stopping = false;
    // Whether parsed pieces are outlined for the passes in file order;
    // working alone, each record is taken in turn as it is stored instead,
    // since a pass of its own over them saves nothing then.
    bool outlineParsed = false;
    Platform::TaskGroup workers;
};

} // namespace Velmora
