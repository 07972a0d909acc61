#pragma once
// Turns the scanned segments of a freshly read log file into the document's
// elements: tags, KTF messages, sentences, reassembled fast packets and raw
// chunks, each with its time, direction, PGN and source address.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "document/ProgressCallback.h"
#include "document/TQRDocScanner.h"
#include "document/TimestampTracker.h"
#include "document/ViewFilterFlags.h"
#include "platform/Files.h"

namespace Velmora {

struct VelmBuf_s;
struct ElementVariant;

class TQRDoc;
class TQRDocFilters;
class FastPacketPool;
struct ParsedPiece;
struct PieceRecord;
struct ParseHandover;
struct ParseBatch;
struct AssembledPackets;
struct PieceOutline;
struct NotedMarks;
class ParsePipeline;

// What a parse met, for its summary lines and for tests.
struct ParseCounts {
    uint64_t conflicts = 0;       // time tags that went backwards
    uint64_t fastPackets = 0;     // reassembled packets added
    uint64_t fastPacketBytes = 0; // their total length
    uint64_t rejoins = 0;         // frames cut by a tag and joined again
    uint64_t fallbacks = 0;       // cut frames that could not be joined
};

// The parse runs in steps. What does not depend on what came before
// (splitting raw traffic, typing messages, PGNs and sources, frames cut by
// tags) is done piece by piece of the file on every core; each piece becomes
// a list of records. Two passes over the records in file order follow, each
// on one thread at a time, one behind the other: the first gives the records
// their times and directions; the second reassembles fast packets and gives
// every element its place in the store. Pieces parsed on their own are
// outlined first, so that the second pass takes only the records that need
// more than a place; counting and noting the plain ones, and writing every
// element into the store, is again work for any core. A thread working
// alone does the two passes and the writing record by record, in one loop.
// A piece is parsed without knowing how the piece before it ended; where
// that guess proves wrong (a frame cut by a tag at a piece border, an item
// running over a border inside raw traffic) the first pass parses the piece
// again knowing it. The elements are the same however the file is cut.
class TQRDocParser {
public:
    // Progress is reported between pieces once this many segments...
    static constexpr size_t kProgressSegments = 2048;
    // ...or this many bytes have been parsed since the last report, so that a
    // file of raw traffic alone still shows progress and can be cancelled.
    static constexpr size_t kProgressBytes = size_t(1) << 20;
    static constexpr size_t kRawChunkBytes = 1024;
    static constexpr size_t kFastPacketBudget = 100000;
    static constexpr size_t kFastPacketSlots = 255;

    explicit TQRDocParser(TQRDoc* doc);
    virtual ~TQRDocParser();
    TQRDocParser(const TQRDocParser&) = delete;
    TQRDocParser& operator=(const TQRDocParser&) = delete;

    // The whole run. Throws DesktopErr -485 "User cancelled load" when the
    // callback returns false; the elements added so far stay in the document.
    void parse(ProgressCallback progress);

    const TimestampTracker& tracker() const { return clock; }
    const ParseCounts& counts() const { return tally; }

private:
    friend class ParsePipeline;

    // The first pass over one piece: appends the stretches of records to
    // place and write, in file order, timed unless !timeHere.
    void consume(ParsedPiece& piece, size_t index, std::vector<ParseBatch>& out, bool timeHere);
    // Progress after a piece, when enough has been parsed since the last report.
    void reportPieceDone(size_t index);
    struct Timing;
    // Writes placed records' elements in order, from the element index given.
    struct RecordWriter {
        TQRDocParser& parser;
        const ParsedPiece& piece;
        uint32_t index;
        size_t packet = 0;
        size_t copy = 0;
        void write(const PieceRecord& r);
    };

