#include "exports/TQRDocExportAsTQR.h"

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include "document/RawSplitter.h"
#include "document/TQRDocFilters.h"
#include "document/TQRDocParser.h"
#include "document/TQRDocScanner.h"
#include "document/TQRElement.h"
#include "exports/ExportCodes.h"
#include "exports/TxRxMerge.h"
#include "platform/Format.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/FastPacket.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/core/KtfCommand.h"
#include "protocol/ktf/KtfFrame.h"
#include "protocol/ktf/MsgVariant.h"

namespace Velmora {

namespace {

// Payload of a direction tag that clears the direction (any value but the two).
constexpr uint8_t kNoDirection = 2;

// What a row becomes in the file. `RawSplit`: a raw chunk that the reader
// takes apart on its own (its end makes a line or message of its bytes; what
// followed it in the source kept them apart): written with the message after
// it where that keeps it whole, else alone in a tag and counted.
enum class RowForm { Skip, Tag, Raw, RawInTag, RawSplit, Frame };

// Whether the reader, splitting the bytes as raw traffic on their own, gets
// back exactly one raw chunk of the element's kind. `cutFrameCarried`: in
// raw traffic between tags, where a chunk that starts a frame cut off would
// be joined to the raw bytes after the next tag.
bool readsBackAsChunk(const TQRElement& element, bool cutFrameCarried)
{
    const std::span<const uint8_t> bytes(element.data(), element.length());
    if (bytes.empty() || bytes.size() > TQRDocParser::kRawChunkBytes)
        return false;
    if (cutFrameCarried && isTruncatedKtfFrame(bytes))
        return false;
    const std::vector<RawStreamItem> items = splitRawStream(bytes);
    if (items.size() != 1 || !std::holds_alternative<RawSpan>(items.front()))
        return false;
    const uint8_t kind = classifyBytes(bytes) == RawClass::Printable ? MV_ASCII : MV_BINARY;
    return kind == element.variant().content;
}

RowForm formOf(const TQRElement& element)
{
    const ElementVariant kind = element.variant();
    if (kind.content == MV_TQR) {
        // The writer writes its own version and time tags.
        if (element.length() == 0 || element.data()[0] == TqrTag::Version || element.data()[0] == TqrTag::TimeUtc)
            return RowForm::Skip;
        return RowForm::Tag;
    }
    if (kind.container == MV_N183)
        return RowForm::Raw;
    if (kind.content == MV_BINARY || kind.content == MV_ASCII) {
        if (readsBackAsChunk(element, true))
            return RowForm::Raw;
        return readsBackAsChunk(element, false) ? RowForm::RawInTag : RowForm::RawSplit;
    }
    return RowForm::Frame;
}

// What the reader makes of a message written in a frame tag (checksum good)
// or in its serial framing with a failing checksum: the device clock it
// reads, and whether it is a frame for fast-packet reassembly. As the parser
// takes a message, step by step.
struct MessageAsRead {
    // Bits32: a 32-bit device clock; TimeOfDay: the same clock read as a
    // time of day (a CAN frame ASCII line), which passes midnight.
    enum class Clock : uint8_t { None, Bits16, Bits32, TimeOfDay };
    Clock clock = Clock::None;
    uint32_t reading = 0;
    bool fastPacketFrame = false;
};

MessageAsRead readAsWritten(const uint8_t* bytes, size_t length, bool checksumOk)
{
    const VelmBufView view{bytes, length};
    Ktf95Fields can;
    if (checksumOk && readKtf95(view, can))
        return {MessageAsRead::Clock::Bits16, can.time, !isSingleFramePgn(can.pgn)};
    Ktf93Fields n2k;
    if (checksumOk && readKtf93(view, n2k))
        return {MessageAsRead::Clock::Bits32, n2k.deviceTime, false};

    ElementVariant kind;
    if (!checksumOk) {
        kind = ElementVariant(MV_KTFXC);
    } else if (length < 2) {
        kind = ElementVariant(MV_KTFBAD);
    } else {
        const int layout = validateKtfFrame(view);
        kind = (layout != 0 && layout != ErrCode::JxcResponseError) ? ElementVariant(MV_KTFBAD)
                                                                    : elementVariantOf(view, true);
    }
    MessageAsRead read;
    if (kind.isHidden())
        return read;
    if (kind.content == MV_CANPACKET95 && length >= 4)
        read = {MessageAsRead::Clock::Bits16, ktf95Time(view), false};
    const uint8_t command = length > 0 ? bytes[0] : 0;
    if (command == KtfCommand::N2kWithTime || command == KtfCommand::N2kToSend ||
        command == KtfCommand::N2kReassembled) {
        const KtfCarrierFields carrier = ktfCarrierFields(view);
        if (carrier.hasDeviceTime)
            read = {MessageAsRead::Clock::Bits32, carrier.deviceTime, false};
    }
    return read;
}

// A message in its serial framing, with its checksum.
std::vector<uint8_t> serialFrame(const uint8_t* message, size_t length)
{
    std::vector<uint8_t> wire{kKtfDle, kKtfStx};
    auto put = [&](uint8_t b) {
        wire.push_back(b);
        if (b == kKtfDle)
            wire.push_back(b);
    };
    for (size_t i = 0; i < length; ++i)
        put(message[i]);
    put(ktfChecksum({message, length}));
    wire.push_back(kKtfDle);
    wire.push_back(kKtfEtx);
    return wire;
}

// The kind the reader gives a message written in a frame tag (checksum
// good) or in its serial framing with a failing checksum.
uint8_t kindAsWritten(const uint8_t* bytes, size_t length, bool checksumOk)
{
    if (!checksumOk)
        return MV_KTFXC;
    if (length < 2)
        return MV_KTFBAD;
    const VelmBufView view{bytes, length};
    const int layout = validateKtfFrame(view);
    if (layout != 0 && layout != ErrCode::JxcResponseError)
        return MV_KTFBAD;
    return elementVariantOf(view, true).content;
}

void applyClock(TimestampTracker& clock, const MessageAsRead& read)
{
    if (read.clock == MessageAsRead::Clock::Bits16)
        clock.addDeviceTime16(static_cast<uint16_t>(read.reading));
    else if (read.clock == MessageAsRead::Clock::Bits32)
        clock.addDeviceTime32(read.reading);
    else if (read.clock == MessageAsRead::Clock::TimeOfDay)
        clock.addTimeOfDay(read.reading);
}

// A CAN packet that the reader also makes from an "Rx "/"Tx " line: header
// and eight data bytes, an identifier of 29 bits and the direction bit.
bool fitsRxTxLine(const TQRElement& e)
{
    return e.length() == kCanPacketMaxLength && e.data()[0] == KtfCommand::CanPacket &&
           e.data()[1] == kCanPacketMaxLength - 2 && (e.data()[7] & 0x60) == 0;
}

// The "Rx "/"Tx " line of such a packet with the counter given (its low 16
// bits are the packet's own clock).
std::string rxTxLine(const TQRElement& e, uint32_t counter)
{
    const uint8_t* d = e.data();
    std::string line = format("{}x {}", (d[7] & 0x80) != 0 ? 'T' : 'R', counter);
    for (uint8_t b : {uint8_t(d[7] & 0x1F), d[6], d[5], d[4], d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]})
        line += format(" {:02X}", b);
    line += "\r\n";
    return line;
}

// A CAN packet of up to eight data bytes that a CAN frame ASCII line can
// carry: an identifier of 29 bits and the direction bit.
bool fitsTimeOfDayLine(const TQRElement& e)
{
    return e.length() >= kCanPacketHeaderLength && e.length() <= kCanPacketMaxLength &&
           e.data()[0] == KtfCommand::CanPacket && e.data()[1] == e.length() - 2u && (e.data()[7] & 0x60) == 0;
}

// The latest time of day a line's "hh:mm:ss.fff" can say, plus one.
constexpr uint32_t kLineDayLimitMs = 100u * 3'600'000u;

// The CAN frame ASCII line of such a packet at the time of day given (its
// low 16 bits are the packet's own clock).
std::string timeOfDayLine(const TQRElement& e, uint32_t msOfDay)
{
    const uint8_t* d = e.data();
    const uint32_t id = uint32_t(d[7] & 0x1F) << 24 | uint32_t(d[6]) << 16 | uint32_t(d[5]) << 8 | d[4];
    std::string line = format("{:02}:{:02}:{:02}.{:03} {} {:08X}", msOfDay / 3'600'000, msOfDay / 60'000 % 60,
                              msOfDay / 1000 % 60, msOfDay % 1000, (d[7] & 0x80) != 0 ? 'T' : 'R', id);
    for (size_t i = kCanPacketHeaderLength; i < e.length(); ++i)
        line += format(" {:02X}", d[i]);
    line += "\r\n";
    return line;
}

// Whether the reader makes exactly the packet of the element, at that time
// of day, of the line.
bool readsBackAsLine(const std::string& line, const TQRElement& e, uint32_t msOfDay)
{
    const std::vector<RawStreamItem> items =
        splitRawStream(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    if (items.size() != 1)
        return false;
    const auto* timed = std::get_if<RawTimedMessage>(&items.front());
    return timed && timed->timeOfDay && timed->deviceTime == msOfDay && timed->consumed == line.size() &&
           std::equal(timed->message.begin(), timed->message.end(), e.data(), e.data() + e.length());
}

// The fast-packet frames hidden from view that are written between the rows:
// those the view hides only because frames are not shown, whose reassembled
// message the filters would let through.
class HiddenFrames {
public:
    explicit HiddenFrames(const TQRDoc* doc) : filters(doc ? doc->filters() : nullptr) {}

    bool written(const TQRElement& e) const
    {
        if (!filters || !e.consumed() || e.assembled() || e.variant().content != MV_CANPACKET95)
            return false;
        const ViewFilterFlags flags = filters->viewFlags();
        if ((e.direction() == Direction::Tx && flags.hideTx()) || (e.direction() == Direction::Rx && flags.hideRx()))
            return false;
        const PgnFilter& pgns = filters->pgnFilter();
        if (e.pgn() != 0 && !pgns.seen.empty() && pgns.enabled.count(e.pgn()) == 0)
            return false;
        const SourceFilter& sources = filters->sourceFilter();
        return e.source() == TQRElement::kNoSource || sources.seen.empty() || sources.enabled.count(e.source()) != 0;
    }

private:
    std::shared_ptr<TQRDocFilters> filters;
};

// A row ahead whose bytes as written carry a 32-bit device clock reading
// the writer cannot choose (a serial carrier's, say): the reader steps its
// clock from the last reading on that clock to it, and a time tag cannot
// take back a step that carries the row past its time. `room`: what the
// step may be at most, the row's time less that of the element before it.
struct FixedReading32 {
    uint32_t reading = 0;
    int64_t room = 0;
};

// Finds, for positions that never go back, the next such row. A reading of
// 0, which reassembled messages carry, is passed over: it adds nothing to a
// clock that has started, and a clock that has not starts there itself.
class FixedReadings32 {
public:
    FixedReadings32(TQRDoc::iterator first, TQRDoc::iterator last, uint32_t firstMs)
        : begin(first), end(last), firstMs(firstMs), scanFrom(first.position())
    {
    }

    std::optional<FixedReading32> from(uint64_t position)
    {
        if (found && foundAt >= position)
            return found;
        found.reset();
        for (uint64_t p = std::max(position, scanFrom); p < end.position(); ++p) {
            const TQRElement e = TQRDoc::iterator(p, begin.document()).element();
            if (formOf(e) != RowForm::Frame || e.length() == 0)
                continue;
            const MessageAsRead read = readAsWritten(e.data(), e.length(), e.variant().content != MV_KTFXC);
            if (read.clock != MessageAsRead::Clock::Bits32 || read.reading == 0)
                continue;
            scanFrom = p + 1;
            foundAt = p;
            found = FixedReading32{read.reading, int64_t(e.time()) - int64_t(std::max(firstMs, timeBefore(p)))};
            return found;
        }
        scanFrom = std::max(position, end.position());
        foundAt = 0;
        return std::nullopt;
    }

private:
    // The time of the element before the row's in the log: every element
    // the reader meets before the row (rows, hidden frames written between
    // them) is at that time or earlier.
    uint32_t timeBefore(uint64_t position) const
    {
        const TQRDoc* doc = begin.document();
        if (const std::optional<uint32_t> index = doc ? doc->elementIndexAt(static_cast<uint32_t>(position))
                                                      : std::nullopt)
            return *index > 0 ? doc->elementAt(*index - 1).time() : firstMs;
        return position > begin.position() ? TQRDoc::iterator(position - 1, doc).element().time() : firstMs;
    }

    TQRDoc::iterator begin;
    TQRDoc::iterator end;
    uint32_t firstMs;
    uint64_t scanFrom;
    uint64_t foundAt = 0;
    std::optional<FixedReading32> found;
};

} // namespace

// One run of the writer: what it has written, and the reader's state after
// reading that.
struct TQRDocExportAsTQR::Run {
    explicit Run(Platform::OutputFile& out) : writer(out) {}

