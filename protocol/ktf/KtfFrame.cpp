/*
 * Converts between the unframed KTF message and its stuffed wire form. scanKtfFrameStuffed reads
 * one frame from a DLE STX through a FieldReader that turns 0x10 pairs back into single bytes. It
 * checks the length field against KtfFrameLimits, copies the message and sums every field byte to
 * test the checksum; the header's inline scanKtfFrame falls back to it. findKtfFrameStart finds
 * candidate starts, and writeFrame stuffs a message for appendKtfFrame and encodeKtfFrame.
 * KtfFrameReader runs scanSpan over each piece fed, holding an unfinished frame in carry_ and
 * extending it chunk by chunk until carryNeeded_ is reached or a lone DLE calls for a rescan.
 */
#include "protocol/ktf/KtfFrame.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Velmora {

namespace {

// Bytes a stream reader copies into its carry buffer per step while an
// unfinished frame waits for its end; keeps the carry bounded.
constexpr size_t kCarryChunk = 4096;

#if defined(__SSE2__)
// 16 bytes of 0xFF, then 16 zero bytes: 16 bytes loaded from kKeepFirst + 16 - t
// keep the first t bytes of a block.
constexpr uint8_t kKeepFirst[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0,
                                    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
#endif

// NeedMore means the span ended inside a field, including a DLE that is its last byte; Bad means a
// DLE followed by anything but a second DLE, which the scanner turns into NotAFrame.
enum class FieldRead { Ok, NeedMore, Bad };

// Reads stuffed field bytes (each 0x10 doubled) from a span.
struct FieldReader {
    const uint8_t* bytes;
    size_t size;
    // Index of the next unread wire byte; the scanner also reads and advances it directly when it
    // copies runs of plain body bytes.
    size_t at;

    FieldRead read(uint8_t& out)
    {
        if (at >= size)
            return FieldRead::NeedMore;
        if (bytes[at] != kKtfDle) {
            out = bytes[at++];
            return FieldRead::Ok;
        }
        // A DLE as the span's last byte may yet be doubled by the next read, so it is not judged
        // Bad.
        if (at + 1 >= size)
            return FieldRead::NeedMore;
        if (bytes[at + 1] != kKtfDle)
            return FieldRead::Bad; // a lone DLE ends or aborts the frame here
        out = kKtfDle;
        // Both bytes of the pair are consumed for the single 0x10 returned.
        at += 2;
        return FieldRead::Ok;
    }
};

} // namespace

KtfScanResult scanKtfFrameStuffed(std::span<const uint8_t> bytes, size_t pos, const KtfFrameLimits& limits,
                                  std::vector<uint8_t>* message)
{
    // r starts as NotAFrame, so every bare return r below reports that no frame starts at pos.
    KtfScanResult r;
    const size_t n = bytes.size();
    if (pos >= n || bytes[pos] != kKtfDle)
        return r;
    // Smallest frame: DLE STX command length checksum DLE ETX.
    if (pos + 1 >= n) {
        r.status = KtfScanStatus::NeedMore;
        r.neededAtLeast = 7;
        return r;
    }
    if (bytes[pos + 1] != kKtfStx)
        return r;

    // Field reading starts just past DLE STX.
    FieldReader in{bytes.data(), n, pos + 2};
    // Field bytes still to read: command, first length byte, checksum, so
    // far; grows as the length becomes known. Gives the lower bound of the
    // wire size reported with NeedMore.
    size_t fieldsLeft = 3;
    auto needMore = [&]() {
        r.status = KtfScanStatus::NeedMore;
        // Wire bytes already read from pos, plus one per field byte still owed (each may turn out
        // doubled, so this is only a minimum), plus 2 for DLE ETX. Example: short form right after
        // the command, in.at = pos + 3 and fieldsLeft = 2, gives 3 + 2 + 2 = 7.
        r.neededAtLeast = (in.at - pos) + fieldsLeft + 2;
        return r;
    };
    uint8_t sum = 0;
    uint8_t b = 0;

    // Command.
    switch (in.read(b)) {
    case FieldRead::NeedMore: return needMore();
    case FieldRead::Bad: return r;
    case FieldRead::Ok: break;
    }
    --fieldsLeft;
    const uint8_t command = b;
    // Every unstuffed byte from the command through the checksum goes into sum; a correct frame
    // brings it to 0 modulo 256.
    sum = static_cast<uint8_t>(sum + b);
    const bool longForm = command >= kKtfLongFormCommand;
    if (longForm)
        ++fieldsLeft;

    // Length field.
    uint8_t lengthBytes[2] = {0, 0};
    const size_t lengthSize = longForm ? 2 : 1;
    for (size_t k = 0; k < lengthSize; ++k) {
        switch (in.read(b)) {
        case FieldRead::NeedMore: return needMore();
        case FieldRead::Bad: return r;
        case FieldRead::Ok: break;
        }
        --fieldsLeft;
        lengthBytes[k] = b;
        sum = static_cast<uint8_t>(sum + b);
    }
    size_t bodyLength = 0;
    if (longForm) {
        // Little-endian total; bytes 0x05 0x00 give T = 5, a body of 2 bytes.
        const unsigned total = lengthBytes[0] | (unsigned(lengthBytes[1]) << 8);
        // The max with 3 keeps total - 3 from wrapping even when minLongTotal is set below 3.
        if (total < std::max(3u, limits.minLongTotal) || total > limits.maxLongTotal)
            return r;
        bodyLength = total - 3;
    } else {
        if (lengthBytes[0] > limits.maxShortLength)
            return r;
        bodyLength = lengthBytes[0];
    }
    // Command, length field and body; the + 1 below adds the checksum. Example: short form with L
    // = 236 gives 238, checked as 239 against maxFrameBytes.
    const size_t messageLength = 1 + lengthSize + bodyLength;
    if (messageLength + 1 > limits.maxFrameBytes)
        return r;
    // From here fieldsLeft counts the body bytes plus the checksum.
    fieldsLeft += bodyLength;

    uint8_t* out = nullptr;
    if (message) {
        // The message is sized and headed before the body is read, so after NeedMore or NotAFrame
        // it holds a partial frame.
        message->resize(messageLength);
        out = message->data();
        out[0] = command;
        out[1] = lengthBytes[0];
        if (longForm)
            out[2] = lengthBytes[1];
        out += 1 + lengthSize;
    }

    // Body. Runs of plain bytes are taken whole, in blocks of 16 while the
    // span holds a block; a 0x10 goes through the field reader.
#if defined(__SSE2__)
    const __m128i dle = _mm_set1_epi8(static_cast<char>(kKtfDle));
    const __m128i zero = _mm_setzero_si128();
    // Two 64-bit lanes of byte sums from the block path, folded into sum after the body.
    __m128i sums = zero;
#endif
    size_t got = 0;
    while (got < bodyLength) {
#if defined(__SSE2__)
        // Blocks are read only while 16 bytes remain in the span; a DLE at in.at gives run 0 and
        // falls through to the field reader, and a shorter tail takes the memchr path.
        if (in.at + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + in.at));
            // Setting bit 16 makes countr_zero give 16 when the block holds no DLE; with a DLE at
            // index 5 the run is 5.
            const unsigned dles = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, dle))) | 0x10000u;
            // Capped by the bytes still owed to the body, so the checksum and DLE ETX are never
            // taken as body.
            const size_t run = std::min<size_t>(static_cast<size_t>(std::countr_zero(dles)), bodyLength - got);
            if (run > 0) {
                // Loads run bytes of 0xFF then zeros, so bytes past the run stay out of the sum;
                // run 5 reads from index 11 of kKeepFirst.
                const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepFirst + 16 - run));
                // _mm_sad_epu8 against zero adds each 8-byte half into one 64-bit lane.
                sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(v, keep), zero));
                // The full 16-byte store stays inside the body and its bytes past run are
                // overwritten by later steps; near the body's end only run bytes are copied.
                if (out && got + 16 <= bodyLength)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + got), v);
                else if (out)
                    std::memcpy(out + got, bytes.data() + in.at, run);
                got += run;
                in.at += run;
                fieldsLeft -= run;
                continue;
            }
        } else
