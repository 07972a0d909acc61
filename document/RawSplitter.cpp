#include "document/RawSplitter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "protocol/core/DesktopErr.h"
#include "protocol/core/HexDigits.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/KtfCommand.h"
#include "protocol/ktf/KtfFrame.h"
#include "protocol/n183/N183Scan.h"

namespace Velmora {

namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';

// A CAN frame ASCII line holds at least this many characters before its terminator.
constexpr size_t kMinCanAsciiLine = 17;
// Non-blank characters the CAN frame ASCII decoder holds at most, plus one.
constexpr size_t kCanAsciiMaxKept = 40;

bool isPrintable(uint8_t b)
{
    return (b >= 0x20 && b <= 0x7E) || b == '\t' || b == kLf || b == kCr;
}

#if defined(__SSE2__)
__m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Lane i holds i.
__m128i laneIndex() { return _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }

// All ones in the lanes from lo up to (not including) hi, lo and hi within 0-16.
__m128i lanesBetween(size_t lo, size_t hi)
{
    const __m128i i = laneIndex();
    return _mm_and_si128(_mm_cmpgt_epi8(i, _mm_set1_epi8(static_cast<char>(lo) - 1)),
                         _mm_cmplt_epi8(i, _mm_set1_epi8(static_cast<char>(hi))));
}

// Lanes whose byte lies below 0x20 or above top, by their top bit: the bytes
// less 0x20 (those below wrap to the top), then added with unsigned saturation
// so that exactly the ones past top - 0x20 reach the top bit.
__m128i outsideTopBits(__m128i x, uint8_t top)
{
    const __m128i from20 = _mm_sub_epi8(x, _mm_set1_epi8(0x20));
    return _mm_adds_epu8(from20, _mm_set1_epi8(static_cast<char>(0x7F - (top - 0x20))));
}

// The same as one bit per lane.
unsigned outsideMask(__m128i x, uint8_t top) { return static_cast<unsigned>(_mm_movemask_epi8(outsideTopBits(x, top))); }

// XOR of the sixteen bytes.
uint8_t xorOfLanes(__m128i x)
{
    uint64_t folded = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_xor_si128(x, _mm_unpackhi_epi64(x, x))));
    folded ^= folded >> 32;
    folded ^= folded >> 16;
    folded ^= folded >> 8;
    return static_cast<uint8_t>(folded);
}

// The bytes equal to c among the lanes of keep, summed into the two 64-bit halves.
__m128i countEqual(__m128i x, __m128i c, __m128i keep)
{
    const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(x, c), keep);
    return _mm_sad_epu8(_mm_sub_epi8(_mm_setzero_si128(), eq), _mm_setzero_si128());
}
#endif

// Splits one range, left to right, with the same items as trying every test at
// every position would give. What a test learns about the bytes ahead is kept
// for the next positions: the end of the current run of line (or sentence)
// characters, how many non-blank characters the line still holds, and the
// stuffed reading of the last broken frame. So each byte is looked at a bounded
// number of times and the cost is linear in the input, whatever it holds.
class Splitter {
public:
    Splitter(std::span<const uint8_t> bytes, RawViewSink& sink, std::vector<uint8_t>& frameMessage,
             uint8_t* timedMessage)
        : b_(bytes), n_(bytes.size()), sink_(sink), frameMessage_(frameMessage), timedMessage_(timedMessage)
    {
    }

    [[gnu::always_inline]] RawSplitStop run(size_t from, size_t rawFrom, size_t stopAt)
    {
        p_ = from;
        q_ = std::min(rawFrom, from);
        while (p_ < n_) {
            if (p_ >= stopAt)
                return RawSplitStop{p_, q_};
            if (!tryItem())
                ++p_;
        }
        flushRaw(n_);
        return RawSplitStop{n_, n_};
    }

private:
    bool tryItem()
    {
        switch (b_[p_]) {
        case kKtfDle: return tryFrame();
        case '$':
        case '!': return trySentence();
        case 'R':
        case 'T': return tryRxTxLine();
        default:
            if (b_[p_] >= '0' && b_[p_] <= '9')
                return tryCanAsciiLine();
            return false;
        }
    }

