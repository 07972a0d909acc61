#include "protocol/ktf/FastPacket.h"

#include <algorithm>
#include <cstring>

#include "protocol/ktf/KtfCodec.h"
#include "protocol/core/KtfCommand.h"

namespace Velmora {

namespace {

constexpr unsigned kMaxDataBytes = kCanPacketMaxLength - kCanPacketHeaderLength;
constexpr uint8_t kFirstFrameBytes = 6;
constexpr uint8_t kNextFrameBytes = 7;

// Log time since t. The load's clock never steps back, so the unsigned
// difference holds across any jump forward (and across the 32-bit wrap).
uint32_t ageOf(uint32_t now, uint32_t t)
{
    return now - t;
}

// Storage beyond a packet's bytes: a frame that carries all its data bytes
// copies them whole, though the packet may end inside its share.
constexpr size_t kSlackBytes = kNextFrameBytes;

// Copies the n bytes a frame carries into its share of the packet (share
// bytes; the frame may carry more or fewer). The storage is not cleared
// when a packet opens: each byte of a packet's data belongs to the share of
// one frame index, so a frame that comes first for its index and carries
// less than its share zeroes the rest, while a repeat only writes what it
// carries.
inline void copyPart(uint8_t* to, const uint8_t* from, size_t n, size_t share, bool firstOfIndex)
{
    n = std::min(n, share);
    std::memcpy(to, from, n);
    if (firstOfIndex)
        std::memset(to + n, 0, share - n);
}

static_assert(FastPacketPool::kWholeRoom == kN2kReassembledHeaderLength + kMaxFastPacketBytes);

} // namespace

FastPacketPool::FastPacketPool(size_t byteBudget, size_t slotCount) : slotLimit_(slotCount), byteBudget_(byteBudget)
{
    // Slots are made as packets first need them, most logs' few; the room
    // for all is taken at once, so that a slot never moves.
    slots_.reserve(slotCount);
}

FastPacketPool::~FastPacketPool()
{
    for (FastPacketSlot& slot : slots_)
        if (slot.isOpen())
            release(slot);
}

size_t FastPacketPool::openSlots() const
{
    return openCount_;
}

FastPacketSlot* FastPacketPool::filling(int32_t key)
{
    for (size_t i = 0; i < highWater_; ++i) {
        FastPacketSlot& slot = slots_[i];
        if (slot.key == key && slot.framesMissing > 0)
            return &slot;
    }
    return nullptr;
}

void FastPacketPool::release(FastPacketSlot& slot)
{
    if (!slot.isOpen())
        return;
    // Every open slot took its bytes when it opened, even once its message
    // has been handed out.
    bytesInUse_ -= std::min(bytesInUse_, slot.size);
    if (slot.isComplete())
        --completeCount_;
    --openCount_;
    slot.key = -1;
    slot.firstTick = slot.lastTick = 0;
    slot.size = 0;
    slot.framesMissing = slot.framesExpected = 0;
    slot.framesSeen = 0;
    // The storage stays for the slot's next packet while no one else holds it.
    if (slot.message && slot.message.use_count() != 1)
        slot.message.reset();
    while (highWater_ > 0 && !slots_[highWater_ - 1].isOpen())
        --highWater_;
}

void FastPacketPool::touched(uint32_t tick)
{
    // Ages keep their order when the clock moves, so one mark serves until a
    // packet is touched at a tick younger than it claims.
    if (ageOf(now_, oldestTick_) < ageOf(now_, tick))
        oldestTick_ = tick;
}

void FastPacketPool::expireScan()
{
    bool any = false;
    for (size_t i = 0; i < highWater_; ++i) {
        FastPacketSlot& slot = slots_[i];
        // A complete packet waits for takeCompleted however old it is.
        if (!slot.isOpen() || slot.isComplete())
            continue;
        if (ageOf(now_, slot.lastTick) >= timeoutTicks_) {
            release(slot);
            ++stats_.packetsExpired;
            continue;
        }
        if (!any || ageOf(now_, slot.lastTick) > ageOf(now_, oldestTick_))
            oldestTick_ = slot.lastTick;
        any = true;
    }
}

FastPacketSlot* FastPacketPool::open(int32_t key, size_t size, uint8_t framesExpected)
{
    if (key == -1 || filling(key) != nullptr)
        return nullptr;
    return openNew(key, size, framesExpected);
}

inline FastPacketSlot* FastPacketPool::openNew(int32_t key, size_t size, uint8_t framesExpected)
{
    if (size > byteBudget_ || bytesInUse_ > byteBudget_ - size)
        return nullptr;
    // The first free slot: every slot from highWater_ on is free.
    size_t at = 0;
    while (at < highWater_ && slots_[at].isOpen())
        ++at;
    if (at == slotLimit_)
        return nullptr;
    // Pointers compared: the slot count would take a division.
    if (slots_.data() + at == std::to_address(slots_.end()))
        slots_.emplace_back();
    FastPacketSlot* const free = &slots_[at];
    // Storage is handed out as it is: the frames write every byte of their
    // packet, and allocate() clears what it hands out.
    const size_t room = size + kSlackBytes;
    if (free->message && free->message->buffer().capacity() >= room) [[likely]] {
        // The slot's own storage, most packets.
        free->message->frame().length = 0;
    } else if (!giveStorage(*free, room)) {
        return nullptr;
    }
    if (openCount_ == completeCount_)
        oldestTick_ = now_;
    else
        touched(now_);
    ++openCount_;
    highWater_ = std::max(highWater_, at + 1);
    free->key = key;
    free->size = size;
    free->framesMissing = free->framesExpected = framesExpected;
    if (framesExpected == 0)
        ++completeCount_;
    free->framesSeen = 0;
    free->firstTick = free->lastTick = now_;
    bytesInUse_ += size;
    return free;
}

bool FastPacketPool::giveStorage(FastPacketSlot& slot, size_t room)
{
    std::shared_ptr<Ktf::KtfMessage> message;
    auto reusable = std::find_if(spare_.begin(), spare_.end(),
                                 [room](const auto& m) { return m->buffer().capacity() >= room; });
    if (reusable != spare_.end()) {
        message = std::move(*reusable);
        spare_.erase(reusable);
        message->frame().length = 0;
    } else {
        message = std::make_shared<Ktf::KtfMessage>(room);
        if (message->buffer().capacity() < room)
            return false;
    }
    // Storage too small for this packet may serve another.
    recycle(std::move(slot.message));
    slot.message = std::move(message);
    return true;
}

std::shared_ptr<Ktf::KtfMessage> FastPacketPool::allocate(int32_t key, size_t size, uint8_t framesExpected)
{
    FastPacketSlot* slot = open(key, size, framesExpected);
    if (slot == nullptr)
        return nullptr;
    // Zeroed, as a new message's bytes start.
    std::memset(slot->message->frame().data, 0, size);
    return slot->message;
}

int FastPacketPool::addFrame(const KTF95Frame& frame, uint8_t* frameIndexOut, uint32_t logTimeMs)
{
    now_ = logTimeMs;
    return addFrame(frame, frameIndexOut);
}

inline FastPacketSlot* FastPacketPool::addFirstFrame(const uint8_t* b, uint32_t timestamp, int32_t key,
                                                     unsigned dataBytes)
{
    const uint8_t* data = b + kCanPacketHeaderLength;
    const uint8_t counter = data[0];
    const uint8_t ps = b[5];
    const uint8_t pf = b[6];
    const uint8_t total = data[1];
    // A new first frame starts the packet again: the frames of the old one
    // must not be joined to it.
    if (FastPacketSlot* stale = filling(key)) {
        release(*stale);
        ++stats_.packetsRestarted;
    }
    const size_t size = total + kN2kReassembledHeaderLength;
    // The key is never -1 (the mark of a free slot).
    FastPacketSlot* slot = openNew(key, size, static_cast<uint8_t>(fastPacketFrames(total)));
    if (slot == nullptr) {
        ++stats_.packetsRefused;
        ++stats_.framesDropped;
        return nullptr;
    }
    VelmBuf_s& out = slot->message->frame();
    out.length = size;
    uint8_t* m = out.data;
    m[0] = KtfCommand::N2kReassembled;
    m[1] = static_cast<uint8_t>(size);
    m[2] = static_cast<uint8_t>(size >> 8);
    m[3] = pf > 239 ? 255 : ps;
    std::memcpy(m + 4, b + 4, 4);
    m[8] = static_cast<uint8_t>((counter & 0xE0) | 1);
    for (int i = 0; i < 4; ++i)
        m[9 + i] = static_cast<uint8_t>(timestamp >> (8 * i));
    if (dataBytes == kMaxDataBytes)
        std::memcpy(m + kN2kReassembledHeaderLength, data + 2, kFirstFrameBytes);
    else
        copyPart(m + kN2kReassembledHeaderLength, data + 2, dataBytes - 2, std::min<size_t>(total, kFirstFrameBytes),
                 true);
    // Frame 0 of a packet just opened (its clock set, at least this frame
    // expected): counted without the tests a later frame needs.
    slot->framesSeen = 1;
    if (--slot->framesMissing == 0)
        ++completeCount_;
    return slot;
}

inline bool FastPacketPool::addNextFrame(FastPacketSlot& slot, uint8_t frameIndex, const uint8_t* data,
                                         unsigned dataBytes)
{
    // Frame i's share starts 6 + 7 (i - 1) bytes into the data. An index the
    // packet has no frame for starts past its end.
    const size_t offset = kN2kReassembledHeaderLength - 1 + size_t{kNextFrameBytes} * frameIndex;
    const uint32_t bit = uint32_t{1} << frameIndex;
    const bool firstOfIndex = (slot.framesSeen & bit) == 0;
    if (offset < slot.size) {
        uint8_t* to = slot.message->frame().data + offset;
        if (dataBytes == kMaxDataBytes)
            std::memcpy(to, data + 1, kNextFrameBytes);
        else
            copyPart(to, data + 1, dataBytes - 1, std::min<size_t>(kNextFrameBytes, slot.size - offset), firstOfIndex);
    }
    slot.lastTick = now_;
    // Counted once, and only when the packet needs it: repeats and strays
    // never complete a packet early. The slot is being filled: frames are missing.
    if (frameIndex < slot.framesExpected && firstOfIndex) {
        slot.framesSeen |= bit;
        if (--slot.framesMissing == 0) {
            ++completeCount_;
            return true;
        }
    }
    return false;
}

int FastPacketPool::addFrame(const KTF95Frame& frame, uint8_t* frameIndexOut)
{
    expire();
    // The data are the bytes present after the header, as the frame's element
    // shows them; the length byte may say fewer.
    place(frame.bytes, std::min<unsigned>(frame.length, kCanPacketMaxLength), frame.timestamp,
          (frame.status & KTF95Frame::kNotConvertible) == 0, frameIndexOut);
    return 0;
}

inline FastPacketSlot* FastPacketPool::place(const uint8_t* b, unsigned present, uint32_t timestamp,
                                             bool convertible, uint8_t* frameIndexOut)
{
    const unsigned dataBytes =
        present > kCanPacketHeaderLength ? std::min<unsigned>(present - kCanPacketHeaderLength, kMaxDataBytes) : 0;
    const uint8_t frameIndex = b[kCanPacketHeaderLength] & 0x1F;
    const int32_t key = packetKey(b);
    if (frameIndexOut != nullptr)
        *frameIndexOut = frameIndex;

    // A frame without its counter byte (or a first frame without its byte
    // count) carries no packet.
    const unsigned needed = frameIndex == 0 ? 2 : 1;
    if (!convertible || b[0] != KtfCommand::CanPacket || dataBytes < needed) {
        ++stats_.framesDropped;
        return nullptr;
    }
    if (frameIndex == 0)
        return addFirstFrame(b, timestamp, key, dataBytes);

    FastPacketSlot* slot = filling(key);
    if (slot == nullptr) {
        ++stats_.framesDropped;
        return nullptr;
    }
    addNextFrame(*slot, frameIndex, b + kCanPacketHeaderLength, dataBytes);
    return slot;
}

const VelmBuf_s* FastPacketPool::addFrameAndTake(const uint8_t* bytes, size_t n, uint32_t logTimeMs)
{
    now_ = logTimeMs;
    // Every rare case behind one test, taken apart: a frame short of its 8
    // data bytes (devices pad their frames), a packet past the time-out, or
    // a complete packet waiting. The common path then calls nothing on its
    // way and keeps no register.
    const bool expiring = (openCount_ != completeCount_) & (logTimeMs - oldestTick_ >= timeoutTicks_);
    if ((n != kCanPacketMaxLength) | expiring | (completeCount_ != 0)) [[unlikely]]
        return addFrameAndTakeAny(bytes, n);
    if (bytes[0] != KtfCommand::CanPacket) [[unlikely]] {
        ++stats_.framesDropped;
        return nullptr;
    }
    const uint8_t frameIndex = bytes[kCanPacketHeaderLength] & 0x1F;
    const int32_t key = packetKey(bytes);
    if (frameIndex == 0)
        return addFirstFrameAndTake(bytes, key);
    FastPacketSlot* slot = filling(key);
    if (slot == nullptr) {
        ++stats_.framesDropped;
        return nullptr;
    }
    // No packet was complete before this frame: the one it completes is the only one.
    if (!addNextFrame(*slot, frameIndex, bytes + kCanPacketHeaderLength, kMaxDataBytes))
        return nullptr;
    return handOver(*slot);
}

const VelmBuf_s* FastPacketPool::addFirstFrameAndTake(const uint8_t* bytes, int32_t key)
{
    FastPacketSlot* slot = addFirstFrame(bytes, 0, key, kMaxDataBytes);
    // No packet was complete before this frame: a packet of one frame is the only one.
    if (slot == nullptr || !slot->isComplete())
        return nullptr;
    return handOver(*slot);
}

const VelmBuf_s* FastPacketPool::handOver(FastPacketSlot& slot)
{
    const VelmBuf_s* m = &slot.message->frame();
    release(slot);
    return m;
}

const VelmBuf_s* FastPacketPool::addFrameAndTakeAny(const uint8_t* bytes, size_t n)
{
    FastPacketSlot* slot;
    if (ktf95LayoutHolds(n)) {
        expire();
        slot = place(bytes, static_cast<unsigned>(n), 0, true, nullptr);
    } else {
        // Not a CAN packet's length: as a frame copied into its fixed room.
        KTF95Frame frame;
        std::memcpy(frame.bytes, bytes, std::min(n, sizeof frame.bytes));
        frame.length = static_cast<uint8_t>(n);
        addFrame(frame, nullptr);
        slot = nullptr;
    }
    if (completeCount_ == 0)
        return nullptr;
    // The packet this frame completed, when no other waits: no scan.
    if (completeCount_ != 1 || slot == nullptr || !slot->isComplete())
        slot = oldestComplete();
    return slot != nullptr ? handOver(*slot) : nullptr;
}

bool FastPacketPool::startWhole(const uint8_t* b, size_t n, uint32_t logTimeMs, uint8_t* out, Whole& w) const
{
    static_assert(kCanPacketCommand == KtfCommand::CanPacket && kDataAt == kCanPacketHeaderLength &&
                  kFrameBytes == kCanPacketMaxLength);
    // With no packet open, none can expire, be restarted or be waiting, and
    // the frames meet no other packet's: they open, fill and complete theirs
    // alone, as addFrameAndTake would take them.
    if (openCount_ != 0 || n != kCanPacketMaxLength || b[0] != KtfCommand::CanPacket ||
        (b[kCanPacketHeaderLength] & 0x1F) != 0)
        return false;
    const uint8_t total = b[kCanPacketHeaderLength + 1];
    const size_t size = total + kN2kReassembledHeaderLength;
    // A packet of more frames than an index can count never completes.
    if (fastPacketFrames(total) > 32 || slotLimit_ == 0 || size > byteBudget_ || bytesInUse_ > byteBudget_ - size)
        return false;
    // As addFirstFrame writes it (timestamp 0).
    out[0] = KtfCommand::N2kReassembled;
    out[1] = static_cast<uint8_t>(size);
    out[2] = static_cast<uint8_t>(size >> 8);
    out[3] = b[6] > 239 ? 255 : b[5];
    std::memcpy(out + 4, b + 4, 4);
    out[8] = static_cast<uint8_t>((b[kCanPacketHeaderLength] & 0xE0) | 1);
    std::memset(out + 9, 0, 4);
    std::memcpy(out + kN2kReassembledHeaderLength, b + kCanPacketHeaderLength + 2, kFirstFrameBytes);
    w.to = out + kN2kReassembledHeaderLength + kFirstFrameBytes;
    w.size = size;
    w.key = packetKey(b);
    w.lastTime = logTimeMs;
    w.next = 1;
    w.count = fastPacketFrames(total);
    return true;
}

FastPacketSlot* FastPacketPool::oldestComplete()
{
    FastPacketSlot* oldest = nullptr;
    for (size_t i = 0; i < highWater_; ++i) {
        FastPacketSlot& slot = slots_[i];
        if (!slot.isComplete())
            continue;
        if (oldest == nullptr || ageOf(now_, slot.firstTick) > ageOf(now_, oldest->firstTick))
            oldest = &slot;
    }
    return oldest;
}

std::shared_ptr<Ktf::KtfMessage> FastPacketPool::takeCompleted()
{
    if (completeCount_ == 0)
        return {};
    FastPacketSlot* oldest = oldestComplete();
    if (oldest == nullptr)
        return {};
    // Moved out, not shared: a copy of the pointer costs two atomic updates.
    std::shared_ptr<Ktf::KtfMessage> message = std::move(oldest->message);
    release(*oldest);
    return message;
}

void FastPacketPool::recycle(std::shared_ptr<Ktf::KtfMessage> message)
{
    // A few kept are enough: packets complete about as fast as they open.
    constexpr size_t kKept = 8;
    if (message && message.use_count() == 1 && spare_.size() < kKept)
        spare_.push_back(std::move(message));
}

void splitFastPacket(const uint8_t* data, size_t n, uint32_t id, uint8_t& sequence,
                     const FrameCallback& callback)
{
    const uint8_t s = static_cast<uint8_t>((sequence & 7) << 5);
    CanFrame frame;
    frame.id = id;
    frame.length = 8;
    frame.data.fill(0xFF);
    frame.data[0] = s;
    frame.data[1] = static_cast<uint8_t>(n);
    size_t used = std::min<size_t>(n, kFirstFrameBytes);
    std::copy_n(data, used, frame.data.begin() + 2);
    callback(frame);

    for (uint8_t k = 1; used < n; ++k) {
        frame.data.fill(0xFF);
        frame.data[0] = static_cast<uint8_t>(s | (k & 0x1F));
        const size_t chunk = std::min<size_t>(n - used, kNextFrameBytes);
        std::copy_n(data + used, chunk, frame.data.begin() + 1);
        used += chunk;
        callback(frame);
    }
    ++sequence;
}

} // namespace Velmora
