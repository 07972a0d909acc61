#include "protocol/ktf/KtfCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "protocol/core/ByteRead.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/Jxc.h"
#include "protocol/core/KtfCommand.h"
#include "protocol/ktf/KtfFrame.h"

namespace Velmora {

using namespace ByteRead;

namespace {

// A carrier of fixed layout holds together when its body length is the header
// up to the data-length byte plus the data that byte announces.
inline bool fixedLayoutHolds(const VelmBufView& frame, size_t n, size_t lengthAt)
{
    return n >= lengthAt + 2 && frame.data[1] == frame.data[lengthAt] + lengthAt - 1;
}

[[maybe_unused]] bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Bit i set when text[i] is a decimal digit, for i below 16 (the text holds 16).
inline unsigned digitLanes(const char* text)
{
#if defined(__SSE2__)
    const __m128i digit = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)), _mm_set1_epi8('0'));
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit)));
#else
    unsigned m = 0;
    for (unsigned i = 0; i < 16; ++i)
        m |= unsigned{isDigit(text[i])} << i;
    return m;
#endif
}

// The time a line without blanks begins with, "hh:mm:ss.fff", "hhmmss.fff"
// or "hhmmss", in milliseconds of the day, and its length (where the
// direction follows). Reads the first 16 characters, which must exist. False
// when the time is of none of the forms. Inline: every line is read through it.
[[gnu::always_inline]] inline bool readCompactTime(const char* text, int32_t& ms, size_t& timeLength)
{
    // Bit i set where text[i] must be a digit.
    unsigned wanted = 0x003F;
    size_t minutesAt = 2;
    size_t secondsAt = 4;
    size_t millisAt = 0;
    timeLength = 6;
    if (text[2] == ':' && text[5] == ':') {
        if (text[8] != '.')
            return false;
        wanted = 0x0EDB, minutesAt = 3, secondsAt = 6, millisAt = 9, timeLength = 12;
    } else if (text[6] == '.') {
        wanted = 0x03BF, millisAt = 7, timeLength = 10;
    }
    if ((digitLanes(text) & wanted) != wanted)
        return false;
    auto digit = [text](size_t i) { return int32_t(static_cast<unsigned char>(text[i]) - '0'); };
    auto two = [&digit](size_t i) { return digit(i) * 10 + digit(i + 1); };
    const int32_t millis = millisAt != 0 ? digit(millisAt) * 100 + two(millisAt + 1) : 0;
    ms = ((two(0) * 60 + two(minutesAt)) * 60 + two(secondsAt)) * 1000 + millis;
    return true;
}

} // namespace

uint8_t ktfCommand(const VelmBufView& buf)
{
    return byteAt(buf, 0);
}

uint8_t ktfLength(const VelmBufView& buf)
{
    return byteAt(buf, 1);
}

uint32_t ktf95DataLength(const VelmBufView& buf)
{
    const size_t n = presentLength(buf);
    return n > kCanPacketHeaderLength ? static_cast<uint32_t>(n - kCanPacketHeaderLength) : 0;
}

const uint8_t* ktf95Data(const VelmBufView& buf)
{
    if (!buf.data)
        return nullptr;
    return buf.data + std::min(buf.length, kCanPacketHeaderLength);
}

uint32_t ktf95Pgn(const VelmBufView& buf)
{
    return identifierPgn(byteAt(buf, 5), byteAt(buf, 6), byteAt(buf, 7));
}

uint8_t ktf95Source(const VelmBufView& buf)
{
    return byteAt(buf, 4);
}

uint8_t ktf95Destination(const VelmBufView& buf)
{
    return identifierDestination(byteAt(buf, 5), byteAt(buf, 6));
}

uint8_t ktf95Priority(const VelmBufView& buf)
{
    return (byteAt(buf, 7) >> 2) & 0x07;
}

uint32_t ktf95CanId(const VelmBufView& buf)
{
    return byteAt(buf, 4) | (uint32_t(byteAt(buf, 5)) << 8) | (uint32_t(byteAt(buf, 6)) << 16)
           | (uint32_t(byteAt(buf, 7) & 0x1F) << 24);
}

