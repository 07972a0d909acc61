#pragma once
// The splitter itself, for the two places that split: RawSplitter.cpp, for any
// taker through RawViewSink, and the piece parser, which names its own type so
// that the calls for each item go straight to it (and may be inlined) rather
// than through the virtual table.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "document/RawSplitter.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/core/HexDigits.h"
#include "protocol/core/KtfCommand.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/KtfFrame.h"
#include "protocol/n183/N183Scan.h"

namespace Velmora {
// Internal to each file that includes it (this one and the piece parser):
// the split's parts, each called from one place, are inlined into its loop.
namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';

// A CAN frame ASCII line holds at least this many characters before its terminator.
constexpr size_t kMinCanAsciiLine = 17;
// Non-blank characters the CAN frame ASCII decoder holds at most, plus one.
constexpr size_t kCanAsciiMaxKept = 40;
// A short-form message (command, length, body) and a block more: the frame
// reader writes sixteen bytes at a time.
constexpr size_t kShortFrameRoom = 2 + 255 + 16;

inline bool isPrintable(uint8_t b)
{
    return (b >= 0x20 && b <= 0x7E) || b == '\t' || b == kLf || b == kCr;
}

#if defined(__SSE2__)
inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Sixteen clear bytes, sixteen set, sixteen clear: a block read from it at
// an offset is a mask of lanes without a broadcast of a count.
alignas(16) inline constexpr uint8_t kLaneWindow[48] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};

// All ones in the lanes below hi, hi within 0-16.
inline __m128i lanesBelow(size_t hi) { return load16(kLaneWindow + 32 - hi); }

// All ones in the lanes from lo up to (not including) hi, lo and hi within 0-16.
inline __m128i lanesBetween(size_t lo, size_t hi)
{
    return _mm_and_si128(load16(kLaneWindow + 16 - lo), lanesBelow(hi));
}

// Lanes whose byte lies below 0x20 or above top, by their top bit: the bytes
// less 0x20 (those below wrap to the top), then added with unsigned saturation
// so that exactly the ones past top - 0x20 reach the top bit.
inline __m128i outsideTopBits(__m128i x, uint8_t top)
{
    const __m128i from20 = _mm_sub_epi8(x, _mm_set1_epi8(0x20));
    return _mm_adds_epu8(from20, _mm_set1_epi8(static_cast<char>(0x7F - (top - 0x20))));
}

// The same as one bit per lane.
inline unsigned outsideMask(__m128i x, uint8_t top) { return static_cast<unsigned>(_mm_movemask_epi8(outsideTopBits(x, top))); }

// Lanes whose byte is not printable (isPrintable), by their top bit.
inline __m128i unprintableTopBits(__m128i x)
{
    const __m128i control =
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')),
                     _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(kLf)), _mm_cmpeq_epi8(x, _mm_set1_epi8(kCr))));
    return _mm_andnot_si128(control, outsideTopBits(x, 0x7E));
}

// XOR of the sixteen bytes.
inline uint8_t xorOfLanes(__m128i x)
{
    uint64_t folded = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_xor_si128(x, _mm_unpackhi_epi64(x, x))));
    folded ^= folded >> 32;
    folded ^= folded >> 16;
    folded ^= folded >> 8;
    return static_cast<uint8_t>(folded);
}

// The bytes equal to c among the lanes of keep, summed into the two 64-bit halves.
inline __m128i sumEqualLanes(__m128i x, __m128i c, __m128i keep)
{
    const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(x, c), keep);
    return _mm_sad_epu8(_mm_sub_epi8(_mm_setzero_si128(), eq), _mm_setzero_si128());
}

// All ones in each lane that holds what it should: a blank where blanks has
// all ones, a hex digit elsewhere. The digits' values go to values (0-15).
inline __m128i hexFieldLanes(__m128i x, __m128i blanks, __m128i& values)
{
    // Range tests as signed compares of the bytes less the range's start
    // and 0x80: those in the range come out lowest.
    const __m128i digit =
        _mm_cmplt_epi8(_mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>('0' + 0x80))), _mm_set1_epi8(-128 + 10));
    const __m128i letter = _mm_cmplt_epi8(
        _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8(static_cast<char>('a' + 0x80))),
        _mm_set1_epi8(-128 + 6));
    values = _mm_add_epi8(_mm_and_si128(x, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
    // A blank exactly where one belongs, and a hex digit everywhere else
    // (a blank is none).
    const __m128i blankWhereDue = _mm_cmpeq_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), blanks);
    return _mm_and_si128(blankWhereDue, _mm_or_si128(_mm_or_si128(digit, letter), blanks));
}

// Lane i: the digit values of lanes i and i + 1 as one byte (the last lane
// is of no use).
inline __m128i pairBytes(__m128i values)
{
    // Values below 16: a 16-bit shift moves no bit into the next byte.
    return _mm_or_si128(_mm_slli_epi16(values, 4), _mm_srli_si128(values, 1));
}

// Lanes 0, 3, 6 and 9 in that order in the low four lanes: lanes three apart
// paired into 16-bit lanes, then 16-bit lanes 0 and 6 joined.
inline __m128i everyThirdLane(__m128i x)
{
    const __m128i pairs = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 3));
    return _mm_unpacklo_epi16(pairs, _mm_srli_si128(pairs, 12));
}
#endif

