#pragma once
// KTF serial framing: DLE STX, command, length, body, checksum, DLE ETX, with
// every 0x10 from the command through the checksum sent twice. Commands below
// 0xD0 carry a one-byte body length L; commands 0xD0 and above a u16 total
// T = 3 + body length, little-endian. The checksum makes the command, the
// length byte(s), the body and the checksum sum to 0 modulo 256.
//
// Inside the program a message is kept unframed: [command, length byte(s),
// body]. Everything here converts between the two forms; every reader and
// writer of the wire form in the program goes through it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Velmora {

constexpr uint8_t kKtfDle = 0x10;
constexpr uint8_t kKtfStx = 0x02;
constexpr uint8_t kKtfEtx = 0x03;
// First command with the two-byte length form.
constexpr uint8_t kKtfLongFormCommand = 0xD0;

// What a reader accepts. A frame whose length field lies outside these bounds
// is not a frame at all: the reader looks for the next DLE STX after its start.
struct KtfFrameLimits {
    // Largest body length L of a short-form frame.
    unsigned maxShortLength = 236;
    // Accepted range of the total T of a long-form frame.
    unsigned minLongTotal = 4;
    unsigned maxLongTotal = 1785;
    // Largest frame after unstuffing, checksum included (command, length
    // bytes, body, checksum). Links that only ever carry small frames lower it.
    size_t maxFrameBytes = 1786;
};

// The limits the log reader applies.
constexpr KtfFrameLimits ktfLogFrameLimits() { return KtfFrameLimits{}; }

enum class KtfScanStatus : uint8_t {
    Complete,  // a whole frame stands at the position
    NeedMore,  // the bytes so far fit a frame, but the span ends before it does
    NotAFrame, // no frame starts at the position
};

// Result of looking for a frame at one position of a span.
struct KtfScanResult {
    KtfScanStatus status = KtfScanStatus::NotAFrame;
    // Complete: wire bytes from the DLE of DLE STX through the ETX.
    size_t consumed = 0;
    // NeedMore: a lower bound of the wire bytes the frame takes from its DLE,
    // so a stream reader knows it need not look again before that many exist.
    size_t neededAtLeast = 0;
    // Complete: the unframed message length (command, length field, body).
    size_t messageLength = 0;
    uint8_t checksum = 0;
    bool checksumOk = false;
};

// scanKtfFrame for every frame, 0x10 pairs included.
KtfScanResult scanKtfFrameStuffed(std::span<const uint8_t> bytes, size_t pos, const KtfFrameLimits& limits,
                                  std::vector<uint8_t>* message);

namespace KtfFrameDetail {
#if defined(__SSE2__)
// 16 zero bytes, then 16 of 0xFF: 16 bytes loaded from kKeepLast + t keep the
// last t bytes of a block.
inline constexpr uint8_t kKeepLast[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                          0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The common frame read in 16-byte blocks: short form, a body of at least 16
// bytes, no 0x10 from the command through the checksum, and the whole frame
// inside the span. Returns false, with the result and message untouched or
// unspecified, for any other frame; the byte-wise reader then decides.
inline bool scanPlainKtfFrame(const uint8_t* f, size_t avail, const KtfFrameLimits& limits,
                              std::vector<uint8_t>* message, KtfScanResult& r)
{
    if (avail < 2)
        return false;
    const uint8_t command = f[0];
    const size_t len = f[1];
    if (command >= kKtfLongFormCommand || command == kKtfDle || len == kKtfDle || len < 16 ||
        len > limits.maxShortLength || len + 3 > limits.maxFrameBytes || avail < len + 5)
        return false;
    const uint8_t* body = f + 2;
    const uint8_t checksum = body[len];
    if (checksum == kKtfDle || body[len + 1] != kKtfDle || body[len + 2] != kKtfEtx)
        return false;
    uint8_t* out = nullptr;
    if (message) {
        message->resize(len + 2);
        out = message->data() + 2;
    }
    const __m128i dle = _mm_set1_epi8(static_cast<char>(kKtfDle));
    const __m128i zero = _mm_setzero_si128();
    __m128i dles = zero;
    __m128i sums = zero;
    size_t k = 0;
    for (; k + 16 <= len; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body + k));
        dles = _mm_or_si128(dles, _mm_cmpeq_epi8(v, dle));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v, zero));
        if (out)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
    }
    if (k < len) {
        // The last 16 body bytes; only those past k are new to the sum.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body + len - 16));
        const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepLast + (len - k)));
        dles = _mm_or_si128(dles, _mm_cmpeq_epi8(v, dle));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(v, keep), zero));
        if (out)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + len - 16), v);
    }
    if (_mm_movemask_epi8(dles) != 0)
        return false;
    sums = _mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums));
    const unsigned sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums)) + command + len + checksum;
    if (out) {
        out[-2] = command;
        out[-1] = static_cast<uint8_t>(len);
    }
    r.status = KtfScanStatus::Complete;
    r.consumed = len + 7;
    r.messageLength = len + 2;
    r.checksum = checksum;
    r.checksumOk = static_cast<uint8_t>(sum) == 0;
    return true;
}
#endif
} // namespace KtfFrameDetail