uint32_t canIdOf(uint8_t priority, uint32_t pgn, uint8_t destination, uint8_t source)
{
    const uint32_t pf = (pgn >> 8) & 0xFF;
    const uint32_t dp = (pgn >> 16) & 0x03;
    // PDU1 messages are addressed; PDU2 carry the group extension in that byte.
    const uint32_t ps = pf < 240 ? destination : (pgn & 0xFF);
    return (static_cast<uint32_t>(priority & 7) << 26) | (dp << 24) | (pf << 16) | (ps << 8) | source;
}

void writeKtf95Header(uint8_t* out, uint16_t time, uint32_t canId, bool transmitted, uint8_t dataLength)
{
    out[0] = KtfCommand::CanPacket;
    out[1] = static_cast<uint8_t>(kCanPacketHeaderLength - 2 + dataLength);
    out[2] = static_cast<uint8_t>(time);
    out[3] = static_cast<uint8_t>(time >> 8);
    out[4] = static_cast<uint8_t>(canId);
    out[5] = static_cast<uint8_t>(canId >> 8);
    out[6] = static_cast<uint8_t>(canId >> 16);
    out[7] = static_cast<uint8_t>(((canId >> 24) & 0x1F) | (transmitted ? 0x80 : 0));
}

uint32_t ktfD0Time(const VelmBufView& buf)
{
    return presentLength(buf) >= kN2kReassembledHeaderLength ? u32At(buf, 9) : 0;
}

KtfCarrierFields ktfCarrierFieldsAny(const VelmBufView& buf)
{
    KtfCarrierFields f;
    const size_t n = presentLength(buf);
    if (n == 0)
        return f;
    // Every field is read once the bytes it spans are known to be present.
    const uint8_t* d = buf.data;
    auto payload = [&f, d, n](size_t at, size_t wanted) {
        if (n > at)
            f.payload = std::span<const uint8_t>(d + at, std::min(wanted, n - at));
    };
    const uint8_t command = d[0];
    switch (command) {
    case KtfCommand::N2kWithSource:
    case KtfCommand::N2kWithTime:
    case KtfCommand::N2kToSend: {
        if (n >= 6)
            f.pgn = carrierPgnAt(d);
        if (command != KtfCommand::N2kToSend && n >= 8)
            f.source = d[7];
        if (command == KtfCommand::N2kWithTime && n >= 12) {
            f.hasDeviceTime = true;
            f.deviceTime = readU32LE(d, 8);
        }
        const size_t lengthAt = fixedCarrierLengthAt(command);
        if (n > lengthAt + 1)
            payload(lengthAt + 1, d[lengthAt]);
        break;
    }
    case KtfCommand::CanPacket:
    case KtfCommand::N2kReassembled:
        if (n >= 8)
            f.pgn = identifierPgn(d[5], d[6], d[7]);
        if (n >= 5)
            f.source = d[4];
        if (command == KtfCommand::CanPacket) {
            payload(kCanPacketHeaderLength, n);
        } else {
            if (n >= kN2kReassembledHeaderLength) {
                f.hasDeviceTime = true;
                f.deviceTime = readU32LE(d, 9);
            }
            // The total counts from the command byte.
            if (n >= 3) {
                const size_t end = std::min<size_t>(readU16LE(d, 1), n);
                if (end > kN2kReassembledHeaderLength)
                    payload(kN2kReassembledHeaderLength, end - kN2kReassembledHeaderLength);
            }
        }
        break;
    default:
        break;
    }
    return f;
}

int viewKtfN2kFrame(const VelmBufView& frame, N2KMsgView& out)
{
    return viewKtfN2kCarrier(frame, out);
}

int decodeKtfN2kFrame(const VelmBufView& frame, N2KMsg_s& out)
{
    N2KMsgView v{};
    int result = viewKtfN2kFrame(frame, v);
    if (result == 0 && v.dataLength > kN2kMaxDataLength)
        result = ErrCode::KtfLengthMismatch;
    if (result != 0) {
        out.dataLength = 0;
        out.timestamp = 0;
        return result;
    }
    out.timestamp = v.timestamp;
    out.pgn = v.pgn;
    out.priority = v.priority;
    out.source = v.source;
    out.destination = v.destination;
    out.dataLength = v.dataLength;
    if (v.dataLength != 0)
        std::memcpy(out.data, v.data, v.dataLength);
    return 0;
}

