#include "protocol/ktf/KtfFrame.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/Hex.h"

using namespace Velmora;
using Bytes = std::vector<uint8_t>;

namespace {

using TestSupport::hex;

Bytes frameOf(const Bytes& message)
{
    Bytes wire;
    appendKtfFrame(wire, message);
    return wire;
}

// An unframed message with a consistent length field and the given body.
Bytes message(uint8_t command, const Bytes& body)
{
    Bytes m{command};
    if (command >= kKtfLongFormCommand) {
        const size_t total = body.size() + 3;
        m.push_back(static_cast<uint8_t>(total));
        m.push_back(static_cast<uint8_t>(total >> 8));
    } else {
        m.push_back(static_cast<uint8_t>(body.size()));
    }
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

struct Found {
    Bytes message;
    uint64_t start;
    uint64_t end;
    bool checksumOk;
    bool operator==(const Found&) const = default;
};

std::vector<Found> readAll(KtfFrameReader& reader, const Bytes& bytes, std::mt19937* chunking = nullptr)
{
    std::vector<Found> found;
    auto collect = [&](const KtfFrame& f) {
        found.push_back({Bytes(f.message.begin(), f.message.end()), f.start, f.end, f.checksumOk});
    };
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t n = bytes.size() - pos;
        if (chunking)
            n = std::min<size_t>(n, std::uniform_int_distribution<size_t>(0, 40)(*chunking));
        reader.feed(std::span<const uint8_t>(bytes.data() + pos, n), collect);
        pos += n;
    }
    return found;
}

std::vector<Found> readAll(const Bytes& bytes, const KtfFrameLimits& limits = {})
{
    KtfFrameReader reader(limits);
    return readAll(reader, bytes);
}

// Left-to-right scan. Over a whole range (as a splitter does) a frame that runs
// past the end is no frame; over a stream as it stands so far, a frame still
// open at the end holds back everything after its start.
enum class ScanEnd { Range, Stream };

std::vector<Found> scanFrames(const Bytes& bytes, ScanEnd mode, const KtfFrameLimits& limits)
{
    std::vector<Found> found;
    size_t pos = 0;
    Bytes m;
    while (pos < bytes.size()) {
        const size_t s = findKtfFrameStart(bytes, pos);
        if (s >= bytes.size())
            break;
        const KtfScanResult r = scanKtfFrame(bytes, s, limits, &m);
        if (mode == ScanEnd::Stream && r.status == KtfScanStatus::NeedMore)
            break;
        if (r.status == KtfScanStatus::Complete) {
            EXPECT_LE(s + r.consumed, bytes.size());
            EXPECT_EQ(r.messageLength, m.size());
            found.push_back({m, s, s + r.consumed, r.checksumOk});
            pos = s + r.consumed;
        } else {
            pos = s + 1;
        }
    }
    return found;
}

std::vector<Found> scanRange(const Bytes& bytes, const KtfFrameLimits& limits = {})
{
    return scanFrames(bytes, ScanEnd::Range, limits);
}

std::vector<Found> scanStream(const Bytes& bytes, const KtfFrameLimits& limits = {})
{
    return scanFrames(bytes, ScanEnd::Stream, limits);
}

Bytes randomMessage(std::mt19937& rng)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> coin(0, 3);
    const bool longForm = coin(rng) == 0;
    const uint8_t command = longForm ? static_cast<uint8_t>(0xD0 + byte(rng) % 0x30)
                                     : static_cast<uint8_t>(coin(rng) == 0 ? 0x10 : byte(rng) % 0xD0);
    const size_t bodyLength = longForm ? std::uniform_int_distribution<size_t>(1, 1782)(rng) - 1
                                       : std::uniform_int_distribution<size_t>(0, 236)(rng);
    Bytes body(bodyLength);
    for (auto& b : body)
        b = coin(rng) == 0 ? kKtfDle : static_cast<uint8_t>(byte(rng));
    Bytes m = message(command, body);
    // Make the checksum 0x10 now and then.
    if (!body.empty() && coin(rng) == 0) {
        m.back() = static_cast<uint8_t>(m.back() + ktfChecksum(m) - kKtfDle);
        EXPECT_EQ(ktfChecksum(m), kKtfDle);
    }
    return m;
}

} // namespace