// Looks for a frame whose DLE STX stands at bytes[pos]. Reads only bytes
// [pos, size). When `message` is given, a complete frame's unframed message
// replaces its contents (after any other result they are unspecified);
// without it nothing is copied, which is all a caller needs to learn whether a
// frame starts here and where it ends.
// Inline wherever it is called: a log holds mostly frames without a 0x10,
// read here in blocks, and the caller knows more of the result than a call
// would let it.
[[gnu::always_inline]] inline KtfScanResult scanKtfFrame(std::span<const uint8_t> bytes, size_t pos,
                                  const KtfFrameLimits& limits = KtfFrameLimits{},
                                  std::vector<uint8_t>* message = nullptr)
{
#if defined(__SSE2__)
    if (pos + 2 < bytes.size() && bytes[pos] == kKtfDle && bytes[pos + 1] == kKtfStx) {
        KtfScanResult r;
        if (KtfFrameDetail::scanPlainKtfFrame(bytes.data() + pos + 2, bytes.size() - pos - 2, limits, message, r))
            return r;
    }
#endif
    return scanKtfFrameStuffed(bytes, pos, limits, message);
}

// Index of the next DLE STX at or after `from`; a DLE that is the last byte of
// the span counts too (its STX may follow in the next read). bytes.size() when
// there is none.
size_t findKtfFrameStart(std::span<const uint8_t> bytes, size_t from);

// Two's complement of the sum of the bytes: the checksum of an unframed message.
uint8_t ktfChecksum(std::span<const uint8_t> message);

// Largest wire size of a message of n unframed bytes (every byte and the
// checksum doubled, plus DLE STX and DLE ETX).
constexpr size_t ktfFrameBound(size_t n) { return 2 * n + 6; }

// Appends the wire form of an unframed message to `out`: DLE STX, the message
// with each 0x10 doubled, the checksum (doubled when 0x10), DLE ETX. Returns
// the number of bytes appended. The length bytes are written as they stand.
size_t appendKtfFrame(std::vector<uint8_t>& out, std::span<const uint8_t> message);

// One complete frame as a stream reader hands it on.
struct KtfFrame {
    // The unframed message; valid until the reader is fed again or reset.
    std::span<const uint8_t> message;
    // Offsets in the whole stream fed so far: the DLE of DLE STX, and one past
    // the ETX.
    uint64_t start = 0;
    uint64_t end = 0;
    uint8_t checksum = 0;
    bool checksumOk = false;
};

// Incremental reader for a byte stream that arrives in pieces of any size.
// It yields exactly the frames that scanning the whole stream left to right
// would find: a frame that turns out malformed (bad length, lone DLE, missing
// DLE ETX, too long) is dropped and the search resumes one byte after its
// start, so a DLE STX inside a broken frame still starts the next one. It
// keeps at most one unfinished frame between feeds, so its memory is bounded
// by the limits, not by the stream.
class KtfFrameReader {
public:
    explicit KtfFrameReader(const KtfFrameLimits& limits = KtfFrameLimits{});

    // Feeds bytes; calls onFrame(const KtfFrame&) for every frame completed,
    // in stream order. Returns the number of frames completed. The callback
    // must not feed or reset this reader.
    template <class OnFrame>
    size_t feed(std::span<const uint8_t> bytes, OnFrame&& onFrame)
    {
        using F = std::remove_reference_t<OnFrame>;
        Sink sink{[](void* ctx, const KtfFrame& f) { (*static_cast<F*>(ctx))(f); },
                  const_cast<void*>(static_cast<const void*>(&onFrame))};
        return feedImpl(bytes, sink);
    }
    template <class OnFrame>
    size_t feed(const uint8_t* bytes, size_t n, OnFrame&& onFrame)
    {
        return feed(std::span<const uint8_t>(bytes, bytes ? n : 0), onFrame);
    }

    // Forgets any unfinished frame; stream offsets continue.
    void reset();

    // Bytes of an unfinished frame held back until more arrive.
    size_t pendingBytes() const { return carry_.size(); }
    // Total bytes fed since construction.
    uint64_t bytesFed() const { return fed_; }
    const KtfFrameLimits& limits() const { return limits_; }

private:
    struct Sink {
        void (*call)(void* ctx, const KtfFrame& frame);
        void* ctx;
    };
    size_t feedImpl(std::span<const uint8_t> bytes, const Sink& sink);
    // Scans `span` (whose first byte is stream offset `base`) from `pos` on.
    // Returns the index where an unfinished frame starts, or span.size().
    size_t scanSpan(std::span<const uint8_t> span, uint64_t base, size_t pos,
                    const Sink& sink, size_t& count);
    // Whether carry_ holds a DLE followed by another byte than DLE at or
    // after `from`: the only thing that can end a frame before its size.
    bool loneDleFrom(size_t from) const;

    KtfFrameLimits limits_;
    std::vector<uint8_t> carry_;   // wire bytes of the unfinished frame
    uint64_t carryStart_ = 0;      // stream offset of carry_[0]
    size_t carryNeeded_ = 0;       // carry_ must reach this size before a rescan
    uint64_t fed_ = 0;
    std::vector<uint8_t> message_; // the message handed to the last callback
};

// Writes the wire form of the unframed message src into dst. Returns the
// framed length, or 0 (nothing written) when dstCapacity < 2 * srcLength + 6
// or an argument is missing.
size_t encodeKtfFrame(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t dstCapacity);

} // namespace Velmora