    TqrWriter writer;
    uint64_t opening = 0;   // ticks of the opening time tag
    uint32_t firstMs = 0;   // element time of the first row, the reader's 0
    TimestampTracker clock; // the reader's clock
    uint64_t tagMs = 0;     // what the last time tag written says, in ms after the opening one
    uint8_t direction = 0;
    FastPacketPool pool{TQRDocParser::kFastPacketBudget, TQRDocParser::kFastPacketSlots};
    // The packet the reader reassembles from the frame last written, and
    // that frame's element index and time.
    std::vector<uint8_t> rebuilt;
    std::optional<uint32_t> rebuiltBy;
    uint32_t rebuiltMs = 0;
    uint8_t rebuiltDirection = 0;
    // The next row after the one being written whose 32-bit device clock
    // reading is fixed by its bytes (see put).
    std::optional<FixedReading32> next32;
    // The view flags, to tell whether a message rebuilt that was no row
    // shows as one; and how many such messages there are.
    ViewFilterFlags flags;
    uint64_t added = 0;
    // A raw chunk that the reader splits when it reads it on its own: it
    // waits for the message written after it, which keeps it whole when the
    // two are read as one stretch of raw traffic, as they were logged. Those
    // that nothing after them keeps whole are counted.
    std::vector<uint8_t> pending;
    uint8_t pendingKind = 0;
    uint64_t changed = 0;
    // Whether the element last put loads back as a message of another kind
    // (a reassembled message whose layout the reader refuses in a frame tag).
    bool otherKind = false;