TEST(KtfFrameWriter, DoublesDleInBodyButChecksumsTheSingleByte)
{
    // A1 01 10: the checksum of A1 01 10 is 0x4E.
    EXPECT_EQ(frameOf(hex("A1 01 10")), hex("10 02 A1 01 10 10 4E 10 03"));
    // Checksum of 0x10 is doubled too: 01 01 DE sums to 0xE0, checksum 0x20;
    // 01 01 EE sums to 0xF0, checksum 0x10.
    EXPECT_EQ(frameOf(hex("01 01 EE")), hex("10 02 01 01 EE 10 10 10 03"));
    // A command and length of 0x10 are doubled as well.
    EXPECT_EQ(frameOf(hex("10 00")), hex("10 02 10 10 00 F0 10 03"));
}

TEST(KtfFrameWriter, EmptyBodyAndModeQuery)
{
    EXPECT_EQ(frameOf(hex("11 00")), hex("10 02 11 00 EF 10 03"));
    EXPECT_EQ(frameOf(hex("A1 01 11")), hex("10 02 A1 01 11 4D 10 03"));
}

TEST(KtfFrameWriter, EncodeIntoFixedBufferNeedsTheWorstCaseRoom)
{
    const Bytes src(16, kKtfDle);
    uint8_t dst[38];
    EXPECT_EQ(encodeKtfFrame(src.data(), src.size(), dst, 37), 0u);
    const size_t n = encodeKtfFrame(src.data(), src.size(), dst, sizeof dst);
    ASSERT_EQ(n, 2 * 16 + 5u); // checksum of sixteen 0x10 is 0x00, not doubled
    EXPECT_EQ(Bytes(dst, dst + n), frameOf(src));
    EXPECT_EQ(encodeKtfFrame(nullptr, 3, dst, sizeof dst), 0u);
    EXPECT_EQ(encodeKtfFrame(src.data(), 3, nullptr, 100), 0u);
}

TEST(KtfFrameReader, LongFormReadsBackUnchanged)
{
    Bytes body(297);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<uint8_t>(i);
    const Bytes m = message(0xD0, body);
    ASSERT_EQ(m.size(), 300u);
    EXPECT_EQ(m[1], 0x2C);
    EXPECT_EQ(m[2], 0x01);
    const auto found = readAll(frameOf(m));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, m);
    EXPECT_TRUE(found[0].checksumOk);
}

TEST(KtfFrameReader, RoundTripOfRandomMessagesInRandomPieces)
{
    std::mt19937 rng(20261214);
    for (int round = 0; round < 40; ++round) {
        std::vector<Bytes> messages;
        Bytes stream;
        std::vector<std::pair<uint64_t, uint64_t>> extents;
        for (int k = 0; k < 12; ++k) {
            // Garbage between frames, lone DLEs included.
            const size_t gap = std::uniform_int_distribution<size_t>(0, 5)(rng);
            for (size_t g = 0; g < gap; ++g)
                stream.push_back(g % 2 ? 0x10 : 0x55);
            messages.push_back(randomMessage(rng));
            const uint64_t start = stream.size();
            appendKtfFrame(stream, messages.back());
            extents.emplace_back(start, stream.size());
        }
        KtfFrameReader reader;
        const auto found = readAll(reader, stream, &rng);
        ASSERT_EQ(found.size(), messages.size());
        for (size_t k = 0; k < messages.size(); ++k) {
            EXPECT_EQ(found[k].message, messages[k]);
            EXPECT_TRUE(found[k].checksumOk);
            EXPECT_EQ(found[k].start, extents[k].first);
            EXPECT_EQ(found[k].end, extents[k].second);
        }
        EXPECT_EQ(reader.pendingBytes(), 0u);
        EXPECT_EQ(scanRange(stream), found);
    }
}