int validateKtfFrame(const VelmBufView& frame)
{
    const size_t n = presentLength(frame);
    const uint8_t command = byteAt(frame, 0);
    bool ok = false;
    switch (command) {
    case KtfCommand::N2kWithSource:
        ok = fixedLayoutHolds(frame, n, fixedCarrierLengthAt(KtfCommand::N2kWithSource));
        break;
    case KtfCommand::N2kWithTime:
        ok = fixedLayoutHolds(frame, n, fixedCarrierLengthAt(KtfCommand::N2kWithTime));
        break;
    case KtfCommand::N2kToSend:
        ok = fixedLayoutHolds(frame, n, fixedCarrierLengthAt(KtfCommand::N2kToSend));
        break;
    case KtfCommand::CanPacket:
        ok = ktf95LayoutHolds(n);
        break;
    case KtfCommand::JxcCommand:
    case KtfCommand::JxcProgramCommand:
    case KtfCommand::JxcBootBCommand:
    case KtfCommand::JxcBootCCommand:
    case KtfCommand::MdtDataBlock:
    case KtfCommand::FileTransfer:
        return 0;
    case KtfCommand::N2kReassembled:
        ok = n >= 14 && u16At(frame, 1) == n;
        break;
    default:
        if (isJxcResponseCommand(command)) {
            if (n < kJxcResponseHeaderLength)
                return ErrCode::KtfLengthMismatch;
            return u32At(frame, kJxcErrorWordAt) != 0 ? ErrCode::JxcResponseError : 0;
        }
        // The length field's form follows the command: a u16 total from 0xD0
        // on, a one-byte body length below.
        if (command >= Velmora::kKtfLongFormCommand)
            ok = n >= 3 && u16At(frame, 1) == n;
        else
            ok = n >= 2 && byteAt(frame, 1) == n - 2;
        break;
    }
    return ok ? 0 : ErrCode::KtfLengthMismatch;
}

namespace {

// Bit i of spaces: text[i] is a blank; of lows: it is a blank or any other
// character at or below 0x20, which the decoder drops. For the first 64
// characters of a line of at least 16; blocks of sixteen, the last one
// overlapping the others when the line is shorter.
struct LineLows {
    uint64_t spaces = 0;
    uint64_t lows = 0;
};
[[gnu::always_inline]] inline LineLows lineLows(const char* text, size_t n)
{
    LineLows m;
    const size_t covered = std::min<size_t>(n, 64);
#if defined(__SSE2__)
    auto block = [&](size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i space = _mm_set1_epi8(' ');
        m.spaces |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)))) << at;
        m.lows |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, space), space)))) << at;
    };
    block(0);
    if (covered >= 32)
        block(16);
    if (covered >= 48)
        block(32);
    block(covered - 16);
#else
    for (size_t i = 0; i < covered; ++i) {
        m.spaces |= uint64_t{text[i] == ' '} << i;
        m.lows |= uint64_t{static_cast<unsigned char>(text[i]) <= 0x20} << i;
    }
#endif
    return m;
}

// Bit i set for every third i: the blanks before the data bytes of a line
// that separates them, from the first one on.
constexpr uint64_t kEveryThird = [] {
    uint64_t m = 0;
    for (unsigned i = 0; i < 64; i += 3)
        m |= uint64_t{1} << i;
    return m;
}();

#if defined(__SSE2__)
// The usual line, "hh:mm:ss.fff" and eight data bytes each after a blank
// (47 characters), read in three blocks of sixteen: 0-15, 15-30 and 31-46.
constexpr size_t kUsualLine = 12 + 11 + 3 * 8;