    // The message the last frame rebuilt is not the next row: the reader
    // gives it all the same.
    void rebuiltUnmatched()
    {
        if (rebuiltBy && flags.showReassembledFastPackets() &&
            !(rebuiltDirection == Direction::Tx && flags.hideTx()) &&
            !(rebuiltDirection == Direction::Rx && flags.hideRx()))
            ++added;
        rebuiltBy.reset();
    }

    // Where the time tag before a message goes so that the message's own
    // clock reading brings the reader to `wanted` (never back from the last
    // tag, which the reader counts as a conflict), and the reader's clock
    // after both.
    struct Placement {
        uint64_t tagMs = 0;
        TimestampTracker after;
    };
    Placement place(const MessageAsRead& read, int64_t wanted) const;
    // Whether the reader, with this clock, steps no further to the next fixed
    // 32-bit reading than that row's time allows.
    bool readyForNext32(const TimestampTracker& after) const;
    // The readings a line of the packet's own 16-bit reading may say, on the
    // 32-bit clock, in the order they are tried: first one that moves no
    // clock, then the least step forward, then the least that readies the
    // clock for the next fixed reading or, when none does, the furthest.
    // Lines of times of day are bounded.
    std::vector<uint32_t> lineReadings(uint16_t own, int64_t wanted, bool timeOfDay) const;

