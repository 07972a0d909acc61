#include "document/PieceParser.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "document/RawSplitterCore.h"
#include "document/TQRDocParser.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/KtfFrame.h"
#include "protocol/ktf/KtfMessage.h"
#include "protocol/ktf/MsgVariant.h"

namespace Velmora {

namespace {

// The longest frame on the wire: the largest long-form total with every byte
// doubled, plus DLE STX and DLE ETX. A frame cut by a tag can need no more of
// the bytes after the cut than this.
constexpr size_t kMaxWireFrame = ktfFrameBound(ktfLogFrameLimits().maxLongTotal);

VelmBufView viewOf(Bytes bytes)
{
    return VelmBufView(bytes.data(), bytes.size());
}

} // namespace

inline PieceRecord& PieceParser::record(ElementVariant kind, Bytes bytes, bool copy, uint32_t pgn, uint8_t source,
                                        uint32_t value, uint8_t bits)
{
    if (out.records.full()) [[unlikely]]
        return recordGrowing(kind, bytes, copy, pgn, source, value, bits);
    const uint16_t length = static_cast<uint16_t>(std::min<size_t>(bytes.size(), TQRElement::kMaxLength));
    uint32_t ref = 0;
    if (length != 0) {
        if (copy) {
            // Every copy after a word: where its text is, when it may go
            // there (see kOverText).
            bits |= kCopied | (copyText != nullptr ? kOverText : 0);
            ref = static_cast<uint32_t>(out.copies.size() + sizeof(uint32_t));
            const uintptr_t text = reinterpret_cast<uintptr_t>(copyText) - reinterpret_cast<uintptr_t>(in.file);
            out.copies.appendWordAndBytes(static_cast<uint32_t>(text), bytes.data(), length);
        } else {
            ref = static_cast<uint32_t>(bytes.data() - in.file);
        }
    }
    // Every field written once, in place, after the copy: nothing is read
    // back or stored twice.
    PieceRecord& r = out.records.appendInRoom();
    r.ref = ref;
    r.value = value;
    r.pgn = pgn;
    r.length = length;
    r.flags = kind.flags;
    r.container = kind.container;
    r.content = kind.content;
    r.source = source;
    r.bits = bits;
    return r;
}

PieceRecord& PieceParser::recordGrowing(ElementVariant kind, Bytes bytes, bool copy, uint32_t pgn, uint8_t source,
                                        uint32_t value, uint8_t bits)
{
    out.records.makeRoom();
    return record(kind, bytes, copy, pgn, source, value, bits);
}

void PieceParser::run(const PiecePlan& plan, const ParseHandover& incoming)
{
    const auto& parts = in.scanner->pieces();
    carry = incoming.carry;
    deferred = incoming.deferred;

    size_t part = plan.begin.part;
    size_t index = plan.begin.segment;
    if (part >= parts.size())
        return;
    auto it = parts[part].segments.begin();
    for (size_t i = 0; i < index; ++i)
        ++it;
    bool first = true;
    for (;;) {
        if (part == plan.end.part && index == plan.end.segment && plan.end.byte == 0)
            break;
        if (it == parts[part].segments.end()) {
            if (++part >= parts.size())
                break;
            index = 0;
            it = parts[part].segments.begin();
            continue;
        }
        const SegmentRef s{*it, in.file + (int64_t(it->offset) + parts[part].displacement)};
        const bool endsInside = part == plan.end.part && index == plan.end.segment;
        const uint64_t stopAt = endsInside ? plan.end.byte : UINT64_MAX;
        if (first && (incoming.inside || plan.begin.byte > 0)) {
            // Inside raw traffic: go on with the split where the piece starts.
            const uint64_t from = incoming.inside ? incoming.position : plan.begin.byte;
            const uint64_t rawFrom = incoming.inside ? incoming.rawStart : from;
            splitMarks = !incoming.inside;
            const RawSplitStop stop = splitRaw(s.whole(), from, rawFrom, stopAt, true);
            splitMarks = false;
            if (endsInside) {
                out.end.inside = true;
                out.end.position = stop.position;
                out.end.rawStart = stop.rawStart;
                return;
            }
        } else {
            if (first) {
                const uint32_t type = s.tagType();
                out.startsWithEndingTag = s.seg.isTag && type != TqrTag::TimeUtc && type != TqrTag::DirectionMarker;
            }
            ++out.segments;
            handleSegment(s, stopAt);
            if (endsInside)
                return;
        }
        first = false;
        ++it;
        ++index;
        // The segments up to the part's end or the piece's, whichever comes
        // first, need none of the tests above: taken in a loop of their own.
        const auto& segments = parts[part].segments;
        const size_t stop = std::min(segments.size(), part == plan.end.part ? plan.end.segment : SIZE_MAX);
        if (index >= stop)
            continue;
        out.segments += stop - index;
        // Where the part's offset 0 lies in the file buffer.
        const uint8_t* const base = in.file + parts[part].displacement;
        size_t left = stop - index;
        index = stop;
        while (left > 0) {
            // The list's offset and code, (length << 1) | isTag, rather than the
            // segment's bit fields: they stay in registers.
            uint32_t code = it.code();
            if (carry.empty()) {
                // Raw traffic and KTF frame tags, most of any log, without the
                // general dispatch, as long as no frame cut off at the end of
                // a raw segment is carried: only a raw segment may start that.
                for (;;) {
                    const uint8_t* const bytes = base + it.offset();
                    if ((code & 1) == 0) {
                        splitRaw(Bytes(bytes, code >> 1), 0, 0, UINT64_MAX, true);
                        ++it;
                        if (--left == 0 || !carry.empty())
                            break;
                    } else if (code > 1 && bytes[0] == TqrTag::KtfFrame) {
                        // A tag (odd code) with a type byte (code 3 or more).
                        ktfMessage(Bytes(bytes + 1, (code >> 1) - 1), 0, true, Event::Clock16, false);
                        ++it;
                        if (--left == 0)
                            break;
                    } else {
                        break;
                    }
                    code = it.code();
                }
                if (left == 0 || !carry.empty())
                    continue;
            }
            handleSegment(SegmentRef{*it, base + it.offset()}, UINT64_MAX);
            ++it;
            --left;
        }
    }
    out.end.carry = carry;
    out.end.deferred = std::move(deferred);
}

void PieceParser::handleSegment(const SegmentRef& s, uint64_t stopAt)
{
    if (s.seg.isTag) {
        if (carry.empty()) {
            handleTag(s);
            return;
        }
        // Time and direction tags met inside a cut frame take effect after it.
        const uint32_t type = s.tagType();
        if (type == TqrTag::TimeUtc || type == TqrTag::DirectionMarker) {
            deferred.push_back(s);
            return;
        }
        fallBack();
        handleTag(s);
        return;
    }
    if (!carry.empty()) {
        if (tryRejoin(s, stopAt))
            return;
        fallBack();
    }
    const RawSplitStop stop = splitRaw(s.whole(), 0, 0, stopAt, true);
    if (stopAt != UINT64_MAX) {
        out.end.inside = true;
        out.end.position = stop.position;
        out.end.rawStart = stop.rawStart;
    }
}

void PieceParser::handleTag(const SegmentRef& s)
{
    const Bytes payload = s.payload();
    switch (s.tagType()) {
    case TqrTag::Version:
    case TqrTag::Description:
        record(ElementVariant(MV_TQR), s.whole(), false);
        break;
    case TqrTag::TimeUtc:
        if (payload.size() >= 8)
            record(ElementVariant(MV_TQR), s.whole(), false).bits |= Event::TimeTag;
        break;
    case TqrTag::DirectionMarker:
        if (!payload.empty()) {
            PieceRecord& r = out.records.emplace_back();
            r.bits = Event::DirectionTag;
            r.value = payload[0] == TqrDirection::Received      ? Direction::Rx
                      : payload[0] == TqrDirection::Transmitted ? Direction::Tx
                                                                : Direction::None;
        }
        break;
    case TqrTag::KtfFrame:
        ktfMessage(payload, 0, true, Event::Clock16, false);
        break;
    default:
        splitRaw(payload, 0, 0, UINT64_MAX, false);
        break;
    }
}

struct PieceParser::SplitTaker {
    PieceParser& p;

