#include "document/RawSplitter.h"
#include "document/RawSplitterCore.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "protocol/core/DesktopErr.h"
#include "protocol/core/HexDigits.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/core/KtfCommand.h"
#include "protocol/ktf/KtfFrame.h"
#include "protocol/n183/N183Scan.h"

namespace Velmora {

namespace {

class CollectingSink final : public RawItemSink {
public:
    void item(RawStreamItem&& i) override
    {
        std::visit([this](auto&& x) { items.emplace_back(std::move(x)); }, std::move(i));
    }
    std::vector<RawStreamItem> items;
};

// Turns views into items that own their rebuilt messages. The items with a
// message are kept from one to the next: when the taker leaves the message
// where it was, the next one is copied into its storage instead of new.
class ItemMaker final : public RawViewSink {
public:
    ItemMaker(std::span<const uint8_t> bytes, RawItemSink& sink) : b(bytes), out(sink) {}
    void frame(size_t /*start*/, size_t length, std::span<const uint8_t> message, bool checksumOk) override
    {
        RawKtfFrame& frame = kept<RawKtfFrame>(frame_);
        frame.message.assign(message.begin(), message.end());
        frame.consumed = length;
        frame.checksumOk = checksumOk;
        out.item(std::move(frame_));
    }
    void sentence(size_t start, size_t length, bool checksumOk) override
    {
        RawSentence sentence;
        sentence.start = b.data() + start;
        sentence.length = length;
        sentence.checksumBad = !checksumOk;
        out.item(RawStreamItem(sentence));
    }
    void timedMessage(size_t /*start*/, size_t length, const uint8_t* message, size_t messageLength,
                      uint32_t deviceTime, bool timeOfDay) override
    {
        RawTimedMessage& timed = kept<RawTimedMessage>(timed_);
        timed.message.assign(message, message + messageLength);
        timed.consumed = length;
        timed.deviceTime = deviceTime;
        timed.timeOfDay = timeOfDay;
        out.item(std::move(timed_));
    }
    void rawSpan(size_t start, size_t length, std::span<const uint8_t> chunkPrintable) override
    {
        RawSpan span;
        span.start = b.data() + start;
        span.length = length;
        // A span is mixed as soon as one chunk is printable and another is
        // not; only one without a printable chunk is read again.
        const size_t printable = static_cast<size_t>(std::count(chunkPrintable.begin(), chunkPrintable.end(), 1));
        span.byteClass = printable == chunkPrintable.size() ? RawClass::Printable
                         : printable != 0                    ? RawClass::Mixed
                                                             : classifyBytes(span.start, length);
        out.item(RawStreamItem(span));
    }

private:
    // The item of that kind again (a taker may have put another in its place).
    template <class T>
    static T& kept(RawStreamItem& item)
    {
        if (T* t = std::get_if<T>(&item))
            return *t;
        return item.emplace<T>();
    }