    // The first pass: times and directions of records [from, to).
    void timeRecords(ParsedPiece& piece, size_t from, size_t to);
    void timeRecord(PieceRecord& r, const ParsedPiece& piece, Timing& t) const;
    // The rest of timeRecord after its clock step: the record's direction and
    // time as they stand.
    static void stampRecord(PieceRecord& r, const Timing& t);
    // The clock step of timeRecord alone; false for a direction tag, which
    // sets the direction instead and makes no element.
    bool stepClock(const PieceRecord& r, const ParsedPiece& piece, Timing& t) const;
    Timing timingNow() const;
    void keepTiming(const Timing& t);
    // The second pass, after the first: counts, reassembles fast packets and
    // gives the records their places; returns the index of the first element.
    // The elements are then written by writeRecords, which may run on
    // another thread.
    // With packets, the fast packets the stretch's frames complete have been
    // reassembled already (assembleRecords) and are taken from there.
    uint32_t placeRecords(ParsedPiece& piece, size_t from, size_t to, AssembledPackets* packets = nullptr);
    // The fast packets that records [from, to) complete, in order, for
    // placeRecords; with an outline, only the frames it lists are looked at.
    void assembleRecords(const ParsedPiece& piece, size_t from, size_t to, AssembledPackets& out,
                         const PieceOutline* outline = nullptr);
    // assembleRecords over the records walk gives; i is the record at hand.
    template <class Walk>
    void assembleWalk(const ParsedPiece& piece, Walk walk, AssembledPackets& out, size_t& i);
    // A packet that record completes, n message bytes, into out.
    void keepPacket(size_t record, const uint8_t* bytes, size_t n, AssembledPackets& out);
    // placeRecords for a stretch of an outlined piece: only the records the
    // outline lists are taken one by one (counted, noted and placed); the
    // plain ones between them are only given their places here, and are
    // counted and noted by writeOutlined.
    uint32_t placeOutlined(ParsedPiece& piece, size_t from, size_t to, const PieceOutline& outline,
                           AssembledPackets& packets);
    // writeRecords for a stretch placed by placeOutlined, on any thread:
    // marks are that thread's.
    void writeOutlined(const ParsedPiece& piece, size_t from, size_t to, uint32_t first, const PieceOutline& outline,
                       const AssembledPackets& packets, NotedMarks& marks);
    // What placeRecord does for the packet an outlined frame completes.
    void placeFramePacket(const PieceRecord& frame, AssembledPackets& packets, size_t which, uint32_t* perKind);
    // Hands a PGN (below kPgnSpace) and source that a thread writing
    // elements has not marked yet to the filters, and marks them.
    [[gnu::noinline]] void noteWritten(uint32_t pgn, uint8_t source, NotedMarks& marks);
    // The kind counts of a stretch, into the document's.
    void addKindCounts(const uint32_t* perKind);
    // Counts the record by kind and notes its PGN and source; true when its
    // element needs no more than a place (no event but a device clock
    // reading, no fast-packet frame, its PGN and flags held in place).
    bool tallyRecord(const PieceRecord& r, uint32_t* perKind);
    // Places a record that is not plain; it has been counted already.
    void placeRecord(PieceRecord& r, ParsedPiece& piece, uint32_t* perKind);
    // Places a plain record that has been counted.
    void placePlain(PieceRecord& r, ParsedPiece& piece);
    void writeRecords(const ParsedPiece& piece, size_t from, size_t to, uint32_t first);
    // The bytes of the reassembled packets placed for records before end.
    void writePackets(const AssembledPackets& packets, size_t end);
    // The elements in the store, on the thread that places them.
    uint32_t storedCount() const;
    // All three at once, on this thread, record by record.
    void storeRecords(ParsedPiece& piece, size_t from, size_t to);
    // storeRecords for a record it does not take itself (a time tag, a
    // hidden message, a wide PGN, a copied frame, the last of a chunk): timed
    // already, counted, placed and written by the steps one by one.
    [[gnu::noinline]] void storeOther(PieceRecord& r, ParsedPiece& piece, uint32_t* perKind, RecordWriter& out);
    // The record's Assigned bits for a packet the frame completes, or 0.
    // writeHere: the packet's element is written now, not queued in
    // piece.packets for the writer.
    uint8_t assembleFastPacket(const uint8_t* bytes, const PieceRecord& frame, uint8_t direction, ParsedPiece& piece,
                               uint32_t* perKind, bool writeHere);
    [[gnu::noinline]] uint8_t placePacket(const VelmBuf_s& packet, const PieceRecord& frame, uint8_t direction,
                                          ParsedPiece& piece, uint32_t* perKind, bool writeHere);
    // placePacket once the packet is typed and its bytes have their place
    // (ref): `length` of its `complete` bytes kept.
    uint8_t placePacketBytes(ElementVariant kind, uint32_t ref, uint16_t length, size_t complete,
                             const PieceRecord& frame, uint8_t direction, ParsedPiece& piece, uint32_t* perKind,
                             bool writeHere);
    // What the frame at record `index` of the piece does with packetsNow:
    // the Assigned bits for the packet it completes, or 0.
    uint8_t placeAssembled(const PieceRecord& frame, size_t index, uint8_t direction, ParsedPiece& piece,
                           uint32_t* perKind);
    static ElementVariant packetKind(const VelmBuf_s& packet);
    void noteSeen(uint32_t pgn, uint8_t source);
    [[gnu::noinline]] void noteFirstSeen(uint32_t pgn, uint8_t source);
    // Marks in rowWordChunks whether elements [first, end) pass the view
    // flags. With rowsShared other threads marking their own stretches may
    // share the words at the stretch's ends, and the words are there already.
    void markRows(uint32_t first, uint32_t end);
    // Words for the rows of every element below end, on the thread that
    // places elements, before any thread marks them.
    void provideRowWords(uint32_t end);
    // storeRecords, and with rowsShared the rows of what it stored.
    void storeAndMark(ParsedPiece& piece, size_t from, size_t to);
    void reportProgress(uint64_t done);