    [[gnu::always_inline]] void frame(size_t start, size_t length, std::span<const uint8_t> message, bool checksumOk)
    {
        const uint32_t firstRecord = static_cast<uint32_t>(p.out.records.size());
        // A frame without doubled DLE bytes holds its message as it stands after
        // DLE STX, where the splitter points: the element references it there
        // instead of a copy.
        const bool asWritten = message.data() == p.splitting.data() + start + 2;
        // On the wire the message is framed, so never shorter than its text.
        p.copyText = p.splitting.data() + start;
        p.ktfMessage(message, 0, checksumOk, Event::Clock16, !asWritten);
        p.markItem(start, length, firstRecord, false);
    }

    [[gnu::always_inline]] void sentence(size_t start, size_t length, bool checksumOk)
    {
        const uint32_t firstRecord = static_cast<uint32_t>(p.out.records.size());
        const Bytes text = p.splitting.subspan(start, length);
        // elementVariantOf, with the view of the text made only for a '!'
        // sentence, the one kind that needs it: a sentence is never empty.
        const ElementVariant kind = !checksumOk       ? ElementVariant(MV_N183, uint16_t(2))
                                    : text[0] != '!' ? ElementVariant(MV_N183)
                                                     : elementVariantOfAny(viewOf(text), false);
        p.record(kind, text, false);
        p.markItem(start, length, firstRecord, false);
    }

