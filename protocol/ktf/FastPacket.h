#pragma once
// NMEA 2000 fast packets: reassembled from KTF 0x95 CAN frames, and split into frames to send.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "protocol/ktf/CanFrame.h"
#include "protocol/ktf/KtfMessage.h"

namespace Velmora {

// One packet being reassembled.
struct FastPacketSlot {
    // -1 when free; else what tells the packet apart: its PGN, source and
    // sequence (the CAN identifier's bits 0-25 less the PS byte below PF
    // 240, and the sequence in bits 26-28).
    int32_t key = -1;
    // Pool clock (log milliseconds) when the packet opened and when its last frame came.
    uint32_t firstTick = 0;
    uint32_t lastTick = 0;
    // The packet's message; a free slot may keep the storage of its last
    // one, held by no one else, for its next packet.
    std::shared_ptr<Ktf::KtfMessage> message;
    // Message bytes the packet was opened with (its message may hold more).
    size_t size = 0;
    uint8_t framesMissing = 0;
    uint8_t framesExpected = 0;
    // Bit i: frame index i has been counted.
    uint32_t framesSeen = 0;

    bool isOpen() const { return key != -1; }
    bool isComplete() const { return isOpen() && framesMissing == 0; }
};

// What the pool threw away, for the load's diagnostics.
struct FastPacketStats {
    uint64_t framesDropped = 0;    // no open packet, refused first frame, or no data
    uint64_t packetsRefused = 0;   // first frames refused for want of a slot or budget
    uint64_t packetsRestarted = 0; // incomplete packets replaced by a new first frame
    uint64_t packetsExpired = 0;   // incomplete packets released by the time-out
};

// Reassembles NMEA 2000 fast packets from KTF 0x95 CAN frames into KTF 0xD0
// messages. The pool's clock is the log's own time in milliseconds, handed in
// with each frame, so an incomplete packet (a lost frame) gives back its slot
// and budget once 750 ms of log time pass without a frame for it.
class FastPacketPool {
public:
    static constexpr uint32_t kTimeoutTicks = 750;

    FastPacketPool(size_t byteBudget, size_t slotCount);
    ~FastPacketPool();
    FastPacketPool(const FastPacketPool&) = delete;
    FastPacketPool& operator=(const FastPacketPool&) = delete;

    // Takes one CAN frame seen at logTimeMs (which must not go backwards
    // during a load). Stores the frame index through frameIndexOut when
    // given. Always 0: frames that cannot be used are dropped.
    int addFrame(const KTF95Frame& frame, uint8_t* frameIndexOut, uint32_t logTimeMs);
    // The same at the pool's current time.
    int addFrame(const KTF95Frame& frame, uint8_t* frameIndexOut);
    // addFrame() and takeCompleted() at once, for a frame given as its n
    // message bytes (timestamp 0): the oldest complete packet's message, or
    // null. Its slot is free again, but its storage stays with the pool
    // unshared, so the bytes hold until the next call to the pool and no
    // reference count moves per packet.
    const VelmBuf_s* addFrameAndTake(const uint8_t* bytes, size_t n, uint32_t logTimeMs);

    // Most packets come whole: with no packet open, a first frame and the
    // next frames of its packet, one per index in order, each within the
    // time-out of the one before. Such a packet can be taken at once,
    // without a slot: startWhole at its first frame, continueWhole at each
    // frame addFrameAndTake would be handed next, and once wholeDone,
    // finishWhole. The pool is then left as addFrameAndTake would have left
    // it. Should a call return false, the pool is as before startWhole and
    // the packet's frames, from its first, are for addFrameAndTake.
    struct Whole {
        uint8_t* to;       // where the next frame's share goes
        size_t size;       // the message's length
        int32_t key;
        uint32_t lastTime; // the log time of the frame before
        unsigned next;     // the frame index due
        unsigned count;    // the frames the packet takes
    };
    // Bytes a packet taken whole may need: a header and 32 frames' data.
    static constexpr size_t kWholeRoom = 13 + 6 + 31 * 7;
    // A first frame of n message bytes seen at logTimeMs, the packet's
    // message written to out (kWholeRoom bytes).
    bool startWhole(const uint8_t* bytes, size_t n, uint32_t logTimeMs, uint8_t* out, Whole& w) const;
    bool continueWhole(Whole& w, const uint8_t* bytes, size_t n, uint32_t logTimeMs) const
    {
        // A frame as late as the time-out would find the packet expired.
        if (n != kFrameBytes || bytes[0] != kCanPacketCommand || (bytes[kDataAt] & 0x1F) != w.next ||
            packetKey(bytes) != w.key || logTimeMs - w.lastTime >= timeoutTicks_)
            return false;
        std::memcpy(w.to, bytes + kDataAt + 1, 7);
        w.to += 7;
        w.lastTime = logTimeMs;
        ++w.next;
        return true;
    }
    static bool wholeDone(const Whole& w) { return w.next == w.count; }
    // Whether no packet is open, as startWhole needs.
    bool idle() const { return openCount_ == 0; }
    // The message's length.
    size_t finishWhole(const Whole& w)
    {
        now_ = w.lastTime;
        return w.size;
    }

    // The key of a CAN packet's bytes: its identifier word (source, PS, PF,
    // page) without priority and direction and without the PS byte below PF
    // 240, where it is a destination, with the sequence in the priority's
    // place. Never -1.
    static int32_t packetKey(const uint8_t* b)
    {
        uint32_t id;
        std::memcpy(&id, b + 4, 4);
        id = id & (b[6] >= 240 ? 0x03FFFFFFu : 0x03FF00FFu);
        return static_cast<int32_t>(id | uint32_t(b[kDataAt] >> 5) << 26);
    }

