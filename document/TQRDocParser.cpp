#include "document/TQRDocParser.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "document/TQRDoc.h"
#include "document/TQRDocFilters.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/FastPacket.h"
#include "protocol/ktf/FrameCipher.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/KtfCommand.h"
#include "protocol/ktf/KtfFrame.h"
#include "protocol/ktf/KtfMessage.h"

namespace Velmora {

namespace {

constexpr int kLogSection = 1;

// The longest frame on the wire: the largest long-form total with every byte
// doubled, plus DLE STX and DLE ETX. A frame cut by a tag can need no more of
// the bytes after the cut than this.
constexpr size_t kMaxWireFrame = ktfFrameBound(ktfLogFrameLimits().maxLongTotal);

VelmBufView viewOf(std::span<const uint8_t> bytes)
{
    return VelmBufView(bytes.data(), bytes.size());
}

uint64_t itemLength(const RawStreamItem& item)
{
    struct {
        uint64_t operator()(const RawKtfFrame& f) const { return f.consumed; }
        uint64_t operator()(const RawSentence& s) const { return s.length; }
        uint64_t operator()(const RawTimedMessage& m) const { return m.consumed; }
        uint64_t operator()(const RawSpan& s) const { return s.length; }
    } length;
    return std::visit(length, item);
}

} // namespace

// ---- TimestampTracker ----

bool TimestampTracker::addTimeTag(uint64_t ticks)
{
    if (tagStarted && ticks < lastTagTicks)
        return true;
    elapsedTicks = tagStarted ? elapsedTicks + (ticks - lastTagTicks) : 0;
    lastTagTicks = ticks;
    tagStarted = true;
    const uint32_t ms = static_cast<uint32_t>(elapsedTicks / 10000);
    if (ms > currentMs)
        currentMs = ms;
    return false;
}

void TimestampTracker::addDeviceTime16(uint16_t value)
{
    if (u16Started)
        currentMs += static_cast<uint16_t>(value - lastU16);
    else
        u16Started = true;
    lastU16 = value;
}

void TimestampTracker::addDeviceTime32(uint32_t value)
{
    if (u32Started) {
        const int32_t step = static_cast<int32_t>(value - lastU32);
        if (step < 0)
            return;
        currentMs += static_cast<uint32_t>(step);
    } else {
        u32Started = true;
    }
    lastU32 = value;
}

void TimestampTracker::addTimeOfDay(uint32_t msOfDay)
{
    constexpr uint32_t kDayMs = 86'400'000;
    if (u32Started && msOfDay < lastU32) {
        const uint32_t back = lastU32 - msOfDay;
        // Times are not range-checked: a step back of a day or more cannot
        // be a midnight and keeps the plain rule.
        if (back > kDayMs / 2 && back < kDayMs) {
            currentMs += kDayMs - back;
            lastU32 = msOfDay;
            return;
        }
    }
    addDeviceTime32(msOfDay);
}

// ---- TQRDocParser ----

TQRDocParser::TQRDocParser(TQRDoc* document)
    : doc(document),
      data(document ? document->data() : nullptr),
      size(document ? document->size() : 0),
      pool(std::make_unique<FastPacketPool>(kFastPacketBudget, kFastPacketSlots)),
      cipher(makeEncrypt(3, 1))
{
    if (doc == nullptr)
        throwDesktopErr("TQRDocParser::TQRDocParser", __LINE__, ErrCode::ProgrammingError);
}

TQRDocParser::~TQRDocParser() = default;

void TQRDocParser::parse(ProgressCallback callback)
{
    progress = std::move(callback);
    filters = doc->filters();
    struct Release {
        TQRDocParser& p;
        ~Release()
        {
            p.progress = nullptr;
            p.filters.reset();
            p.assembled.reset();
        }
    } release{*this};

    const TQRDocScanner scanner(doc);
    for (const TQRSegment& seg : scanner.segments()) {
        if (++segmentCount >= kProgressSegments) {
            segmentCount = 0;
            reportProgress(seg.offset);
        }
        handleSegment(seg);
    }
    if (!carry.empty())
        fallBack();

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

void TQRDocParser::handleSegment(const TQRSegment& seg)
{
    // Byte-based progress runs inside one segment only; between segments the
    // segment count reports.
    bytesSinceReport = 0;
    progressAt = seg.offset;
    if (seg.isTag) {
        if (carry.empty()) {
            handleTag(seg);
            return;
        }
        // Time and direction tags met inside a cut frame take effect after it.
        const uint32_t type = seg.tagType(data);
        if (type == TqrTag::TimeUtc || type == TqrTag::DirectionMarker) {
            deferred.push_back(seg);
            return;
        }
        fallBack();
        handleTag(seg);
        return;
    }
    if (!carry.empty()) {
        if (tryRejoin(seg))
            return;
        fallBack();
    }
    splitRaw(Bytes(data + seg.offset, seg.length), true);
}

void TQRDocParser::handleTag(const TQRSegment& seg)
{
    const Bytes whole(data + seg.offset, seg.length);
    const Bytes payload(seg.payload(data), seg.payloadLength());
    switch (seg.tagType(data)) {
    case TqrTag::Version:
    case TqrTag::Description:
        addElement(TQRElement(clock.currentMs, ElementVariant(MV_TQR), false, whole.data(), whole.size()));
        break;
    case TqrTag::TimeUtc:
        if (payload.size() >= 8) {
            addTimeTag(readU64LE(payload.data(), 0));
            addElement(TQRElement(clock.currentMs, ElementVariant(MV_TQR), false, whole.data(), whole.size()));
        }
        break;
    case TqrTag::DirectionMarker:
        if (!payload.empty())
            direction = payload[0] == TqrDirection::Received      ? Direction::Rx
                        : payload[0] == TqrDirection::Transmitted ? Direction::Tx
                                                                  : Direction::None;
        break;
    case TqrTag::KtfFrame:
        handleKtfMessage(payload, 0, true, PacketClock::Own16);
        break;
    default:
        splitRaw(payload, false);
        break;
    }
}

void TQRDocParser::splitRaw(Bytes range, bool mayCarry)
{
    // One item of look-ahead: the last item of the range may be a cut frame.
    std::optional<RawStreamItem> held;
    const bool inBuffer = range.data() >= data && range.data() + range.size() <= data + size;
    const uint64_t base = inBuffer ? uint64_t(range.data() - data) : progressAt;
    uint64_t done = 0;
    auto handleHeld = [&] {
        handleStreamItem(*held);
        done += itemLength(*held);
        // Raw spans count their bytes chunk by chunk as they are added.
        if (!std::holds_alternative<RawSpan>(*held))
            noteRawBytes(itemLength(*held), base + done);
    };
    forEachRawStreamItem(range, [&](RawStreamItem&& item) {
        if (held)
            handleHeld();
        held = std::move(item);
    });
    if (!held)
        return;
    if (mayCarry) {
        if (const RawSpan* span = std::get_if<RawSpan>(&*held)) {
            const Bytes tail(span->start, span->length);
            if (isTruncatedKtfFrame(tail)) {
                carry = tail;
                return;
            }
        }
    }
    handleHeld();
}

void TQRDocParser::noteRawBytes(uint64_t n, uint64_t endOffset)
{
    bytesSinceReport += n;
    progressAt = std::max(progressAt, endOffset);
    if (bytesSinceReport >= kProgressBytes) {
        bytesSinceReport = 0;
        reportProgress(progressAt);
    }
}

bool TQRDocParser::tryRejoin(const TQRSegment& seg)
{
    // The frame cannot reach past kMaxWireFrame bytes from its start, so only
    // that much of the carry and the segment is joined.
    const size_t fromCarry = std::min(carry.size(), kMaxWireFrame);
    const size_t fromSegment = std::min<size_t>(seg.length, kMaxWireFrame - fromCarry);
    scratch.assign(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(fromCarry));
    scratch.insert(scratch.end(), data + seg.offset, data + seg.offset + fromSegment);

    const ParsedKtfFrame frame = parseKtfFrameInSpan(scratch);
    if (!frame.ok || frame.message.empty() || !isKtfCommand(frame.message[0]) ||
        !(frame.checksumOk || frame.message[0] == KtfCommand::N2kReassembled))
        return false;

    const size_t carried = carry.size();
    handleKtfMessage(frame.message, 0, frame.checksumOk, PacketClock::Own16);
    flushDeferredTags();
    carry = Bytes();
    ++tally.rejoins;
    const size_t used = frame.consumed > carried ? size_t(frame.consumed - carried) : 0;
    if (used < seg.length) {
        // The rest is raw traffic like any other: it may end in a cut frame too.
        splitRaw(Bytes(data + seg.offset + used, seg.length - used), true);
    }
    return true;
}

void TQRDocParser::fallBack()
{
    const Bytes cut = carry;
    carry = Bytes();
    addRawChunks(cut, MV_BINARY);
    flushDeferredTags();
    ++tally.fallbacks;
}

void TQRDocParser::flushDeferredTags()
{
    std::vector<TQRSegment> tags;
    tags.swap(deferred);
    for (const TQRSegment& seg : tags)
        handleTag(seg);
}

void TQRDocParser::handleStreamItem(const RawStreamItem& item)
{
    if (const auto* frame = std::get_if<RawKtfFrame>(&item)) {
        handleKtfMessage(frame->message, 0, frame->checksumOk, PacketClock::Own16);
    } else if (const auto* sentence = std::get_if<RawSentence>(&item)) {
        const Bytes text(sentence->start, sentence->length);
        const ElementVariant kind = sentence->checksumBad ? ElementVariant(MV_N183, uint16_t(2))
                                                          : elementVariantOf(viewOf(text), false);
        addElement(TQRElement(clock.currentMs, kind, false, text.data(), text.size()));
    } else if (const auto* timed = std::get_if<RawTimedMessage>(&item)) {
        handleKtfMessage(timed->message, timed->deviceTime, true,
                         timed->timeOfDay ? PacketClock::TimeOfDay : PacketClock::Counter32);
    } else if (const auto* span = std::get_if<RawSpan>(&item)) {
        addRawChunks(Bytes(span->start, span->length), std::nullopt);
    }
}

void TQRDocParser::addRawChunks(Bytes range, std::optional<uint8_t> forcedKind)
{
    for (size_t off = 0; off < range.size(); off += kRawChunkBytes) {
        const Bytes chunk = range.subspan(off, std::min(kRawChunkBytes, range.size() - off));
        const uint8_t kind =
            forcedKind ? *forcedKind : uint8_t(classifyBytes(chunk) == RawClass::Printable ? MV_ASCII : MV_BINARY);
        addElement(TQRElement(clock.currentMs, ElementVariant(kind), false, chunk.data(), chunk.size()));
        const bool inBuffer = chunk.data() >= data && chunk.data() + chunk.size() <= data + size;
        noteRawBytes(chunk.size(), inBuffer ? uint64_t(chunk.data() - data) + chunk.size() : progressAt);
    }
}

void TQRDocParser::handleKtfMessage(Bytes msg, uint32_t deviceTime, bool checksumOk, PacketClock packetClock)
{
    const VelmBufView buf = viewOf(msg);
    const size_t len = msg.size();
    const uint8_t cmd = len > 0 ? msg[0] : 0;

    // 1. Kind. A message too short for its length byte fails the layout test.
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

    // 2. The CAN packet's own clock.
    if (kind.content == MV_CANPACKET95) {
        if (packetClock == PacketClock::TimeOfDay)
            clock.addTimeOfDay(deviceTime);
        else if (packetClock == PacketClock::Counter32)
            clock.addDeviceTime32(deviceTime);
        else if (len >= 4)
            clock.addDeviceTime16(ktf95Time(buf));
    }

    // 3. Internal messages are counted by the document but never kept.
    if (kind.isHidden()) {
        doc->addElement(TQRElement(clock.currentMs, kind, false, msg.data(), len));
        return;
    }

    // 4, 5. PGN and source from the carrier layouts; a field past the end is absent.
    const KtfCarrierFields carrier = ktfCarrierFields(buf);
    const uint32_t pgn = carrier.pgn;
    const uint8_t source = carrier.source;
    if (pgn != 0)
        filters->pgnFilter().noteSeen(pgn);
    if (source != TQRElement::kNoSource)
        filters->sourceFilter().noteSeen(source);

    // 6. Device clock and embedded payload of the carriers that have them.
    Bytes payload;
    switch (cmd) {
    case KtfCommand::N2kWithTime:
    case KtfCommand::N2kToSend:
    case KtfCommand::N2kReassembled:
        if (carrier.hasDeviceTime)
            clock.addDeviceTime32(carrier.deviceTime);
        payload = carrier.payload;
        break;
    default:
        cipherHandOff(msg);
        break;
    }
    if (isKtfWrapper(pgn, payload))
        cipherHandOff(payload.subspan(kKtfWrapperPrefixLength));

    // 7, 8. The element, and the fast packet it may complete.
    TQRElement element(clock.currentMs, kind, false, msg.data(), len);
    element.setPgn(pgn);
    element.setSource(source);
    // A frame whose checksum failed stays out: its bytes may be corrupt.
    std::optional<TQRElement> packet;
    if (kind.content == MV_CANPACKET95)
        packet = assembleFastPacket(msg, pgn, element);

    // 9, 10. Direction: the CAN packet's own bit, unless a direction tag says otherwise.
    uint8_t dir = Direction::None;
    if (kind.content == MV_CANPACKET95)
        dir = (len >= 8 && ktf95Direction(buf)) ? Direction::Tx : Direction::Rx;
    if (direction != Direction::None)
        dir = direction;
    if (dir != Direction::None) {
        element.setDirection(dir);
        if (packet)
            packet->setDirection(dir);
    }

    // 11.
    doc->addElement(std::move(element));
    if (packet) {
        packet->setSource(source);
        doc->addElement(std::move(*packet));
    }
    assembled.reset();
}

void TQRDocParser::cipherHandOff(Bytes msg)
{
    if (msg.size() < 3)
        return;
    switch (msg[0]) {
    case KtfCommand::JxcBootBResponse:
    case KtfCommand::JxcBootBCommand:
        if (msg[2] == 0x10 || (msg[2] == 0 && (msg[1] > 12 || (msg[1] == 2 && msg.size() > 3 && msg[3] == 1))))
            cipher->reset();
        break;
    case KtfCommand::JxcBootCResponse:
    case KtfCommand::JxcBootCCommand: {
        // The cipher works on a scratch copy: the logged bytes, which may lie
        // in the document's file buffer, are never rewritten.
        cipherScratch.assign(msg.begin(), msg.end());
        VelmBuf_s copy{};
        copy.length = cipherScratch.size();
        copy.capacity = cipherScratch.size();
        copy.data = cipherScratch.data();
        (void)cipher->decode(copy);
        break;
    }
    default:
        break;
    }
}

bool TQRDocParser::singleFrame(uint32_t pgn)
{
    constexpr uint32_t kPgnSpace = 1u << 18;
    if (pgn >= kPgnSpace)
        return isSingleFramePgn(pgn);
    if (pgnKnown.empty()) {
        pgnKnown.assign(kPgnSpace / 64, 0);
        pgnSingle.assign(kPgnSpace / 64, 0);
    }
    const uint64_t bit = uint64_t(1) << (pgn % 64);
    if (!(pgnKnown[pgn / 64] & bit)) {
        pgnKnown[pgn / 64] |= bit;
        if (isSingleFramePgn(pgn))
            pgnSingle[pgn / 64] |= bit;
    }
    return (pgnSingle[pgn / 64] & bit) != 0;
}

std::optional<TQRElement> TQRDocParser::assembleFastPacket(Bytes msg, uint32_t pgn, TQRElement& frame)
{
    // A CAN packet with its counter byte and at most 8 data bytes.
    if (msg.size() <= kCanPacketHeaderLength || msg.size() > kCanPacketMaxLength ||
        msg[0] != KtfCommand::CanPacket)
        return std::nullopt;
    if (singleFrame(pgn))
        return std::nullopt;

    frame.setConsumed(true);
    KTF95Frame can;
    std::memcpy(can.bytes, msg.data(), msg.size());
    can.length = static_cast<uint8_t>(msg.size());
    can.endpointId = 255;
    pool->addFrame(can, nullptr, clock.currentMs);

    assembled = pool->takeCompleted();
    if (!assembled)
        return std::nullopt;
    const VelmBuf_s& m = assembled->frame();
    TQRElement packet(clock.currentMs, elementVariantOf(m, true), false, m.data, m.length);
    packet.setAssembled(true);
    packet.setPgn(pgn);
    ++tally.fastPackets;
    tally.fastPacketBytes += m.length;
    return packet;
}

void TQRDocParser::addElement(TQRElement&& element)
{
    if (direction != Direction::None)
        element.setDirection(direction);
    doc->addElement(std::move(element));
}

void TQRDocParser::addTimeTag(uint64_t ticks)
{
    if (clock.addTimeTag(ticks))
        ++tally.conflicts;
    doc->addTimeTag(TimeTicks(ticks));
}

} // namespace Velmora