    TQRDoc* doc;
    uint64_t size;
    const uint8_t* fileBase = nullptr;
    TimestampTracker clock;
    ParseCounts tally;
    uint8_t direction = 0;
    std::unique_ptr<FastPacketPool> pool;

    // Per parse.
    ProgressCallback progress;
    std::shared_ptr<TQRDocFilters> filters;
    std::unique_ptr<TQRDocScanner> scanner;
    std::unique_ptr<ParseHandover> handover; // how the pieces consumed so far ended
    ParsePipeline* pipeline = nullptr;
    // While placeRecords places a stretch whose packets were reassembled
    // apart: those packets, and the next of them to place.
    AssembledPackets* packetsNow = nullptr;
    size_t packetNext = 0;
    // pgnSeen[p] is 1 once PGN p has gone to the filters, and sourceSeen[s]
    // once source s has: bytes, for one load each. PGN 0 and "no source"
    // (255) never go, so theirs are 1 from the start; PGNs past the map read
    // its last byte, always 0. The map's zero pages come from the system as
    // they are first touched: a small log pays for the few its PGNs reach,
    // not for clearing the whole map. The map is the thread's own, kept from
    // one parse to the next, each clearing the PGNs it noted (pgnsNoted)
    // when it ends, so that a small log maps nothing either; a second parser
    // on the thread meanwhile has one of its own (ownPgnSeen).
    struct ThreadPgnSeen;
    ThreadPgnSeen* threadPgnSeen = nullptr;
    Platform::PageBuffer ownPgnSeen;
    uint8_t* pgnSeen = nullptr;
    std::vector<uint32_t> pgnsNoted;
    uint8_t sourceSeen[256] = {};
    // The rows are worked out as the elements are stored (see
    // TQRDoc::LoadRows): storing every element on this thread (rowsHere),
    // or with rowsShared by the thread that writes each stretch's elements,
    // while they are at hand. The words are found through a table that
    // never moves, so that the store may go on growing meanwhile.
    bool rowsHere = false;
    bool rowsShared = false;
    // Whether storeRecords may put copied bytes over the text they were read
    // from (kOverText): only while no other thread parses the file.
    bool overText = false;
    // Taken to add kind counts and to hand PGNs and sources to the filters:
    // threads writing elements do both beside the one placing them.
    std::mutex tallyLock;
    ViewFilterFlags rowFlags;
    bool rowFlagPass[16] = {};
    Platform::PageBuffer rowWordTable; // uint64_t* for each store chunk given words
    std::vector<Platform::PageBuffer> rowWordChunks;
    size_t releasedParts = 0;
    uint64_t segmentsSinceReport = 0;
    uint64_t reportedAt = 0;
};

} // namespace Velmora