TEST(KtfFrameReader, ByteAtATimeGivesTheSameFramesAsOneRead)
{
    std::mt19937 rng(7);
    Bytes stream;
    for (int k = 0; k < 20; ++k)
        appendKtfFrame(stream, randomMessage(rng));
    KtfFrameReader reader;
    std::vector<Found> found;
    for (uint8_t b : stream)
        reader.feed(&b, 1, [&](const KtfFrame& f) {
            found.push_back({Bytes(f.message.begin(), f.message.end()), f.start, f.end, f.checksumOk});
        });
    EXPECT_EQ(found, scanRange(stream));
    EXPECT_EQ(found.size(), 20u);
}

TEST(KtfFrameReader, WrongChecksumIsStillAFrame)
{
    Bytes wire = frameOf(hex("93 02 01 02"));
    wire[wire.size() - 3] ^= 0x01;
    const auto found = readAll(wire);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].checksumOk);
    EXPECT_EQ(found[0].message, hex("93 02 01 02"));
}

TEST(KtfFrameReader, MalformedCandidatesAreSkippedAndTheSearchResumes)
{
    const Bytes goodMessage = hex("95 0E 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D");
    const Bytes good = frameOf(goodMessage);
    struct Case {
        const char* name;
        Bytes before;
    };
    const Case cases[] = {
        {"garbage", hex("00 FF 10 05 10")},
        {"long form total below 4", hex("10 02 D0 03 00 AA 10 03")},
        {"long form total above 1785", hex("10 02 D0 FA 06")},
        {"short length above 236", hex("10 02 93 ED 01 02")},
        {"lone DLE inside the body", hex("10 02 93 03 01 10 05 02")},
        {"no DLE ETX after the checksum", hex("10 02 93 01 01 6B 00 00")},
        // A frame cut by the start of another: the DLE STX restarts the search.
        {"cut by a new frame", hex("10 02 93 13 01 02")},
        {"DLE DLE where DLE ETX belongs", hex("10 02 11 00 EF 10 10")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = c.before;
        stream.insert(stream.end(), good.begin(), good.end());
        const auto found = readAll(stream);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].start, c.before.size());
        EXPECT_EQ(found[0].message, goodMessage);
        EXPECT_EQ(scanRange(stream), found);
    }
}

TEST(KtfFrameReader, AFrameBehindABrokenOneIsNotHeldBack)
{
    // A frame start announcing a long body, broken early by a lone DLE: a
    // live link may send nothing more after the good frame behind it (a reply
    // to a query), so that frame must be handed on at once, wherever the
    // bytes were cut into reads.
    const Bytes goodMessage = hex("A0 0E 11 01 02 00 03 00 00 00 00 00 00 00 06 00");
    const Bytes good = frameOf(goodMessage);
    const Bytes fronts[] = {
        hex("10 02 92 E0 01 10 05"),       // DLE followed by neither DLE nor ETX
        hex("10 02 92 E0 01 10 03"),       // DLE ETX long before the announced end
        hex("10 02 D0 F9 06 01 02 10 02"), // a new DLE STX inside a long-form body
    };
    for (const Bytes& front : fronts) {
        Bytes stream = front;
        stream.insert(stream.end(), good.begin(), good.end());
        for (size_t cut = 1; cut < stream.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "front " << &front - fronts << ", cut at " << cut);
            KtfFrameReader reader;
            std::vector<Found> found;
            auto collect = [&](const KtfFrame& f) {
                found.push_back({Bytes(f.message.begin(), f.message.end()), f.start, f.end, f.checksumOk});
            };
            reader.feed(std::span<const uint8_t>(stream.data(), cut), collect);
            reader.feed(std::span<const uint8_t>(stream.data() + cut, stream.size() - cut), collect);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].message, goodMessage);
            EXPECT_EQ(found[0].start, front.size());
            EXPECT_EQ(reader.pendingBytes(), 0u);
        }
    }
}

