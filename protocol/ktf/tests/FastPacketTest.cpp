/*
 * Tests FastPacketPool, which joins the CAN frames of fast packets, given as 0x95 messages, into
 * 0xD0 messages that hold the whole payload, together with the KtfMessage conversions it relies
 * on. Helpers build frames the way devices send them and the message expected back for each
 * packet. Feeder pushes frames either as KTF95Frames through addFrame and then takeCompleted, or
 * as raw bytes through addFrameAndTake, and keeps every completed message. Open packets age by the
 * log clock against a 750 ms time-out and are limited by a slot count and a byte budget. The last
 * tests check that taking a packet whole through startWhole, continueWhole and finishWhole gives
 * the same messages and pool state as frame-by-frame feeding.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "protocol/core/Endpoint.h"
#include "protocol/ktf/FastPacket.h"
#include "protocol/ktf/KtfMessage.h"
#include "protocol/n2k/LibN2K.h"
#include "tests/support/LogWriter.h"

using namespace Velmora;
using Bytes = std::vector<uint8_t>;

namespace {

// Who sends a packet: PGN, source and (for addressed PGNs) destination.
struct Sender {
    uint32_t pgn = 129029;
    uint8_t source = 0x23;
    uint8_t destination = 255;
    uint8_t priority = 3;
    bool transmitted = false;

    // From PF 240 on, the PS byte is the PGN's low byte; below that it is the destination. For
    // example, 129029 is 0x1F805, so PF is 0xF8 = 248 and PS is 0x05.
    uint8_t ps() const { return (pgn >> 8 & 0xFF) >= 240 ? static_cast<uint8_t>(pgn) : destination; }
    uint8_t pf() const { return static_cast<uint8_t>(pgn >> 8); }
    // Top byte of the CAN id as frames carry it: PGN bits 16-17 in bits 0-1, the priority from bit
    // 2 and the direction flag at bit 7. For 129029 at priority 3 this gives 1 | 12 = 0x0D.
    uint8_t idTop() const
    {
        return static_cast<uint8_t>((pgn >> 16 & 3) | priority << 2 | (transmitted ? 0x80 : 0));
    }
};

// The length byte counts what follows it: two time bytes, source, PS, PF and id top, then the
// data. So 8 data bytes give 14 and a 16-byte frame. The 16-bit time is little-endian.
Bytes canPacket(const Sender& s, const Bytes& data, uint16_t time = 0)
{
    return Test::concat({{0x95, static_cast<uint8_t>(data.size() + 6), static_cast<uint8_t>(time),
                          static_cast<uint8_t>(time >> 8), s.source, s.ps(), s.pf(), s.idTop()},
                         data});
}

// The CAN frames of one fast packet, padded with 0xFF as devices send them.
std::vector<Bytes> splitFastPacket(const Sender& s, uint8_t sequence, const Bytes& payload)
{
    std::vector<Bytes> frames;
    // The first frame carries the sequence in the top three bits with index 0, then the payload's
    // total length, then up to 6 payload bytes.
    Bytes first = {static_cast<uint8_t>(sequence << 5), static_cast<uint8_t>(payload.size())};
    size_t at = 0;
    while (first.size() < 8)
        first.push_back(at < payload.size() ? payload[at++] : 0xFF);
    frames.push_back(canPacket(s, first));
    // Later frames carry index 1, 2 and so on under the same sequence, with 7 payload bytes each.
    // So 20 bytes take 6 + 7 + 7, three frames, while an empty payload still yields one frame.
    for (uint8_t index = 1; at < payload.size(); ++index) {
        Bytes next = {static_cast<uint8_t>(sequence << 5 | index)};
        while (next.size() < 8)
            next.push_back(at < payload.size() ? payload[at++] : 0xFF);
        frames.push_back(canPacket(s, next));
    }
    return frames;
}

// Payload bytes step by 13 from the seed, so packets with different seeds differ: seed 1 gives 1,
// 14, 27.
Bytes payloadOf(size_t n, uint8_t seed)
{
    Bytes p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(seed + i * 13);
    return p;
}

// The 0xD0 message a complete packet becomes.
Bytes reassembled(const Sender& s, uint8_t sequence, const Bytes& payload, uint32_t deviceTime)
{
    // The total counts the 13 header bytes: 0xD0, two length bytes, destination, source, PS, PF,
    // id top, the sequence byte and four bytes of device time. A 9-byte payload gives 22.
    const size_t t = payload.size() + 13;
    // The destination reads 255 from PF 240 on, where PS belongs to the PGN.
    Bytes m = {0xD0, static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8),
               static_cast<uint8_t>(s.pf() >= 240 ? 255 : s.destination), s.source, s.ps(), s.pf(), s.idTop(),
               static_cast<uint8_t>(sequence << 5 | 1)};
    // The device time follows little-endian.
    for (int i = 0; i < 4; ++i)
        m.push_back(static_cast<uint8_t>(deviceTime >> (8 * i)));
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

Bytes bytesOf(const Ktf::KtfMessage& m)
{
    return {m.frame().data, m.frame().data + m.frame().length};
}

// Installed through setVelmBufRealloc so that new blocks come back filled with 0xA5. Any byte the
// pool does not write then shows in the message instead of a zero; grown blocks are left as
// realloc returns them.
void* dirtyRealloc(void* block, size_t size)
{
    void* p = std::realloc(block, size);
    if (block == nullptr && p != nullptr)
        std::memset(p, 0xA5, size);
    return p;
}

// Feeds frames through the pool, one take after each: as a CAN record's
// message and takeCompleted(), or (inPlace) as the log parser does, as the
// frame's bytes through addFrameAndTake().
class Feeder {
public:
    // budget and slots go to the pool unchanged; inPlace selects the raw-bytes path.
    explicit Feeder(size_t budget = 100000, size_t slots = 255, bool inPlace = false)
        : pool(budget, slots), inPlace(inPlace)
    {
    }

    // Returns the packet completed by this frame, if any.
    std::shared_ptr<Ktf::KtfMessage> feed(const Bytes& frame, uint32_t logMs, uint32_t timestamp = 0)
    {
        // The raw path copies the completed bytes at once and wraps them in a view. The timestamp
        // argument is not used here, so device time in the header is 0.
        if (inPlace) {
            const VelmBuf_s* done = pool.addFrameAndTake(frame.data(), frame.size(), logMs);
            if (done == nullptr)
                return nullptr;
            completed.push_back(Bytes(done->data, done->data + done->length));
            return std::make_shared<Ktf::KtfMessage>(VelmBufView(done->data, done->length));
        }
        // The record path puts the timestamp on the buffer, where it becomes the packet's device
        // time.
        VelmBuf b(frame.data(), frame.size(), frame.size());
        b.setTimestamp(timestamp);
        Ktf::KtfMessage message(*b.record());
        // Preset to a value no frame index takes, so a test can see that addFrame wrote the
        // frame's index.
        lastIndex = 0xEE;
        pool.addFrame(message.toKtf95Frame(), &lastIndex, logMs);
        auto done = pool.takeCompleted();
        if (done)
            completed.push_back(bytesOf(*done));
        return done;
    }

    void feedAll(const std::vector<Bytes>& frames, uint32_t logMs)
    {
        for (const Bytes& f : frames)
            feed(f, logMs);
    }

    FastPacketPool pool;
    bool inPlace;
    std::vector<Bytes> completed;
    // The index within its packet that addFrame reported for the last frame fed.
    uint8_t lastIndex = 0;
};

} // namespace

TEST(FastPacket, InOrderPacketsCompleteOnTheirLastFrame)
{
    const Sender s;
    // Sizes sit at frame boundaries. Up to 6 bytes fit the first frame, 7 and 13 end the second,
    // 14 needs a third, and 223 = 6 + 31 * 7 fills 32 frames.
    for (size_t n : {0, 1, 6, 7, 13, 14, 20, 100, 223}) {
        SCOPED_TRACE(n);
        Feeder f;
        const Bytes payload = payloadOf(n, static_cast<uint8_t>(n));
        const auto frames = splitFastPacket(s, 5, payload);
        ASSERT_EQ(frames.size(), fastPacketFrames(static_cast<unsigned>(n)));
        // The device time in the header is the first frame's.
        std::shared_ptr<Ktf::KtfMessage> done;
        for (size_t i = 0; i < frames.size(); ++i) {
            // Later frames carry 0xFFFFFFFF, so any use of their time would show in the header.
            done = f.feed(frames[i], 10, i == 0 ? 0x01020304 : 0xFFFFFFFF);
            // addFrame reports each frame's index within its packet.
            EXPECT_EQ(f.lastIndex, i);
            if (i + 1 < frames.size()) {
                EXPECT_EQ(done, nullptr) << "frame " << i;
            }
        }
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(bytesOf(*done), reassembled(s, 5, payload, 0x01020304));
        // A completed and taken packet holds neither a slot nor any budget.
        EXPECT_EQ(f.pool.openSlots(), 0u);
        EXPECT_EQ(f.pool.bytesInUse(), 0u);
    }
}

TEST(FastPacket, HeaderCarriesAddressingDirectionAndTime)
{
    const Sender addressed{126208, 0x11, 0x42, 2, true};  // PDU1: PS is the destination
    const Sender broadcast{130816, 0x07, 255, 7, false}; // PDU2: PS is part of the PGN
    for (const Sender& s : {addressed, broadcast}) {
        SCOPED_TRACE(s.pgn);
        Feeder f;
        const Bytes payload = payloadOf(9, 1);
        const auto frames = splitFastPacket(s, 7, payload);
        // 9 bytes take two frames, and the second completes the packet.
        f.feed(frames[0], 0, 0xA1B2C3D4);
        auto done = f.feed(frames[1], 0);
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(bytesOf(*done), reassembled(s, 7, payload, 0xA1B2C3D4));
    }
}

TEST(FastPacket, InterleavedPacketsDoNotMix)
{
    const Sender a{129029, 0x10};
    const Sender b{129029, 0x20};
    // 40, 30 and 25 bytes need 6, 5 and 4 frames. Fed round-robin, they finish at frame indexes 5,
    // 4 and 3, so completion order is c, b, a.
    const Bytes pa = payloadOf(40, 1), pb = payloadOf(30, 100), pc = payloadOf(25, 200);
    const auto fa = splitFastPacket(a, 1, pa);
    const auto fb = splitFastPacket(b, 1, pb);
    const auto fc = splitFastPacket(a, 2, pc); // same source as a, next sequence

    Feeder f;
    const size_t longest = std::max({fa.size(), fb.size(), fc.size()});
    for (size_t i = 0; i < longest; ++i)
        for (const auto* frames : {&fa, &fb, &fc})
            if (i < frames->size())
                f.feed((*frames)[i], static_cast<uint32_t>(i));

    ASSERT_EQ(f.completed.size(), 3u);
    EXPECT_EQ(f.completed[0], reassembled(a, 2, pc, 0)); // 4 frames
    EXPECT_EQ(f.completed[1], reassembled(b, 1, pb, 0)); // 5 frames
    EXPECT_EQ(f.completed[2], reassembled(a, 1, pa, 0)); // 6 frames
}

TEST(FastPacket, ThePsByteSeparatesPacketsFromPf240On)
{
    // From PF 240 on the PS byte is part of the PGN: two such PGNs from one
    // source under one sequence number are two packets. Below it PS is the
    // destination, and the second first frame restarts the one packet.
    struct Case {
        Sender a, b;
        size_t completed;
    } cases[] = {
        {{0x1F000, 0x31}, {0x1F001, 0x31}, 2},             // PF 240
        {{0x1EF00, 0x31, 0x01}, {0x1EF00, 0x31, 0x02}, 1}, // PF 239, two destinations
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.pgn);
        const auto fa = splitFastPacket(c.a, 3, payloadOf(9, 1));
        const auto fb = splitFastPacket(c.b, 3, payloadOf(9, 50));
        Feeder f;
        // Both first frames arrive before either second frame. The second first frame either opens
        // a packet of its own or restarts the first one.
        f.feedAll({fa[0], fb[0], fa[1], fb[1]}, 0);
        EXPECT_EQ(f.completed.size(), c.completed);
    }
}

TEST(FastPacket, LostFrameNeverCompletesAndNewFirstFrameRestarts)
{
    const Sender s;
    const Bytes oldPayload = payloadOf(20, 1), newPayload = payloadOf(20, 77);
    const auto oldFrames = splitFastPacket(s, 3, oldPayload);
    const auto newFrames = splitFastPacket(s, 3, newPayload); // same key: PGN, source, sequence

    Feeder f;
    f.feed(oldFrames[0], 0);
    f.feed(oldFrames[2], 1); // frame 1 lost
    EXPECT_TRUE(f.completed.empty());

    f.feedAll(newFrames, 2);
    ASSERT_EQ(f.completed.size(), 1u);
    // Nothing of the older packet's first frame is joined to the new one.
    EXPECT_EQ(f.completed[0], reassembled(s, 3, newPayload, 0));
    // The new first frame under the same key replaces the stranded packet and counts as one
    // restart.
    EXPECT_EQ(f.pool.stats().packetsRestarted, 1u);
    EXPECT_EQ(f.pool.openSlots(), 0u);
}

TEST(FastPacket, RepeatedFirstFrameStartsOver)
{
    const Sender s;
    const Bytes payload = payloadOf(20, 9);
    const auto frames = splitFastPacket(s, 0, payload);
    Feeder f;
    f.feed(frames[0], 0);
    f.feed(frames[1], 0);
    f.feed(frames[0], 0); // the packet is sent again from its start
    f.feed(frames[2], 0);
    // Frame 2 follows the restarted first frame without a frame 1, so nothing completes.
    EXPECT_TRUE(f.completed.empty());
    f.feed(frames[1], 0);
    f.feed(frames[2], 0);
    ASSERT_EQ(f.completed.size(), 1u);
    EXPECT_EQ(f.completed[0], reassembled(s, 0, payload, 0));
}

TEST(FastPacket, DuplicateAndStrayFramesDoNotCompleteEarly)
{
    const Sender s;
    const Bytes payload = payloadOf(27, 4); // 4 frames
    const auto frames = splitFastPacket(s, 6, payload);
    ASSERT_EQ(frames.size(), 4u);
    Bytes stray = frames[3];
    // Byte 8 is the index byte. The sequence stays 6, but index 9 lies past the packet's 4 frames.
    stray[8] = static_cast<uint8_t>(6 << 5 | 9); // index 9 of a 4-frame packet

    Feeder f;
    f.feed(frames[0], 0);
    f.feed(frames[1], 0);
    f.feed(frames[1], 0);
    f.feed(frames[2], 0);
    f.feed(stray, 0);
    f.feed(frames[2], 0);
    // Neither the repeated frames 1 and 2 nor the stray index may count toward the four frames
    // needed.
    EXPECT_TRUE(f.completed.empty());
    f.feed(frames[3], 0);
    ASSERT_EQ(f.completed.size(), 1u);
    EXPECT_EQ(f.completed[0], reassembled(s, 6, payload, 0));
}

TEST(FastPacket, BytesNoFrameCarriedReadAsZero)
{
    const Sender s;
    // A first frame cut short: the count says 6 bytes but only 2 came. New
    // storage is handed out dirty, as a heap may.
    Feeder f;
    // Installed for this frame only and cleared with nullptr right after, so later tests allocate
    // as usual.
    setVelmBufRealloc(&dirtyRealloc);
    // 0x20 is sequence 1, index 0. The count says 6 bytes, which one frame can hold, so this frame
    // completes the packet with 4 bytes never sent.
    auto done = f.feed(canPacket(s, {0x20, 6, 0xAB, 0xCD}), 0);
    setVelmBufRealloc(nullptr);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(bytesOf(*done), reassembled(s, 1, {0xAB, 0xCD, 0, 0, 0, 0}, 0));
}

TEST(FastPacket, RecycledStorageReadsAsFreshStorage)
{
    const Sender s;
    Feeder f;
    // Storage given back larger than needed and full of another packet's bytes.
    auto old = std::make_shared<Ktf::KtfMessage>(200);
    std::memset(old->frame().data, 0x77, 200);
    // recycle gives the message's storage back to the pool for a later packet.
    f.pool.recycle(std::move(old));
    // A first frame that says 6 bytes but carries 2: the rest read as zero.
    auto done = f.feed(canPacket(s, {0x20, 6, 0xAB, 0xCD}), 0);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(bytesOf(*done), reassembled(s, 1, {0xAB, 0xCD, 0, 0, 0, 0}, 0));
    // The completed message goes back as well, so the next packet can take its storage.
    f.pool.recycle(std::move(done));
    // A packet of 9 bytes in that storage: the budget counts its own 22.
    const Bytes payload = payloadOf(9, 3);
    const auto frames = splitFastPacket(s, 3, payload);
    f.feed(frames[0], 1);
    // The budget counts the packet's 9 + 13 bytes, not the 200 bytes of reused capacity.
    EXPECT_EQ(f.pool.bytesInUse(), payload.size() + 13);
    done = f.feed(frames[1], 1);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(bytesOf(*done), reassembled(s, 3, payload, 0));
    EXPECT_EQ(f.pool.bytesInUse(), 0u);
}

TEST(FastPacket, ALaterFrameCutShortLeavesZerosUnlessItsIndexCameWhole)
{
    // Storage full of another packet's bytes: only what the frames carry may
    // show, bytes a frame lacks read as zero, and a repeat of an index
    // overwrites only the bytes it carries.
    const Sender s;
    const Bytes payload = payloadOf(20, 9); // frames carry 6, 7 and 7 bytes
    const auto whole = splitFastPacket(s, 4, payload);
    // Keeps the 8 header bytes plus dataBytes data bytes, the index byte among them, and rewrites
    // the length byte to match. So cut(f, 4) leaves the index and 3 payload bytes.
    auto cut = [](Bytes frame, size_t dataBytes) {
        frame.resize(8 + dataBytes);
        frame[1] = static_cast<uint8_t>(frame.size() - 2);
        return frame;
    };
    Bytes middleAgain = cut(whole[1], 4);
    // Bytes 9 to 11 are the three payload bytes the cut frame still carries.
    middleAgain[9] = middleAgain[10] = middleAgain[11] = 0xEE;

    Bytes middleCut = payload;  // the middle frame's share is payload[6..12]
    // Cut to 3 payload bytes, the middle frame delivers payload[6..8], and payload[9..12] must
    // read zero.
    std::fill(middleCut.begin() + 9, middleCut.begin() + 13, 0);
    Bytes lastCut = payload;    // the last frame's share is payload[13..19]
    // The last frame keeps payload[13] and payload[14]; bytes 15 to 19 read zero.
    std::fill(lastCut.begin() + 15, lastCut.end(), 0);
    Bytes middleRepeated = payload;
    // A repeat carrying 3 bytes overwrites payload[6..8] and leaves payload[9..12] as the whole
    // frame wrote them.
    std::fill(middleRepeated.begin() + 6, middleRepeated.begin() + 9, 0xEE);

    const struct {
        const char* what;
        std::vector<Bytes> frames;
        Bytes want;
    } cases[] = {
        {"middle frame carries 3 of 7", {whole[0], cut(whole[1], 4), whole[2]}, middleCut},
        {"last frame carries 2 of 7", {whole[0], whole[1], cut(whole[2], 3)}, lastCut},
        {"middle cut, then whole again", {whole[0], cut(whole[1], 4), whole[1], whole[2]}, payload},
        {"middle whole, then cut again", {whole[0], whole[1], middleAgain, whole[2]}, middleRepeated},
    };
    // Both feeding paths must agree, each over storage filled with 0x77 beforehand.
    for (bool inPlace : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(inPlace);
            Feeder f(100000, 255, inPlace);
            auto dirty = std::make_shared<Ktf::KtfMessage>(200);
            std::memset(dirty->frame().data, 0x77, 200);
            f.pool.recycle(std::move(dirty));
            f.feedAll(c.frames, 0);
            ASSERT_EQ(f.completed.size(), 1u);
            EXPECT_EQ(f.completed[0], reassembled(s, 4, c.want, 0));
        }
    }
}

TEST(FastPacket, StrandedPacketExpiresAfter750msOfLogTime)
{
    const Sender s, other{129029, 0x55};
    const Bytes payload = payloadOf(20, 3);
    const auto frames = splitFastPacket(s, 1, payload);
    const Bytes unrelated = splitFastPacket(other, 0, payloadOf(20, 0))[0];
    struct Case {
        uint32_t lateMs;
        bool completes;
    };
    // The packet's last frame came at 100 ms. At 849 it is 749 ms old and completes; at 850 it is
    // 750 ms old and expires, so the limit is reached at exactly 750.
    for (const Case c : {Case{849, true}, Case{850, false}}) {
        SCOPED_TRACE(c.lateMs);
        Feeder f;
        f.feed(frames[0], 0);
        f.feed(frames[1], 100);
        f.feed(unrelated, c.lateMs); // the clock moves on any frame
        f.feed(frames[2], c.lateMs);
        EXPECT_EQ(f.completed.size(), c.completes ? 1u : 0u);
        EXPECT_EQ(f.pool.stats().packetsExpired, c.completes ? 0u : 1u);
    }
}

TEST(FastPacket, PacketsExpireEachByItsOwnLastFrame)
{
    const Sender a{129029, 0x10}, b{129029, 0x20}, c{129029, 0x30};
    const auto fa = splitFastPacket(a, 0, payloadOf(20, 1));
    const auto fb = splitFastPacket(b, 0, payloadOf(20, 2));
    const auto fc = splitFastPacket(c, 0, payloadOf(20, 3));
    Feeder f;
    f.feed(fa[0], 0);
    f.feed(fb[0], 500);
    f.feed(fc[0], 600);
    f.feed(fb[1], 650);
    // At 650, a's only frame is 650 ms old, still under the limit.
    EXPECT_EQ(f.pool.openSlots(), 3u);
    f.feed(fc[1], 760); // a is 760 ms old: gone; b (last at 650) and c stay
    EXPECT_EQ(f.pool.openSlots(), 2u);
    EXPECT_EQ(f.pool.stats().packetsExpired, 1u);
    f.feed(fb[2], 1399); // b's last frame 749 ms ago: completes
    ASSERT_EQ(f.completed.size(), 1u);
    EXPECT_EQ(f.completed[0], reassembled(b, 0, payloadOf(20, 2), 0));
    f.feed(fa[1], 1509); // c last touched at 760: 749 ms, still open
    EXPECT_EQ(f.pool.openSlots(), 1u);
    f.feed(fa[2], 1510); // now 750 ms: c expires too
    EXPECT_EQ(f.pool.openSlots(), 0u);
    EXPECT_EQ(f.pool.stats().packetsExpired, 2u);
    EXPECT_EQ(f.pool.bytesInUse(), 0u);
}

TEST(FastPacket, AgesHoldAcrossLongJumpsOfTheLogClock)
{
    // A logger whose clock was set after it started, or a merged file, jumps
    // the log time forward by weeks; the 32-bit clock also wraps.
    const Sender s;
    const Bytes payload = payloadOf(20, 5);
    const auto frames = splitFastPacket(s, 4, payload);
    struct Case {
        const char* what;
        uint32_t firstMs;
        uint32_t restMs;
        bool completes;
    };
    // 2^31 + 100 ms and 35 days (3,024,000,000 ms) both exceed 2^31, and 2^32 - 1 is the largest
    // step a 32-bit clock can take; all three must expire. From 0xFFFFFF00 to 0x100 the clock
    // wraps after 0x200 = 512 ms, within the limit.
    const Case cases[] = {
        {"jump of 2^31 ms and a little", 0, 0x80000000u + 100, false},
        {"jump of 35 days", 1000, 1000 + 35u * 86'400'000u, false},
        {"jump of 2^32 - 1 ms", 0, 0xFFFFFFFFu, false},
        {"wrap of the 32-bit clock within the time-out", 0xFFFFFF00u, 0x100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feeder f;
        f.feed(frames[0], c.firstMs);
        f.feed(frames[1], c.restMs);
        f.feed(frames[2], c.restMs);
        EXPECT_EQ(f.completed.size(), c.completes ? 1u : 0u);
        EXPECT_EQ(f.pool.stats().packetsExpired, c.completes ? 0u : 1u);
        EXPECT_EQ(f.pool.openSlots(), 0u);
    }
}

TEST(FastPacket, DataAreTheBytesPresentWhateverTheLengthByteSays)
{
    // A 16-byte frame passes the frame check whatever its length byte says;
    // its data bytes are the eight after the header, as its element shows.
    const Sender s;
    const Bytes payload = payloadOf(20, 40);
    struct Case {
        const char* what;
        size_t frame;
        uint8_t lengthByte;
    };
    const Case cases[] = {
        {"first frame says 2 data bytes", 0, 8},
        {"first frame says 1 data byte", 0, 7},
        {"first frame says none", 0, 6},
        {"middle frame says 1 data byte", 1, 7},
        {"last frame says 3 data bytes", 2, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto frames = splitFastPacket(s, 2, payload);
        // Byte 1 is the length byte. Its default of 14 is overwritten, but the frame keeps 16
        // bytes, and all 8 data bytes still count.
        frames[c.frame][1] = c.lengthByte;
        Feeder f;
        f.feedAll(frames, 0);
        ASSERT_EQ(f.completed.size(), 1u);
        EXPECT_EQ(f.completed[0], reassembled(s, 2, payload, 0));
    }
}

TEST(FastPacket, OnlyTheLogClockExpiresPackets)
{
    const Sender s;
    FastPacketPool pool(100000, 255);
    const Bytes first = splitFastPacket(s, 1, payloadOf(20, 0))[0];
    Ktf::KtfMessage m(VelmBufView(first.data(), first.size()));
    // No log time is given, and the 1000 calls below show that such calls do not move the clock.
    pool.addFrame(m.toKtf95Frame(), nullptr);
    for (int i = 0; i < 1000; ++i)
        pool.addFrame(KTF95Frame{}, nullptr); // many frames, no time passing
    EXPECT_EQ(pool.openSlots(), 1u);
    // Once setTime reaches 750 ms, the next addFrame, even with an empty frame, expires the
    // packet.
    pool.setTime(750);
    pool.addFrame(KTF95Frame{}, nullptr);
    EXPECT_EQ(pool.openSlots(), 0u);
    EXPECT_EQ(pool.bytesInUse(), 0u);
}

TEST(FastPacket, StrandedPacketsDoNotBlockLaterOnes)
{
    Feeder f;
    // 300 packets that each lose everything after their first frame, from
    // many senders, more than the pool has slots.
    for (uint32_t i = 0; i < 300; ++i) {
        const Sender s{129029, static_cast<uint8_t>(i % 250)};
        f.feed(splitFastPacket(s, static_cast<uint8_t>(i / 250), payloadOf(40, 0))[0], i);
    }
    EXPECT_EQ(f.pool.openSlots(), 255u);
    EXPECT_EQ(f.pool.stats().packetsRefused, 45u);

    std::vector<Bytes> want;
    // At 2000 ms, every stranded packet, last touched by 299 ms, is at least 750 ms old. All
    // expire as new frames arrive, freeing slots for the 50 new packets.
    uint32_t t = 2000;
    for (uint32_t i = 0; i < 50; ++i) {
        const Sender s{129029, static_cast<uint8_t>(i)};
        const Bytes payload = payloadOf(30, static_cast<uint8_t>(i));
        for (const Bytes& frame : splitFastPacket(s, 2, payload))
            f.feed(frame, t++);
        want.push_back(reassembled(s, 2, payload, 0));
    }
    EXPECT_EQ(f.completed, want);
    EXPECT_EQ(f.pool.stats().packetsExpired, 255u);
}

TEST(FastPacket, LongLogWithLossesKeepsAssembling)
{
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace);
        // Frames 5 ms apart; every third packet loses a middle frame.
        Feeder f(100000, 255, inPlace);
        std::vector<Bytes> want;
        uint32_t t = 0;
        for (uint32_t i = 0; i < 2000; ++i) {
            const Sender s{129029, static_cast<uint8_t>(i % 200)};
            // Each of the 200 sources comes back every 200 packets under the next sequence, so a
            // key repeats only after 1600 packets. 43 bytes need 7 frames.
            const uint8_t sequence = static_cast<uint8_t>(i / 200 % 8);
            const Bytes payload = payloadOf(43, static_cast<uint8_t>(i));
            auto frames = splitFastPacket(s, sequence, payload);
            if (i % 3 == 0)
                frames.erase(frames.begin() + 3);
            else
                want.push_back(reassembled(s, sequence, payload, 0));
            for (const Bytes& frame : frames)
                f.feed(frame, t += 5);
        }
        EXPECT_EQ(f.completed, want);
        EXPECT_LE(f.pool.openSlots(), 255u);
    }
}

TEST(FastPacket, TakenInPlaceTheSlotsStorageReadsAsFresh)
{
    // A long packet, then in the same slot a short one whose first frame says
    // 6 bytes but carries 2: the rest read as zero, not as the long one's.
    const Sender s;
    Feeder f(100000, 255, true);
    const Bytes payload = payloadOf(60, 7);
    f.feedAll(splitFastPacket(s, 2, payload), 0);
    // A one-frame packet under sequence 1 whose count says 6 bytes but which carries 2.
    f.feed(canPacket(s, {0x20, 6, 0xAB, 0xCD}), 1);
    ASSERT_EQ(f.completed.size(), 2u);
    EXPECT_EQ(f.completed[0], reassembled(s, 2, payload, 0));
    EXPECT_EQ(f.completed[1], reassembled(s, 1, {0xAB, 0xCD, 0, 0, 0, 0}, 0));
    EXPECT_EQ(f.pool.openSlots(), 0u);
    EXPECT_EQ(f.pool.bytesInUse(), 0u);
}

TEST(FastPacket, TakenInPlaceStorageGrowsAndShrinksWithThePackets)
{
    // One slot serves packets of every size in turn: one that outgrows the
    // slot's storage gets other storage (new, or a spare of an earlier size),
    // and none reads another's bytes.
    const Sender s;
    Feeder f(100000, 255, true);
    // Sizes grow, shrink and grow again, with 223, the largest a packet can be, reached twice.
    const size_t sizes[] = {4, 60, 223, 9, 100, 223, 1, 61};
    std::vector<Bytes> want;
    uint8_t sequence = 0;
    for (size_t n : sizes) {
        const Bytes payload = payloadOf(n, static_cast<uint8_t>(n));
        f.feedAll(splitFastPacket(s, sequence, payload), 0);
        want.push_back(reassembled(s, sequence, payload, 0));
        // Sequence numbers wrap within 3 bits.
        sequence = static_cast<uint8_t>((sequence + 1) & 7);
        EXPECT_EQ(f.pool.openSlots(), 0u) << n;
        EXPECT_EQ(f.pool.bytesInUse(), 0u) << n;
    }
    EXPECT_EQ(f.completed, want);
    EXPECT_EQ(f.pool.stats().framesDropped, 0u);
    EXPECT_EQ(f.pool.stats().packetsRefused, 0u);
}

TEST(FastPacket, TakenInPlaceAWaitingPacketComesFirstAndKeepsItsStorage)
{
    // A packet opened through allocate() is complete at once and its message
    // is held outside: the next take gives it first, and its storage is never
    // handed to a later packet.
    const Sender s;
    Feeder f(100000, 255, true);
    // The test owns this message and fills its 20 bytes itself, so it reads as complete.
    std::shared_ptr<Ktf::KtfMessage> held = f.pool.allocate(0x1234, 20, 0);
    ASSERT_NE(held, nullptr);
    held->frame().length = 20;
    std::memset(held->frame().data, 0x5A, 20);
    const Bytes payload = payloadOf(9, 1);
    const auto frames = splitFastPacket(s, 0, payload);
    // The first frame of the 9-byte packet completes nothing, yet this take returns the held
    // message.
    f.feed(frames[0], 0);
    ASSERT_EQ(f.completed.size(), 1u);
    EXPECT_EQ(f.completed[0], Bytes(20, 0x5A));
    f.feed(frames[1], 0);
    ASSERT_EQ(f.completed.size(), 2u);
    EXPECT_EQ(f.completed[1], reassembled(s, 0, payload, 0));
    // A packet small enough for the held storage, in its slot.
    f.feedAll(splitFastPacket(s, 1, payloadOf(4, 3)), 1);
    ASSERT_EQ(f.completed.size(), 3u);
    EXPECT_EQ(f.completed[2], reassembled(s, 1, payloadOf(4, 3), 0));
    // The held bytes are untouched after a later packet used the pool.
    EXPECT_EQ(bytesOf(*held), Bytes(20, 0x5A));
    EXPECT_EQ(f.pool.openSlots(), 0u);
}

TEST(FastPacket, ByteBudgetLimitsOpenPackets)
{
    const Sender a{129029, 1}, b{129029, 2}, c{129029, 3};
    Feeder f(100, 255);
    f.feed(splitFastPacket(a, 0, payloadOf(90, 0))[0], 0); // 103 bytes: over budget
    EXPECT_EQ(f.pool.openSlots(), 0u);
    const auto fb = splitFastPacket(b, 0, payloadOf(50, 0)); // 63 bytes
    f.feed(fb[0], 0);
    EXPECT_EQ(f.pool.bytesInUse(), 63u);
    const auto fc = splitFastPacket(c, 0, payloadOf(40, 0)); // 53 more: refused
    f.feed(fc[0], 0);
    EXPECT_EQ(f.pool.openSlots(), 1u);
    // Finishing b frees its 63 bytes, so c fits when fed again.
    f.feedAll({fb.begin() + 1, fb.end()}, 0);
    EXPECT_EQ(f.pool.bytesInUse(), 0u);
    // c is fed from its first frame again, now within the budget.
    f.feedAll(fc, 0);
    EXPECT_EQ(f.completed.size(), 2u);
}

TEST(FastPacket, CompletedPacketsWaitForPickupOldestFirst)
{
    const Sender s;
    FastPacketPool pool(100000, 255);
    // Adds through the record path with an explicit log time, so takes happen only where the test
    // asks.
    auto add = [&](const Bytes& frame, uint32_t t) {
        Ktf::KtfMessage m(VelmBufView(frame.data(), frame.size()));
        pool.addFrame(m.toKtf95Frame(), nullptr, t);
    };
    auto take = [&] {
        auto m = pool.takeCompleted();
        return m ? bytesOf(*m) : Bytes{};
    };

    // Oldest first frame first, whatever order they complete in.
    const auto slow = splitFastPacket(s, 1, payloadOf(10, 1));
    add(slow[0], 0);
    add(splitFastPacket(s, 2, payloadOf(4, 2))[0], 5);
    add(slow[1], 7);
    // slow's first frame came at 0, before the one-frame packet at 5, so slow is taken first even
    // though it completed later.
    EXPECT_EQ(take(), reassembled(s, 1, payloadOf(10, 1), 0));
    EXPECT_EQ(take(), reassembled(s, 2, payloadOf(4, 2), 0));
    EXPECT_EQ(pool.takeCompleted(), nullptr);

    // Equal times: slot order. A complete packet left waiting is not replaced
    // by the next one of its key.
    add(splitFastPacket(s, 3, payloadOf(5, 1))[0], 10);
    // Same PGN, source and sequence as the line above, at the same log time.
    add(splitFastPacket(s, 3, payloadOf(5, 2))[0], 10);
    EXPECT_EQ(take(), reassembled(s, 3, payloadOf(5, 1), 0));
    EXPECT_EQ(take(), reassembled(s, 3, payloadOf(5, 2), 0));
    EXPECT_EQ(pool.openSlots(), 0u);
}

TEST(FastPacket, UnusableFramesAreDropped)
{
    const Sender s;
    Bytes notCan = splitFastPacket(s, 0, payloadOf(3, 0))[0];
    // 0x94 in byte 0 makes this a carrier other than a CAN packet.
    notCan[0] = 0x94;
    const struct {
        const char* what;
        Bytes frame;
    } cases[] = {
        {"no data bytes", canPacket(s, {})},
        {"first frame without its count", canPacket(s, {0x00})},
        {"later frame with no open packet", canPacket(s, {0x03, 1, 2, 3, 4, 5, 6, 7})},
        {"not a CAN packet", notCan},
        {"too long to be one", Bytes(17, 0x95)},
    };
    for (bool inPlace : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(inPlace);
            Feeder f(100000, 255, inPlace);
            f.feed(c.frame, 0);
            EXPECT_TRUE(f.completed.empty());
            EXPECT_EQ(f.pool.openSlots(), 0u);
            // On both paths, each case counts as exactly one dropped frame.
            EXPECT_EQ(f.pool.stats().framesDropped, 1u);
        }
    }
}

TEST(KtfMessage, ToKtf95FrameCopiesOnlyCanPackets)
{
    // Reports id 42, so the test can see the id carried into the frame.
    struct FixedEndpoint : IEndpoint {
        uint8_t id() const override { return 42; }
    } endpoint;
    const Sender s;
    const Bytes packet = canPacket(s, {1, 2, 3}, 0x0203);

    VelmBuf b(packet.data(), packet.size(), packet.size());
    b.setTimestamp(0x11223344);
    const Ktf::KtfMessage plain(*b.record());
    const KTF95Frame f = plain.toKtf95Frame();
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.length, 11);
    // With no endpoint given, the frame takes 255, the null endpoint's id.
    EXPECT_EQ(f.endpointId, 255);
    EXPECT_EQ(f.timestamp, 0x11223344u);
    EXPECT_EQ(Bytes(f.bytes, f.bytes + 11), packet); // its own time stays in bytes 2-3
    // Bytes past the message's 11 stay zero.
    EXPECT_EQ(Bytes(f.bytes + 11, f.bytes + 16), Bytes(5, 0));
    EXPECT_EQ(Ktf::KtfMessage(*b.record(), &endpoint).toKtf95Frame().endpointId, 42);

    // A 17-byte 0x95 message, a 0xD0 message and a 3-byte 0x95 message each give kNotConvertible
    // and an all-zero byte area.
    for (const Bytes& bad : {Bytes(17, 0x95), Bytes{0xD0, 13, 0, 0, 0, 0, 0, 0, 0}, Bytes{0x95, 0, 0}}) {
        VelmBuf other(bad.data(), bad.size(), bad.size());
        const KTF95Frame g = Ktf::KtfMessage(*other.record()).toKtf95Frame();
        EXPECT_EQ(g.status, KTF95Frame::kNotConvertible);
        EXPECT_EQ(Bytes(g.bytes, g.bytes + 16), Bytes(16, 0));
    }
}

TEST(KtfMessage, NewStorageIsZeroedAndEndpointDefaultsToNull)
{
    Ktf::KtfMessage m(64);
    EXPECT_EQ(m.frame().capacity, 64u);
    EXPECT_EQ(m.frame().length, 0u);
    EXPECT_EQ(Bytes(m.frame().data, m.frame().data + 64), Bytes(64, 0));
    EXPECT_EQ(m.endpoint(), nullptr);
    // nullEndpoint returns one shared object, as the address check below shows.
    EXPECT_EQ(nullEndpoint().id(), 255);
    EXPECT_EQ(nullEndpoint().name(), "Null");
    EXPECT_EQ(&nullEndpoint(), &nullEndpoint());
}

TEST(KtfMessage, PgnRecordOfCanPacketsAndReassembledMessages)
{
    const Sender fast{129029, 1}, single{127250, 1}, request{59904, 1, 0x42}, proprietary{126720, 1, 0x42},
        undefinedFast{127000, 1};
    Bytes reassembledMessage = reassembled(fast, 0, payloadOf(20, 0), 0);
    Bytes shortD0 = reassembledMessage;
    // Twelve bytes is one short of the 13-byte reassembled header.
    shortD0.resize(12);
    Bytes carrier = canPacket(fast, {1, 2});
    carrier[0] = 0x94;
    struct Case {
        const char* what;
        Bytes frame;
        uint32_t pgn;        // the PGN found, 0 when none
        uint32_t recordPgn;  // the record's own PGN
        bool singleFrame;
        bool notConvertible;
    };
    // An undefined PGN in a fast-packet block finds a record whose own pgn is 1 and which is not
    // single-frame. Messages that cannot be read find a record whose pgn is 0, marked
    // single-frame.
    const Case cases[] = {
        {"fast-packet PGN", canPacket(fast, {0x20, 20}), 129029, 129029, false, false},
        {"single-frame PGN", canPacket(single, {1}), 127250, 127250, true, false},
        {"addressed PGN", canPacket(request, {1, 2, 3}), 59904, 59904, true, false},
        {"ranged proprietary PGN", canPacket(proprietary, {1}), 126720, 126720, false, false},
        {"undefined PGN in a fast-packet block", canPacket(undefinedFast, {1}), 127000, 1, false, false},
        {"reassembled message", reassembledMessage, 129029, 129029, false, false},
        {"reassembled message cut short", shortD0, 0, 0, true, true},
        {"another carrier", carrier, 0, 0, true, true},
        {"too long for a CAN packet", Bytes(17, 0x95), 0, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VelmBuf b(c.frame.data(), c.frame.size(), c.frame.size());
        Ktf::KtfMessage m(*b.record());
        const LibN2KPgn_s* record = m.pgnRecord();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(m.pgn(), c.pgn);
        EXPECT_EQ(record->pgn, c.recordPgn);
        EXPECT_EQ((record->flagsB & kN2KSingleFrameFlag) != 0, c.singleFrame);
        EXPECT_EQ(m.notConvertible(), c.notConvertible);
        // A second call returns the same record pointer.
        EXPECT_EQ(m.pgnRecord(), record);
    }
}

TEST(KtfMessage, PgnRecordKeepsARealRecordButRetriesAnUndefinedOne)
{
    Bytes frame = canPacket(Sender{127000, 1}, {1});
    VelmBuf b(frame.data(), frame.size(), frame.size());
    Ktf::KtfMessage m(*b.record());
    // 127000 yields the table's entry 1.
    EXPECT_EQ(m.pgnRecord(), &libN2KPgnTable[1]);

    // The lookup is repeated while it finds only an undefined record...
    m.frame().data[6] = static_cast<uint8_t>(129029 >> 8);
    m.frame().data[5] = static_cast<uint8_t>(129029);
    EXPECT_EQ(m.pgnRecord()->pgn, 129029u);
    // ...and a real one is kept.
    m.frame().data[6] = static_cast<uint8_t>(127250 >> 8);
    m.frame().data[5] = static_cast<uint8_t>(127250);
    EXPECT_EQ(m.pgnRecord()->pgn, 129029u);
    // pgn() also follows the kept record, not the rewritten bytes.
    EXPECT_EQ(m.pgn(), 129029u);
}

namespace {

// A frame with the log time it is fed at.
struct TimedFrame {
    Bytes bytes;
    uint32_t ms = 0;
};

struct Taken {
    size_t at; // the frame that completed it
    Bytes message;
    bool operator==(const Taken&) const = default;
};

// What one run took: each packet with the frame that completed it, and how many came whole.
struct Taking {
    std::vector<Taken> packets;
    size_t whole = 0; // packets taken whole
};

// Frame by frame through addFrameAndTake.
Taking takeOneByOne(FastPacketPool& pool, const std::vector<TimedFrame>& frames)
{
    Taking run;
    for (size_t i = 0; i < frames.size(); ++i)
        if (const VelmBuf_s* m = pool.addFrameAndTake(frames[i].bytes.data(), frames[i].bytes.size(), frames[i].ms))
            run.packets.push_back({i, Bytes(m->data, m->data + m->length)});
    return run;
}

// As the load takes them: a packet whole where it can, else frame by frame.
// (The load asks idle() first, to spare the call.)
Taking takeWholeWhereItCan(FastPacketPool& pool, const std::vector<TimedFrame>& frames)
{
    Taking run;
    for (size_t i = 0; i < frames.size(); ++i) {
        const TimedFrame& f = frames[i];
        // Room on the stack for the longest reassembled message.
        uint8_t message[FastPacketPool::kWholeRoom];
        FastPacketPool::Whole w;
        // startWhole tries to begin a whole packet at this frame, writing into message, and w
        // carries its progress.
        if (pool.startWhole(f.bytes.data(), f.bytes.size(), f.ms, message, w)) {
            size_t last = i;
            // Further frames are offered only while the packet is unfinished and continueWhole
            // accepts them; the first refused frame ends the attempt.
            while (!FastPacketPool::wholeDone(w) && last + 1 < frames.size() &&
                   pool.continueWhole(w, frames[last + 1].bytes.data(), frames[last + 1].bytes.size(),
                                      frames[last + 1].ms))
                ++last;
            // Once done, finishWhole gives the message length. The packet is recorded at its last
            // frame, and the loop resumes after it.
            if (FastPacketPool::wholeDone(w)) {
                const size_t n = pool.finishWhole(w);
                run.packets.push_back({last, Bytes(message, message + n)});
                ++run.whole;
                i = last;
                continue;
            }
        }
        // An unfinished attempt falls back to feeding frame i alone, and later frames come one by
        // one. For the runs to match, the attempt must leave the pool as if it had not been made.
        if (const VelmBuf_s* m = pool.addFrameAndTake(f.bytes.data(), f.bytes.size(), f.ms))
            run.packets.push_back({i, Bytes(m->data, m->data + m->length)});
    }
    return run;
}

// ms gives each frame's time. When it is shorter than frames, its last value repeats, so {0} puts
// every frame at 0. It must hold at least one value.
std::vector<TimedFrame> timed(const std::vector<Bytes>& frames, std::vector<uint32_t> ms)
{
    std::vector<TimedFrame> out;
    for (size_t i = 0; i < frames.size(); ++i)
        out.push_back({frames[i], i < ms.size() ? ms[i] : ms.back()});
    return out;
}

// The clock, slots, bytes and counters of two pools.
void expectPoolsAlike(const FastPacketPool& one, const FastPacketPool& whole)
{
    EXPECT_EQ(one.time(), whole.time());
    EXPECT_EQ(one.openSlots(), whole.openSlots());
    EXPECT_EQ(one.bytesInUse(), whole.bytesInUse());
    EXPECT_EQ(one.stats().framesDropped, whole.stats().framesDropped);
    EXPECT_EQ(one.stats().packetsRefused, whole.stats().packetsRefused);
    EXPECT_EQ(one.stats().packetsRestarted, whole.stats().packetsRestarted);
    EXPECT_EQ(one.stats().packetsExpired, whole.stats().packetsExpired);
}

// Both ways over the same frames: the same packets at the same frames, and
// the pools alike afterwards.
void expectSameAsOneByOne(const std::vector<TimedFrame>& frames, size_t budget, size_t slots, size_t wholeExpected)
{
    // Two fresh pools with the same limits, one for each way of taking.
    FastPacketPool one(budget, slots), whole(budget, slots);
    const Taking a = takeOneByOne(one, frames);
    const Taking b = takeWholeWhereItCan(whole, frames);
    EXPECT_EQ(a.packets, b.packets);
    EXPECT_EQ(b.whole, wholeExpected);
    expectPoolsAlike(one, whole);
}

// Concatenates the lists in argument order through a fold expression.
template <class... Lists>
std::vector<TimedFrame> joined(const Lists&... lists)
{
    std::vector<TimedFrame> out;
    (out.insert(out.end(), lists.begin(), lists.end()), ...);
    return out;
}

} // namespace

TEST(FastPacket, WholePacketsAreTheSameAsFrameByFrame)
{
    const Sender s, other{129029, 0x24}, high{130824, 5}, toOne{126208, 7, 1}, toTwo{126208, 7, 2};
    const auto a = splitFastPacket(s, 0, payloadOf(20, 1));  // 3 frames
    const auto b = splitFastPacket(other, 0, payloadOf(20, 2));
    // Resized to 12 bytes: the 8 header bytes and 4 data bytes.
    Bytes shortA1 = a[1];
    shortA1.resize(12);
    Bytes notCanA1 = a[1];
    notCanA1[0] = 0x94;
    const auto tooLong = splitFastPacket(s, 1, payloadOf(224, 3)); // 33 frames: never completes
    // A 20-byte packet takes 20 + 13 = 33 bytes, so a budget of 32 refuses it and 33 admits it.
    // Gaps of 749 and 750 ms sit on either side of the time-out. PGN 126208 has PF 0xED = 237, so
    // its PS is a destination, and a frame to destination 2 still joins the packet begun toward 1.
    const struct {
        const char* what;
        std::vector<TimedFrame> frames;
        size_t budget = 100000;
        size_t slots = 255;
        // How many packets the whole path must take whole; interleaving, faults, limits or an open
        // packet bring it to 0.
        size_t whole;
    } cases[] = {
        {"packets one after another",
         joined(timed(a, {0}), timed(splitFastPacket(s, 1, payloadOf(9, 4)), {5}),
                timed(splitFastPacket(s, 2, payloadOf(4, 5)), {9})),
         100000, 255, 3},
        {"a packet of one frame", timed(splitFastPacket(s, 0, payloadOf(6, 6)), {3}), 100000, 255, 1},
        {"the longest packet", timed(splitFastPacket(s, 0, payloadOf(223, 7)), {1}), 100000, 255, 1},
        {"a packet too long to complete", timed({tooLong.begin(), tooLong.begin() + 32}, {1}), 100000, 255, 0},
        {"two packets interleaved", timed({a[0], b[0], a[1], b[1], a[2], b[2]}, {0, 1, 2, 3, 4, 5}), 100000, 255, 0},
        {"a one-frame packet between the frames of another",
         timed({a[0], splitFastPacket(other, 0, payloadOf(5, 1))[0], a[1], a[2]}, {0}), 100000, 255, 0},
        {"a first frame, then the later frames of another packet", timed({a[0], b[1], b[2]}, {0}), 100000, 255, 0},
        {"frames just inside the time-out", timed(a, {0, 749, 1498}), 100000, 255, 1},
        {"a frame at the time-out", timed(a, {0, 750, 751}), 100000, 255, 0},
        {"the last frame past the time-out", timed(a, {0, 10, 800}), 100000, 255, 0},
        {"the log clock stepping back", timed(a, {100, 50, 60}), 100000, 255, 0},
        {"a repeated frame", timed({a[0], a[1], a[1], a[2]}, {0}), 100000, 255, 0},
        {"a lost frame, then the packet again",
         joined(timed({a[0], a[2]}, {0}), timed(splitFastPacket(s, 0, payloadOf(20, 9)), {1})), 100000, 255, 0},
        {"a frame cut short", timed({a[0], shortA1, a[2]}, {0}), 100000, 255, 0},
        {"a frame that is no CAN packet", timed({a[0], notCanA1, a[2]}, {0}), 100000, 255, 0},
        {"the log ends inside a packet", timed({a[0], a[1]}, {0}), 100000, 255, 0},
        {"a packet over the byte budget", timed(a, {0}), 32, 255, 0},
        {"a packet just inside the byte budget", timed(a, {0}), 33, 255, 1},
        {"a pool without slots", timed(a, {0}), 100000, 0, 0},
        {"a PGN from PF 240 on", timed(splitFastPacket(high, 3, payloadOf(30, 8)), {0}), 100000, 255, 1},
        {"frames of one sender to other destinations",
         timed({splitFastPacket(toOne, 0, payloadOf(20, 1))[0], splitFastPacket(toTwo, 0, payloadOf(20, 1))[1],
                splitFastPacket(toOne, 0, payloadOf(20, 1))[2]},
               {0}),
         100000, 255, 1},
        {"a whole packet after one left open",
         joined(timed({b[0]}, {0}), timed(a, {1}), timed({b[1], b[2]}, {2})), 100000, 255, 0},
        {"a whole packet after a stranded one expired",
         joined(timed({b[0], b[1]}, {0}), timed(a, {800}), timed(splitFastPacket(s, 1, payloadOf(9, 4)), {900})),
         100000, 255, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectSameAsOneByOne(c.frames, c.budget, c.slots, c.whole);
    }
}

TEST(FastPacket, AWholePacketIsItsReassembledMessage)
{
    const Sender s, high{130824, 5};
    for (const Sender& who : {s, high}) {
        const Bytes payload = payloadOf(30, 2);
        FastPacketPool pool(100000, 255);
        // 30 bytes take 5 frames, at times 7 to 11.
        const Taking run = takeWholeWhereItCan(pool, timed(splitFastPacket(who, 5, payload), {7, 8, 9, 10, 11}));
        ASSERT_EQ(run.whole, 1u);
        ASSERT_EQ(run.packets.size(), 1u);
        // The packet is recorded at its fifth frame, index 4.
        EXPECT_EQ(run.packets[0].at, 4u);
        EXPECT_EQ(run.packets[0].message, reassembled(who, 5, payload, 0));
        // The pool's clock ends at the last frame's time, 11, and no packet stays open.
        EXPECT_EQ(pool.time(), 11u);
        EXPECT_TRUE(pool.idle());
    }
}

TEST(FastPacket, WholePacketsAmongLossesRepeatsAndLateFramesMatchFrameByFrame)
{
    // Streams of packets from a few senders, some interleaved, with frames
    // lost, repeated, cut short and late, taken both ways.
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so each run sees the same 400 streams; it
    // returns the upper bits of its state.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const Sender senders[] = {{129029, 1}, {129029, 2}, {126208, 3, 9}, {130824, 4}};
    for (int stream = 0; stream < 400; ++stream) {
        SCOPED_TRACE(stream);
        std::vector<TimedFrame> frames;
        uint32_t ms = next() % 1000;
        std::vector<std::vector<Bytes>> open;
        for (int packet = 0; packet < 12; ++packet) {
            const Sender& who = senders[next() % 4];
            // Each packet holds 0 to 39 bytes under a random sequence, from one of the four
            // senders.
            open.push_back(splitFastPacket(who, uint8_t(next() % 8), payloadOf(next() % 40, uint8_t(next()))));
            // Drain the packets begun so far, interleaved at random.
            while (!open.empty() && next() % 3 != 0) {
                auto& p = open[next() % open.size()];
                Bytes f = p.front();
                p.erase(p.begin());
                // Each fault comes 1 time in 40. Fault 0 jumps the clock 750 to 849 ms, 1 cuts the
                // frame to 8 to 15 bytes, 2 drops it and 3 sends it twice; other frames come 0 to
                // 399 ms apart.
                const unsigned fault = next() % 40;
                ms += fault == 0 ? 750 + next() % 100 : next() % 400;
                if (fault == 1)
                    f.resize(8 + next() % 8);
                if (fault != 2)
                    frames.push_back({f, ms});
                if (fault == 3)
                    frames.push_back({f, ms});
                open.erase(std::remove_if(open.begin(), open.end(), [](const auto& q) { return q.empty(); }),
                           open.end());
            }
        }
        // A quarter of the streams get a 60-byte budget, enough for one packet of at most 39 + 13
        // = 52 bytes. Independently, a quarter get a single slot.
        const size_t budget = next() % 4 == 0 ? 60 : 100000;
        const size_t slots = next() % 4 == 0 ? 1 : 255;
        FastPacketPool one(budget, slots), whole(budget, slots);
        const Taking a = takeOneByOne(one, frames);
        const Taking b = takeWholeWhereItCan(whole, frames);
        // The count taken whole varies by stream and is not checked, only that both runs agree.
        EXPECT_EQ(a.packets, b.packets);
        expectPoolsAlike(one, whole);
    }
}