// Each lane's hex digit value, 0 for a lane that holds no hex digit.
inline __m128i hexNibbles(__m128i x)
{
    const __m128i digit = _mm_sub_epi8(x, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    const __m128i value = _mm_add_epi8(_mm_and_si128(x, _mm_set1_epi8(0x0F)), _mm_and_si128(isLetter, _mm_set1_epi8(9)));
    return _mm_and_si128(value, _mm_or_si128(isDigit, isLetter));
}

// Lane i of high, moved up a nibble, joined with lane i of low. Nibbles are
// below 16, so shifting 16-bit lanes moves nothing across bytes.
inline __m128i joinNibbles(__m128i high, __m128i low)
{
    return _mm_or_si128(_mm_slli_epi16(high, 4), low);
}

// The identifier and eight data bytes, each after a blank, from the block
// of sixteen characters the identifier begins and the sixteen that follow:
// the identifier's value, and the data bytes in the low eight lanes.
inline __m128i readSpacedEight(__m128i ids, __m128i tail, uint32_t& canId)
{
    // Lane i of idPairs: the byte of the digits in lanes i and i + 1. The
    // identifier's bytes stand at its even lanes 0-6, most significant first;
    // the first two data bytes at lanes 9 and 12.
    const __m128i idNibbles = hexNibbles(ids);
    const __m128i tailNibbles = hexNibbles(tail);
    const __m128i idPairs = joinNibbles(idNibbles, _mm_srli_si128(idNibbles, 1));
    const __m128i idEvens = _mm_and_si128(idPairs, _mm_set1_epi16(0x00FF));
    canId = __builtin_bswap32(uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(idEvens, idEvens))));
    // Lane i of tailPairs: the byte of the digits 15 + i and 16 + i places
    // from the identifier's start (the one at 15 the identifier block's last
    // lane): data bytes 2-7 at lanes 0, 3, ... 15. Interleaving a block with
    // itself three lanes on brings data bytes three lanes apart together into
    // one 16-bit lane: bytes 0 and 1 (idPairs' lanes 9 and 12), 2 and 3, 4
    // and 5, 6 and 7; then those are interleaved in order.
    const __m128i before = _mm_or_si128(_mm_slli_si128(tailNibbles, 1), _mm_srli_si128(idNibbles, 15));
    const __m128i tailPairs = joinNibbles(before, tailNibbles);
    const __m128i tailPairsOn = _mm_srli_si128(tailPairs, 3);
    const __m128i low = _mm_unpacklo_epi8(tailPairs, tailPairsOn);   // 16-bit lane i: lanes i, i + 3
    const __m128i high = _mm_unpackhi_epi8(tailPairs, tailPairsOn);  // lane i: lanes 8 + i, 11 + i
    const __m128i data01 = _mm_srli_si128(_mm_unpackhi_epi8(idPairs, _mm_srli_si128(idPairs, 3)), 2);
    const __m128i data = _mm_unpacklo_epi32(_mm_unpacklo_epi16(data01, low),
                                            _mm_unpacklo_epi16(_mm_srli_si128(low, 12), _mm_srli_si128(high, 8)));
    return data;
}

// The identifier, eight hex digits at ids, and eight data bytes run
// together at data: the identifier's value, and the data bytes in the low
// eight lanes. Reads sixteen characters at each.
inline __m128i readPackedEight(const char* ids, const char* data, uint32_t& canId)
{
    auto pairs = [](const char* at) {
        const __m128i nibbles = hexNibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
        const __m128i evens = _mm_and_si128(joinNibbles(nibbles, _mm_srli_si128(nibbles, 1)), _mm_set1_epi16(0x00FF));
        return _mm_packus_epi16(evens, evens); // the byte of each pair of digits, in order
    };
    canId = __builtin_bswap32(uint32_t(_mm_cvtsi128_si32(pairs(ids))));
    return pairs(data);
}

// Whether the lanes of wanted (bit i for lane i) hold blanks and no other
// lane holds a blank or any byte below one.
inline bool blanksExactly(__m128i x, unsigned wanted)
{
    const __m128i space = _mm_set1_epi8(' ');
    const unsigned spaces = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, space)));
    const unsigned lows = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, space), space)));
    return (spaces ^ wanted) + (lows ^ wanted) == 0;
}

