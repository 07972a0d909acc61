#pragma once
// Parsing one piece of the file into records, on any thread: everything of
// the parse that does not depend on the elements before the piece.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "document/ParsedPiece.h"
#include "document/RawSplitter.h"
#include "document/TQRDocFilters.h"
#include "platform/Files.h"
#include "protocol/core/KtfCommand.h"
#include "protocol/ktf/FrameCipher.h"

namespace Velmora {

// What a thread keeps from piece to piece.
struct WorkerState {
    std::unique_ptr<IEncrypt> cipher = makeEncrypt(3, 1);
    std::vector<uint8_t> cipherScratch;
    std::vector<uint8_t> rejoinScratch;
    std::vector<uint8_t> frameScratch; // raw frames' messages, while they are split
    // Per PGN below kPgnSpace, looked up once each: 0 until then, after it
    // kPgnLooked, with kFastPacketFrame when the PGN is sent in several frames.
    // Pages from the system, so that only those of the PGNs met are touched,
    // and the thread's own from one load to the next, since what they hold
    // follows from the PGN alone: a small load maps and faults in nothing.
    uint8_t* pgnBits = threadPgnBits();

    static constexpr uint8_t kPgnLooked = 1;

    static uint8_t* threadPgnBits()
    {
        thread_local Platform::PageBuffer bits{kPgnSpace};
        return bits.data();
    }

    // The PGN's byte: 0 when not looked up yet (learnFrameBit then tells),
    // else kPgnLooked with kFastPacketFrame when a CAN packet of the PGN may
    // be a frame of a fast packet: a value to add to the record's bits, not a
    // branch.
    uint8_t pgnByte(uint32_t pgn) { return pgn < kPgnSpace ? pgnBits[pgn] : 0; }
    // A PGN met for the first time: out of line, so that the callers keep
    // their registers for the common case.
    [[gnu::noinline]] uint8_t learnFrameBit(uint32_t pgn)
    {
        const uint8_t bit = isSingleFramePgn(pgn) ? 0 : kFastPacketFrame;
        if (pgn < kPgnSpace)
            pgnBits[pgn] = kPgnLooked | bit;
        return bit;
    }
};

// Parses one piece into records: everything of the parse that does not
// depend on the elements before the piece.
class PieceParser final {
public:
    PieceParser(const ParseInput& input, WorkerState& worker, ParsedPiece& output)
        : in(input), ws(worker), out(output)
    {
    }

    // The piece from plan.begin to plan.end, starting from how the piece
    // before it ended.
    void run(const PiecePlan& plan, const ParseHandover& incoming);
    // Only the fall-back of a pending cut frame, as at the end of the file.
    void fallBackFrom(const ParseHandover& incoming)
    {
        carry = incoming.carry;
        deferred = incoming.deferred;
        fallBack();
    }
    // Raw chunks of a stretch of raw traffic.
    void rawRun(Bytes range) { addRawChunks(range, std::nullopt); }

private:
    // Takes the items of a raw segment from the splitter, which calls it
    // directly (no virtual call): its handlers are inlined into the split.
    struct SplitTaker;
    // Raw bytes that match no item: a cut frame at a segment's end, or chunks.
    void rawSpan(size_t start, size_t length, std::span<const uint8_t> chunkPrintable);

    void handleSegment(const SegmentRef& s, uint64_t stopAt);
    void handleTag(const SegmentRef& s);
    // Splits a raw segment from byte `from` (raw bytes from rawFrom not yet
    // handed on) up to stopAt; at the segment's end a frame cut off may become
    // the carry. Returns where the split stopped.
    RawSplitStop splitRaw(Bytes range, size_t from, size_t rawFrom, uint64_t stopAt, bool mayCarry);
    // Where the parse of the raw segment may meet the parse of a piece that
    // starts inside it: after each item but a span that reaches the segment's
    // end (whose start decides whether it is a cut frame).
    void markItem(size_t start, size_t length, uint32_t firstRecord, bool span)
    {
        if (splitMarks && out.marks.size() < kMaxMarks)
            out.marks.push_back(ItemMark{start, start + length, firstRecord,
                                         static_cast<uint32_t>(out.records.size()), span});
    }
    bool tryRejoin(const SegmentRef& s, uint64_t stopAt);
    void fallBack();
    void flushDeferredTags();
    void addRawChunks(Bytes range, std::optional<uint8_t> forcedKind);
    // The chunks of a raw span, of the classes the split found.
    void addRawChunks(Bytes range, std::span<const uint8_t> chunkPrintable);
    // clockEvent: what the message's device time is when it is a CAN packet
    // (Event::Clock16 for its own 16-bit field).
    void ktfMessage(Bytes message, uint32_t deviceTime, bool checksumOk, uint8_t clockEvent, bool copy);
    // Every message but a CAN packet whose layout holds; apart, so that the
    // common case does not pay for its registers.
    [[gnu::noinline]] void otherKtfMessage(Bytes message, uint32_t deviceTime, bool checksumOk, uint8_t clockEvent,
                                           bool copy);
    // Every message but a plain 0x93 carrier of those: apart again, so that
    // those carriers do not pay for its registers either.
    [[gnu::noinline]] void anyKtfMessage(Bytes message, uint32_t deviceTime, bool checksumOk, uint8_t clockEvent,
                                         bool copy);
    // The record of a KTF message whose fields are known.
    void keep(ElementVariant kind, Bytes msg, bool copy, uint32_t pgn, uint8_t source, uint8_t event,
              uint32_t reading, uint8_t ownDirection, bool mayBeFrame);
    // Only the boot commands of a JXC update move the cipher along: for every
    // other message this is a test, not a call.
    void cipherHandOff(Bytes message)
    {
        if (message.size() >= 3 && message[0] >= KtfCommand::JxcBootBResponse &&
            message[0] <= KtfCommand::JxcBootCCommand)
            cipherStep(message);
    }
    void cipherStep(Bytes message);
    // The record of the bytes: its kind, length and where the bytes lie (a
    // copy of them made when `copy`), and the fields given. Inline: its
    // callers mostly pass constants.
    [[gnu::always_inline]] PieceRecord& record(ElementVariant kind, Bytes bytes, bool copy, uint32_t pgn = 0,
                                               uint8_t source = TQRElement::kNoSource, uint32_t value = 0,
                                               uint8_t bits = 0);
    // record once the records need more memory: apart, with every field
    // handed over, so that the common case keeps none of them across a call.
    [[gnu::noinline]] PieceRecord& recordGrowing(ElementVariant kind, Bytes bytes, bool copy, uint32_t pgn,
                                                 uint8_t source, uint32_t value, uint8_t bits);

    const ParseInput& in;
    WorkerState& ws;
    ParsedPiece& out;

    Bytes carry;
    std::vector<SegmentRef> deferred;

    // The raw segment being split.
    Bytes splitting;
    // Where the text of the frame or line the splitter hands over begins in
    // the file, when it is at least as long as the bytes it gives: a copy of
    // those may later be put over it. Set for every such item, null for any
    // other copied message.
    const uint8_t* copyText = nullptr;
    bool splitMayCarry = false;
    bool splitMarks = false;
};

} // namespace Velmora