TEST(KtfFrameReader, LimitsOfALinkRefuseLongerFrames)
{
    KtfFrameLimits small;
    small.maxFrameBytes = 64;
    const Bytes fits = message(0x95, Bytes(61, 0x22)); // 63 bytes + checksum
    const Bytes tooLong = message(0x95, Bytes(62, 0x22));
    Bytes stream = frameOf(tooLong);
    appendKtfFrame(stream, fits);
    const auto found = readAll(stream, small);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, fits);
}

TEST(KtfFrameReader, KeepsOnlyTheUnfinishedFrameBetweenFeeds)
{
    KtfFrameReader reader;
    const Bytes wire = frameOf(message(0xD0, Bytes(1782, 0x10)));
    size_t frames = 0;
    auto count = [&](const KtfFrame&) { ++frames; };
    // Garbage never accumulates.
    const Bytes garbage(10000, 0x55);
    reader.feed(garbage, count);
    EXPECT_EQ(reader.pendingBytes(), 0u);
    // An unfinished frame is held whole until it completes.
    reader.feed(std::span<const uint8_t>(wire.data(), wire.size() - 1), count);
    EXPECT_EQ(reader.pendingBytes(), wire.size() - 1);
    EXPECT_EQ(frames, 0u);
    reader.feed(std::span<const uint8_t>(wire.data() + wire.size() - 1, 1), count);
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(reader.pendingBytes(), 0u);
    EXPECT_EQ(reader.bytesFed(), garbage.size() + wire.size());
    // A trailing DLE is held: its STX may come next.
    reader.feed(hex("55 10"), count);
    EXPECT_EQ(reader.pendingBytes(), 1u);
    reader.reset();
    EXPECT_EQ(reader.pendingBytes(), 0u);
}

TEST(KtfFrameScan, EveryTruncationNeedsMoreAndNeverOverstatesWhatIsNeeded)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 30; ++round) {
        const Bytes wire = frameOf(randomMessage(rng));
        for (size_t k = 0; k < wire.size(); ++k) {
            const Bytes cut(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(k));
            const KtfScanResult r = scanKtfFrame(cut, 0);
            if (k == 0) {
                EXPECT_EQ(r.status, KtfScanStatus::NotAFrame);
                continue;
            }
            ASSERT_EQ(r.status, KtfScanStatus::NeedMore) << "cut at " << k;
            EXPECT_GT(r.neededAtLeast, k);
            EXPECT_LE(r.neededAtLeast, wire.size());
        }
        const KtfScanResult whole = scanKtfFrame(wire, 0);
        EXPECT_EQ(whole.status, KtfScanStatus::Complete);
        EXPECT_EQ(whole.consumed, wire.size());
    }
}

TEST(KtfFrameReader, TruncatedStreamsYieldOnlyFramesOfTheWhole)
{
    std::mt19937 rng(5);
    Bytes stream = hex("10 02 93 13 01 02");
    for (int k = 0; k < 4; ++k) {
        Bytes m = randomMessage(rng);
        if (m.size() > 60)
            m = message(0x93, Bytes(m.begin() + 2, m.begin() + 40));
        appendKtfFrame(stream, m);
        stream.push_back(0x10);
    }
    const auto all = scanRange(stream);
    for (size_t k = 0; k <= stream.size(); ++k) {
        const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(k));
        const auto part = readAll(cut);
        EXPECT_EQ(part, scanStream(cut));
        ASSERT_LE(part.size(), all.size());
        for (size_t i = 0; i < part.size(); ++i)
            EXPECT_EQ(part[i], all[i]);
        for (const Found& f : scanRange(cut))
            EXPECT_LE(f.end, k);
    }
}