    [[gnu::always_inline]] void timedMessage(size_t start, size_t length, const uint8_t* message, size_t messageLength,
                                             uint32_t deviceTime, bool timeOfDay)
    {
        const uint32_t firstRecord = static_cast<uint32_t>(p.out.records.size());
        p.copyText = length >= messageLength ? p.splitting.data() + start : nullptr;
        p.ktfMessage(Bytes(message, messageLength), deviceTime, true, timeOfDay ? Event::TimeOfDay : Event::Clock32,
                     true);
        p.markItem(start, length, firstRecord, false);
    }

    // Far fewer than the items: out of line.
    void rawSpan(size_t start, size_t length, std::span<const uint8_t> chunkPrintable)
    {
        p.rawSpan(start, length, chunkPrintable);
    }
};

RawSplitStop PieceParser::splitRaw(Bytes range, size_t from, size_t rawFrom, uint64_t stopAt, bool mayCarry)
{
    splitting = range;
    splitMayCarry = mayCarry;
    SplitTaker taker{*this};
    return splitFrom(range, from, rawFrom, static_cast<size_t>(std::min<uint64_t>(stopAt, range.size())), taker,
                     ws.frameScratch);
}

void PieceParser::rawSpan(size_t start, size_t length, std::span<const uint8_t> chunkPrintable)
{
    const Bytes text = splitting.subspan(start, length);
    if (start + length == splitting.size()) {
        // The last bytes of a segment may be a frame cut off by the next tag.
        if (splitMayCarry && isTruncatedKtfFrame(text))
            carry = text;
        else
            addRawChunks(text, chunkPrintable);
        return;
    }
    const uint32_t firstRecord = static_cast<uint32_t>(out.records.size());
    addRawChunks(text, chunkPrintable);
    markItem(start, length, firstRecord, true);
}

bool PieceParser::tryRejoin(const SegmentRef& s, uint64_t stopAt)
{
    // The frame cannot reach past kMaxWireFrame bytes from its start, so only
    // that much of the carry and the segment is joined.
    const size_t fromCarry = std::min(carry.size(), kMaxWireFrame);
    const size_t fromSegment = std::min<size_t>(s.seg.length, kMaxWireFrame - fromCarry);
    std::vector<uint8_t>& scratch = ws.rejoinScratch;
    scratch.assign(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(fromCarry));
    scratch.insert(scratch.end(), s.bytes, s.bytes + fromSegment);

    const ParsedKtfFrame frame = parseKtfFrameInSpan(scratch);
    if (!frame.ok || frame.message.empty() || !isKtfCommand(frame.message[0]) ||
        !(frame.checksumOk || frame.message[0] == KtfCommand::N2kReassembled))
        return false;

    const size_t carried = carry.size();
    // Its text is in two places: no copy goes over it.
    copyText = nullptr;
    ktfMessage(frame.message, 0, frame.checksumOk, Event::Clock16, true);
    flushDeferredTags();
    carry = Bytes();
    ++out.rejoins;
    const size_t used = frame.consumed > carried ? size_t(frame.consumed - carried) : 0;
    if (used < s.seg.length || stopAt != UINT64_MAX) {
        // The rest is raw traffic like any other: it may end in a cut frame too.
        const RawSplitStop stop = splitRaw(s.whole(), std::min<size_t>(used, s.seg.length),
                                           std::min<size_t>(used, s.seg.length), stopAt, true);
        if (stopAt != UINT64_MAX) {
            out.end.inside = true;
            out.end.position = stop.position;
            out.end.rawStart = stop.rawStart;
        }
    }
    return true;
}

void PieceParser::fallBack()
{
    const Bytes cut = carry;
    carry = Bytes();
    addRawChunks(cut, MV_BINARY);
    flushDeferredTags();
    ++out.fallbacks;
}

void PieceParser::flushDeferredTags()
{
    std::vector<SegmentRef> tags;
    tags.swap(deferred);
    for (const SegmentRef& s : tags)
        handleTag(s);
}

void PieceParser::addRawChunks(Bytes range, std::optional<uint8_t> forcedKind)
{
    for (size_t off = 0; off < range.size(); off += TQRDocParser::kRawChunkBytes) {
        const Bytes chunk = range.subspan(off, std::min(TQRDocParser::kRawChunkBytes, range.size() - off));
        const uint8_t kind =
            forcedKind ? *forcedKind : uint8_t(classifyBytes(chunk) == RawClass::Printable ? MV_ASCII : MV_BINARY);
        record(ElementVariant(kind), chunk, false);
    }
}

// The splitter classifies the chunks as it reads the bytes: they are not read again here.
static_assert(TQRDocParser::kRawChunkBytes == kRawChunkBytes);

void PieceParser::addRawChunks(Bytes range, std::span<const uint8_t> chunkPrintable)
{
    for (size_t k = 0, off = 0; off < range.size(); ++k, off += kRawChunkBytes) {
        const Bytes chunk = range.subspan(off, std::min(kRawChunkBytes, range.size() - off));
        record(ElementVariant(chunkPrintable[k] != 0 ? MV_ASCII : MV_BINARY), chunk, false);
    }
}

[[gnu::always_inline]] inline void PieceParser::keep(ElementVariant kind, Bytes msg, bool copy, uint32_t pgn, uint8_t source,
                              uint8_t event, uint32_t reading, uint8_t ownDirection, bool mayBeFrame)
{
    // A fast packet frame only when its PGN is sent in several frames: what
    // the PGN's byte says, added to the bits. A PGN not met before is looked
    // up after the record is written, so that the common case keeps nothing
    // in registers across the call.
    const uint8_t known = mayBeFrame ? ws.pgnByte(pgn) : WorkerState::kPgnLooked;
    PieceRecord& r = record(kind, msg, copy, pgn, source, reading,
                            uint8_t(event | ownDirection << kOwnDirectionShift | (known & kFastPacketFrame)));
    if (known == 0) [[unlikely]]
        r.bits |= ws.learnFrameBit(pgn);
}

// Inline wherever it is called: the common CAN packet path is short, and a
// call costs it as much again in saved registers.
[[gnu::always_inline]] inline void PieceParser::ktfMessage(Bytes msg, uint32_t deviceTime, bool checksumOk,
                                                           uint8_t clockEvent, bool copy)
{
    // A CAN packet whose layout holds, most of any log, read in one go: it is
    // never hidden, carries no other message and moves no cipher. With its
    // counter byte and at most 8 data bytes it may be a frame of a fast packet.
    Ktf95Fields can;
    if (checksumOk && readKtf95(viewOf(msg), can)) {
        const bool ownClock = clockEvent == Event::Clock16;
        keep(canPacket95Variant(), msg, copy, can.pgn, can.source, ownClock ? Event::Clock16 : clockEvent,
             ownClock ? can.time : deviceTime, can.transmitted ? Direction::Tx : Direction::Rx, true);
        return;
    }
    otherKtfMessage(msg, deviceTime, checksumOk, clockEvent, copy);
}

void PieceParser::otherKtfMessage(Bytes msg, uint32_t deviceTime, bool checksumOk, uint8_t clockEvent, bool copy)
{
    // A plain 0x93 carrier, the next most common after the CAN packets: its
    // own device time, no direction of its own, no message inside.
    Ktf93Fields n2k;
    if (checksumOk && readKtf93(viewOf(msg), n2k)) {
        keep(ElementVariant(MV_N2K), msg, copy, n2k.pgn, n2k.source, Event::Clock32, n2k.deviceTime, Direction::None,
             false);
        return;
    }
    anyKtfMessage(msg, deviceTime, checksumOk, clockEvent, copy);
}

void PieceParser::anyKtfMessage(Bytes msg, uint32_t deviceTime, bool checksumOk, uint8_t clockEvent, bool copy)
{
    const VelmBufView buf = viewOf(msg);
    const size_t len = msg.size();
    const uint8_t cmd = len > 0 ? msg[0] : 0;

    // Kind. A message too short for its length byte fails the layout test.
    ElementVariant kind;
    if (!checksumOk) {
        kind = ElementVariant(MV_KTFXC);
    } else if (len < 2) {
        kind = ElementVariant(MV_KTFBAD);
    } else {
        const int layout = validateKtfFrame(buf);
        kind = (layout != 0 && layout != ErrCode::JxcResponseError) ? ElementVariant(MV_KTFBAD)
                                                                    : elementVariantOf(buf, true);
    }

    // Internal messages are counted by the document but never kept.
    if (kind.isHidden()) {
        out.records.emplace_back().content = MV_HIDDEN;
        return;
    }

    // The CAN packet's own clock, its own direction.
    uint8_t event = Event::None;
    uint32_t reading = 0;
    uint8_t ownDirection = Direction::None;
    if (kind.content == MV_CANPACKET95) {
        if (clockEvent != Event::Clock16) {
            event = clockEvent;
            reading = deviceTime;
        } else if (len >= 4) {
            event = Event::Clock16;
            reading = ktf95Time(buf);
        }
        ownDirection = (len >= 8 && ktf95Direction(buf)) ? Direction::Tx : Direction::Rx;
    }

    // PGN and source from the carrier layouts; a field past the end is absent.
    const KtfCarrierFields carrier = ktfCarrierFields(buf);

    // Device clock and embedded payload of the carriers that have them.
    Bytes payload;
    switch (cmd) {
    case KtfCommand::N2kWithTime:
    case KtfCommand::N2kToSend:
    case KtfCommand::N2kReassembled:
        if (carrier.hasDeviceTime) {
            event = Event::Clock32;
            reading = carrier.deviceTime;
        }
        payload = carrier.payload;
        break;
    default:
        cipherHandOff(msg);
        break;
    }
    if (isKtfWrapper(carrier.pgn, payload))
        cipherHandOff(payload.subspan(kKtfWrapperPrefixLength));

    // Never a fast packet frame: those are the CAN packets taken above. A
    // frame whose checksum failed stays out: its bytes may be corrupt.
    keep(kind, msg, copy, carrier.pgn, carrier.source, event, reading, ownDirection, false);
}

void PieceParser::cipherStep(Bytes msg)
{
    switch (msg[0]) {
    case KtfCommand::JxcBootBResponse:
    case KtfCommand::JxcBootBCommand:
        if (msg[2] == 0x10 || (msg[2] == 0 && (msg[1] > 12 || (msg[1] == 2 && msg.size() > 3 && msg[3] == 1))))
            ws.cipher->reset();
        break;
    case KtfCommand::JxcBootCResponse:
    case KtfCommand::JxcBootCCommand: {
        // The cipher works on a scratch copy: the logged bytes, which may lie
        // in the document's file buffer, are never rewritten.
        ws.cipherScratch.assign(msg.begin(), msg.end());
        VelmBuf_s copy{};
        copy.length = ws.cipherScratch.size();
        copy.capacity = ws.cipherScratch.size();
        copy.data = ws.cipherScratch.data();
        (void)ws.cipher->decode(copy);
        break;
    }
    default:
        break;
    }
}

} // namespace Velmora