// Whether every byte of [from, to) is printable, reading up to the first that
// is not; bytes of the range before `from` may be read (they do not count).
[[gnu::always_inline]] inline bool allPrintable(const uint8_t* b, size_t from, size_t to)
{
    size_t i = from;
#if defined(__SSE2__)
    if (to >= 16 && from < to) {
        __m128i any = _mm_setzero_si128();
        for (; to - i > 64; i += 64) {
            any = _mm_or_si128(_mm_or_si128(unprintableTopBits(load16(b + i)), unprintableTopBits(load16(b + i + 16))),
                               _mm_or_si128(unprintableTopBits(load16(b + i + 32)), unprintableTopBits(load16(b + i + 48))));
            if (_mm_movemask_epi8(any) != 0)
                return false;
        }
        for (; to - i > 16; i += 16)
            any = _mm_or_si128(any, unprintableTopBits(load16(b + i)));
        // The sixteen bytes ending at `to`, less the lanes before i.
        const unsigned last = static_cast<unsigned>(_mm_movemask_epi8(unprintableTopBits(load16(b + to - 16))));
        return (static_cast<unsigned>(_mm_movemask_epi8(any)) | last >> (i - (to - 16))) == 0;
    }
#endif
    for (; i < to; ++i) {
        if (!isPrintable(b[i]))
            return false;
    }
    return true;
}

// The classes of the chunks of the raw bytes not handed on yet, one entry per
// chunk: 1 when every byte of it is printable, 0 otherwise. Entries below
// ready_ are set; those past it are printable as far as is known.
class ChunkMarks {
public:
    std::span<const uint8_t> upTo(size_t count)
    {
        fill(count);
        return std::span<const uint8_t>(data_, count);
    }
    void unprintable(size_t chunk)
    {
        fill(chunk + 1);
        data_[chunk] = 0;
    }
    void clear() { ready_ = 0; }
    bool printable(size_t chunk) const { return chunk >= ready_ || data_[chunk] != 0; }

private:
    void fill(size_t count)
    {
        if (count <= ready_)
            return;
        if (count > capacity_)
            grow(count);
        std::memset(data_ + ready_, 1, count - ready_);
        ready_ = count;
    }
    // Only a long raw run needs more than the local entries.
    [[gnu::noinline]] void grow(size_t count)
    {
        const size_t capacity = std::max(count, 2 * capacity_);
        auto more = std::make_unique<uint8_t[]>(capacity);
        std::memcpy(more.get(), data_, ready_);
        grown_ = std::move(more);
        data_ = grown_.get();
        capacity_ = capacity;
    }

    uint8_t local_[64];
    uint8_t* data_ = local_;
    size_t capacity_ = sizeof local_;
    size_t ready_ = 0;
    std::unique_ptr<uint8_t[]> grown_;
};

// What a split keeps outside its own object: with no address of its own
// taken, the object's fields can live in registers.
// How the split holds its taker: a virtual one by reference, a concrete one
// (itself a reference to what takes the items) by value, so that reaching
// what it refers to costs one load less per item.
template <class Sink>
using SinkHold = std::conditional_t<std::is_polymorphic_v<Sink>, Sink&, Sink>;

template <class Sink>
struct SplitStorage {
    SplitStorage(Sink& s, std::vector<uint8_t>& f) : sink(s), frameMessage(f) {}
    SinkHold<Sink> sink;
    std::vector<uint8_t>& frameMessage;
    // A short-form message read by readShortFrame.
    uint8_t shortFrame[kShortFrameRoom];
    // A line that parses writes all of its message here.
    uint8_t timedMessage[kCanPacketMaxLength];
    ChunkMarks marks;
};

// Splits one range, left to right, with the same items as trying every test at
// every position would give. What a test learns about the bytes ahead is kept
// for the next positions: the end of the current run of line (or sentence)
// characters, where the line's starts begin to hold fewer than 40 non-blank
// characters, and the stuffed reading of the last broken frame. From that,
// for each kind of item, the position up to which none can start; the bytes
// between starts are passed over sixteen at a time, looking only for the
// kinds that still may. So each byte is looked at a bounded number of times
// and the cost is linear in the input, whatever it holds.
template <class Sink>
class Splitter {
public:
    Splitter(std::span<const uint8_t> bytes, SplitStorage<Sink>& storage)
        : b_(bytes), n_(bytes.size()), sink_(storage.sink), frameMessage_(storage.frameMessage),
          shortFrame_(storage.shortFrame), timedMessage_(storage.timedMessage), marks_(storage.marks)
    {
    }

    [[gnu::always_inline]] RawSplitStop run(size_t from, size_t rawFrom, size_t stopAt)
    {
        p_ = from;
        q_ = std::min(rawFrom, from);
        classified_ = q_;
        while (p_ < n_) {
            if (p_ >= stopAt)
                return RawSplitStop{p_, q_};
            // Past a byte that starts nothing, straight to the next one that
            // may; never past the stop, so that a split stops where it did.
            if (!tryItem())
                p_ = nextStart(p_ + 1, std::max(p_ + 1, std::min(stopAt, n_)));
        }
        flushRaw(n_);
        return RawSplitStop{n_, n_};
    }

private:
    // What tryItem tries for each byte value: one look-up and one jump for
    // the next item's kind, which follows no pattern in mixed traffic,
    // rather than a chain of compares each of which may go the wrong way.
    enum StartKind : uint8_t { kNoStart, kFrameByte, kSentenceByte, kRxTxByte, kDigitByte };
    static constexpr std::array<uint8_t, 256> kStartKinds = [] {
        std::array<uint8_t, 256> t{};
        t[kKtfDle] = kFrameByte;
        t['$'] = t['!'] = kSentenceByte;
        t['R'] = t['T'] = kRxTxByte;
        for (int c = '0'; c <= '9'; ++c)
            t[c] = kDigitByte;
        return t;
    }();

