#include "protocol/ktf/FastPacket.h"

#include <algorithm>
#include <cstring>

#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/KtfCommand.h"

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

// Copies n bytes, at most `full`: a full frame's share, the common case, as
// a copy of known length rather than a byte loop.
inline void copyShort(uint8_t* to, const uint8_t* from, size_t n, size_t full)
{
    if (n == full && full == kNextFrameBytes)
        std::memcpy(to, from, kNextFrameBytes);
    else if (n == full && full == kFirstFrameBytes)
        std::memcpy(to, from, kFirstFrameBytes);
    else
        std::memcpy(to, from, n);
}

} // namespace

FastPacketPool::FastPacketPool(size_t byteBudget, size_t slotCount) : slots_(slotCount), byteBudget_(byteBudget) {}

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

FastPacketSlot* FastPacketPool::openNew(int32_t key, size_t size, uint8_t framesExpected)
{
    if (size > byteBudget_ || bytesInUse_ > byteBudget_ - size)
        return nullptr;
    // The first free slot: every slot from highWater_ on is free.
    size_t at = 0;
    while (at < highWater_ && slots_[at].isOpen())
        ++at;
    if (at == slots_.size())
        return nullptr;
    const auto free = slots_.begin() + static_cast<std::ptrdiff_t>(at);
    if (free->message && free->message->buffer().capacity() >= size) {
        // The slot's own storage, most packets: zeroed, as a new message's bytes start.
        std::memset(free->message->frame().data, 0, size);
        free->message->frame().length = 0;
    } else {
        std::shared_ptr<Ktf::KtfMessage> message;
        auto reusable = std::find_if(spare_.begin(), spare_.end(),
                                     [size](const auto& m) { return m->buffer().capacity() >= size; });
        if (reusable != spare_.end()) {
            message = std::move(*reusable);
            spare_.erase(reusable);
            std::memset(message->frame().data, 0, size);
            message->frame().length = 0;
        } else {
            message = std::make_shared<Ktf::KtfMessage>(size);
            if (message->buffer().capacity() < size)
                return nullptr;
        }
        // Storage too small for this packet may serve another.
        recycle(std::move(free->message));
        free->message = std::move(message);
    }
    if (openCount_ == completeCount_)
        oldestTick_ = now_;
    else
        touched(now_);
    ++openCount_;
    highWater_ = std::max(highWater_, static_cast<size_t>(free - slots_.begin()) + 1);
    free->key = key;
    free->size = size;
    free->framesMissing = free->framesExpected = framesExpected;
    if (framesExpected == 0)
        ++completeCount_;
    free->framesSeen = 0;
    free->firstTick = free->lastTick = now_;
    bytesInUse_ += size;
    return &*free;
}

std::shared_ptr<Ktf::KtfMessage> FastPacketPool::allocate(int32_t key, size_t size, uint8_t framesExpected)
{
    FastPacketSlot* slot = open(key, size, framesExpected);
    return slot != nullptr ? slot->message : nullptr;
}

void FastPacketPool::countFrame(FastPacketSlot& slot, uint8_t frameIndex)
{
    slot.lastTick = now_;
    touched(now_);
    // A frame index counts once, and only when the packet needs it: repeats
    // and strays never complete a packet early.
    const uint32_t bit = uint32_t{1} << frameIndex;
    if (frameIndex < slot.framesExpected && (slot.framesSeen & bit) == 0 && slot.framesMissing > 0) {
        slot.framesSeen |= bit;
        if (--slot.framesMissing == 0)
            ++completeCount_;
    }
}

int FastPacketPool::addFrame(const KTF95Frame& frame, uint8_t* frameIndexOut, uint32_t logTimeMs)
{
    now_ = logTimeMs;
    return addFrame(frame, frameIndexOut);
}

FastPacketSlot* FastPacketPool::addFirstFrame(const uint8_t* b, uint32_t timestamp, int32_t key, unsigned dataBytes)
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
    FastPacketSlot* slot = key == -1 ? nullptr : openNew(key, size, static_cast<uint8_t>(fastPacketFrames(total)));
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
    const size_t first = std::min<size_t>({total, kFirstFrameBytes, dataBytes - 2});
    copyShort(m + kN2kReassembledHeaderLength, data + 2, first, kFirstFrameBytes);
    countFrame(*slot, 0);
    return slot;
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
    const uint8_t counter = b[kCanPacketHeaderLength];
    const uint8_t frameIndex = counter & 0x1F;
    const uint8_t sequence = counter >> 5;
    // Source, PS, PF and the page byte as one word; the PGN keeps PS from PF 240 on.
    const uint32_t id = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
    const uint32_t pgn = (id >> 8) & (b[6] > 239 ? 0x3FFFFu : 0x3FF00u);
    const int32_t key = static_cast<int32_t>(pgn | (id & 0xFF) << 18 | static_cast<uint32_t>(sequence) << 26);
    if (frameIndexOut != nullptr)
        *frameIndexOut = frameIndex;

    // A frame without its counter byte (or a first frame without its byte
    // count) carries no packet.
    const unsigned needed = frameIndex == 0 ? 2 : 1;
    if (!convertible || b[0] != KtfCommand::CanPacket || dataBytes < needed) {
        ++stats_.framesDropped;
        return nullptr;
    }
    const uint8_t* data = b + kCanPacketHeaderLength;

    // A first frame opens a packet: out of line, to keep the common path short.
    if (frameIndex == 0)
        return addFirstFrame(b, timestamp, key, dataBytes);

    FastPacketSlot* slot = filling(key);
    if (slot == nullptr) {
        ++stats_.framesDropped;
        return nullptr;
    }
    const size_t offset = kN2kReassembledHeaderLength - 1 + size_t{kNextFrameBytes} * frameIndex;
    if (offset < slot->size) {
        const size_t n = std::min<size_t>({kNextFrameBytes, dataBytes - 1, slot->size - offset});
        copyShort(slot->message->frame().data + offset, data + 1, n, kNextFrameBytes);
    }
    countFrame(*slot, frameIndex);
    return slot;
}

const VelmBuf_s* FastPacketPool::addFrameAndTake(const uint8_t* bytes, size_t n, uint32_t logTimeMs)
{
    now_ = logTimeMs;
    FastPacketSlot* slot;
    if (n > kCanPacketHeaderLength && n <= kCanPacketMaxLength) {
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
    if (slot == nullptr)
        return nullptr;
    const VelmBuf_s* m = &slot->message->frame();
    release(*slot);
    return m;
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

} // namespace Velmora