// The layouts gateways mostly write, each of one length, read a block at a
// time by readBlockLine: the time, a blank, the direction, a blank, the
// identifier, then eight data bytes each after a blank or all run together.
struct BlockLayout {
    size_t length;
    unsigned digits;      // lanes of the first block that hold the time's digits
    unsigned marks;       // lanes that hold markChars' character
    const char* markChars; // 16 characters: ':', '.' or the blanks in their lanes
    size_t directionAt;
    size_t hoursAt, minutesAt, secondsAt, millisAt;  // millisAt 0: none
    bool spaced;
};

// "hh:mm:ss.fff R 09F80123 01 02 03 04 05 06 07 08", the usual line.
constexpr BlockLayout kUsualLayout{kUsualLine, 0x0EDB, 0x5124, "\0\0:\0\0:\0\0.\0\0\0 \0 \0", 13, 0, 3, 6, 9, true};
// "hhmmss.fff R 09F80123 01 02 03 04 05 06 07 08".
constexpr BlockLayout kMillisLayout{10 + 11 + 3 * 8, 0x03BF, 0x1440, "\0\0\0\0\0\0.\0\0\0 \0 \0\0\0", 11, 0, 2, 4, 7,
                                    true};
// "hhmmss R 09F801230102030405060708".
constexpr BlockLayout kPackedLayout{6 + 11 + 2 * 8, 0x003F, 0x0140, "\0\0\0\0\0\0 \0 \0\0\0\0\0\0\0", 7, 0, 2, 4, 0,
                                    false};

// readFixedForm for a line of one of the layouts above without a look-up or
// a branch per character: the same checks and the same result. False, with
// nothing written, where the line is not of the layout; readFixedForm then
// decides. out holds 16 bytes.
template <const BlockLayout& L>
bool readBlockLine(const char* text, uint8_t* out, int32_t* msOfDay)
{
    constexpr size_t idAt = L.directionAt + 2;
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i ids = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + idAt));
    // The spaced layouts' data bytes go on in the block after the
    // identifier's; the packed one's lie in the last sixteen characters.
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + (L.spaced ? idAt + 16 : L.length - 16)));
    // The head: the time's digits and marks, the blanks and the direction.
    // None of them lies at or below 0x20 but the blanks, so no other check
    // of those is needed there.
    const __m128i digit = _mm_sub_epi8(head, _mm_set1_epi8('0'));
    const unsigned digits =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit)));
    const unsigned marks = unsigned(_mm_movemask_epi8(
        _mm_cmpeq_epi8(head, _mm_loadu_si128(reinterpret_cast<const __m128i*>(L.markChars)))));
    const char direction = text[L.directionAt];
    // Spaced: a blank before each data byte, at lanes 8, 11, 14 of the
    // identifier's block and 1, 4, ... 13 of the next. Packed: none past the
    // head, whose lanes after the blanks hold the identifier's first digits.
    constexpr unsigned kIdBlanks = L.spaced ? 0x4900 : 0;
    constexpr unsigned kTailBlanks = L.spaced ? 0x2492 : 0;
    if (((digits & L.digits) ^ L.digits) + ((marks & L.marks) ^ L.marks) != 0 || (direction != 'R' && direction != 'T') ||
        !blanksExactly(ids, kIdBlanks) || !blanksExactly(tail, kTailBlanks))
        return false;
    auto at = [text](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0'); };
    const int32_t hours = int32_t(at(L.hoursAt) * 10 + at(L.hoursAt + 1));
    const int32_t minutes = int32_t(at(L.minutesAt) * 10 + at(L.minutesAt + 1));
    const int32_t seconds = int32_t(at(L.secondsAt) * 10 + at(L.secondsAt + 1));
    const int32_t millis = L.millisAt != 0 ? int32_t(at(L.millisAt) * 100 + at(L.millisAt + 1) * 10 + at(L.millisAt + 2)) : 0;
    const int32_t ms = ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
    *msOfDay = ms;

    uint32_t canId = 0;
    const __m128i data = L.spaced ? readSpacedEight(ids, tail, canId) : readPackedEight(text + idAt, text + idAt + 8, canId);

    // The header as writeKtf95Header writes it, then the data bytes.
    const uint32_t idField = (canId & 0x1FFFFFFFu) | (direction == 'T' ? 0x80000000u : 0);
    const uint64_t header = uint64_t{KtfCommand::CanPacket} | uint64_t{kCanPacketHeaderLength - 2 + 8} << 8 |
                            uint64_t{uint16_t(ms)} << 16 | uint64_t{idField} << 32;
    std::memcpy(out, &header, 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8), data);
    return true;
}
#endif