    bool tryItem()
    {
        switch (kStartKinds[b_[p_]]) {
        case kFrameByte: return tryFrame();
        case kSentenceByte: return trySentence();
        case kRxTxByte: return tryRxTxLine();
        case kDigitByte: return tryCanAsciiLine();
        case kNoStart: return false;
        default: __builtin_unreachable();
        }
    }

    // The kinds of item a byte may start, as bits.
    static constexpr unsigned kFrameStart = 1;
    static constexpr unsigned kSentenceStart = 2;
    static constexpr unsigned kCanLineStart = 4;
    static constexpr unsigned kRxTxStart = 8;

    // The first position in [i, limit) whose byte may start an item, or
    // limit. Stretches where the tests already showed that no item of a kind
    // starts are read without looking for that kind.
    size_t nextStart(size_t i, size_t limit) const
    {
        while (i < limit) {
            size_t end = limit;
            unsigned kinds = 0;
            auto kind = [&](size_t deadTo, unsigned bit) {
                if (deadTo <= i)
                    kinds |= bit;
                else
                    end = std::min(end, deadTo);
            };
            kind(frameDeadTo_, kFrameStart);
            kind(sentenceDeadTo_, kSentenceStart);
            kind(canLineDeadTo_, kCanLineStart);
            kind(rxTxDeadTo_, kRxTxStart);
            i = scanFor(kinds, i, end);
            if (i < end)
                return i;
        }
        return i;
    }

    size_t scanFor(unsigned kinds, size_t i, size_t end) const
    {
        switch (kinds) {
        case 0: return end;
        case 1: return scanStarts<1>(i, end);
        case 2: return scanStarts<2>(i, end);
        case 3: return scanStarts<3>(i, end);
        case 4: return scanStarts<4>(i, end);
        case 5: return scanStarts<5>(i, end);
        case 6: return scanStarts<6>(i, end);
        case 7: return scanStarts<7>(i, end);
        case 8: return scanStarts<8>(i, end);
        case 9: return scanStarts<9>(i, end);
        case 10: return scanStarts<10>(i, end);
        case 11: return scanStarts<11>(i, end);
        case 12: return scanStarts<12>(i, end);
        case 13: return scanStarts<13>(i, end);
        case 14: return scanStarts<14>(i, end);
        default: return scanStarts<15>(i, end);
        }
    }

    // What tryItem looks at before it reads further: DLE STX, '$' or '!', a
    // digit, 'R' or 'T' followed by "x ".
    template <unsigned Kinds>
    bool mayStart(size_t i) const
    {
        const uint8_t* b = b_.data();
        const uint8_t c = b[i];
        if ((Kinds & kFrameStart) && c == kKtfDle && i + 1 < n_ && b[i + 1] == kKtfStx)
            return true;
        if ((Kinds & kSentenceStart) && (c == '$' || c == '!'))
            return true;
        if ((Kinds & kCanLineStart) && c >= '0' && c <= '9')
            return true;
        return (Kinds & kRxTxStart) && (c == 'R' || c == 'T') && n_ - i >= 3 && b[i + 1] == 'x' && b[i + 2] == ' ';
    }

    template <unsigned Kinds>
    [[gnu::noinline]] size_t scanStarts(size_t i, size_t end) const
    {
        const uint8_t* b = b_.data();
#if defined(__SSE2__)
        // Sixteen positions a step; a start's next two bytes are read too.
        for (; i < end && n_ - i >= 18; i += 16) {
            const __m128i x = load16(b + i);
            __m128i hit = _mm_setzero_si128();
            if constexpr ((Kinds & kFrameStart) != 0)
                hit = _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(kKtfDle)),
                                    _mm_cmpeq_epi8(load16(b + i + 1), _mm_set1_epi8(kKtfStx)));
            if constexpr ((Kinds & kSentenceStart) != 0)
                hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('$')),
                                                     _mm_cmpeq_epi8(x, _mm_set1_epi8('!'))));
            if constexpr ((Kinds & kCanLineStart) != 0) {
                const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d));
            }
            if constexpr ((Kinds & kRxTxStart) != 0) {
                const __m128i rt = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('R')), _mm_cmpeq_epi8(x, _mm_set1_epi8('T')));
                const __m128i xb = _mm_and_si128(_mm_cmpeq_epi8(load16(b + i + 1), _mm_set1_epi8('x')),
                                                 _mm_cmpeq_epi8(load16(b + i + 2), _mm_set1_epi8(' ')));
                hit = _mm_or_si128(hit, _mm_and_si128(rt, xb));
            }
            unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit));
            if constexpr ((Kinds & kRxTxStart) != 0) {
                // An "Rx "/"Tx " start that its next bytes already refuse is
                // passed over here, not handed to the tests.
                for (; m != 0; m &= m - 1) {
                    const size_t at = i + static_cast<size_t>(std::countr_zero(m));
                    if (at >= end || (b[at] != 'R' && b[at] != 'T') || rxTxMayStart(at))
                        return std::min(end, at);
                }
            } else if (m != 0) {
                return std::min(end, i + static_cast<size_t>(std::countr_zero(m)));
            }
        }