    std::span<const uint8_t> b;
    RawItemSink& out;
    RawStreamItem frame_{std::in_place_type<RawKtfFrame>};
    RawStreamItem timed_{std::in_place_type<RawTimedMessage>};
};

} // namespace

RawSplitStop splitRawStreamFrom(std::span<const uint8_t> bytes, size_t from, size_t rawFrom, size_t stopAt,
                                RawViewSink& sink, std::vector<uint8_t>& frameScratch)
{
    return splitFrom(bytes, from, rawFrom, stopAt, sink, frameScratch);
}

void splitRawStreamInto(std::span<const uint8_t> bytes, RawItemSink& sink)
{
    ItemMaker maker(bytes, sink);
    std::vector<uint8_t> frameScratch;
    splitRawStreamFrom(bytes, 0, 0, bytes.size(), maker, frameScratch);
}

std::vector<RawStreamItem> splitRawStream(std::span<const uint8_t> bytes)
{
    CollectingSink sink;
    splitRawStreamInto(bytes, sink);
    return std::move(sink.items);
}

std::vector<RawStreamItem> splitRawStream(const uint8_t* bytes, size_t length)
{
    return splitRawStream(std::span<const uint8_t>(bytes, bytes != nullptr ? length : 0));
}

uint8_t classifyBytes(std::span<const uint8_t> bytes)
{
    bool anyPrintable = false;
    bool anyOther = false;
    const uint8_t* b = bytes.data();
    const size_t n = bytes.size();
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step, four steps between looks at the answer: the bytes
    // outside 0x20-0x7E by their top bit, less TAB, LF and CR.
    unsigned others = 0;
    unsigned printables = 0;
    for (; i + 64 <= n; i += 64) {
        __m128i any = _mm_setzero_si128();
        __m128i all = _mm_set1_epi8(-1);
        for (size_t k = 0; k < 64; k += 16) {
            const __m128i x = load16(b + i + k);
            const __m128i other = unprintableTopBits(x);
            any = _mm_or_si128(any, other);
            all = _mm_and_si128(all, other);
        }
        others |= static_cast<unsigned>(_mm_movemask_epi8(any));
        printables |= static_cast<unsigned>(_mm_movemask_epi8(all)) ^ 0xFFFFu;
        if (others != 0 && printables != 0)
            return RawClass::Mixed;
    }
    // The rest sixteen bytes a step, the last step ending at the range's end
    // (bytes looked at twice change nothing).
    if (i < n && n >= 16) {
        for (;; i += 16) {
            const size_t at = std::min(i, n - 16);
            const __m128i x = load16(b + at);
            const unsigned other = static_cast<unsigned>(_mm_movemask_epi8(unprintableTopBits(x)));
            others |= other;
            printables |= other ^ 0xFFFFu;
            if (at + 16 >= n)
                break;
        }
        i = n;
    }
    anyOther = others != 0;
    anyPrintable = printables != 0;
#endif
    // Blocks without an early exit inside, which the compiler turns into
    // vector compares; raw chunks are classified a kilobyte at a time.
    constexpr size_t kBlock = 64;
    for (; i + kBlock <= n; i += kBlock) {
        unsigned printable = 0, other = 0;
        for (size_t k = 0; k < kBlock; ++k) {
            const unsigned p = isPrintable(b[i + k]) ? 1u : 0u;
            printable |= p;
            other |= p ^ 1u;
        }
        anyPrintable |= printable != 0;
        anyOther |= other != 0;
        if (anyPrintable && anyOther)
            return RawClass::Mixed;
    }
    for (; i < n; ++i) {
        if (isPrintable(b[i]))
            anyPrintable = true;
        else
            anyOther = true;
    }
    if (anyPrintable && anyOther)
        return RawClass::Mixed;
    return anyOther ? RawClass::NonePrintable : RawClass::Printable;
}

uint8_t classifyBytes(const uint8_t* bytes, size_t length)
{
    return classifyBytes(std::span<const uint8_t>(bytes, bytes != nullptr ? length : 0));
}

ParsedKtfFrame parseKtfFrame(std::span<const uint8_t> bytes, size_t pos)
{
    ParsedKtfFrame parsed;
    if (pos + 1 >= bytes.size() || bytes[pos] != kKtfDle || bytes[pos + 1] != kKtfStx)
        return parsed;
    const KtfScanResult r = scanKtfFrame(bytes, pos, ktfLogFrameLimits(), &parsed.message);
    if (r.status != KtfScanStatus::Complete) {
        parsed.message.clear();
        return parsed;
    }
    parsed.consumed = r.consumed;
    parsed.checksumOk = r.checksumOk;
    parsed.ok = true;
    return parsed;
}

ParsedKtfFrame parseKtfFrameInSpan(std::span<const uint8_t> bytes)
{
    return parseKtfFrame(bytes, 0);
}

bool isKtfCommand(uint8_t command)
{
    namespace C = KtfCommand;
    return (command >= C::N2k90 && command <= C::CanPacket96) || command == C::N183Sentence ||
           command == C::Frame9E || (command >= C::JxcResponse && command <= C::MdtControl) ||
           command == C::MdtDataBlock || command == C::FileTransfer || command == C::N2kReassembled;
}

bool isTruncatedKtfFrame(std::span<const uint8_t> bytes)
{
    if (bytes.size() <= 3 || bytes[0] != kKtfDle || bytes[1] != kKtfStx)
        return false;
    // A command of 0x10 would stand doubled, and is no known command anyway.
    if (!isKtfCommand(bytes[2]))
        return false;
    return !parseKtfFrameInSpan(bytes).ok;
}

int parseCanAsciiLine(const char* text, uint64_t textLength, uint8_t* out, uint64_t outSize, uint32_t* time)
{
    if (text == nullptr || out == nullptr || time == nullptr)
        return ErrCode::ProgrammingError;
    if (outSize < kCanPacketMaxLength)
        return ErrCode::OutputTooSmall;
    if (textLength < 3)
        return ErrCode::TextTooShort;
    const bool transmitted = text[0] == 'T';
    if ((text[0] != 'T' && text[0] != 'R') || text[1] != 'x' || text[2] != ' ')
        return ErrCode::BadTextForm;

    // Where the digits end is found first: a line refused there, as a long
    // run of digits without a blank is, costs no arithmetic per digit.
    uint64_t digitsEnd = 3;
    bool digitsEndFound = false;
#if defined(__SSE2__)
    for (; textLength - digitsEnd >= 16; digitsEnd += 16) {
        const __m128i d = _mm_sub_epi8(load16(reinterpret_cast<const uint8_t*>(text) + digitsEnd), _mm_set1_epi8('0'));
        const unsigned others =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d))) ^ 0xFFFFu;
        if (others != 0) {
            digitsEnd += static_cast<unsigned>(std::countr_zero(others));
            digitsEndFound = true;
            break;
        }
    }
