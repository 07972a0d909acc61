// libFuzzer target: the raw traffic splitter and the incremental KTF frame
// reader checked against plain, slow readings of the same rules.
//
// The splitter remembers what it learnt about the bytes ahead (line runs,
// sentence runs, the stuffed reading of a broken frame) to stay linear; the
// reference below tries every test at every position from scratch. The two
// must give the same items, and the raw spans' chunk classes must match
// their bytes. The stream reader must hand on exactly the frames
// a left-to-right scan of the whole input finds, however the input is cut
// into pieces. Any difference aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "document/RawSplitter.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/KtfFrame.h"
#include "tests/support/Hex.h"

using namespace Velmora;

namespace {

constexpr uint8_t kDle = 0x10, kStx = 0x02, kEtx = 0x03;

struct RefFrame {
    std::vector<uint8_t> message;
    size_t consumed = 0;
    bool checksumOk = false;
};

enum class Read { Frame, Broken, Short };

// One framed message at p (DLE STX already matched), read field by field.
// Short: the bytes end before the frame shows whether it is one.
Read refReadFrame(const uint8_t* b, size_t n, size_t p, RefFrame& f)
{
    if (p + 2 >= n)
        return Read::Short;
    size_t i = p + 2;
    auto field = [&](uint8_t& v) {
        if (i >= n)
            return Read::Short;
        if (b[i] != kDle) {
            v = b[i++];
            return Read::Frame;
        }
        if (i + 1 >= n)
            return Read::Short;
        if (b[i + 1] != kDle)
            return Read::Broken;
        v = kDle;
        i += 2;
        return Read::Frame;
    };
    f = RefFrame{};
    uint8_t cmd = 0, v = 0;
    Read r = field(cmd);
    if (r != Read::Frame)
        return r;
    f.message.push_back(cmd);
    size_t body = 0;
    if (cmd < 0xD0) {
        if ((r = field(v)) != Read::Frame)
            return r;
        if (v > 236)
            return Read::Broken;
        f.message.push_back(v);
        body = v;
    } else {
        uint8_t lo = 0, hi = 0;
        if ((r = field(lo)) != Read::Frame || (r = field(hi)) != Read::Frame)
            return r;
        const unsigned total = lo | unsigned(hi) << 8;
        if (total < 4 || total > 1785)
            return Read::Broken;
        f.message.push_back(lo);
        f.message.push_back(hi);
        body = total - 3;
    }
    for (size_t k = 0; k < body; ++k) {
        if ((r = field(v)) != Read::Frame)
            return r;
        f.message.push_back(v);
    }
    uint8_t checksum = 0;
    if ((r = field(checksum)) != Read::Frame)
        return r;
    if (i >= n || (b[i] == kDle && i + 1 >= n))
        return Read::Short;
    if (b[i] != kDle || b[i + 1] != kEtx)
        return Read::Broken;
    f.consumed = i + 2 - p;
    uint8_t sum = checksum;
    for (uint8_t x : f.message)
        sum = static_cast<uint8_t>(sum + x);
    f.checksumOk = sum == 0;
    return Read::Frame;
}

std::optional<RefFrame> refParseFrame(const uint8_t* b, size_t n, size_t p)
{
    RefFrame f;
    if (refReadFrame(b, n, p, f) != Read::Frame)
        return std::nullopt;
    return f;
}

struct RefSentence {
    size_t length = 0;
    uint16_t flags = 0;
    bool isSentence = false;
};


RefSentence refScanSentence(const uint8_t* b, size_t m)
{
    RefSentence s;
    if (m == 0 || (b[0] != '$' && b[0] != '!'))
        return s;
    const size_t end = m < 400 ? m : 400;
    uint8_t x = 0;
    bool star = false;
    int digits = 0, value = 0;
    for (size_t pos = 1; pos < end; ++pos) {
        const uint8_t c = b[pos];
        if (c == '\r') {
            s.isSentence = true;
            if (pos + 1 < m && b[pos + 1] == '\n') {
                s.length = pos + 2;
            } else {
                s.length = pos + 1;
                s.flags |= 8;
            }
            if (!star)
                s.flags |= 1;
            else if (value != x)
                s.flags |= 2;
            return s;
        }
        if (!((c >= 0x20 && c <= 0x7D) || c == '\n'))
            return s;
        if (!star) {
            if (c == '*')
                star = true;
            else
                x ^= c;
        } else if (digits < 2) {
            const int h = TestSupport::hexDigit(static_cast<char>(c));
            if (h >= 0)
                value += digits == 0 ? h * 16 : h;
            ++digits;
        }
    }
    s.isSentence = true;
    s.length = end;
    s.flags = end == 400 ? 28 : 12;
    return s;
}

// A line from p over 0x20-0x7E up to CR, LF or the end; false when another
// byte ends it. `end` is where the line stops, `next` past its CR and LF.
bool refLine(const uint8_t* b, size_t n, size_t p, size_t& end, size_t& next)
{
    size_t e = p;
    while (e < n && b[e] >= 0x20 && b[e] <= 0x7E)
        ++e;
    if (e < n && b[e] != '\r' && b[e] != '\n')
        return false;
    end = e;
    if (e < n && b[e] == '\r')
        ++e;
    if (e < n && b[e] == '\n')
        ++e;
    next = e;
    return true;
}

// An "Rx "/"Tx " line read character by character: the prefix, a decimal
// number, a blank, then twelve hex pairs with one blank between each two
// (anything may follow). The message: a CAN packet header with the number's
// low 16 bits as time, the first four pairs as a 29-bit identifier, then the
// last eight as data.
bool refRxTxLine(const char* t, size_t n, uint8_t (&out)[16], uint32_t& time)
{
    if (n < 3 || (t[0] != 'R' && t[0] != 'T') || t[1] != 'x' || t[2] != ' ')
        return false;
    size_t i = 3;
    if (i >= n || t[i] < '0' || t[i] > '9')
        return false;
    uint32_t number = 0;
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i)
        number = number * 10u + static_cast<uint32_t>(t[i] - '0');
    if (i >= n || t[i] != ' ')
        return false;
    ++i;
    uint8_t fields[12];
    for (int k = 0; k < 12; ++k) {
        if (k > 0) {
            if (i >= n || t[i] != ' ')
                return false;
            ++i;
        }
        if (i + 2 > n)
            return false;
        const int hi = TestSupport::hexDigit(t[i]);
        const int lo = TestSupport::hexDigit(t[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        fields[k] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    const uint32_t id = (uint32_t{fields[0]} << 24 | uint32_t{fields[1]} << 16 | uint32_t{fields[2]} << 8 |
                         fields[3]) & 0x1FFFFFFFu;
    writeKtf95Header(out, static_cast<uint16_t>(number), id, t[0] == 'T', 8);
    std::memcpy(out + kCanPacketHeaderLength, fields + 4, 8);
    time = number;
    return true;
}

// parseCanAsciiLine against the slow reading, on the whole input as one text
// (an exact-size buffer, so that a read past its end is caught).
void checkRxTxLine(const uint8_t* data, size_t size)
{
    const char* t = reinterpret_cast<const char*>(data);
    uint8_t want[16] = {}, got[16] = {};
    uint32_t wantTime = 0, gotTime = 0;
    const bool ok = refRxTxLine(t, size, want, wantTime);
    const int code = parseCanAsciiLine(t, size, got, sizeof got, &gotTime);
    if (ok != (code == 0) || (!ok && code != (size < 3 ? ErrCode::TextTooShort : ErrCode::BadTextForm)))
        std::abort();
    if (ok && (std::memcmp(want, got, 16) != 0 || wantTime != gotTime))
        std::abort();
}

struct Item {
    int kind = 0; // 0 frame, 1 sentence, 2 timed message, 3 raw span
    size_t start = 0;
    size_t length = 0;
    std::vector<uint8_t> message;
    bool flag = false;
    uint32_t time = 0;
    uint8_t byteClass = 0;

    bool operator==(const Item&) const = default;
};

std::vector<Item> refSplit(const uint8_t* b, size_t n)
{
    std::vector<Item> items;
    size_t p = 0, q = 0;
    auto flush = [&](size_t to) {
        if (q < to)
            items.push_back(Item{3, q, to - q, {}, false, 0, classifyBytes(b + q, to - q)});
    };
    while (p < n) {
        std::optional<Item> item;
        const uint8_t c = b[p];
        if (c == kDle && p + 1 < n && b[p + 1] == kStx) {
            if (auto f = refParseFrame(b, n, p))
                item = Item{0, p, f->consumed, f->message, f->checksumOk, 0, 0};
        } else if (c == '$' || c == '!') {
            const RefSentence s = refScanSentence(b + p, n - p);
            if (s.isSentence && (s.flags & (4 | 16)) == 0)
                item = Item{1, p, s.length, {}, (s.flags & 2) != 0, 0, 0};
        } else if (c >= '0' && c <= '9') {
            size_t end = 0, next = 0;
            if (refLine(b, n, p, end, next) && end - p >= 17) {
                uint8_t out[16] = {};
                int32_t ms = 0;
                if (parseCanFrameAscii(reinterpret_cast<const char*>(b + p), end - p, out, 16, &ms) == 0)
                    item = Item{2, p, next - p, std::vector<uint8_t>(out, out + out[1] + 2), true,
                                static_cast<uint32_t>(ms), 0};
            }
        } else if ((c == 'R' || c == 'T') && n - p >= 3 && b[p + 1] == 'x' && b[p + 2] == ' ') {
            size_t end = 0, next = 0;
            if (refLine(b, n, p, end, next)) {
                uint8_t out[16] = {};
                uint32_t t = 0;
                if (refRxTxLine(reinterpret_cast<const char*>(b + p), end - p, out, t))
                    item = Item{2, p, next - p, std::vector<uint8_t>(out, out + 16), false, t, 0};
            }
        }
        if (!item) {
            ++p;
            continue;
        }
        flush(p);
        items.push_back(*item);
        p += item->length;
        q = p;
    }
    flush(n);
    return items;
}

std::vector<Item> split(const uint8_t* b, size_t n)
{
    std::vector<Item> items;
    for (RawStreamItem& raw : splitRawStream(b, n)) {
        Item it;
        if (auto* f = std::get_if<RawKtfFrame>(&raw)) {
            it.kind = 0;
            it.length = f->consumed;
            it.message = f->message;
            it.flag = f->checksumOk;
        } else if (auto* s = std::get_if<RawSentence>(&raw)) {
            it.kind = 1;
            it.start = static_cast<size_t>(s->start - b);
            it.length = s->length;
            it.flag = s->checksumBad;
        } else if (auto* t = std::get_if<RawTimedMessage>(&raw)) {
            it.kind = 2;
            it.length = t->consumed;
            it.message = t->message;
            it.time = t->deviceTime;
            it.flag = t->timeOfDay;
        } else {
            const auto& r = std::get<RawSpan>(raw);
            it.kind = 3;
            it.start = static_cast<size_t>(r.start - b);
            it.length = r.length;
            it.byteClass = r.byteClass;
        }
        items.push_back(std::move(it));
    }
    // Frames and timed messages carry no start of their own: every byte lies in
    // exactly one item, in order.
    size_t at = 0;
    for (Item& it : items) {
        if (it.kind == 1 || it.kind == 3) {
            if (it.start != at)
                std::abort();
        }
        it.start = at;
        at += it.length;
    }
    if (at != n)
        std::abort();
    return items;
}

struct Frame {
    size_t start = 0;
    size_t end = 0;
    std::vector<uint8_t> message;
    bool checksumOk = false;
    bool operator==(const Frame&) const = default;
};

// The frames a left-to-right scan of the stream so far finds: a frame start
// that cannot complete is skipped by one byte; one whose bytes have not all
// come yet holds back everything from its start.
std::vector<Frame> refStreamFrames(const uint8_t* b, size_t n)
{
    std::vector<Frame> frames;
    size_t p = 0;
    while (p < n) {
        if (b[p] == kDle) {
            if (p + 1 >= n)
                break;
            if (b[p + 1] == kStx) {
                RefFrame f;
                const Read r = refReadFrame(b, n, p, f);
                if (r == Read::Short)
                    break;
                if (r == Read::Frame) {
                    frames.push_back(Frame{p, p + f.consumed, f.message, f.checksumOk});
                    p += f.consumed;
                    continue;
                }
            }
        }
        ++p;
    }
    return frames;
}

void checkReader(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    // The first byte chooses how the rest is cut into pieces.
    const unsigned seed = data[0];
    const uint8_t* b = data + 1;
    const size_t n = size - 1;

    KtfFrameReader reader;
    std::vector<Frame> got;
    size_t pos = 0;
    unsigned state = seed * 2654435761u + 1;
    unsigned feeds = 0;
    while (pos < n) {
        state = state * 1103515245u + 12345u;
        size_t piece = 1 + (state >> 16) % (seed & 1 ? 7 : 300);
        if (piece > n - pos)
            piece = n - pos;
        reader.feed(b + pos, piece, [&](const KtfFrame& f) {
            got.push_back(Frame{static_cast<size_t>(f.start), static_cast<size_t>(f.end),
                                std::vector<uint8_t>(f.message.begin(), f.message.end()), f.checksumOk});
        });
        pos += piece;
        // After every read the reader has handed on all it can know of; the
        // comparison is costly, so only some reads are checked mid-stream.
        if (pos == n || (++feeds & 15) == 0) {
            if (got != refStreamFrames(b, pos))
                std::abort();
        }
    }
}

// An unframed message built from the input, with its length field made to
// fit, must come back from its wire form unchanged and with a good checksum.
void checkRoundTrip(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    const uint8_t cmd = data[0];
    std::vector<uint8_t> msg{cmd};
    if (cmd < 0xD0) {
        const size_t body = size - 1 > 236 ? 236 : size - 1;
        msg.push_back(static_cast<uint8_t>(body));
        msg.insert(msg.end(), data + 1, data + 1 + body);
    } else {
        const size_t body = size - 1 > 1782 ? 1782 : size - 1;
        const size_t total = body + 3;
        if (total < 4)
            return;
        msg.push_back(static_cast<uint8_t>(total));
        msg.push_back(static_cast<uint8_t>(total >> 8));
        msg.insert(msg.end(), data + 1, data + 1 + body);
    }
    std::vector<uint8_t> wire;
    appendKtfFrame(wire, msg);
    std::vector<uint8_t> back;
    const KtfScanResult r = scanKtfFrame(wire, 0, KtfFrameLimits{}, &back);
    if (r.status != KtfScanStatus::Complete || r.consumed != wire.size() || !r.checksumOk)
        std::abort();
    if (back.size() != r.messageLength || back != msg)
        std::abort();
    const ParsedKtfFrame parsed = parseKtfFrameInSpan(wire);
    if (!parsed.ok || parsed.message != msg)
        std::abort();
}

// What the loader takes from a split: each item's place, and each raw span's
// chunk classes.
struct ViewRecord final : RawViewSink {
    struct Seen {
        int kind;
        size_t start;
        size_t length;
        std::vector<uint8_t> chunkPrintable;
        bool operator==(const Seen&) const = default;
    };
    void frame(size_t start, size_t length, std::span<const uint8_t>, bool) override { seen.push_back({0, start, length, {}}); }
    void sentence(size_t start, size_t length, bool) override { seen.push_back({1, start, length, {}}); }
    void timedMessage(size_t start, size_t length, const uint8_t*, size_t, uint32_t, bool) override
    {
        seen.push_back({2, start, length, {}});
    }
    void rawSpan(size_t start, size_t length, std::span<const uint8_t> chunkPrintable) override
    {
        seen.push_back({3, start, length, std::vector<uint8_t>(chunkPrintable.begin(), chunkPrintable.end())});
    }
    std::vector<Seen> seen;
};

bool refPrintable(uint8_t b)
{
    return (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\n' || b == '\r';
}

// The chunk classes of every raw span against the bytes, one at a time; and
// a split stopped part way (where the first byte says) and gone on with
// gives the same items and classes as one split of the whole.
void checkChunkClasses(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    std::vector<uint8_t> scratch;
    ViewRecord whole;
    splitRawStreamFrom(bytes, 0, 0, size, whole, scratch);
    size_t at = 0;
    for (const ViewRecord::Seen& s : whole.seen) {
        if (s.start != at)
            std::abort();
        at += s.length;
        if (s.kind != 3)
            continue;
        const size_t chunks = (s.length + kRawChunkBytes - 1) / kRawChunkBytes;
        if (s.chunkPrintable.size() != chunks)
            std::abort();
        for (size_t k = 0; k < chunks; ++k) {
            uint8_t want = 1;
            for (size_t i = s.start + k * kRawChunkBytes; i < s.start + s.length && i < s.start + (k + 1) * kRawChunkBytes; ++i)
                want &= refPrintable(data[i]) ? 1 : 0;
            if (s.chunkPrintable[k] != want)
                std::abort();
        }
    }
    if (at != size || size == 0)
        return;
    ViewRecord parts;
    const size_t stopAt = size_t{data[0]} * size / 256;
    const RawSplitStop stop = splitRawStreamFrom(bytes, 0, 0, stopAt, parts, scratch);
    if (stop.position < stopAt || stop.rawStart > stop.position)
        std::abort();
    splitRawStreamFrom(bytes, stop.position, stop.rawStart, size, parts, scratch);
    if (parts.seen != whole.seen)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (refSplit(data, size) != split(data, size))
        std::abort();
    checkChunkClasses(data, size);
    checkRxTxLine(data, size);
    checkReader(data, size);
    checkRoundTrip(data, size);
    return 0;
}