    bool tryFrame()
    {
        if (p_ + 1 >= n_ || b_[p_ + 1] != kKtfStx)
            return false;
        bool nested = false;
        if (runValid_ && p_ > runBase_) {
            findLone();
            nested = p_ < lone_;
        }
        if (nested && !nestedFrameMayEnd())
            return false;
        // The common frame, without a 0x10 inside, is read in place and not
        // copied: its message is handed on where it stands.
        KtfScanResult r;
#if defined(__SSE2__)
        const bool plain = KtfFrameDetail::scanPlainKtfFrame(b_.data() + p_ + 2, n_ - p_ - 2, ktfLogFrameLimits(),
                                                             nullptr, r);
#else
        const bool plain = false;
#endif
        if (!plain)
            r = scanKtfFrameStuffed(b_, p_, ktfLogFrameLimits(), &frameMessage_);
        if (r.status != KtfScanStatus::Complete) {
            if (!nested)
                startStuffedRun(p_ + 2);
            return false;
        }
        // Without a doubled DLE on the wire the message stands in the range as
        // read, right after DLE STX; with one it mostly does not.
        const uint8_t* wire = b_.data() + p_ + 2;
        const bool asWritten = plain || r.consumed == r.messageLength + 5 ||
                               std::memcmp(wire, frameMessage_.data(), r.messageLength) == 0;
        flushRaw(p_);
        sink_.frame(p_, r.consumed, std::span<const uint8_t>(asWritten ? wire : frameMessage_.data(), r.messageLength),
                    r.checksumOk);
        advance(r.consumed);
        return true;
    }

    // A failed frame leaves the stuffed reading of its bytes, from the command on:
    // single bytes and DLE pairs, up to the first lone DLE (lone_). Every DLE STX
    // inside it before lone_ is the second byte of a DLE pair, so the frame it
    // starts reads the same tokens from its command on, and can only end where a
    // DLE ETX stands at a token boundary: at lone_. Counting tokens tells whether
    // it ends exactly there; any other such start fails without being read. This
    // keeps the cost linear when frame starts nest inside long broken frames.
    void startStuffedRun(size_t base)
    {
        runValid_ = true;
        runBase_ = base - 2;
        runPos_ = base;
        runTokens_ = 0;
        loneKnown_ = false;
    }

    // Finds the first lone DLE of the run, once.
    void findLone()
    {
        if (loneKnown_)
            return;
        size_t pos = runPos_;
        uint64_t tokens = runTokens_;
        while (stepToken(pos))
            ++tokens;
        lone_ = pos;
        loneTokens_ = tokens;
        loneKnown_ = true;
    }

    // Steps one token of the stuffed reading at pos; false at a lone DLE or the end.
    bool stepToken(size_t& pos, uint8_t* value = nullptr) const
    {
        if (pos >= n_)
            return false;
        if (b_[pos] != kKtfDle) {
            if (value != nullptr)
                *value = b_[pos];
            ++pos;
            return true;
        }
        if (pos + 1 >= n_ || b_[pos + 1] != kKtfDle)
            return false;
        if (value != nullptr)
            *value = kKtfDle;
        pos += 2;
        return true;
    }

    bool nestedFrameMayEnd()
    {
        // Advance the shared reading to this frame's command byte.
        const size_t command = p_ + 2;
        while (runPos_ < command && stepToken(runPos_))
            ++runTokens_;
        if (runPos_ != command)
            return true;  // off the token grid: let the reader decide
        size_t pos = command;
        uint8_t cmd = 0;
        uint8_t len[2] = {0, 0};
        if (!stepToken(pos, &cmd) || !stepToken(pos, &len[0]))
            return true;
        uint64_t fieldTokens = 0;
        if (cmd >= kKtfLongFormCommand) {
            if (!stepToken(pos, &len[1]))
                return true;
            const unsigned total = len[0] | unsigned{len[1]} << 8;
            if (total < 3)
                return false;
            fieldTokens = total + 1;  // command, two length bytes, body, checksum
        } else {
            fieldTokens = uint64_t{len[0]} + 3;  // command, length, body, checksum
        }
        if (lone_ + 1 >= n_ || b_[lone_ + 1] != kKtfEtx)
            return false;
        return runTokens_ + fieldTokens == loneTokens_;
    }