#endif
        if (in.at < n && bytes[in.at] != kKtfDle) {
            const size_t want = bodyLength - got;
            const size_t avail = n - in.at;
            const uint8_t* src = bytes.data() + in.at;
            // Bounded by both the body still owed and the span, so memchr reads neither past the
            // span nor into the checksum; run is at least 1 because bytes[in.at] is not a DLE.
            const void* dle = std::memchr(src, kKtfDle, std::min(want, avail));
            const size_t run = dle ? static_cast<size_t>(static_cast<const uint8_t*>(dle) - src)
                                   : std::min(want, avail);
            for (size_t k = 0; k < run; ++k)
                sum = static_cast<uint8_t>(sum + src[k]);
            if (out)
                std::memcpy(out + got, src, run);
            got += run;
            in.at += run;
            fieldsLeft -= run;
            continue;
        }
        // Reached for a DLE or when the span is exhausted: a doubled pair yields one 0x10, a lone
        // DLE ends the attempt as NotAFrame, and a missing byte gives NeedMore.
        switch (in.read(b)) {
        case FieldRead::NeedMore: return needMore();
        case FieldRead::Bad: return r;
        case FieldRead::Ok: break;
        }
        --fieldsLeft;
        sum = static_cast<uint8_t>(sum + b);
        if (out)
            out[got] = b;
        ++got;
    }