#endif
    if (!digitsEndFound) {
        while (digitsEnd < textLength && text[digitsEnd] >= '0' && text[digitsEnd] <= '9')
            ++digitsEnd;
    }
    if (digitsEnd == 3 || digitsEnd >= textLength || text[digitsEnd] != ' ')
        return ErrCode::BadTextForm;
    const uint64_t numberEnd = digitsEnd;
    uint64_t i = digitsEnd + 1;

    const uint32_t digits = static_cast<uint32_t>(numberEnd - 3);
#if defined(__SSE2__)
    // The twelve fields, "HH HH ... HH", are 35 characters: checked and read
    // as three blocks (at 0, 12 and 19) against where the blanks stand, each
    // pair read in a block that holds both of its digits.
    constexpr uint64_t kFieldsText = 35;
    if (textLength - i < kFieldsText)
        return ErrCode::BadTextForm;
    const uint8_t* f = reinterpret_cast<const uint8_t*>(text) + i;
    const __m128i x0 = load16(f);
    const __m128i x1 = load16(f + 12);
    const __m128i x2 = load16(f + 19);
    const __m128i blanksAt2 = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    const __m128i blanksAt1 = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    __m128i v0, v1, v2;
    const __m128i ok = _mm_and_si128(_mm_and_si128(hexFieldLanes(x0, blanksAt2, v0), hexFieldLanes(x1, blanksAt2, v1)),
                                     hexFieldLanes(x2, blanksAt1, v2));
    if (_mm_movemask_epi8(ok) != 0xFFFF)
        return ErrCode::BadTextForm;
    // Each lane that starts a pair holds the pair's byte; four fields three
    // lanes apart from each block: 0-3 at 0, 4-7 at 12, 8-11 at 24 (lane 5
    // of the last block).
    const uint32_t idBytes = static_cast<uint32_t>(_mm_cvtsi128_si32(everyThirdLane(pairBytes(v0))));
    const __m128i data = _mm_unpacklo_epi32(everyThirdLane(pairBytes(v1)),
                                            everyThirdLane(_mm_srli_si128(pairBytes(v2), 5)));
    const uint32_t id = __builtin_bswap32(idBytes) & 0x1FFFFFFFu;
    // The number only once the line is known to be taken; up to eight
    // digits, the usual count, at once: those from text[3] on, moved up so
    // that the lanes past them become leading zeros.
    uint32_t number = 0;
    if (digits <= 8) {
        uint64_t v = 0;
        std::memcpy(&v, text + 3, 8);
        v = (v << (8 * (8 - digits))) & 0x0F0F0F0F0F0F0F0Fu;
        v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
        v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
        number = static_cast<uint32_t>(v * 10000 + (v >> 32));
    } else {
        for (i = 3; i < numberEnd; ++i)
            number = number * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    // The header as writeKtf95Header writes it, then the data bytes.
    const uint64_t header = uint64_t{KtfCommand::CanPacket} | uint64_t{kCanPacketHeaderLength - 2 + 8} << 8 |
                            uint64_t{static_cast<uint16_t>(number)} << 16 |
                            uint64_t{id | (transmitted ? 0x80000000u : 0)} << 32;
    std::memcpy(out, &header, 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + kCanPacketHeaderLength), data);
#else
    (void)digits;
    uint8_t fields[12];
    for (int k = 0; k < 12; ++k) {
        if (textLength - i < 2)
            return ErrCode::BadTextForm;
        const int hi = hexDigitValue(text[i]);
        const int lo = hexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return ErrCode::BadTextForm;
        fields[k] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
        if (k < 11) {
            if (i >= textLength || text[i] != ' ')
                return ErrCode::BadTextForm;
            ++i;
        }
    }
    // The number only once the line is known to be taken.
    uint32_t number = 0;
    for (i = 3; i < numberEnd; ++i)
        number = number * 10u + static_cast<uint32_t>(text[i] - '0');

    const uint32_t id = (uint32_t{fields[0]} << 24 | uint32_t{fields[1]} << 16 | uint32_t{fields[2]} << 8 |
                         uint32_t{fields[3]}) & 0x1FFFFFFFu;
    writeKtf95Header(out, static_cast<uint16_t>(number), id, transmitted, 8);
    std::copy(fields + 4, fields + 12, out + kCanPacketHeaderLength);
#endif
    *time = number;
    return 0;
}

} // namespace Velmora