    struct StarSum {
        size_t star;  // the first '*', or the end when none
        uint8_t sum;  // XOR of the bytes before it
    };

    bool trySentence()
    {
        // A sentence is taken only when a CR ends it within the scan limit, after
        // nothing but sentence characters; find where that run ends once for all
        // start characters inside it.
        StarSum s{0, 0};
        bool starKnown = false;
        if (sentenceRunEnd_ <= p_)
            sentenceRunEnd_ = scanSentenceRun(p_ + 1, s, starKnown);
        const size_t e = sentenceRunEnd_;
        if (e >= n_ || b_[e] != kCr || e - p_ >= kN183ScanLimit)
            return false;
        // What the sentence check makes of such a run, without reading it a
        // byte at a time again: the checksum over the characters before '*'
        // against the (up to) two characters after it, and the terminator.
        const uint8_t* text = b_.data() + p_;
        const size_t body = e - p_;
        if (!starKnown)
            s = starAndSum(p_ + 1, e);
        bool checksumOk = true;
        if (s.star < e) {
            // The two characters after '*', a character that is no hex digit
            // (the CR among them) counting as 0; both lie within the run and
            // its CR when the first does.
            const size_t summed = s.star - p_;
            const uint8_t field = summed + 1 < body ? hexPairToByte(reinterpret_cast<const char*>(text + summed + 1)) : 0;
            checksumOk = field == s.sum;
        }
        const size_t length = body + 1 + (e + 1 < n_ && b_[e + 1] == kLf ? 1 : 0);
        flushRaw(p_);
        sink_.sentence(p_, length, checksumOk);
        advance(length);
        return true;
    }

    // sentenceRunFrom(from), and on the way the first '*' of the run with the
    // XOR of the bytes before it (starAndSum(from, end)), as long as no LF
    // comes before the '*'; starKnown tells whether it did not.
    size_t scanSentenceRun(size_t from, StarSum& s, bool& starKnown) const
    {
        const uint8_t* b = b_.data();
        size_t i = from;
#if defined(__SSE2__)
        const __m128i star = _mm_set1_epi8('*');
        __m128i acc = _mm_setzero_si128();
        unsigned m = 0;
        size_t at = i;
        for (; i + 16 <= n_; i += 16) {
            const __m128i x = load16(b + i);
            m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(outsideTopBits(x, 0x7D), _mm_cmpeq_epi8(x, star))));
            if (m != 0)
                break;
            acc = _mm_xor_si128(acc, x);
        }
        at = i;
        unsigned lo = 0;
        if (m == 0) {
            if (i >= n_ || n_ < 16)  // nothing left, or a range too short for a block
                return runWithoutBlocks(i, s, starKnown);
            // The range's last sixteen bytes, less the lanes before i.
            at = n_ - 16;
            lo = static_cast<unsigned>(i - at);
            const __m128i x = load16(b + at);
            m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(outsideTopBits(x, 0x7D), _mm_cmpeq_epi8(x, star))));
            m = m >> lo << lo;
            if (m == 0) {
                s = StarSum{n_, 0};
                starKnown = true;
                return n_;
            }
        }
        const unsigned k = static_cast<unsigned>(std::countr_zero(m));
        if (b[at + k] == '*') {
            const __m128i x = load16(b + at);
            s = StarSum{at + k, xorOfLanes(_mm_xor_si128(acc, _mm_and_si128(x, lanesBetween(lo, k))))};
            starKnown = true;
            // The run mostly ends in the same block, a few bytes after the '*'
            // (which is no outside byte itself).
            const unsigned after = outsideMask(x, 0x7D) >> k << k;
            if (after == 0)
                return sentenceRunFrom(at + 16);
            i = at + static_cast<size_t>(std::countr_zero(after));
            return b[i] == kLf ? sentenceRunFrom(i + 1) : i;
        }
        i = at + k;