// The line in one of the layouts gateways write, read where its fields stand:
// the time ("hh:mm:ss.fff", "hhmmss.fff" or "hhmmss"), a blank, the
// direction, a blank, the identifier, then the data bytes either each after
// a blank or all run together (after a blank or not); no other blank or
// control character. The
// result is the one the compacted line gives. False, with nothing written,
// for any other line and for one that does not read cleanly or fit out:
// those take the general way, which tells what is wrong.
bool readFixedForm(const char* text, size_t n, const LineLows& m, uint8_t* out, size_t outCapacity,
                   int32_t* msOfDay)
{
    constexpr size_t kHeader = kCanPacketHeaderLength;
    // The time as the compacted line's reader reads it: with no blank inside
    // the time, its characters stand where that reader looks.
    int32_t ms = 0;
    size_t timeLength = 0;
    if (n < 17 || n >= 64 || m.lows != m.spaces || !readCompactTime(text, ms, timeLength))
        return false;
    const size_t head = timeLength + 11;
    if (n < head)
        return false;
    // The blanks after the time and the direction; then one before each data
    // byte, or the bytes run together, after a blank or not.
    const uint64_t headBlanks = uint64_t{1} << timeLength | uint64_t{1} << (timeLength + 2);
    const size_t rest = n - head;
    size_t data = 0;
    size_t firstData = head + 1;
    size_t step = 3;
    if (rest % 3 == 0 && m.lows == (headBlanks | ((kEveryThird << head) & ((uint64_t{1} << n) - 1)))) {
        data = rest / 3;
    } else if (rest % 2 == 0 && m.lows == headBlanks) {
        data = rest / 2;
        firstData = head;
        step = 2;
    } else if (rest % 2 == 1 && m.lows == (headBlanks | uint64_t{1} << head)) {
        data = rest / 2;
        step = 2;
    } else {
        return false;
    }
    // The compacted line holds more than 16 and fewer than 40 characters.
    const size_t kept = timeLength + 9 + 2 * data;
    const char direction = text[timeLength + 1];
    if (kept <= 16 || kept >= 40 || outCapacity < kHeader + data || (direction != 'R' && direction != 'T'))
        return false;
    *msOfDay = ms;
    const char* ids = text + timeLength + 3;
    const char* d = text + firstData;
#if defined(__SSE2__)
    // Eight data bytes, the usual count, a block at a time.
    if (data == 8) {
        uint32_t canId = 0;
        const __m128i bytes =
            step == 3 ? readSpacedEight(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + 16)), canId)
                      : readPackedEight(ids, d, canId);
        writeKtf95Header(out, static_cast<uint16_t>(ms), canId, direction == 'T', 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + kHeader), bytes);
        return true;
    }
#endif
    writeKtf95Header(out, static_cast<uint16_t>(ms), hexToU32(ids), direction == 'T', static_cast<uint8_t>(data));
    for (size_t k = 0; k < data; ++k, d += step)
        out[kHeader + k] = hexPairToByte(d);
    return true;
}

