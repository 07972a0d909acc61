#include "document/RawSplitter.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

bool isLineChar(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// Characters that may stand inside a sentence before its CR (see scanN183Sentence).
bool isSentenceChar(uint8_t b) { return (b >= 0x20 && b <= 0x7D) || b == kLf; }

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;

// Whether any byte of a word lies below 0x20 or above top (below 0x80).
constexpr bool anyOutside(uint64_t x, uint8_t top)
{
    const uint64_t below = (x - kOnes * 0x20) & ~x;
    const uint64_t above = (x + kOnes * (0x7F - top)) | x;
    return ((below | above) & kHigh) != 0;
}

// Splits one range, left to right, with the same items as trying every test at
// every position would give. What a test learns about the bytes ahead is kept
// for the next positions: the end of the current run of line (or sentence)
// characters, how many non-blank characters the line still holds, and the
// stuffed reading of the last broken frame. So each byte is looked at a bounded
// number of times and the cost is linear in the input, whatever it holds.
class Splitter {
public:
    Splitter(std::span<const uint8_t> bytes, RawViewSink& sink, std::vector<uint8_t>* frameScratch)
        : b_(bytes), n_(bytes.size()), sink_(sink), frameMessage_(frameScratch ? *frameScratch : ownFrame_)
    {
    }

    RawSplitStop run(size_t from, size_t rawFrom, size_t stopAt)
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
        const KtfScanResult r = scanKtfFrame(b_, p_, ktfLogFrameLimits(), &frameMessage_);
        if (r.status != KtfScanStatus::Complete) {
            if (!nested)
                startStuffedRun(p_ + 2);
            return false;
        }
        RawItemView frame;
        frame.kind = RawItemKind::KtfFrame;
        frame.message = std::span<const uint8_t>(frameMessage_.data(), r.messageLength);
        frame.checksumOk = r.checksumOk;
        emit(frame, r.consumed);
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

    bool trySentence()
    {
        // A sentence is taken only when a CR ends it within the scan limit, after
        // nothing but sentence characters; find where that run ends once for all
        // start characters inside it.
        if (sentenceRunEnd_ <= p_)
            sentenceRunEnd_ = sentenceRunFrom(p_ + 1);
        const size_t e = sentenceRunEnd_;
        if (e >= n_ || b_[e] != kCr || e - p_ >= kN183ScanLimit)
            return false;
        // What the sentence check makes of such a run, without reading it a
        // byte at a time again: the checksum over the characters before '*'
        // against the (up to) two characters after it, and the terminator.
        const uint8_t* text = b_.data() + p_;
        const size_t body = e - p_;
        const void* star = std::memchr(text + 1, '*', body - 1);
        const size_t summed = star ? static_cast<size_t>(static_cast<const uint8_t*>(star) - text) : body;
        bool checksumOk = true;
        if (star) {
            int field = 0;
            for (size_t k = 1; k <= 2 && summed + k < body; ++k) {
                const int v = hexDigitValue(static_cast<char>(text[summed + k]));
                if (v >= 0)
                    field += k == 1 ? v * 16 : v;
            }
            checksumOk = field == xorOf(text + 1, summed - 1);
        }
        RawItemView sentence;
        sentence.kind = RawItemKind::Sentence;
        sentence.checksumOk = checksumOk;
        emit(sentence, body + 1 + (e + 1 < n_ && b_[e + 1] == kLf ? 1 : 0));
        return true;
    }

    // End of the run of sentence characters from `from` on, eight at a time
    // while none is a control byte.
    size_t sentenceRunFrom(size_t from) const
    {
        size_t e = from;
        if constexpr (std::endian::native == std::endian::little) {
            while (e + 8 <= n_) {
                uint64_t x;
                std::memcpy(&x, b_.data() + e, 8);
                // Any byte below 0x20 (LF among them, which the byte loop
                // takes), or above 0x7D: leave the word to the byte loop.
                if (anyOutside(x, 0x7D))
                    break;
                e += 8;
            }
        }
        while (e < n_ && isSentenceChar(b_[e]))
            ++e;
        return e;
    }

    static uint8_t xorOf(const uint8_t* b, size_t n)
    {
        uint64_t folded = 0;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t x;
            std::memcpy(&x, b + i, 8);
            folded ^= x;
        }
        uint8_t sum = 0;
        for (int k = 0; k < 8; ++k)
            sum ^= static_cast<uint8_t>(folded >> (8 * k));
        for (; i < n; ++i)
            sum ^= b[i];
        return sum;
    }

    // End of the run of line characters that holds p_, or p_ when none; and
    // whether the run ends the way a line may (CR, LF or the end of the range).
    size_t lineEnd(bool& endsLine)
    {
        if (lineRunEnd_ <= p_) {
            size_t e = p_;
            size_t nonBlank = 0;
            if constexpr (std::endian::native == std::endian::little) {
                // Eight at a time while every byte is a line character.
                while (e + 8 <= n_) {
                    uint64_t x;
                    std::memcpy(&x, b_.data() + e, 8);
                    if (anyOutside(x, 0x7E))
                        break;
                    // Bytes other than a blank: their top bit after this, exactly.
                    const uint64_t v = x ^ (kOnes * ' ');
                    const uint64_t set = (((v & ~kHigh) + ~kHigh) | v) & kHigh;
                    // Counted by a multiply: without a popcount instruction
                    // in the target, std::popcount is a library call.
                    nonBlank += static_cast<size_t>(((set >> 7) * kOnes) >> 56);
                    e += 8;
                }
            }
            while (e < n_ && isLineChar(b_[e])) {
                nonBlank += b_[e] != ' ';
                ++e;
            }
            lineRunEnd_ = e;
            lineCountedTo_ = p_;
            lineNonBlankLeft_ = nonBlank;
        }
        while (lineCountedTo_ < p_) {
            lineNonBlankLeft_ -= b_[lineCountedTo_] != ' ';
            ++lineCountedTo_;
        }
        const size_t e = lineRunEnd_;
        endsLine = e == n_ || b_[e] == kCr || b_[e] == kLf;
        return e;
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
        // a line with 40 or more of them; skip reading such a line again.
        if (lineNonBlankLeft_ >= kCanAsciiMaxKept)
            return false;
        uint8_t* out = timedMessage_;
        std::fill(out, out + kCanPacketMaxLength, uint8_t(0));
        int32_t ms = 0;
        if (parseCanFrameAscii(reinterpret_cast<const char*>(b_.data() + p_), e - p_, out, kCanPacketMaxLength, &ms) != 0)
            return false;
        RawItemView m;
        m.kind = RawItemKind::TimedMessage;
        m.message = std::span<const uint8_t>(out, std::min<size_t>(size_t{out[1]} + 2, kCanPacketMaxLength));
        m.deviceTime = static_cast<uint32_t>(ms);
        m.timeOfDay = true;
        emit(m, withTerminator(e) - p_);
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
        std::fill(out, out + kCanPacketMaxLength, uint8_t(0));
        uint32_t time = 0;
        if (parseCanAsciiLine(reinterpret_cast<const char*>(b_.data() + p_), e - p_, out, kCanPacketMaxLength, &time) != 0)
            return false;
        RawItemView m;
        m.kind = RawItemKind::TimedMessage;
        m.message = std::span<const uint8_t>(out, kCanPacketMaxLength);
        m.deviceTime = time;
        emit(m, withTerminator(e) - p_);
        return true;
    }

    void flushRaw(size_t end)
    {
        if (q_ < end) {
            RawItemView span;
            span.start = q_;
            span.length = end - q_;
            sink_.item(span);
        }
    }

    void emit(RawItemView& item, size_t consumed)
    {
        flushRaw(p_);
        item.start = p_;
        item.length = consumed;
        sink_.item(item);
        p_ += consumed;
        q_ = p_;
    }

    std::span<const uint8_t> b_;
    size_t n_;
    RawViewSink& sink_;
    std::vector<uint8_t> ownFrame_;
    std::vector<uint8_t>& frameMessage_;
    uint8_t timedMessage_[kCanPacketMaxLength] = {};
    size_t p_ = 0;
    size_t q_ = 0;
    size_t lineRunEnd_ = 0;
    size_t lineCountedTo_ = 0;      // non-blank characters of the line run counted up to here
    size_t lineNonBlankLeft_ = 0;   // non-blank characters in [lineCountedTo_, lineRunEnd_)
    size_t sentenceRunEnd_ = 0;
    // The stuffed reading of the last failed frame (see startStuffedRun).
    bool runValid_ = false;
    size_t runBase_ = 0;
    size_t runPos_ = 0;
    uint64_t runTokens_ = 0;
    bool loneKnown_ = false;
    size_t lone_ = 0;
    uint64_t loneTokens_ = 0;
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
    void item(const RawItemView& v) override
    {
        const uint8_t* at = b.data() + v.start;
        switch (v.kind) {
        case RawItemKind::KtfFrame: {
            RawStreamItem item(std::in_place_type<RawKtfFrame>);
            RawKtfFrame& frame = std::get<RawKtfFrame>(item);
            frame.message.assign(v.message.begin(), v.message.end());
            frame.consumed = v.length;
            frame.checksumOk = v.checksumOk;
            out.item(std::move(item));
            break;
        }
        case RawItemKind::Sentence: {
            RawSentence sentence;
            sentence.start = at;
            sentence.length = v.length;
            sentence.checksumBad = !v.checksumOk;
            out.item(RawStreamItem(sentence));
            break;
        }
        case RawItemKind::TimedMessage: {
            RawStreamItem item(std::in_place_type<RawTimedMessage>);
            RawTimedMessage& timed = std::get<RawTimedMessage>(item);
            timed.message.assign(v.message.begin(), v.message.end());
            timed.consumed = v.length;
            timed.deviceTime = v.deviceTime;
            timed.timeOfDay = v.timeOfDay;
            out.item(std::move(item));
            break;
        }
        case RawItemKind::Span: {
            RawSpan span;
            span.start = at;
            span.length = v.length;
            span.byteClass = classifyBytes(at, v.length);
            out.item(RawStreamItem(span));
            break;
        }
        }
    }

private:
    std::span<const uint8_t> b;
    RawItemSink& out;
};

} // namespace

RawSplitStop splitRawStreamFrom(std::span<const uint8_t> bytes, size_t from, size_t rawFrom, size_t stopAt,
                                RawViewSink& sink, std::vector<uint8_t>* frameScratch)
{
    return Splitter(bytes, sink, frameScratch).run(from, rawFrom, stopAt);
}

void splitRawStreamInto(std::span<const uint8_t> bytes, RawItemSink& sink)
{
    ItemMaker maker(bytes, sink);
    Splitter(bytes, maker, nullptr).run(0, 0, bytes.size());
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