#else
        return runWithoutBlocks(i, s, starKnown);
#endif
        // The run ended before any '*'.
        if (b[i] == kLf)
            return sentenceRunFrom(i + 1);
        s = StarSum{i, 0};
        starKnown = true;
        return i;
    }

    size_t runWithoutBlocks(size_t from, StarSum& s, bool& starKnown) const
    {
        const size_t e = sentenceRunFrom(from);
        s = starAndSum(from, e);
        starKnown = true;
        return e;
    }

    // End of the run of sentence characters from `from` on: those that may
    // stand inside a sentence before its CR (see scanN183Sentence), 0x20-0x7D
    // and LF.
    size_t sentenceRunFrom(size_t from) const
    {
        size_t e = firstOutside(from, 0x7D);
        while (e < n_ && b_[e] == kLf)
            e = firstOutside(e + 1, 0x7D);
        return e;
    }

    // The first position at or after e whose byte lies below 0x20 or above
    // top, or the end of the range.
    size_t firstOutside(size_t e, uint8_t top) const
    {
        const uint8_t* b = b_.data();
#if defined(__SSE2__)
        for (; e + 16 <= n_; e += 16) {
            if (const unsigned m = outsideMask(load16(b + e), top))
                return e + static_cast<size_t>(std::countr_zero(m));
        }
        if (e < n_ && n_ >= 16) {
            // The range's last sixteen bytes; the lanes before e are shifted out.
            const size_t s = n_ - 16;
            const unsigned m = outsideMask(load16(b + s), top) >> (e - s);
            return m != 0 ? e + static_cast<size_t>(std::countr_zero(m)) : n_;
        }
#endif
        while (e < n_ && b[e] >= 0x20 && b[e] <= top)
            ++e;
        return e;
    }

    StarSum starAndSum(size_t from, size_t to) const
    {
        const uint8_t* b = b_.data();
        size_t i = from;
        uint8_t sum = 0;
#if defined(__SSE2__)
        const __m128i star = _mm_set1_epi8('*');
        __m128i acc = _mm_setzero_si128();
        size_t at = to;
        for (; i + 16 <= to; i += 16) {
            const __m128i x = load16(b + i);
            if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, star)))) {
                const size_t k = static_cast<size_t>(std::countr_zero(m));
                acc = _mm_xor_si128(acc, _mm_and_si128(x, lanesBetween(0, k)));
                at = i + k;
                break;
            }
            acc = _mm_xor_si128(acc, x);
        }
        if (at == to && i < to && to >= 16) {
            // The sixteen bytes ending at `to`; the lanes before i were summed.
            const size_t s = to - 16;
            const size_t lo = i - s;
            const __m128i x = load16(b + s);
            const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, star))) >> lo << lo;
            const size_t hi = m != 0 ? static_cast<size_t>(std::countr_zero(m)) : 16;
            acc = _mm_xor_si128(acc, _mm_and_si128(x, lanesBetween(lo, hi)));
            at = s + hi;
            i = to;
        }
        sum = xorOfLanes(acc);
        if (at < to)
            return StarSum{at, sum};
#endif
        for (; i < to && b[i] != '*'; ++i)
            sum ^= b[i];
        return StarSum{i, sum};
    }

    // Blanks among the bytes [from, to).
    size_t blanksIn(size_t from, size_t to) const
    {
        const uint8_t* b = b_.data();
        size_t i = from;
        size_t blanks = 0;
#if defined(__SSE2__)
        if (to - from >= 16) {
            const __m128i blank = _mm_set1_epi8(' ');
            const __m128i all = _mm_set1_epi8(-1);
            __m128i sums = _mm_setzero_si128();
            for (; i + 16 <= to; i += 16)
                sums = _mm_add_epi64(sums, countEqual(load16(b + i), blank, all));
            if (i < to)  // the sixteen bytes ending at `to`, less the lanes counted
                sums = _mm_add_epi64(sums, countEqual(load16(b + to - 16), blank, lanesBetween(i - (to - 16), 16)));
            sums = _mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums));
            return static_cast<size_t>(_mm_cvtsi128_si64(sums));
        }
