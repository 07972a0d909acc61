/*
 * Decodes a KTF or JXC frame on demand and renders its fields as text. decodeHeader sorts the
 * frame into JXC response, JXC command or other, fills the header, and cuts a payload bounded by
 * both the length byte and the frame. libraryEntry then finds the message definition by id and
 * part. decodeFields walks that definition's field list across the payload, expanding repeated
 * groups, into KtfField records that point back at the message and at the definitions.
 * KtfField::valueText reads the message's payload through friend access and formats one field by
 * its data type code. Every result is cached in mutable members behind flags, and assignment
 * clears them through reset.
 */
#include "protocol/ktf/KTFMsg.h"

#include <algorithm>

#include "platform/Format.h"
#include "protocol/core/ByteRead.h"
#include "protocol/ktf/LibKtfFieldType.h"
#include "protocol/ktf/MsgVariant.h"
#include "protocol/ktf/RenderHelper.h"
#include "protocol/values/ScaledValue.h"
#include "protocol/values/ByteText.h"
#include "protocol/values/ScaledValueText.h"

namespace Velmora {

namespace {

constexpr uint32_t kHardwareInfoId = 0xA010;
constexpr uint32_t kHardwareVersionField = 7;
// Largest run of a data array shown as one piece.
constexpr size_t kDataArrayChunk = 332;

const char* const kTruncatedName = "Message truncated/incomplete";

// "1 day", "2 hours": the unit in the singular for exactly one.
std::string countText(uint64_t n, const char* one, const char* many)
{
    // countText(1, "day", "days") gives "1 day"; countText(0, "day", "days") gives "0 days".
    return Velmora::format("{} {}", n, n == 1 ? one : many);
}

// Leftover seconds are not shown, and the text ends with a blank. With r = 90061: minutes 1501,
// days 1, hours 25 - 24 = 1, so the result is "90061 seconds (1 day, 1 hour, 1 minute) ". With r =
// 3600 it is "3600 seconds (1 hour, 0 minutes) ".
std::string secondsText(uint64_t r)
{
    const uint64_t minutes = r / 60;
    const uint64_t days = minutes / 1440;
    const uint64_t hours = minutes / 60 - 24 * days;
    std::string text = Velmora::format("{} seconds (", r);
    if (days != 0)
        text += countText(days, "day", "days") + ", ";
    if (days != 0 || hours != 0)
        text += countText(hours, "hour", "hours") + ", ";
    text += countText(minutes % 60, "minute", "minutes") + ") ";
    return text;
}

std::string pgnMaskText(int64_t r)
{
    switch (r) {
    case 0: return Velmora::format("Match 1 PGN from any SA ({})", r);
    case 1: return Velmora::format("Match 256 PGNs from any SA ({})", r);
    case 2: return Velmora::format("Match 4096 PGNs from any SA ({})", r);
    case 3: return Velmora::format("Match 65536 PGNs from any SA ({})", r);
    // Any value outside 0 to 3 gives an empty string.
    default: return {};
    }
}

// The byte count from `offset` to the end of `length` bytes; 0 past the end.
size_t remaining(size_t length, size_t offset)
{
    return offset < length ? length - offset : 0;
}

} // namespace

// ---- KTFMsg ----

KTFMsg::KTFMsg(const VelmBuf& frame) : frame_(frame) {}

// Only the frame is copied. Every flag starts false from its member initialiser, so nothing cached
// is shared with the source.
KTFMsg::KTFMsg(const KTFMsg& other) : frame_(other.frame_) {}

KTFMsg& KTFMsg::operator=(const KTFMsg& other)
{
    if (this != &other) {
        frame_ = other.frame_;
        // The flags, fields and payload still describe the old frame, and fields_ points at the
        // old definitions, so all of them must be dropped.
        reset();
    }
    return *this;
}

KTFMsg::~KTFMsg() = default;

// Clears every cached result, including a looked-up null entry, so the next accessor decodes the
// new frame from scratch.
void KTFMsg::reset()
{
    fields_.clear();
    entryLooked_ = headerDecoded_ = fieldsDecoded_ = false;
    command_ = response_ = other_ = false;
    header_ = JxcHeader{};
    entry_ = nullptr;
    payload_ = VelmBuf();
    truncation_ = LibKtfField_s{};
}

void KTFMsg::decodeHeader() const
{
    if (headerDecoded_)
        return;
    headerDecoded_ = true;
    const VelmBuf_s& buf = *frame_.record();
    const uint8_t command = ByteRead::byteAt(buf, 0);
    // A frame that passes the response test is never tested as a command.
    if (isJxcResponse(buf)) {
        decodeJxcResponseHeader(&buf, &header_);
        response_ = true;
    } else if (isJxcCommand(buf)) {
        decodeJxcCommandHeader(&buf, &header_);
        command_ = true;
    } else {
        other_ = true;
        // A file-transfer block names its message in the byte after the
        // length; every other KTF message (an MDT data block too) is keyed
        // by its command alone.
        decodeKtfHeader(buf, header_);
        if (command == KtfCommand::FileTransfer)
            header_.id = uint32_t(command) << 8 | ByteRead::byteAt(buf, 2);
    }
    // payloadStart depends on response_ and command_, so it must run after the classification
    // above.
    const size_t start = payloadStart();
    const size_t present = frame_.data() ? frame_.length() : 0;
    const uint8_t lengthByte = ByteRead::byteAt(buf, 1);
    // The length byte counts bytes from offset 2, so the header bytes after offset 2 are
    // subtracted: a response with length byte 20 announces 8 payload bytes from its 14-byte
    // header. A length byte of 5 wraps to 249 and is then capped below.
    const uint8_t announced = response_  ? static_cast<uint8_t>(lengthByte - 12)
                              : command_ ? static_cast<uint8_t>(lengthByte - 1)
                                         : lengthByte;
    // A length byte that announces more than the frame holds (or wraps below
    // the header) must not widen the payload past the frame.
    const size_t n = std::min<size_t>(announced, remaining(present, start));
    payload_ = n != 0 ? VelmBuf(frame_.data() + start, n, n) : VelmBuf();
}

size_t KTFMsg::payloadStart() const
{
    return response_ ? kJxcResponseHeaderLength : command_ ? 3 : 2;
}

JxcHeader KTFMsg::header() const
{
    decodeHeader();
    return header_;
}

uint8_t KTFMsg::payloadLength() const
{
    decodeHeader();
    // The cast cannot lose bytes, because decodeHeader caps the payload at the 8-bit announced
    // length.
    return static_cast<uint8_t>(payload_.length());
}

uint8_t KTFMsg::payloadByte(size_t position) const
{
    decodeHeader();
    return position < payload_.length() ? payload_.data()[position] : 255;
}

VelmBuf KTFMsg::payload() const
{
    decodeHeader();
    return payload_;
}

bool KTFMsg::isCommand() const
{
    decodeHeader();
    return command_;
}

bool KTFMsg::isResponse() const
{
    decodeHeader();
    return response_;
}

bool KTFMsg::isOther() const
{
    decodeHeader();
    return other_;
}

const LibKtfMsg_s* KTFMsg::libraryEntry() const
{
    // A null result is cached too, so a missing entry is looked up only once. hideInternalMessages
    // is read only at that lookup, and later changes do not affect this message.
    if (!entryLooked_) {
        decodeHeader();
        entryLooked_ = true;
        const LibKtfMsg_s* entry = findKtfLibraryMessage(header_.id, static_cast<uint8_t>(header_.part));
        // The gateway's internal messages are never decoded for the user.
        if (entry && entry->visible == 0 && hideInternalMessages.load(std::memory_order_relaxed))
            entry = nullptr;
        entry_ = entry;
    }
    return entry_;
}

void KTFMsg::decodeFields() const
{
    if (fieldsDecoded_)
        return;
    fieldsDecoded_ = true;
    const LibKtfMsg_s* entry = libraryEntry();
    if (!entry || entry->fieldCount == 0)
        return;
    const size_t length = payload_.length();
    // An empty payload yields no fields at all, not even a truncation field.
    if (length == 0)
        return;
    const uint8_t* bytes = payload_.data();
    const LibKtfField_s* defs = entry->fields;
    const size_t count = entry->fieldCount;

    // a is below count at the top of the loop, because count is non-zero and the check at the
    // bottom returns otherwise.
    size_t a = 0;       // next definition
    size_t b = 0;       // payload offset
    uint32_t c = 1;     // field number
    uint32_t n = 0;     // repetition
    uint32_t k = 0;     // position
    uint32_t left = 0;  // repetitions left
    size_t groupSize = 0;
    size_t groupStart = 0;
    for (;;) {
        const LibKtfField_s& s = defs[a];
        // When the payload runs out before definition a, one last field points at truncation_: a
        // copy of that definition with size 0 and the Null type, so valueText reports it as
        // non-present.
        if (b >= length) {
            truncation_ = s;
            truncation_.size = 0;
            truncation_.dataType = KtfFieldTypeCode::Null;
            truncation_.flag = 0;
            truncation_.repeatCount = 0;
            if (s.shortName == nullptr || *s.shortName == '\0') {
                truncation_.shortName = kTruncatedName;
                truncation_.name = kTruncatedName;
            }
            // truncation_ lives in the message, so this pointer stays valid until reset.
            fields_.push_back(KtfField{this, c, uint32_t(b), &truncation_, n, k});
            return;
        }
        ++a;
        // A definition with a repeat count is a counter field: the payload byte at its offset says
        // how many times the next repeatCount definitions repeat. Example: definitions [counter
        // over 2, X of 2 bytes, Y of 1, Z of 1] and payload [2, X, Y, X, Y, Z]. This yields the
        // counter (0, 0), X (1, 1), Y (1, 2), X (2, 1), Y (2, 2), then Z (0, 0) as (repetition,
        // position).
        if (s.repeatCount > 0) {
            fields_.push_back(KtfField{this, c, uint32_t(b), &s, 0, 0});
            left = bytes[b];
            // b may pass the payload's end here; the check at the loop's top catches that before
            // any byte is read.
            b += s.size;
            if (left != 0) {
                k = 1;
                n = 1;
                groupSize = static_cast<size_t>(s.repeatCount);
                groupStart = a;
            } else {
                // A count of zero skips the group's definitions entirely.
                a += static_cast<size_t>(s.repeatCount);
            }
        } else {
            fields_.push_back(KtfField{this, c, uint32_t(b), &s, n, k});
            if ((s.dataType & 0xFF) == KtfFieldTypeCode::DataArraySizedByPrevious) {
                // Sized by the byte before the field; a field at the start of
                // the payload has no such byte and takes none.
                const size_t size = b > 0 ? bytes[b - 1] : 0;
                // When the announced size overruns the payload, b stays put and the next field
                // starts at the same offset.
                if (size <= length - b)
                    b += size;
            } else {
                b += s.size;
            }
            ++k;
            // left is non-zero only inside a group, and reaching the group's last definition
            // either restarts the group with the next repetition or leaves it.
            if (left != 0 && a == groupSize + groupStart) {
                k = 0;
                if (left == 1) {
                    n = 0;
                } else {
                    a = groupStart;
                    k = 1;
                    ++n;
                }
                --left;
            }
        }
        ++c;
        // Payload bytes left after the last definition produce no fields.
        if (a >= count)
            return;
    }
}

uint64_t KTFMsg::fieldCount() const
{
    if (!libraryEntry())
        return 0;
    decodeFields();
    return fields_.size();
}

const KtfField* KTFMsg::field(uint64_t i) const
{
    decodeFields();
    // The pointer stays valid until assignment resets the message, because fields_ is filled only
    // once per decode.
    return i < fields_.size() ? &fields_[i] : nullptr;
}

std::string KTFMsg::name() const
{
    const LibKtfMsg_s* entry = libraryEntry();
    return entry ? entry->symbol : "KTF/JXC Unknown";
}

std::string KTFMsg::longName() const
{
    const LibKtfMsg_s* entry = libraryEntry();
    return entry ? entry->longName : "Not found in KTF Message Library";
}

std::string KTFMsg::title() const
{
    decodeHeader();
    // A message with no entry shows its id and part, for example "0x1234::3". A response with an
    // entry shows "JXC<1234:3", and a command shows "JXC>1234:3".
    if (!libraryEntry())
        return Velmora::format("0x{:04X}::{}", header_.id, header_.part);
    if (response_)
        return Velmora::format("JXC<{:04X}:{}", header_.id, header_.part);
    if (command_)
        return Velmora::format("JXC>{:04X}:{}", header_.id, header_.part);
    // An id above 0xFF, such as a file-transfer block's, prints all its hex digits.
    return Velmora::format("KTF 0x{:02X}", header_.id);
}

std::string KTFMsg::deviceText() const
{
    decodeHeader();
    const bool hasEntry = libraryEntry() != nullptr;
    // The model and serial come from the header for responses and for messages with no entry. A
    // command with an entry shows "Application", and any other message with an entry shows
    // "Unknown Model ID".
    if (response_ || !hasEntry)
        return Velmora::format("{}, Serial ID {}", deviceModelName(static_cast<uint16_t>(header_.modelId)),
                               header_.serial);
    return command_ ? "Application" : "Unknown Model ID";
}

uint32_t KTFMsg::errorCode() const
{
    decodeHeader();
    // Only a response's header carries an error word.
    return response_ ? header_.error : 0;
}

// ---- KtfField ----

std::string KtfField::numberText() const
{
    return Velmora::format("{}", number);
}

std::string KtfField::name() const
{
    if (definition == nullptr || definition->shortName == nullptr || *definition->shortName == '\0')
        return "Message exhausted";
    return definition->shortName;
}

std::string KtfField::dataArrayText(const VelmBuf& payload, size_t count) const
{
    const size_t length = payload.data() ? payload.length() : 0;
    // A buffer with no data gives length 0, so count becomes 0 and the text is empty.
    count = std::min(count, remaining(length, payloadOffset));
    std::string text;
    for (size_t done = 0; done < count;) {
        const uint8_t* chunk = payload.data() + payloadOffset + done;
        // Chunks are joined with no separator: 700 bytes give chunks of 332, 332 and 36.
        const size_t n = std::min(kDataArrayChunk, count - done);
        const std::string hex = bytesToHexText(chunk, n, "", " ");
        // A chunk of four bytes or fewer is always shown as hex alone, even when printable.
        if (n > 4 && isPrintableText(reinterpret_cast<const char*>(chunk), static_cast<unsigned>(n)))
            text += Velmora::format("\"{}\" ({})", escapedText(chunk, n), hex);
        else
            text += hex;
        done += n;
    }
    return text;
}

std::string KtfField::valueText() const
{
    if (message == nullptr || definition == nullptr)
        return {};
    // Fields reach payload_ directly through friend access, so the header is decoded first to make
    // sure the payload is filled.
    message->decodeHeader();
    const VelmBuf& payload = message->payload_;
    const uint8_t* bytes = payload.data();
    const size_t length = bytes ? payload.length() : 0;
    const size_t p = payloadOffset;
    const size_t rest = remaining(length, p);
    const uint32_t code = definition->dataType & 0xFF;

    switch (code) {
    case 9:
    case 10:
        // These types take every byte from the offset to the payload's end, not the definition's
        // size.
        return rest ? textFromBytes(bytes + p, static_cast<unsigned>(rest)) : std::string();
    case 11:
        // [length of the whole payload, character type, characters]
        if (rest > 2 && bytes[p] == length)
            return textFromBytes(bytes + p + 2, static_cast<unsigned>(std::min(length - 2, rest - 2)));
        return {};
    case KtfFieldTypeCode::DataArraySizedByPrevious: {
        // The size byte sits just before the field, so a field at offset 0 has none; a size beyond
        // the remaining bytes gives an empty string.
        if (p == 0 || p > length)
            return {};
        const size_t size = bytes[p - 1];
        return size <= rest ? dataArrayText(payload, size) : std::string();
    }
    case 41:
        // Exactly 12 bytes are shown, with no separator.
        if (rest < 12)
            return fieldStatusName(FieldStatus::DataNotAvailable);
        return bytesToHexText(bytes + p, 12, "", "");
    case KtfFieldTypeCode::DataArrayRemaining:
        return dataArrayText(payload, rest);
    case KtfFieldTypeCode::Null:
        return "Null / non-present field";
    default:
        break;
    }

    const LibKtfFieldType_s* type = findKtfFieldType(code);
    ScaledValue value;
    // When no bytes remain, a null pointer is passed. Any decoding failure or non-Valid status is
    // shown as the status text.
    if (type == nullptr || decodeKtfNumber(value, *type, rest ? bytes + p : nullptr, rest) != 0 ||
        value.status != FieldStatus::Valid)
        return fieldStatusText(value);
    const int64_t r = value.raw;
    const auto u = static_cast<uint64_t>(r);
    switch (code) {
    case 6:
        return Velmora::format("{}", u);
    case 8:
        // Values other than 0 and 1 are shown in parentheses.
        return r == 1 ? "True" : r == 0 ? "False" : Velmora::format("({})", r);
    case 13:
    case 14:
    case 15:
        return Velmora::format("{} (b)", binaryDigitsText(value, 64, false));
    case 16:
        return Velmora::format("0x{:04X}", r);
    case 17:
        return Velmora::format("0x{:08X}", r);
    case 18:
        return Velmora::format("{} / 0x{:08X}", r, r);
    case 19: {
        const JxcHeader h = message->header();
        // For field 7 of this message, when the model family is not 1 or 2, the two low bytes are
        // shown separately: 0x0312 gives "P03 B18 (0x0312)". Otherwise 312 gives "v3.12".
        if (h.id == kHardwareInfoId && number == kHardwareVersionField) {
            const int family = DeviceModelRef(static_cast<uint16_t>(h.modelId)).operatingModeFamily();
            if (family != 1 && family != 2)
                return Velmora::format("P{:02} B{:02} (0x{:04X})", (r >> 8) & 0xFF, r & 0xFF, r);
        }
        return Velmora::format("v{:0.2f}", static_cast<double>(r) / 100);
    }
    case 20:
        // 1234 gives "v1.234".
        return Velmora::format("v{:0.3f}", static_cast<double>(r) / 1000);
    case 21: {
        CalendarDate date;
        excelDayToDate(static_cast<uint32_t>(r), date);
        // The date is shown day first, then month, then year.
        return Velmora::format("{:02}/{:02}/{}", date.day, date.month, date.year);
    }
    case 22: {
        ClockTime time;
        excelTimeToHms(static_cast<uint16_t>(r), time);
        return Velmora::format("{:02}:{:02}:{:02}", time.hours, time.minutes, time.seconds);
    }
    case 23:
    case 26:
        // 0 and 65535 are shown by name; any other value is shown as a period.
        if (r == 0)
            return Velmora::format("Disabled ({})", r);
        if (r == 65535)
            return Velmora::format("Non-periodic ({})", r);
        return Velmora::format("{} milliseconds", r);
    case 24:
    case 27:
        return Velmora::format("{} milliseconds", r);
    case 25:
        return secondsText(u);
    case 28:
        return Velmora::format("{} microseconds", r);
    case 29:
        // The count times 100, written without 64-bit overflow.
        return u == 0 ? std::string("0 picoseconds") : Velmora::format("{}00 picoseconds", u);
    case 30:
        return Velmora::format("{} ({})", deviceModelName(static_cast<uint16_t>(r)), r);
    case 31:
        return Velmora::format("{} ({})", modelSubIdName(static_cast<uint16_t>(r)), r);
    case 32:
        return Velmora::format("{} ({})",
                               operatingModeText(static_cast<uint16_t>(message->header().modelId),
                                                 static_cast<int16_t>(r)),
                               r);
    case 33:
        return Velmora::format("{} ({})", hardwareProtocolName(r & 0xFF), r & 0xFF);
    case 34:
    case 35:
        // 255 gives "000255 (0x000FF)".
        return Velmora::format("{:06} (0x{:05X})", r, r);
    case 36:
        return Velmora::format("0x{:X} (No breakdown)", u);
    case 37:
        return Velmora::format("{} (0x{:08X})", r, r);
    case 38:
        // The value is shown shifted up a byte: 0x12 gives 0x00001200.
        return Velmora::format("0x{:08X}", r * 256);
    case 39:
        return Velmora::format("{} ({})", codecName(r & 0xFF), r & 0xFF);
    case 40:
        return Velmora::format("{} ({})", microcontrollerName(r & 0xFF), r & 0xFF);
    case 43:
        return pgnMaskText(r);
    case 44:
        // The high half is the total and the low half the index: 0x00050002 gives "2 of 5".
        return Velmora::format("{} of {}", u & 0xFFFF, (u >> 16) & 0xFFFF);
    case 45:
        return bytesToHexText(bytes + p, 8, "", ":");
    default:
        return scaledValueText(value, -1);
    }
}

std::string velmBufHexText(const VelmBuf& buffer)
{
    // Unlike dataArrayText, this shows the whole record as hex only, without trying a
    // printable-text form.
    return bytesToHexText(*buffer.record(), "", " ");
}

} // namespace Velmora