    // The oldest complete packet as a 0xD0 message, or empty.
    std::shared_ptr<Ktf::KtfMessage> takeCompleted();
    // Whether takeCompleted has a packet to give.
    bool hasCompleted() const { return completeCount_ != 0; }
    // Gives back a message takeCompleted returned, once the caller is done
    // with it and holds the only reference: a later packet reuses its
    // storage instead of a new allocation. It must not be used afterwards.
    void recycle(std::shared_ptr<Ktf::KtfMessage> message);

    // Opens a slot for a packet of `size` message bytes; empty when the key
    // is already being filled, no slot is free or the budget would be passed.
    std::shared_ptr<Ktf::KtfMessage> allocate(int32_t key, size_t size, uint8_t framesExpected);

    // Moves the pool's clock (log milliseconds).
    void setTime(uint32_t logTimeMs) { now_ = logTimeMs; }
    uint32_t time() const { return now_; }

    size_t byteBudget() const { return byteBudget_; }
    size_t bytesInUse() const { return bytesInUse_; }
    size_t slotCount() const { return slotLimit_; }
    size_t openSlots() const;
    uint32_t timeoutTicks() const { return timeoutTicks_; }
    const FastPacketStats& stats() const { return stats_; }

private:
    // A CAN packet's message: its command, a header of kDataAt bytes, then
    // up to 8 data bytes.
    static constexpr uint8_t kCanPacketCommand = 0x95;
    static constexpr size_t kDataAt = 8;
    static constexpr size_t kFrameBytes = 16;

    // The open packet still being filled under this key.
    FastPacketSlot* filling(int32_t key);
    FastPacketSlot* open(int32_t key, size_t size, uint8_t framesExpected);
    // open() for a key known to have no packet being filled.
    FastPacketSlot* openNew(int32_t key, size_t size, uint8_t framesExpected);
    // New storage of at least room bytes for slot, from the spares or made:
    // whether there was any. Apart, so that opening in the slot's own
    // storage calls nothing.
    [[gnu::noinline]] bool giveStorage(FastPacketSlot& slot, size_t room);
    void release(FastPacketSlot& slot);
    // Releases the incomplete packets past the time-out; the scan is skipped
    // while none can be.
    void expire()
    {
        // Both tests at once: one branch, taken only when a scan is due.
        if ((openCount_ != completeCount_) & (now_ - oldestTick_ >= timeoutTicks_))
            expireScan();
    }
    void expireScan();
    // One frame's message bytes (present of them, 0 to 16; the first 9 may
    // be read whatever present says), after expire(): the slot the frame was
    // counted in, or null when it was dropped.
    FastPacketSlot* place(const uint8_t* b, unsigned present, uint32_t timestamp, bool convertible,
                          uint8_t* frameIndexOut);
    FastPacketSlot* addFirstFrame(const uint8_t* b, uint32_t timestamp, int32_t key, unsigned dataBytes);
    // A later frame's data (its counter byte first, dataBytes of them, at
    // least 1) in the packet it belongs to: whether it completed the packet.
    bool addNextFrame(FastPacketSlot& slot, uint8_t frameIndex, const uint8_t* data, unsigned dataBytes);
    // The parts of addFrameAndTake off its common path, apart so that the
    // common path keeps no register across a call: a whole first frame when
    // no packet is complete; every other case; the hand-over of a complete
    // packet.
    [[gnu::noinline]] const VelmBuf_s* addFirstFrameAndTake(const uint8_t* bytes, int32_t key);
    [[gnu::noinline]] const VelmBuf_s* addFrameAndTakeAny(const uint8_t* bytes, size_t n);
    [[gnu::noinline]] const VelmBuf_s* handOver(FastPacketSlot& slot);
    // The complete packet takeCompleted gives, or null.
    FastPacketSlot* oldestComplete();

    // Keeps the oldest-tick mark no younger than any incomplete packet.
    void touched(uint32_t tick);

    std::vector<FastPacketSlot> slots_;
    size_t slotLimit_;
    // Messages given back for reuse.
    std::vector<std::shared_ptr<Ktf::KtfMessage>> spare_;
    // Every open slot lies below highWater_: open() takes the first free slot,
    // so the scans stop where the few packets in flight end.
    size_t highWater_ = 0;
    size_t openCount_ = 0;
    size_t completeCount_ = 0;
    // No incomplete packet is older than this tick, so expire() can skip its
    // scan until the time-out has passed since it.
    uint32_t oldestTick_ = 0;
    size_t byteBudget_;
    size_t bytesInUse_ = 0;
    uint32_t timeoutTicks_ = kTimeoutTicks;
    uint32_t now_ = 0;
    FastPacketStats stats_;
};

// Frames a packet of n bytes takes: 6 bytes in the first, 7 in each other.
constexpr unsigned fastPacketFrames(unsigned n) { return n / 7 + 1; }

// Largest message a fast packet can carry: 6 + 31 x 7 bytes.
constexpr size_t kMaxFastPacketBytes = 223;

// Splits n message bytes (at most kMaxFastPacketBytes) into the frames of one
// fast packet under the identifier id, handed to callback in order: the
// counter byte (sequence in bits 5-7, frame index below), then the total in the
// first frame; unused bytes of the last frame are 0xFF. The sequence moves on
// by one.
void splitFastPacket(const uint8_t* data, size_t n, uint32_t id, uint8_t& sequence,
                     const FrameCallback& callback);

} // namespace Velmora