// Every line but those of the block layouts.
[[gnu::noinline]] int parseOtherCanFrameAscii(const char* text, size_t textLength, uint8_t* out, size_t outCapacity,
                                              int32_t* msOfDay)
{
    char line[40];
    size_t kept = 0;
    if (textLength >= 16) {
        // Where the blanks and control characters stand decides the rest: a
        // line of a written layout is read in place; one that keeps 40 or
        // more characters is refused without copying them; one without any
        // is read as it stands.
        const LineLows m = lineLows(text, textLength);
        if (readFixedForm(text, textLength, m, out, outCapacity, msOfDay))
            return 0;
        const size_t covered = std::min<size_t>(textLength, 64);
        if (covered - static_cast<size_t>(std::popcount(m.lows)) >= sizeof line)
            return ErrCode::OutputTooSmall;
        if (m.lows == 0 && textLength < sizeof line)
            return parseCanFrameAsciiCompact(text, textLength, out, outCapacity, msOfDay);
        // A line whose time is of no form is refused from its first kept
        // characters: most lines that come this way are not CAN frame lines.
        const size_t kept = covered - static_cast<size_t>(std::popcount(m.lows));
        int32_t ms = 0;
        size_t timeLength = 0;
        if (textLength < 64 && kept > 16 && outCapacity >= kCanPacketHeaderLength) {
            uint64_t keep = ~m.lows & ((uint64_t{1} << textLength) - 1);
            for (size_t k = 0; k < 16; ++k, keep &= keep - 1)
                line[k] = text[std::countr_zero(keep)];
            if (!readCompactTime(line, ms, timeLength))
                return ErrCode::BadTextForm;
        }
    }
    for (size_t i = 0; i < textLength; ++i) {
        // Every character is written and only a non-blank one kept: blanks
        // come at no fixed places, and a branch on each would be mispredicted.
        line[std::min(kept, sizeof line - 1)] = text[i];
        kept += static_cast<unsigned char>(text[i]) > 0x20;
        if (kept >= sizeof line)
            return ErrCode::OutputTooSmall;
    }
    return parseCanFrameAsciiCompact(line, kept, out, outCapacity, msOfDay);
}

} // namespace

int parseCanFrameAscii(const char* text, size_t textLength, uint8_t* out, size_t outCapacity,
                       int32_t* msOfDay)
{
    if (!text || !out || !msOfDay)
        return ErrCode::ProgrammingError;
#if defined(__SSE2__)
    if (outCapacity >= kCanPacketHeaderLength + 8) {
        switch (textLength) {
        case kUsualLayout.length:
            if (readBlockLine<kUsualLayout>(text, out, msOfDay))
                return 0;
            break;
        case kMillisLayout.length:
            if (readBlockLine<kMillisLayout>(text, out, msOfDay))
                return 0;
            break;
        case kPackedLayout.length:
            if (readBlockLine<kPackedLayout>(text, out, msOfDay))
                return 0;
            break;
        default:
            break;
        }
    }
#endif
    return parseOtherCanFrameAscii(text, textLength, out, outCapacity, msOfDay);
}

int parseCanFrameAsciiCompact(const char* text, size_t textLength, uint8_t* out, size_t outCapacity,
                              int32_t* msOfDay)
{
    if (!text || !out || !msOfDay)
        return ErrCode::ProgrammingError;
    if (outCapacity < 8)
        return ErrCode::OutputTooSmall;
    const size_t m = textLength;
    if (m <= 16)
        return ErrCode::TextTooShort;

    int32_t ms = 0;
    size_t directionAt = 0;
    if (!readCompactTime(text, ms, directionAt))
        return ErrCode::BadTextForm;
    *msOfDay = ms;

    const size_t identifierAt = directionAt + 1;
    const size_t dataAt = identifierAt + 8;
    if (m < dataAt)
        return ErrCode::BadTextForm;
    const char direction = text[directionAt];
    if (direction != 'R' && direction != 'T')
        return ErrCode::BadTextForm;

    const uint32_t identifier = hexToU32(text + identifierAt);
    writeKtf95Header(out, static_cast<uint16_t>(ms), identifier, direction == 'T', 0);

    size_t written = 8;
    size_t pos = dataAt;
    while (pos < m && text[pos] != '\r') {
        if (pos + 1 >= m || text[pos + 1] == '\r')
            return ErrCode::BadTextForm; // a lone digit left over
        if (written >= outCapacity) {
            out[0] = KtfCommand::CanPacket;
            out[1] = 0x00;
            return ErrCode::OutputTooSmall;
        }
        out[written++] = hexPairToByte(text + pos);
        pos += 2;
    }
    out[1] = static_cast<uint8_t>(written - 2);
    return 0;
}

} // namespace Velmora