#endif
        for (; i < end; ++i) {
            if (mayStart<Kinds>(i))
                return i;
        }
        return end;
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
        if (nested) {
            // A frame started inside the run can only end at its lone DLE;
            // when no ETX follows that one, none started before it can end.
            if (lone_ + 1 >= n_ || b_[lone_ + 1] != kKtfEtx) {
                frameDeadTo_ = std::max(frameDeadTo_, lone_);
                return false;
            }
            if (!nestedFrameMayEnd())
                return false;
        }
        // The common frame, without a 0x10 inside, is read in place and not
        // copied: its message is handed on where it stands.
        KtfScanResult r;
#if defined(__SSE2__)
        const bool plain = KtfFrameDetail::scanPlainKtfFrame(b_.data() + p_ + 2, n_ - p_ - 2, ktfLogFrameLimits(),
                                                             nullptr, r);
#else
        const bool plain = false;
#endif
        const uint8_t* message = shortFrame_;
        if (!plain && !readShortFrame(r)) {
            r = scanKtfFrameStuffed(b_, p_, ktfLogFrameLimits(), &frameMessage_);
            message = frameMessage_.data();
        }
        if (r.status != KtfScanStatus::Complete) {
            if (!nested)
                startStuffedRun(p_ + 2);
            return false;
        }
        // Without a doubled DLE on the wire the message stands in the range as
        // read, right after DLE STX; with one it mostly does not.
        const uint8_t* wire = b_.data() + p_ + 2;
        const bool asWritten =
            plain || r.consumed == r.messageLength + 5 || std::memcmp(wire, message, r.messageLength) == 0;
        flushRaw(p_);
        sink_.frame(p_, r.consumed, std::span<const uint8_t>(asWritten ? wire : message, r.messageLength),
                    r.checksumOk);
        advance(r.consumed);
        return true;
    }

    // The short-form frame at p_ as the general reader reads a complete one,
    // into shortFrame_: for the frames the block reader leaves, those with a
    // body under sixteen bytes or a 0x10 inside, which are common. False when
    // the frame is of the long form or does not complete; the general reader
    // decides then.
    bool readShortFrame(KtfScanResult& r) const
    {
        constexpr KtfFrameLimits kLimits = ktfLogFrameLimits();
        const uint8_t* w = b_.data() + p_ + 2;
        const size_t avail = n_ - p_ - 2;
        size_t at = 0;
        // One field byte: a plain byte or a DLE pair; false at a lone DLE or the end.
        auto token = [&](uint8_t& v) __attribute__((always_inline)) {
            if (at >= avail)
                return false;
            v = w[at];
            if (v != kKtfDle) {
                ++at;
                return true;
            }
            if (at + 1 >= avail || w[at + 1] != kKtfDle)
                return false;
            at += 2;
            return true;
        };
        uint8_t command = 0;
        uint8_t len = 0;
        if (!token(command) || command >= kKtfLongFormCommand || !token(len) || len > kLimits.maxShortLength ||
            size_t{len} + 3 > kLimits.maxFrameBytes)
            return false;
        uint8_t* out = shortFrame_;
        out[0] = command;
        out[1] = len;
        unsigned sum = unsigned{command} + len;
        size_t got = 0;
#if defined(__SSE2__)
        // Runs of plain bytes sixteen at a time; the block is written whole
        // (the buffer has room for one past the longest body).
        const __m128i dle = _mm_set1_epi8(static_cast<char>(kKtfDle));
        __m128i sums = _mm_setzero_si128();
        while (got < len && avail - at >= 16) {
            const __m128i v = load16(w + at);
            const unsigned dles = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, dle))) | 0x10000u;
            const size_t run = std::min<size_t>(static_cast<size_t>(std::countr_zero(dles)), len - got);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 + got), v);
            sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(v, lanesBelow(run)), _mm_setzero_si128()));
            got += run;
            at += run;
            if (got < len && run < 16) {
                // A DLE, which must be doubled.
                if (at + 1 >= avail || w[at + 1] != kKtfDle)
                    return false;
                out[2 + got++] = kKtfDle;
                sum += kKtfDle;
                at += 2;
            }
        }
        sums = _mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums));
        sum += static_cast<unsigned>(_mm_cvtsi128_si32(sums));