    // Writes one element (a row, or a frame hidden between rows) of the
    // given element index; returns whether it loads back at its time.
    bool put(const TQRElement& element, RowForm form, std::optional<uint32_t> index);
    // Follows the reader over the messages it makes of a chunk that it
    // splits: their clocks move the times of the rows after it, and their
    // frames enter fast-packet reassembly.
    void readSplit(const uint8_t* bytes, size_t length);
    // Writes the waiting chunk with the element after it, when the reader
    // then gives back both as they were, at their times; else nothing.
    bool joinPending(const TQRElement& element, RowForm form, std::optional<uint32_t> index, bool& onTime);
    // Writes the waiting chunk on its own.
    void flushPending();
    // Follows the reader over a message just written as read: its clock,
    // and the packet its frame completes.
    void readWritten(const TQRElement& element, const MessageAsRead& read, std::optional<uint32_t> index);
    void writeDirection(uint8_t d);
};

void TQRDocExportAsTQR::Run::readWritten(const TQRElement& element, const MessageAsRead& read,
                                         std::optional<uint32_t> index)
{
    applyClock(clock, read);
    if (!read.fastPacketFrame)
        return;
    if (const VelmBuf_s* packet = pool.addFrameAndTake(element.data(), element.length(), clock.currentMs)) {
        rebuilt.assign(packet->data, packet->data + packet->length);
        rebuiltBy = index;
        rebuiltMs = clock.currentMs;
        rebuiltDirection = element.direction();
    }
}

TQRDocExportAsTQR::Run::Placement TQRDocExportAsTQR::Run::place(const MessageAsRead& read, int64_t wanted) const
{
    TimestampTracker step = clock;
    step.currentMs = 0;
    applyClock(step, read);
    const int64_t tagAt = wanted - int64_t(step.currentMs);
    Placement p{std::max<uint64_t>(tagMs, tagAt > 0 ? uint64_t(tagAt) : 0), clock};
    p.after.addTimeTag(opening + p.tagMs * kTicksPerMs);
    applyClock(p.after, read);
    return p;
}

bool TQRDocExportAsTQR::Run::readyForNext32(const TimestampTracker& after) const
{
    // A clock not started yet starts at that reading, which adds nothing.
    if (!next32 || !after.u32Started)
        return true;
    const int32_t step = static_cast<int32_t>(next32->reading - after.lastU32);
    return step <= 0 || step <= next32->room;
}

std::vector<uint32_t> TQRDocExportAsTQR::Run::lineReadings(uint16_t own, int64_t wanted, bool timeOfDay) const
{
    constexpr int64_t kWrap = int64_t(1) << 16;
    // Steps of the 32-bit clock are signed: one of 2^31 or more goes back.
    constexpr int64_t kMaxStep = (int64_t(1) << 31) - 1;
    std::vector<uint32_t> readings;
    auto add = [&](int64_t v) {
        // A counter is read modulo 2^32; a time of day has its bounds.
        if (timeOfDay && (v < 0 || v >= int64_t(kLineDayLimitMs)))
            return;
        const auto reading = static_cast<uint32_t>(static_cast<uint64_t>(v));
        if (std::find(readings.begin(), readings.end(), reading) == readings.end())
            readings.push_back(reading);
    };
    // The least value at or above `least` whose low 16 bits are own.
    auto atLeast = [own](int64_t least) {
        const int64_t d = least - int64_t(own);
        const int64_t k = d >= 0 ? (d + kWrap - 1) / kWrap : -(-d / kWrap);
        return int64_t(own) + k * kWrap;
    };
    if (!clock.u32Started) {
        // The line starts the clock, above the wrap: a line of a time of day
        // after it then has room to step back. A fixed reading after it
        // steps from there, so it starts no lower than that reading less
        // its room.
        add(atLeast(kWrap));
        if (next32)
            add(atLeast(std::max<int64_t>(int64_t(next32->reading) - next32->room, kWrap)));
        return readings;
    }
    const int64_t last = clock.lastU32;
    // The greatest at or below the last reading: the reader passes over a
    // step back (of less than the wrap, far from midnight).
    add(atLeast(last - kWrap + 1));
    const int64_t room = std::min(wanted - int64_t(std::max<uint64_t>(clock.currentMs, tagMs)), kMaxStep);
    const int64_t first = atLeast(last) - last;
    if (first <= room)
        add(last + first);
    if (next32) {
        const int64_t need = int64_t(static_cast<int32_t>(next32->reading - clock.lastU32)) - next32->room;
        const int64_t step = atLeast(last + std::max<int64_t>(need, 0)) - last;
        if (step <= room)
            add(last + step);
        else if (first <= room)
            add(last + first + (room - first) / kWrap * kWrap); // as far on as the row's time allows
    }
    // A time of day a day or more back from a clock run far ahead of the
    // day: passed over too.
    if (timeOfDay)
        add(own);
    return readings;
}

void TQRDocExportAsTQR::Run::writeDirection(uint8_t d)
{
    if (d == direction)
        return;
    if (d == Direction::Rx)
        writer.writeDirectionTag(TqrDirection::Received);
    else if (d == Direction::Tx)
        writer.writeDirectionTag(TqrDirection::Transmitted);
    else if (d == Direction::None)
        writer.writeDirectionTag(kNoDirection);
    direction = d;
}

bool TQRDocExportAsTQR::Run::put(const TQRElement& element, RowForm form, std::optional<uint32_t> index)
{
    const int64_t wanted = int64_t(element.time()) - int64_t(firstMs);
    otherKind = false;
    // A reassembled message that the frames just written give the reader
    // again is not written twice.
    if (element.assembled() && index && rebuiltBy && *rebuiltBy + 1 == *index &&
        std::equal(rebuilt.begin(), rebuilt.end(), element.data(), element.data() + element.length())) {
        rebuiltBy.reset();
        return int64_t(rebuiltMs) == wanted;
    }
    if (!pending.empty()) {
        bool onTime = false;
        if (joinPending(element, form, index, onTime))
            return onTime;
        flushPending();
    }
    rebuiltUnmatched();
    writeDirection(element.direction());

    const bool hasBytes = element.data() != nullptr && element.length() != 0;
    const bool checksumOk = element.variant().content != MV_KTFXC;
    MessageAsRead read;
    if (form == RowForm::Frame && hasBytes)
        read = readAsWritten(element.data(), element.length(), checksumOk);
    // The time tag leaves room for what the message's own clock adds.
    Placement placed = place(read, wanted);

    // A CAN packet is written as a line where that brings it to its time
    // when its own 16-bit clock would not (the clock of a time of day that
    // passed midnight, say, or one that counted on another clock), or where
    // the reader's 32-bit clock must be moved on, as a line of the log did,
    // for a fixed reading after it (a serial carrier's device time) not to
    // step past its row's time. The line's reading goes to the 32-bit clock
    // and leaves the 16-bit one alone: "Rx "/"Tx " lines for packets of
    // eight data bytes, whose counter may say anything, CAN frame ASCII
    // lines of a time of day for the others. A reading that steps back moves
    // no clock, and the time tag alone places the packet.
    std::string line;
    if (read.clock == MessageAsRead::Clock::Bits16 && wanted >= 0) {
        const bool onTime = int64_t(placed.after.currentMs) == wanted;
        const bool rxTx = fitsRxTxLine(element);
        if ((!onTime || !readyForNext32(placed.after)) && (rxTx || fitsTimeOfDayLine(element))) {
            std::optional<std::pair<MessageAsRead, Placement>> asLine;
            // How far the line kept so far moves the 32-bit clock on.
            int64_t movedOn = -1;
            const auto own = static_cast<uint16_t>(read.reading);
            for (uint32_t v : lineReadings(own, wanted, !rxTx)) {
                const MessageAsRead lineRead{rxTx ? MessageAsRead::Clock::Bits32 : MessageAsRead::Clock::TimeOfDay, v,
                                             read.fastPacketFrame};
                const Placement p = place(lineRead, wanted);
                if (int64_t(p.after.currentMs) != wanted)
                    continue;
                if (readyForNext32(p.after)) {
                    asLine.emplace(lineRead, p);
                    break;
                }
                // None ready yet: the line that moves the clock on furthest,
                // which leaves the least to the lines after it.
                const int64_t on = clock.u32Started ? static_cast<int32_t>(p.after.lastU32 - clock.lastU32) : 0;
                if (on > movedOn && (!onTime || on > 0)) {
                    asLine.emplace(lineRead, p);
                    movedOn = on;
                }
            }
            if (asLine) {
                std::string text = rxTx ? rxTxLine(element, asLine->first.reading)
                                        : timeOfDayLine(element, asLine->first.reading);
                if (rxTx || readsBackAsLine(text, element, asLine->first.reading)) {
                    line = std::move(text);
                    read = asLine->first;
                    placed = asLine->second;
                }
            }
        }
    }
    tagMs = placed.tagMs;
    const uint64_t ticks = opening + tagMs * kTicksPerMs;
    writer.writeTimeTag(ticks);
    clock.addTimeTag(ticks);

    if (form == RowForm::Tag && hasBytes) {
        writer.writeTag(element.data()[0], element.data() + 1, element.length() - 1u);
    } else if (form == RowForm::Raw && hasBytes) {
        writer.writeEscaped(element.data(), element.length());
    } else if (form == RowForm::RawInTag && hasBytes) {
        // Read on its own: nothing before or after it is joined to it.
        writer.writeTag(TqrTag::None, element.data(), element.length());
    } else if (form == RowForm::RawSplit && hasBytes) {
        pending.assign(element.data(), element.data() + element.length());
        pendingKind = element.variant().content;
    } else if (form == RowForm::Frame && hasBytes) {
        otherKind = line.empty() && kindAsWritten(element.data(), element.length(), checksumOk) !=
                                        element.variant().content;
        if (!line.empty()) {
            writer.writeEscaped(reinterpret_cast<const uint8_t*>(line.data()), line.size());
        } else {
            writer.writeElementData(element);
        }
        readWritten(element, read, index);
    } else if (form == RowForm::Frame && element.variant().content == MV_KTFBAD) {
        // An empty frame tag: the reader makes it this element again.
        writer.writeTag(TqrTag::KtfFrame, nullptr, 0);
    }
    return int64_t(clock.currentMs) == wanted;
}

void TQRDocExportAsTQR::Run::flushPending()
{
    if (pending.empty())
        return;
    writer.writeTag(TqrTag::None, pending.data(), pending.size());
    readSplit(pending.data(), pending.size());
    pending.clear();
    ++changed;
}

bool TQRDocExportAsTQR::Run::joinPending(const TQRElement& element, RowForm form, std::optional<uint32_t> index,
                                         bool& onTime)
{
    if (element.data() == nullptr || element.length() == 0)
        return false;
    const bool sentence = form == RowForm::Raw && element.variant().container == MV_N183;
    const bool frame = form == RowForm::Frame && element.variant().content != MV_KTFXC;
    if (!sentence && !frame)
        return false;
    // No direction tag may come between the two: the reader must give the
    // element its direction as it stands.
    const VelmBufView view{element.data(), element.length()};
    uint8_t as = direction;
    if (as == Direction::None && element.variant().content == MV_CANPACKET95)
        as = ktf95Direction(view) ? Direction::Tx : Direction::Rx;
    if (as != element.direction())
        return false;
    // Nor a time tag: its own clock must bring it to its time.
    MessageAsRead read;
    if (frame)
        read = readAsWritten(element.data(), element.length(), true);
    TimestampTracker after = clock;
    applyClock(after, read);
    if (int64_t(after.currentMs) != int64_t(element.time()) - int64_t(firstMs))
        return false;

    std::vector<uint8_t> joined = pending;
    const std::vector<uint8_t> tail =
        frame ? serialFrame(element.data(), element.length())
              : std::vector<uint8_t>(element.data(), element.data() + element.length());
    joined.insert(joined.end(), tail.begin(), tail.end());
    const std::vector<RawStreamItem> items = splitRawStream(joined);
    if (items.size() != 2)
        return false;
    const auto* chunk = std::get_if<RawSpan>(&items[0]);
    if (!chunk || chunk->length != pending.size() ||
        (classifyBytes(pending) == RawClass::Printable ? MV_ASCII : MV_BINARY) != pendingKind)
        return false;
    if (sentence) {
        const auto* s = std::get_if<RawSentence>(&items[1]);
        if (!s || s->length != element.length())
            return false;
    } else {
        const auto* f = std::get_if<RawKtfFrame>(&items[1]);
        if (!f || !f->checksumOk || f->consumed != tail.size() ||
            !std::equal(f->message.begin(), f->message.end(), element.data(), element.data() + element.length()))
            return false;
    }

    rebuiltUnmatched();
    writer.writeTag(TqrTag::None, joined.data(), joined.size());
    pending.clear();
    readWritten(element, read, index);
    onTime = true;
    return true;
}

void TQRDocExportAsTQR::Run::readSplit(const uint8_t* bytes, size_t length)
{
    for (const RawStreamItem& item : splitRawStream(bytes, length)) {
        const std::vector<uint8_t>* message = nullptr;
        MessageAsRead read;
        if (const auto* frame = std::get_if<RawKtfFrame>(&item)) {
            message = &frame->message;
            read = readAsWritten(frame->message.data(), frame->message.size(), frame->checksumOk);
        } else if (const auto* line = std::get_if<RawTimedMessage>(&item)) {
            message = &line->message;
            read = readAsWritten(line->message.data(), line->message.size(), true);
            if (read.clock != MessageAsRead::Clock::None) {
                // A line carries its own clock in place of the packet's.
                if (line->timeOfDay)
                    clock.addTimeOfDay(line->deviceTime);
                else
                    clock.addDeviceTime32(line->deviceTime);
                read.clock = MessageAsRead::Clock::None;
            }
        }
        if (!message)
            continue;
        applyClock(clock, read);
        if (read.fastPacketFrame)
            pool.addFrameAndTake(message->data(), message->size(), clock.currentMs);
    }
}

TQRDocExportAsTQR::TQRDocExportAsTQR(std::string file, TQRDoc::iterator first, TQRDoc::iterator last)
    : path(std::move(file)), begin(first), end(last)
{
    if (const TQRDoc* doc = begin.document()) {
        if (doc->selectedTimeSource() != 0)
            base = doc->selectedTimeBase().value();
        else if (doc->timeSourceCount() > 1 && !doc->timeTags().empty())
            base = doc->timeTags().front().value();
    }
}

// An output still open here belongs to an export that did not finish: it is
// thrown away, never moved into place.
TQRDocExportAsTQR::~TQRDocExportAsTQR() = default;

void TQRDocExportAsTQR::writeTimeTag(uint64_t ticks)
{
    TqrWriter(output).writeTimeTag(ticks);
}

void TQRDocExportAsTQR::writeEscaped(const uint8_t* bytes, size_t length)
{
    TqrWriter(output).writeEscaped(bytes, length);
}

uint64_t TQRDocExportAsTQR::rowTicks(const TQRDoc::iterator& row) const
{
    return row.element().timestamp().value() + base;
}

bool TQRDocExportAsTQR::exportDocument(LoggerPtr logger, ProgressCallback progress)
{
    moved = 0;
    added = 0;
    changed = 0;
    if (!logger)
        logger = std::make_shared<NullLogger>();
    outcome_ = {};
    if (!output.open(path, Platform::OutputFile::Mode::Atomic)) {
        logger->log(ErrCode::CouldNotOpen, "TQR Export: failed to open file \"%s\"", path.c_str());
        noteFileFailure(outcome_, output);
        return false;
    }
    Run run(output);
    run.opening = begin != end ? rowTicks(begin) : 0;
    run.firstMs = begin != end ? begin.element().time() : 0;
    run.writer.writeTimeTag(run.opening);
    run.writer.writeVersionTag();
    run.clock.addTimeTag(run.opening);

    const TQRDoc* doc = begin.document();
    const HiddenFrames hidden(doc);
    if (doc)
        run.flags = doc->filters()->viewFlags();
    const uint64_t total = progress && end.position() > begin.position() ? end.position() - begin.position() : 0;

    FixedReadings32 fixed32(begin, end, run.firstMs);

    // The frames hidden from view between two element indexes.
    auto putHidden = [&](uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
            const TQRElement frame = doc->elementAt(i);
            if (hidden.written(frame))
                run.put(frame, RowForm::Frame, i);
        }
    };
    std::optional<uint32_t> lastIndex;
    uint64_t j = 0;
    for (TQRDoc::iterator row = begin; row != end; ++row, ++j) {
        if (progress && j % 100 == 0 && !progress(j, total)) {
            // A cancel keeps the rows written so far, as a whole file in place.
            run.flushPending();
            if (!output.commit()) {
                logger->log(ErrCode::Generic, "TQR Export: failed to write file \"%s\"", path.c_str());
                noteFileFailure(outcome_, output);
                return false;
            }
            logger->log(0, "TQR Export: cancelled by user at %zu/%zu", static_cast<size_t>(j),
                        static_cast<size_t>(total));
            outcome_.result = ExportOutcome::Result::Cancelled;
            outcome_.files.push_back(path);
            return false;
        }
        const std::optional<uint32_t> index = doc ? doc->elementIndexAt(static_cast<uint32_t>(row.position()))
                                                  : std::nullopt;
        // The frames hidden between the last row and this one.
        run.next32 = fixed32.from(row.position());
        if (index && lastIndex)
            putHidden(*lastIndex + 1, *index);
        if (index)
            lastIndex = index;

        const TQRElement element = row.element();
        const RowForm form = formOf(element);
        if (form == RowForm::Skip)
            continue;
        run.next32 = fixed32.from(row.position() + 1);
        const bool onTime = run.put(element, form, index);
        if (run.otherKind)
            ++run.changed;
        else if (!onTime)
            ++moved;
        if (output.failed())
            break; // the disk is full or gone; the rest cannot be written
    }
    // To the end of the log, the frames hidden after the last row go out as
    // those between rows do: else a frame written before a tag the writer
    // leaves out (it writes its own version tag) is lost when the file is
    // loaded and exported again.
    if (doc && lastIndex && !doc->isTimeRangeEndSet() && end.position() >= doc->rowCount() && !output.failed()) {
        run.next32.reset();
        putHidden(*lastIndex + 1, doc->elementCount());
    }
    run.flushPending();
    run.rebuiltUnmatched();
    added = run.added;
    changed = run.changed;
    if (!output.commit()) {
        logger->log(ErrCode::Generic, "TQR Export: failed to write file \"%s\"", path.c_str());
        noteFileFailure(outcome_, output);
        return false;
    }
    outcome_.result = ExportOutcome::Result::Written;
    outcome_.files.push_back(path);
    if (progress)
        progress(j, total);
    if (moved != 0)
        outcome_.note = std::to_string(moved) + (moved == 1 ? " row" : " rows") + " will load back at another time";
    if (added != 0)
        outcome_.note += std::string(outcome_.note.empty() ? "" : "; ") + std::to_string(added) +
                         (added == 1 ? " fast packet will load back as a row" : " fast packets will load back as rows");
    if (changed != 0)
        outcome_.note += std::string(outcome_.note.empty() ? "" : "; ") + std::to_string(changed) +
                         (changed == 1 ? " row will load back as other rows" : " rows will load back as other rows");
    if (moved != 0)
        logger->log(kExportWarning,
                    "TQR Export: %zu rows will load back at another time; the log format cannot carry their times",
                    static_cast<size_t>(moved));
    if (added != 0)
        logger->log(kExportWarning,
                    "TQR Export: %zu fast packets that were not rows will load back as rows, rebuilt from their "
                    "frames",
                    static_cast<size_t>(added));
    if (changed != 0)
        logger->log(kExportWarning,
                    "TQR Export: %zu rows will load back as other rows; the log format cannot carry their bytes "
                    "as they are",
                    static_cast<size_t>(changed));
    logger->log(0, "TQR Export: wrote %zu messages to \"%s\"", static_cast<size_t>(j), path.c_str());
    return true;
}

} // namespace Velmora