#endif
        for (; i < to; ++i)
            blanks += b[i] == ' ';
        return blanks;
    }

    // End of the run of line characters that holds p_, or p_ when none; and
    // whether the run ends the way a line may (CR, LF or the end of the range).
    size_t lineEnd(bool& endsLine)
    {
        if (lineRunEnd_ <= p_) {
            lineRunEnd_ = firstOutside(p_, 0x7E);
            lineCounted_ = false;
            lineTried_ = false;
        }
        const size_t e = lineRunEnd_;
        endsLine = e == n_ || b_[e] == kCr || b_[e] == kLf;
        return e;
    }

    // Non-blank characters from p_ to the end of the line run; counted when
    // first asked for, then kept as p_ moves on within the run.
    size_t lineNonBlankLeft()
    {
        if (!lineCounted_) {
            lineCountedTo_ = p_;
            lineNonBlankLeft_ = (lineRunEnd_ - p_) - blanksIn(p_, lineRunEnd_);
            lineCounted_ = true;
        }
        while (lineCountedTo_ < p_) {
            lineNonBlankLeft_ -= b_[lineCountedTo_] != ' ';
            ++lineCountedTo_;
        }
        return lineNonBlankLeft_;
    }

    // The line with its optional CR and optional LF.
    size_t withTerminator(size_t e) const
    {
        if (e < n_ && b_[e] == kCr)
            ++e;
        if (e < n_ && b_[e] == kLf)
            ++e;
        return e;
    }

    bool tryCanAsciiLine()
    {
        bool endsLine = false;
        const size_t e = lineEnd(endsLine);
        if (!endsLine || e - p_ < kMinCanAsciiLine)
            return false;
        // The decoder keeps the non-blank characters in a 40-byte line and refuses
        // a line with 40 or more of them. The first start in a line run is read
        // as it comes (most lines are taken there, and the read costs no more
        // than counting); after that the count skips reading such a line again.
        if (lineTried_ && lineNonBlankLeft() >= kCanAsciiMaxKept)
            return false;
        lineTried_ = true;
        uint8_t* out = timedMessage_;
        int32_t ms = 0;
        if (parseCanFrameAscii(reinterpret_cast<const char*>(b_.data() + p_), e - p_, out, kCanPacketMaxLength, &ms) != 0)
            return false;
        const size_t length = withTerminator(e) - p_;
        flushRaw(p_);
        sink_.timedMessage(p_, length, out, std::min<size_t>(size_t{out[1]} + 2, kCanPacketMaxLength),
                           static_cast<uint32_t>(ms), true);
        advance(length);
        return true;
    }

    bool tryRxTxLine()
    {
        if (n_ - p_ < 3 || b_[p_ + 1] != 'x' || b_[p_ + 2] != ' ')
            return false;
        bool endsLine = false;
        const size_t e = lineEnd(endsLine);
        if (!endsLine)
            return false;
        uint8_t* out = timedMessage_;
        uint32_t time = 0;
        if (parseCanAsciiLine(reinterpret_cast<const char*>(b_.data() + p_), e - p_, out, kCanPacketMaxLength, &time) != 0)
            return false;
        const size_t length = withTerminator(e) - p_;
        flushRaw(p_);
        sink_.timedMessage(p_, length, out, kCanPacketMaxLength, time, false);
        advance(length);
        return true;
    }

    void flushRaw(size_t end)
    {
        if (q_ < end)
            sink_.rawSpan(q_, end - q_);
    }

    // Past an item just handed on.
    void advance(size_t consumed)
    {
        p_ += consumed;
        q_ = p_;
    }

    std::span<const uint8_t> b_;
    size_t n_;
    RawViewSink& sink_;
    std::vector<uint8_t>& frameMessage_;
    // kCanPacketMaxLength bytes; a line that parses writes all of its
    // message there. Kept outside the object: with no address of its own
    // taken, the object's fields can live in registers.
    uint8_t* timedMessage_;
    size_t p_ = 0;
    size_t q_ = 0;
    size_t lineRunEnd_ = 0;
    bool lineCounted_ = false;
    bool lineTried_ = false;    // a CAN frame line was read from a start in the run
    size_t lineCountedTo_;      // non-blank characters of the line run counted up to here
    size_t lineNonBlankLeft_;   // non-blank characters in [lineCountedTo_, lineRunEnd_)
    size_t sentenceRunEnd_ = 0;
    // The stuffed reading of the last failed frame (see startStuffedRun), set
    // there with runValid_.
    bool runValid_ = false;
    size_t runBase_;
    size_t runPos_;
    uint64_t runTokens_;
    bool loneKnown_;
    size_t lone_;
    uint64_t loneTokens_;
};