TEST(KtfFrameReader, RandomBytesNeverCrashOrHang)
{
    std::mt19937 rng(12345);
    // Bytes drawn mostly from the framing alphabet, to reach every branch.
    const uint8_t alphabet[] = {0x10, 0x10, 0x10, 0x02, 0x03, 0x00, 0x01, 0xD0, 0xFF, 0x95, 0xED, 0x06};
    for (int round = 0; round < 200; ++round) {
        Bytes stream(std::uniform_int_distribution<size_t>(0, 3000)(rng));
        for (auto& b : stream)
            b = rng() % 3 ? alphabet[rng() % sizeof alphabet] : static_cast<uint8_t>(rng());
        KtfFrameLimits limits;
        if (round % 3 == 1)
            limits.maxFrameBytes = 64;
        KtfFrameReader reader(limits);
        const auto pieces = readAll(reader, stream, &rng);
        EXPECT_EQ(pieces, scanStream(stream, limits));
        for (const Found& f : pieces)
            EXPECT_LE(f.message.size() + 1, limits.maxFrameBytes);
        EXPECT_LE(reader.pendingBytes(), ktfFrameBound(limits.maxFrameBytes) + 4096);
        // Scanning the range as a whole, every frame lies inside it.
        for (const Found& f : scanRange(stream, limits))
            EXPECT_LE(f.end, stream.size());
    }
}

TEST(KtfFrameScan, BodiesWithoutDleOfEveryLengthReadBackWithTheirChecksum)
{
    // Frames without a 0x10 are read in blocks; every body length meets each
    // way a block can end, and a wrong byte anywhere must still fail the sum.
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> byte(0, 255);
    auto plain = [&] {
        uint8_t b = static_cast<uint8_t>(byte(rng));
        return b == kKtfDle ? uint8_t{0x11} : b;
    };
    for (size_t length = 0; length <= 236; ++length) {
        Bytes body(length);
        for (auto& b : body)
            b = plain();
        uint8_t command = static_cast<uint8_t>(plain() % 0xD0);
        if (command == kKtfDle)
            command = 0x93;
        const Bytes m = message(command, body);
        // DLE STX command, then the length byte, doubled when it is 0x10.
        const size_t bodyAt = length == kKtfDle ? 5 : 4;
        Bytes wire = frameOf(m);
        // Trailing bytes: the reader must stop at DLE ETX, not at the span's end.
        wire.insert(wire.end(), {0x55, kKtfDle, kKtfStx});
        const size_t frameSize = wire.size() - 3;
        std::vector<uint8_t> got{1, 2, 3};
        KtfScanResult r = scanKtfFrame(wire, 0, KtfFrameLimits{}, &got);
        ASSERT_EQ(r.status, KtfScanStatus::Complete) << length;
        EXPECT_EQ(r.consumed, frameSize) << length;
        EXPECT_EQ(r.messageLength, m.size()) << length;
        EXPECT_EQ(got, m) << length;
        EXPECT_TRUE(r.checksumOk) << length;
        EXPECT_EQ(r.checksum, ktfChecksum(m)) << length;

        // One body byte off by one: a frame still, with a bad sum.
        if (length > 0) {
            Bytes bad = wire;
            const size_t at = bodyAt + std::uniform_int_distribution<size_t>(0, length - 1)(rng);
            bad[at] = bad[at] == 0x0F ? 0x0E : static_cast<uint8_t>(bad[at] + 1);
            r = scanKtfFrame(bad, 0);
            ASSERT_EQ(r.status, KtfScanStatus::Complete) << length;
            EXPECT_FALSE(r.checksumOk) << length;
        }
        // Cut before its ETX it is unfinished; with a stray DLE in its body it is none.
        const Bytes cut(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(frameSize - 1));
        EXPECT_EQ(scanKtfFrame(cut, 0).status, KtfScanStatus::NeedMore) << length;
        if (length > 0) {
            Bytes stray = wire;
            stray[bodyAt + length - 1] = kKtfDle;
            EXPECT_EQ(scanKtfFrame(stray, 0).status, KtfScanStatus::NotAFrame) << length;
        }
    }
}