#endif
        for (uint8_t v = 0; got < len; ++got) {
            if (!token(v))
                return false;
            out[2 + got] = v;
            sum += v;
        }
        uint8_t checksum = 0;
        if (!token(checksum) || at + 1 >= avail || w[at] != kKtfDle || w[at + 1] != kKtfEtx)
            return false;
        r.status = KtfScanStatus::Complete;
        r.consumed = at + 4;
        r.messageLength = size_t{len} + 2;
        r.checksum = checksum;
        r.checksumOk = static_cast<uint8_t>(sum + checksum) == 0;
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

    // Finds the first lone DLE of the run, once: the last DLE of the first
    // run of DLE bytes of odd length (the reading takes them in pairs from
    // the first), or the end of the range.
    void findLone()
    {
        if (loneKnown_)
            return;
        size_t pos = runPos_;
        size_t paired = 0;  // DLE bytes in [runPos_, pos), all in pairs
        bool found = false;
        while (!found && pos < n_) {
            // The DLE bytes of the next 64 positions; runs of them are taken
            // whole, lowest first.
            const size_t base = pos;
            uint64_t m = dleMask64(base);
            pos = base + 64;
            while (m != 0) {
                const unsigned s = static_cast<unsigned>(std::countr_zero(m));
                const unsigned len = static_cast<unsigned>(std::countr_one(m >> s));
                if (s + len == 64) {
                    // The run may go on past these positions: read on from its
                    // start, or past all 64 when it fills them (an even count,
                    // so the pairing goes on the same way).
                    paired += s == 0 ? 64 : 0;
                    pos = base + (s == 0 ? 64 : s);
                    break;
                }
                if (len % 2 != 0) {
                    paired += len - 1;
                    pos = base + s + len - 1;
                    found = true;
                    break;
                }
                paired += len;
                m &= m + (uint64_t{1} << s);  // clears the run
            }
        }
        pos = std::min(pos, n_);
        lone_ = pos;
        loneTokens_ = runTokens_ + (pos - runPos_) - paired / 2;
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
        // Advance the shared reading to this frame's command byte. Before the
        // lone DLE every DLE stands in a pair, and the STX before the command
        // ends a token, so the tokens are the bytes less half the DLE bytes.
        const size_t command = p_ + 2;
        if (runPos_ < command) {
            const size_t dles = countEqual(runPos_, command, kKtfDle);
            if (dles % 2 == 0) {
                runTokens_ += (command - runPos_) - dles / 2;
                runPos_ = command;
            }
        }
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
        if (sentenceRunEnd_ <= p_) {
            size_t quietTo = p_ + 1;
            sentenceRunEnd_ = scanSentenceRun(p_ + 1, s, starKnown, quietTo);
            // In a long run (quietTo past p_ + 1) sentence characters hold no
            // DLE, and up to quietTo no digit, 'R' or 'T': no other item starts
            // there. Else only p_ itself is known, a '$' or '!' where none
            // starts either: raised after every sentence, without a branch.
            const size_t longRun = 0 - static_cast<size_t>(quietTo > p_ + 1);
            frameDeadTo_ = std::max(frameDeadTo_, (sentenceRunEnd_ & longRun) | ((p_ + 1) & ~longRun));
            canLineDeadTo_ = std::max(canLineDeadTo_, quietTo);
            rxTxDeadTo_ = std::max(rxTxDeadTo_, quietTo);
        }
        const size_t e = sentenceRunEnd_;
        if (e >= n_ || b_[e] != kCr) {
            sentenceDeadTo_ = e;  // every start in the run ends the same way
            return refusedRun(e);
        }
        if (e - p_ >= kN183ScanLimit) {
            sentenceDeadTo_ = e - kN183ScanLimit + 1;
            return refusedRun(e);
        }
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
    // comes before the '*'; starKnown tells whether it did not. A run longer
    // than a sentence before its '*' is read for digits, 'R' and 'T' too:
    // quietTo is raised to how far from `from` none stands.
    size_t scanSentenceRun(size_t from, StarSum& s, bool& starKnown, size_t& quietTo) const
    {
        const uint8_t* b = b_.data();
        size_t i = from;
#if defined(__SSE2__)
        const __m128i star = _mm_set1_epi8('*');
        __m128i acc = _mm_setzero_si128();
        unsigned m = 0;
        size_t at = i;
        auto step = [&](__m128i x) {
            m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(outsideTopBits(x, 0x7D), _mm_cmpeq_epi8(x, star))));
            if (m != 0)
                return false;
            acc = _mm_xor_si128(acc, x);
            return true;
        };
        for (; i + 16 <= n_ && i < from + 64; i += 16) {
            if (!step(load16(b + i)))
                break;
        }
        if (m == 0 && i + 16 <= n_) {
            size_t quiet = SIZE_MAX;
            for (size_t k = from; k < i && quiet == SIZE_MAX; k += 16) {
                if (const unsigned q = lineItemStarts(load16(b + k)))
                    quiet = k + static_cast<size_t>(std::countr_zero(q));
            }
            for (; i + 16 <= n_; i += 16) {
                const __m128i x = load16(b + i);
                if (!step(x))
                    break;
                if (quiet == SIZE_MAX) {
                    if (const unsigned q = lineItemStarts(x))
                        quiet = i + static_cast<size_t>(std::countr_zero(q));
                }
            }
            quietTo = std::max(quietTo, std::min(quiet, i));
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
        (void)quietTo;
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
                acc = _mm_xor_si128(acc, _mm_and_si128(x, lanesBelow(k)));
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

    // Bit k for a DLE at i + k, over the 64 positions from i (none past the end).
    uint64_t dleMask64(size_t i) const
    {
        const uint8_t* b = b_.data();
        uint64_t m = 0;
#if defined(__SSE2__)
        if (n_ - i >= 64) {
            const __m128i dle = _mm_set1_epi8(kKtfDle);
            for (unsigned k = 0; k < 4; ++k)
                m |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(b + i + 16 * k), dle))))
                     << (16 * k);
            return m;
        }