#if defined(__SSE2__)
    // Fold the high lane into the low one; only the low byte matters, since the checksum test is
    // modulo 256.
    sums = _mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums));
    sum = static_cast<uint8_t>(sum + static_cast<unsigned>(_mm_cvtsi128_si32(sums)));
#endif

    // Checksum.
    switch (in.read(b)) {
    case FieldRead::NeedMore: return needMore();
    case FieldRead::Bad: return r;
    case FieldRead::Ok: break;
    }
    --fieldsLeft;
    // Read through the field reader, so a checksum of 0x10 must arrive doubled.
    const uint8_t checksum = b;
    sum = static_cast<uint8_t>(sum + b);

    // DLE ETX, not doubled.
    if (in.at >= n || (bytes[in.at] == kKtfDle && in.at + 1 >= n))
        return needMore();
    // A DLE followed by anything but ETX, or any other byte, means the frame does not end properly
    // here.
    if (bytes[in.at] != kKtfDle || bytes[in.at + 1] != kKtfEtx)
        return r;

    r.status = KtfScanStatus::Complete;
    // Counts from the starting DLE through the ETX.
    r.consumed = in.at + 2 - pos;
    r.messageLength = messageLength;
    r.checksum = checksum;
    // A wrong checksum still yields Complete; the caller decides what to do with checksumOk false.
    r.checksumOk = sum == 0;
    return r;
}

// Finds a DLE with memchr, accepts it when STX follows or when it is the span's last byte, and
// otherwise resumes one byte later. Example: 10 10 02 returns 1, since the first DLE is followed
// by a DLE, not STX.
size_t findKtfFrameStart(std::span<const uint8_t> bytes, size_t from)
{
    const size_t n = bytes.size();
    size_t i = from;
    while (i < n) {
        const void* hit = std::memchr(bytes.data() + i, kKtfDle, n - i);
        if (!hit)
            return n;
        i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes.data());
        if (i + 1 == n || bytes[i + 1] == kKtfStx)
            return i;
        ++i;
    }
    return n;
}

uint8_t ktfChecksum(std::span<const uint8_t> message)
{
    uint8_t sum = 0;
    for (uint8_t b : message)
        sum = static_cast<uint8_t>(sum + b);
    // Negating the sum makes message plus checksum total 0 modulo 256; {0x01, 0x02} sums to 3 and
    // gives 0xFD.
    return static_cast<uint8_t>(0u - sum);
}

namespace {

// Writes the frame into dst, which has room for ktfFrameBound(n) bytes.
size_t writeFrame(const uint8_t* src, size_t n, uint8_t* dst)
{
    // At most 2 + 2n + 2 + 2 bytes are written, which is ktfFrameBound(n) = 2n + 6.
    size_t w = 0;
    dst[w++] = kKtfDle;
    dst[w++] = kKtfStx;
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = src[i];
        // The checksum covers the unstuffed bytes, before any doubling.
        sum = static_cast<uint8_t>(sum + b);
        dst[w++] = b;
        if (b == kKtfDle)
            dst[w++] = kKtfDle;
    }
    const uint8_t checksum = static_cast<uint8_t>(0u - sum);
    dst[w++] = checksum;
    // The checksum byte is stuffed like the message bytes; the closing DLE ETX is not.
    if (checksum == kKtfDle)
        dst[w++] = kKtfDle;
    dst[w++] = kKtfDle;
    dst[w++] = kKtfEtx;
    return w;
}

} // namespace

size_t appendKtfFrame(std::vector<uint8_t>& out, std::span<const uint8_t> message)
{
    const size_t old = out.size();
    // Grow to the worst case, write, then shrink to the bytes written. Example: message {0x10}
    // writes DLE STX, 10 10, 0xF0, DLE ETX, 7 bytes against a bound of 8.
    out.resize(old + ktfFrameBound(message.size()));
    const size_t w = writeFrame(message.data(), message.size(), out.data() + old);
    out.resize(old + w);
    return w;
}

KtfFrameReader::KtfFrameReader(const KtfFrameLimits& limits) : limits_(limits) {}

void KtfFrameReader::reset()
{
    // fed_ and carryStart_ are left alone, so later frames keep stream-wide offsets.
    carry_.clear();
    carryNeeded_ = 0;
}