class CollectingSink final : public RawItemSink {
public:
    void item(RawStreamItem&& i) override
    {
        std::visit([this](auto&& x) { items.emplace_back(std::move(x)); }, std::move(i));
    }
    std::vector<RawStreamItem> items;
};

// Turns views into items that own their rebuilt messages.
class ItemMaker final : public RawViewSink {
public:
    ItemMaker(std::span<const uint8_t> bytes, RawItemSink& sink) : b(bytes), out(sink) {}
    void frame(size_t /*start*/, size_t length, std::span<const uint8_t> message, bool checksumOk) override
    {
        RawStreamItem item(std::in_place_type<RawKtfFrame>);
        RawKtfFrame& frame = std::get<RawKtfFrame>(item);
        frame.message.assign(message.begin(), message.end());
        frame.consumed = length;
        frame.checksumOk = checksumOk;
        out.item(std::move(item));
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
        RawStreamItem item(std::in_place_type<RawTimedMessage>);
        RawTimedMessage& timed = std::get<RawTimedMessage>(item);
        timed.message.assign(message, message + messageLength);
        timed.consumed = length;
        timed.deviceTime = deviceTime;
        timed.timeOfDay = timeOfDay;
        out.item(std::move(item));
    }
    void rawSpan(size_t start, size_t length) override
    {
        RawSpan span;
        span.start = b.data() + start;
        span.length = length;
        span.byteClass = classifyBytes(span.start, length);
        out.item(RawStreamItem(span));
    }

private:
    std::span<const uint8_t> b;
    RawItemSink& out;
};

} // namespace

RawSplitStop splitRawStreamFrom(std::span<const uint8_t> bytes, size_t from, size_t rawFrom, size_t stopAt,
                                RawViewSink& sink, std::vector<uint8_t>& frameScratch)
{
    uint8_t timedMessage[kCanPacketMaxLength];
    return Splitter(bytes, sink, frameScratch, timedMessage).run(from, rawFrom, stopAt);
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

    uint64_t i = 3;
    if (i >= textLength || text[i] < '0' || text[i] > '9')
        return ErrCode::BadTextForm;
    uint32_t number = 0;
    while (i < textLength && text[i] >= '0' && text[i] <= '9') {
        number = number * 10u + static_cast<uint32_t>(text[i] - '0');
        ++i;
    }
    if (i >= textLength || text[i] != ' ')
        return ErrCode::BadTextForm;
    ++i;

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

    const uint32_t id = (uint32_t{fields[0]} << 24 | uint32_t{fields[1]} << 16 | uint32_t{fields[2]} << 8 |
                         uint32_t{fields[3]}) & 0x1FFFFFFFu;
    writeKtf95Header(out, static_cast<uint16_t>(number), id, transmitted, 8);
    std::copy(fields + 4, fields + 12, out + kCanPacketHeaderLength);
    *time = number;
    return 0;
}

} // namespace Velmora