#endif
        const size_t count = std::min<size_t>(64, n_ - i);
        for (size_t k = 0; k < count; ++k)
            m |= uint64_t{b[i + k] == kKtfDle} << k;
        return m;
    }

    // The bytes equal to c among [from, to).
    size_t countEqual(size_t from, size_t to, uint8_t c) const
    {
        const uint8_t* b = b_.data();
        size_t i = from;
        size_t count = 0;
#if defined(__SSE2__)
        if (to - from >= 16) {
            const __m128i v = _mm_set1_epi8(static_cast<char>(c));
            const __m128i all = _mm_set1_epi8(-1);
            __m128i sums = _mm_setzero_si128();
            for (; i + 16 <= to; i += 16)
                sums = _mm_add_epi64(sums, sumEqualLanes(load16(b + i), v, all));
            if (i < to)  // the sixteen bytes ending at `to`, less the lanes counted
                sums = _mm_add_epi64(sums, sumEqualLanes(load16(b + to - 16), v, lanesBetween(i - (to - 16), 16)));
            sums = _mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums));
            return static_cast<size_t>(_mm_cvtsi128_si64(sums));
        }
#endif
        for (; i < to; ++i)
            count += b[i] == c;
        return count;
    }

    // The first position x at or after from with fewer than k bytes other
    // than blanks in [x, e), counting back from e: the bytes of a line run
    // past the blanks lie above 0x20.
    size_t fewerNonBlanksFrom(size_t from, size_t e, size_t k) const
    {
        const uint8_t* b = b_.data();
        size_t j = e;
        size_t seen = 0;
#if defined(__SSE2__)
        const __m128i blank = _mm_set1_epi8(' ');
        for (; j >= from + 16; j -= 16) {
            const unsigned others =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(b + j - 16), blank))) ^ 0xFFFFu;
            const size_t here = static_cast<size_t>(std::popcount(others));
            if (seen + here >= k)
                break;
            seen += here;
        }
#endif
        for (; j > from; --j) {
            seen += b[j - 1] != ' ';
            if (seen >= k)
                return j;
        }
        return from;
    }

    // End of the run of line characters that holds p_, or p_ when none; and
    // whether the run ends the way a line may (CR, LF or the end of the range).
    template <bool ForRxTx>
    size_t lineEnd(bool& endsLine)
    {
        if (lineRunEnd_ <= p_) {
            measureLineRun<ForRxTx>();
            lineTried_ = false;
        }
        const size_t e = lineRunEnd_;
        endsLine = e == n_ || b_[e] == kCr || b_[e] == kLf;
        return e;
    }

    // Sets lineRunEnd_ to the end of the run of line characters from p_,
    // lineQuietTo_ to how far past p_ no byte of the run is '$', '!', 'R' or
    // 'T' (which may start a sentence or an "Rx "/"Tx " line), and
    // lineBlankAt_ to the first blank from p_ + 3 on (where the number of an
    // "Rx "/"Tx " line at p_ begins), the run's end when there is none. A run
    // longer than a line is read once for all three (the blank only when an
    // "Rx "/"Tx " line is tried at p_: a run of digits without one costs
    // little to read again); of a short one only the end is looked for (the
    // other two are left at p_ + 1 and p_: nothing learnt).
    template <bool ForRxTx>
    void measureLineRun()
    {
        const size_t from = p_;
        lineQuietTo_ = from + 1;
        lineBlankAt_ = from;
#if defined(__SSE2__)
        const uint8_t* b = b_.data();
        size_t i = from;
        for (; i < from + 64 && n_ - i >= 16; i += 16) {
            if (const unsigned m = outsideMask(load16(b + i), 0x7E)) {
                lineRunEnd_ = i + static_cast<size_t>(std::countr_zero(m));
                return;
            }
        }
        if (n_ - i < 16) {
            lineRunEnd_ = firstOutside(i, 0x7E);
            return;
        }
        size_t quiet = SIZE_MAX;
        size_t blank = SIZE_MAX;
        for (size_t k = from; k < i; k += 16) {
            const __m128i x = load16(b + k);
            const unsigned m = otherLineStarts(x) & (k == from ? ~1u : ~0u);
            if (m != 0 && quiet == SIZE_MAX)
                quiet = k + static_cast<size_t>(std::countr_zero(m));
            const unsigned bl = ForRxTx ? blanks(x) & (k == from ? ~7u : ~0u) : 1u;
            if (bl != 0 && blank == SIZE_MAX)
                blank = k + static_cast<size_t>(std::countr_zero(bl));
        }
        for (; n_ - i >= 16; i += 16) {
            const __m128i x = load16(b + i);
            if (quiet == SIZE_MAX) {
                if (const unsigned m = otherLineStarts(x))
                    quiet = i + static_cast<size_t>(std::countr_zero(m));
            }
            if (ForRxTx && blank == SIZE_MAX) {
                if (const unsigned m = blanks(x))
                    blank = i + static_cast<size_t>(std::countr_zero(m));
            }
            if (const unsigned m = outsideMask(x, 0x7E)) {
                lineRunEnd_ = i + static_cast<size_t>(std::countr_zero(m));
                lineQuietTo_ = std::min(quiet, lineRunEnd_);
                lineBlankAt_ = std::min(blank, lineRunEnd_);
                return;
            }
        }
        // The last bytes of the range: their end, with nothing more learnt.
        lineRunEnd_ = firstOutside(i, 0x7E);
        lineQuietTo_ = std::min(quiet, i);
        lineBlankAt_ = std::min(blank, i);
#else
        lineRunEnd_ = firstOutside(from, 0x7E);
#endif
    }