size_t KtfFrameReader::scanSpan(std::span<const uint8_t> span, uint64_t base, size_t pos,
                                const Sink& sink, size_t& count)
{
    const size_t n = span.size();
    while (pos < n) {
        // Skips straight to the next DLE STX or a trailing DLE; none means nothing in the rest of
        // the span can start a frame.
        const size_t s = findKtfFrameStart(span, pos);
        if (s >= n)
            return n;
        // message_ is reused for each frame, so the span handed on below points into it and lasts
        // only until the next scan.
        const KtfScanResult r = scanKtfFrame(span, s, limits_, &message_);
        switch (r.status) {
        case KtfScanStatus::Complete: {
            KtfFrame frame;
            frame.message = std::span<const uint8_t>(message_.data(), r.messageLength);
            frame.start = base + s;
            frame.end = base + s + r.consumed;
            frame.checksum = r.checksum;
            frame.checksumOk = r.checksumOk;
            ++count;
            sink.call(sink.ctx, frame);
            pos = s + r.consumed;
            break;
        }
        case KtfScanStatus::NotAFrame:
            // Resume one byte after the failed start, so a DLE STX inside the broken frame is
            // still tried.
            pos = s + 1;
            break;
        case KtfScanStatus::NeedMore:
            // The caller holds bytes from s on and waits for at least this many before scanning
            // again.
            carryNeeded_ = r.neededAtLeast;
            return s;
        }
    }
    return n;
}

bool KtfFrameReader::loneDleFrom(size_t from) const
{
    // Pairs are checked without tracking stuffing, so the second DLE of a doubled pair followed by
    // a plain byte also matches; a true result only brings the rescan forward, and scanSpan
    // reports NeedMore again if the frame is still whole. A DLE as the last byte is not counted,
    // as its partner is unknown.
    for (size_t i = from; i + 1 < carry_.size(); ++i)
        if (carry_[i] == kKtfDle && carry_[i + 1] != kKtfDle)
            return true;
    return false;
}

size_t KtfFrameReader::feedImpl(std::span<const uint8_t> bytes, const Sink& sink)
{
    size_t count = 0;
    // Stream offset of bytes[0].
    const uint64_t base = fed_;
    fed_ += bytes.size();
    const size_t n = bytes.size();
    size_t pos = 0;

    // An unfinished frame from earlier feeds: extend it until it completes or
    // fails, then go on over the new bytes where they lie.
    while (!carry_.empty()) {
        // Every new byte went into the carry; the frame stays pending.
        if (pos == n)
            return count;
        // Taking at most kCarryChunk per step lets a frame that fails early be resolved before the
        // rest of the piece is copied; the remainder is then scanned in place.
        const size_t take = std::min(n - pos, kCarryChunk);
        // The lone-DLE check starts one byte before the new bytes, so a DLE at the old end pairs
        // with the first new byte.
        const size_t before = carry_.size();
        carry_.insert(carry_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                      bytes.begin() + static_cast<std::ptrdiff_t>(pos + take));
        pos += take;
        // Below the size it announced the frame cannot complete, but a lone
        // DLE can break it sooner; the frames behind it are then due at once.
        if (carry_.size() < carryNeeded_ && !loneDleFrom(before > 0 ? before - 1 : 0))
            continue;
        // carry_[0] is the unfinished frame's DLE, and carryStart_ is its stream offset.
        const size_t keep = scanSpan(carry_, carryStart_, 0, sink, count);
        // Nothing left unfinished: the loop ends and the rest of bytes is scanned directly from
        // pos.
        if (keep >= carry_.size()) {
            carry_.clear();
            carryNeeded_ = 0;
        } else {
            // A later unfinished frame inside the carry becomes its new start, and the loop keeps
            // extending it.
            carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(keep));
            carryStart_ += keep;
        }
    }

    const size_t keep = scanSpan(bytes, base, pos, sink, count);
    if (keep < n) {
        // The loop above ends only with an empty carry, so this starts a fresh one at the
        // unfinished frame.
        carry_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(keep), bytes.end());
        carryStart_ = base + keep;
    }
    return count;
}

size_t encodeKtfFrame(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t dstCapacity)
{
    // A null src is accepted only with length 0.
    if (!dst || (!src && srcLength > 0))
        return 0;
    // Capacity is checked against the worst case, even when the stuffed frame would be shorter.
    if (dstCapacity < Velmora::ktfFrameBound(srcLength))
        return 0;
    return Velmora::writeFrame(src, srcLength, dst);
}

} // namespace Velmora