#if defined(__SSE2__)
    static unsigned blanks(__m128i x)
    {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' '))));
    }

    // Lanes that may start a CAN frame line or an "Rx "/"Tx " line: digits, 'R', 'T'.
    static unsigned lineItemStarts(__m128i x)
    {
        const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
        const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
        const __m128i rxTx = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('R')), _mm_cmpeq_epi8(x, _mm_set1_epi8('T')));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, rxTx)));
    }

    static unsigned otherLineStarts(__m128i x)
    {
        const __m128i sentence = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('$')), _mm_cmpeq_epi8(x, _mm_set1_epi8('!')));
        const __m128i rxTx = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('R')), _mm_cmpeq_epi8(x, _mm_set1_epi8('T')));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(sentence, rxTx)));
    }
#endif

    // What the measure of a line run showed: it holds no DLE, and up to
    // lineQuietTo_ no start of a sentence or an "Rx "/"Tx " line either.
    void passOverLineRun(size_t e)
    {
        frameDeadTo_ = std::max(frameDeadTo_, e);
        sentenceDeadTo_ = std::max(sentenceDeadTo_, lineQuietTo_);
        rxTxDeadTo_ = std::max(rxTxDeadTo_, lineQuietTo_);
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

    // False when the characters after the digit at p_ show that no CAN frame
    // line starts there, nor at the next few positions (then passed over).
    // Every line the decoder takes begins with its time, of which the first
    // five characters kept (blanks are dropped) are digits but the third,
    // which may be a ':'. So a character among the next four that is none of
    // digit, ':' or blank ends every start up to it; a ':' where no digit
    // may stand, with no blank before it, ends this one. Most digits inside
    // sentences and other text fail here, before the line is measured or
    // handed to the decoder.
    bool timeMayStart()
    {
#if defined(__SSE2__)
        if (n_ - p_ >= 16) {
            const __m128i x = load16(b_.data() + p_);
            const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
            const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
            const unsigned colons = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(':'))));
            const unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' '))));
            const unsigned others = ~(digits | colons | blanks) & 0x1Eu;
            if (others != 0) {
                canLineDeadTo_ = std::max(canLineDeadTo_, p_ + static_cast<size_t>(std::bit_width(others)));
                return false;
            }
            return (blanks & 0x1Eu) != 0 || (colons & 0x1Au) == 0;
        }
#endif
        return true;
    }

    // No line item starts in the rest of a run that does not end as a line does.
    void lineRunRefused(size_t e)
    {
        canLineDeadTo_ = std::max(canLineDeadTo_, e);
        rxTxDeadTo_ = std::max(rxTxDeadTo_, e);
        passOverLineRun(e);
    }

    [[gnu::always_inline]] bool tryCanAsciiLine()
    {
        // The first start of a run is mostly a line that is taken: the
        // decoder reads it at once. Later starts inside a run are mostly
        // digits of other text.
        if (p_ < canLineDeadTo_ || (p_ < lineRunEnd_ && !timeMayStart()))
            return false;
        bool endsLine = false;
        const size_t e = lineEnd<false>(endsLine);
        if (!endsLine) {
            lineRunRefused(e);
            return refusedRun(e);
        }
        if (e - p_ < kMinCanAsciiLine) {
            canLineDeadTo_ = e;  // later starts in the run are shorter still
            return refusedRun(e);
        }
        uint8_t* out = timedMessage_;
        int32_t ms = 0;
        if (parseCanFrameAscii(reinterpret_cast<const char*>(b_.data() + p_), e - p_, out, kCanPacketMaxLength, &ms) != 0) {
            // The decoder keeps the non-blank characters in a 40-byte line and
            // refuses a line with 40 or more of them: after the first start of
            // a run is read (most lines are taken there), the starts that still
            // hold that many are passed over, counted once from the run's end.
            if (!lineTried_) {
                lineTried_ = true;
                const size_t live = fewerNonBlanksFrom(p_ + 1, e, kCanAsciiMaxKept);
                canLineDeadTo_ = live + kMinCanAsciiLine > e ? e : live;
                passOverLineRun(e);
            }
            return refusedRun(e);
        }
        const size_t length = withTerminator(e) - p_;
        flushRaw(p_);
        sink_.timedMessage(p_, length, out, std::min<size_t>(size_t{out[1]} + 2, kCanPacketMaxLength),
                           static_cast<uint32_t>(ms), true);
        advance(length);
        return true;
    }

    // False when the bytes after an "Rx "/"Tx " at i show that no such line
    // starts there: most starts that begin none show it in the number or the
    // first field (digits, a blank, two hex digits, a blank), read from one
    // block when the number is short. parseCanAsciiLine decides the rest.
    bool rxTxMayStart(size_t i) const
    {
#if defined(__SSE2__)
        if (n_ - i >= 19) {
            const uint8_t* b = b_.data() + i + 3;
            const __m128i d = _mm_sub_epi8(load16(b), _mm_set1_epi8('0'));
            const unsigned digits =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
            const unsigned k = static_cast<unsigned>(std::countr_one(digits));
            if (k == 0)
                return false;
            if (k <= 12 && (b[k] != ' ' || hexDigitValue(static_cast<char>(b[k + 1])) < 0 ||
                            hexDigitValue(static_cast<char>(b[k + 2])) < 0 || b[k + 3] != ' '))
                return false;
        }
#else
        (void)i;
#endif
        return true;
    }

    bool tryRxTxLine()
    {
        if (n_ - p_ < 3 || b_[p_ + 1] != 'x' || b_[p_ + 2] != ' ')
            return false;
        if (p_ < rxTxDeadTo_)
            return false;
        if (!rxTxMayStart(p_))
            return false;
        bool endsLine = false;
        const size_t e = lineEnd<true>(endsLine);
        if (!endsLine) {
            lineRunRefused(e);
            return refusedRun(e);
        }
        if (lineBlankAt_ >= e) {
            // No blank ends a number anywhere in the run: no such line starts in it.
            rxTxDeadTo_ = std::max(rxTxDeadTo_, e);
            return refusedRun(e);
        }
        uint8_t* out = timedMessage_;
        uint32_t time = 0;
        if (parseCanAsciiLine(reinterpret_cast<const char*>(b_.data() + p_), e - p_, out, kCanPacketMaxLength, &time) != 0)
            return refusedRun(e);
        const size_t length = withTerminator(e) - p_;
        flushRaw(p_);
        sink_.timedMessage(p_, length, out, kCanPacketMaxLength, time, false);
        advance(length);
        return true;
    }

    void flushRaw(size_t end)
    {
        if (q_ < end)
            handRaw(end);
    }

    // Most spans are one chunk, its class found here in one go; apart from
    // longer ones, so that this path saves few registers.
    [[gnu::noinline]] void handRaw(size_t end)
    {
        if (end - q_ > kRawChunkBytes) {
            handLongRaw(end);
            return;
        }
        const size_t from = std::max(classified_, q_);
        const uint8_t printable = marks_.printable(0) && (from >= end || allPrintable(b_.data(), from, end));
        marks_.clear();
        sink_.rawSpan(q_, end - q_, std::span<const uint8_t>(&printable, 1));
    }

    [[gnu::noinline]] void handLongRaw(size_t end)
    {
        if (std::max(classified_, q_) < end)
            classifyTo(end);
        sink_.rawSpan(q_, end - q_, marks_.upTo((end - q_ + kRawChunkBytes - 1) / kRawChunkBytes));
        marks_.clear();
    }

    // The raw bytes are classified as the split meets them: a run of line or
    // sentence characters that is not taken, which the split read whole, is
    // printable throughout; only the bytes between such runs are read for
    // their class, each of them once, soon after the split passed them. The
    // chunks' marks are set up to classified_ (or q_, when that lies past it:
    // an item taken leaves it where it was).
    void printableRun(size_t from, size_t to)
    {
        const size_t done = std::max(classified_, q_);
        if (to <= done)
            return;
        if (from > done)
            classifyTo(from);
        classified_ = to;
    }

    // A line or sentence refused at p_, whose run of characters to e the
    // split read whole.
    bool refusedRun(size_t e)
    {
        printableRun(p_, e);
        return false;
    }

    // Reads the raw bytes from classified_ (or q_) to `to` for their class,
    // each chunk only up to its first byte that is not printable.
    [[gnu::noinline]] void classifyTo(size_t to)
    {
        size_t i = std::max(classified_, q_);
        classified_ = to;
        while (i < to) {
            const size_t chunk = (i - q_) / kRawChunkBytes;
            const size_t stop = std::min(to, q_ + (chunk + 1) * kRawChunkBytes);
            if (marks_.printable(chunk) && !allPrintable(b_.data(), i, stop))
                marks_.unprintable(chunk);
            i = stop;
        }
    }

    // Past an item just handed on.
    void advance(size_t consumed)
    {
        p_ += consumed;
        q_ = p_;
    }

    std::span<const uint8_t> b_;
    size_t n_;
    SinkHold<Sink> sink_;
    std::vector<uint8_t>& frameMessage_;
    // kShortFrameRoom bytes: the message of a short-form frame read by
    // readShortFrame.
    uint8_t* shortFrame_;
    // kCanPacketMaxLength bytes; a line that parses writes all of its
    // message there. Kept outside the object: with no address of its own
    // taken, the object's fields can live in registers.
    uint8_t* timedMessage_;
    ChunkMarks& marks_;
    size_t p_ = 0;
    size_t q_ = 0;
    size_t classified_ = 0;  // the raw bytes from q_ on are classified up to here (see printableRun)
    size_t lineRunEnd_ = 0;
    size_t lineQuietTo_ = 0;
    size_t lineBlankAt_ = 0;
    bool lineTried_ = false;  // a CAN frame line was read from a start in the run
    size_t sentenceRunEnd_ = 0;
    // Below each of these no item of its kind can start (what the tests
    // learnt about the bytes ahead): the starts the skip passes over.
    size_t frameDeadTo_ = 0;
    size_t sentenceDeadTo_ = 0;
    size_t canLineDeadTo_ = 0;
    size_t rxTxDeadTo_ = 0;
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

// The split itself, apart from its storage: with nothing to free in its
// frame, the split's loop needs no clean-up path around the sink's calls.
template <class Sink>
[[gnu::noinline]] RawSplitStop splitWith(std::span<const uint8_t> bytes, size_t from, size_t rawFrom, size_t stopAt,
                                         SplitStorage<Sink>& storage)
{
    return Splitter<Sink>(bytes, storage).run(from, rawFrom, stopAt);
}

// splitRawStreamFrom for a taker of a known type.
template <class Sink>
RawSplitStop splitFrom(std::span<const uint8_t> bytes, size_t from, size_t rawFrom, size_t stopAt, Sink& sink,
                       std::vector<uint8_t>& frameScratch)
{
    SplitStorage<Sink> storage(sink, frameScratch);
    return splitWith(bytes, from, rawFrom, stopAt, storage);
}

} // namespace
} // namespace Velmora
