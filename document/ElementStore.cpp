#include "document/ElementStore.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "protocol/core/DesktopErr.h"

namespace Velmora {

namespace {

// The memory of the last store this thread cleared, cleared again, for the
// next store it fills: one small log loaded after another would otherwise
// map, set up and unmap a chunk of elements, the chunk table and a chunk of
// copies each time, which costs more than the small load itself. Only the
// front of each is kept set up (kKeptBytes), so that a thread that once
// loaded a large log does not go on holding its memory.
struct KeptMemory {
    Platform::PageBuffer chunkTable; // zero
    Platform::PageBuffer chunk;      // zero
    Platform::PageBuffer arenaChunk; // zero
    // Bytes at the front of chunk and arenaChunk whose pages are set up.
    size_t chunkReady = 0;
    size_t arenaReady = 0;
};
thread_local KeptMemory kept;

constexpr size_t kKeptBytes = size_t(256) << 10;

// Clears the first `used` bytes of a buffer given back for another store,
// of which the first `ready` bytes (`used` at least) are set up, keeping at
// most kKeptBytes of it set up; gives how many are.
size_t clearForKeeping(Platform::PageBuffer& b, size_t used, size_t ready)
{
    used = std::min(used, b.size());
    ready = std::min(std::max(ready, used), b.size());
    std::memset(b.data(), 0, std::min(used, kKeptBytes));
    if (ready > kKeptBytes) {
        b.discardAfter(kKeptBytes);
        return kKeptBytes;
    }
    return ready;
}

} // namespace

void ElementStore::setFile(uint8_t* bytes, uint64_t size)
{
    file = bytes;
    fileSize = size;
}

void ElementStore::setSpare(std::vector<std::pair<uint64_t, uint64_t>> ranges)
{
    spare = std::move(ranges);
    spareAt = 0;
}

void ElementStore::clear()
{
    // The first chunk of each kind and the table go to the thread's kept
    // memory, cleared, unless it holds some already.
    if (!chunks.empty() && kept.chunk.data() == nullptr) {
        const size_t used = size_t(std::min(count, kChunkElements)) * sizeof(Packed);
        kept.chunkReady = clearForKeeping(chunks.front(), used, firstChunkReady);
        kept.chunk = std::move(chunks.front());
    }
    if (chunkTable.data() != nullptr && kept.chunkTable.data() == nullptr) {
        std::memset(chunkTable.data(), 0, chunks.size() * sizeof(Packed*));
        kept.chunkTable = std::move(chunkTable);
    }
    if (!arenaChunks.empty() && kept.arenaChunk.data() == nullptr) {
        const size_t used = arenaChunks.size() == 1 ? arenaUsed : kArenaChunkBytes;
        kept.arenaReady = clearForKeeping(arenaChunks.front(), used, firstArenaReady);
        kept.arenaChunk = std::move(arenaChunks.front());
    }
    chunks.clear();
    chunks.shrink_to_fit();
    chunkTable.reset();
    count = 0;
    cursor = cursorEnd = nullptr;
    arenaChunks.clear();
    arenaChunks.shrink_to_fit();
    arenaUsed = 0;
    firstChunkReady = 0;
    firstArenaReady = 0;
    file = nullptr;
    fileSize = 0;
    spare.clear();
    spareAt = 0;
    wideFields.clear();
}

uint32_t ElementStore::storeCopy(const uint8_t* bytes, uint16_t length)
{
    uint32_t ref;
    std::memcpy(reserveCopyAt(length, ref), bytes, length);
    return ref;
}

uint32_t ElementStore::reserveCopyAny(uint16_t length)
{
    // Ranges are taken in order; the end of one too short for a copy is left.
    while (spareAt < spare.size()) {
        auto& [start, end] = spare[spareAt];
        if (end - start >= length) {
            const uint32_t ref = static_cast<uint32_t>(start);
            start += length;
            return ref;
        }
        if (end - start >= kSpareKept)
            break;
        ++spareAt;
    }
    if (arenaChunks.empty() || kArenaChunkBytes - arenaUsed < length)
        newArenaChunk();
    uint32_t chunk = static_cast<uint32_t>(arenaChunks.size() - 1);
    uint32_t ref = kArenaFlag | (chunk << kArenaShift) | arenaUsed;
    arenaUsed += length;
    if (arenaUsed > arenaReady) [[unlikely]]
        prepareArena();
    return ref;
}

void ElementStore::newArenaChunk()
{
    if (arenaChunks.size() >= kMaxArenaChunks)
        throw DesktopErr(ErrCode::NoStorage, "TQRDoc::addElement - element storage is full");
    // The table never moves, so that copies can be written on other
    // threads while the store grows.
    if (arenaChunks.capacity() == 0)
        arenaChunks.reserve(kMaxArenaChunks);
    if (arenaChunks.empty() && kept.arenaChunk.data() != nullptr) {
        arenaChunks.push_back(std::move(kept.arenaChunk));
        firstArenaReady = std::exchange(kept.arenaReady, 0);
    } else {
        arenaChunks.emplace_back(kArenaChunkBytes);
    }
    arenaUsed = 0;
    arenaReady = prepareAhead ? 0 : kArenaChunkBytes;
}

void ElementStore::prepareArena()
{
    const uint32_t from = arenaReady;
    arenaReady = std::min(kArenaChunkBytes, (arenaUsed | (kPreparedBytes - 1)) + 1);
    // A kept chunk's front is set up already.
    if (arenaChunks.size() > 1 || arenaReady > firstArenaReady)
        arenaChunks.back().prepare(from, arenaReady - from);
    if (arenaChunks.size() == 1)
        firstArenaReady = std::max<size_t>(firstArenaReady, arenaReady);
}

void ElementStore::setPrepareAhead(bool on)
{
    prepareAhead = on;
    arenaReady = on ? std::min(arenaReady, arenaUsed) : kArenaChunkBytes;
}

void ElementStore::append(const TQRElement& e)
{
    const uint8_t* bytes = e.data();
    append(e.time(), e.variant(), bytes, bytes ? e.length() : 0, e.pgn(), e.source(), e.direction(), e.assembled(),
           e.consumed());
}

void ElementStore::appendAny(uint32_t time, ElementVariant v, const uint8_t* bytes, uint16_t length, uint32_t pgn,
                             uint8_t source, uint8_t direction, bool assembled, bool consumed)
{
    const uint32_t index = grow();
    if (bytes == nullptr)
        length = 0;
    put(index, time, v, refOf(bytes, length), length, pgn, source, direction, assembled, consumed);
}

uint32_t ElementStore::growChunk()
{
    if (count == UINT32_MAX)
        throw DesktopErr(ErrCode::NoStorage, "TQRDoc::addElement - too many elements");
    if ((count & (kChunkElements - 1)) == 0 && (count >> kChunkShift) >= chunks.size()) {
        if (chunkTable.data() == nullptr)
            chunkTable = kept.chunkTable.data() != nullptr ? std::move(kept.chunkTable)
                                                           : Platform::PageBuffer(kMaxChunks * sizeof(Packed*));
        if (chunks.empty() && kept.chunk.data() != nullptr) {
            chunks.push_back(std::move(kept.chunk));
            firstChunkReady = std::exchange(kept.chunkReady, 0);
        } else {
            chunks.emplace_back(size_t(kChunkElements) * sizeof(Packed));
        }
        reinterpret_cast<Packed**>(chunkTable.data())[chunks.size() - 1] =
            reinterpret_cast<Packed*>(chunks.back().data());
    }
    // The rest of the chunk is room for grow()'s quick path, but for the
    // last element of the last chunk: count would wrap.
    const uint32_t index = count++;
    Packed* chunk = slotOf(index & ~(kChunkElements - 1));
    cursor = slotOf(index) + 1;
    cursorEnd = chunk + (index >> kChunkShift == kMaxChunks - 1 ? kChunkElements - 1 : kChunkElements);
    if (prepareAhead) {
        // The room ends at the next window's border, whose pages are set up
        // here at once; the elements are written as soon as they are grown.
        constexpr uint32_t kPreparedElements = kPreparedBytes / sizeof(Packed);
        const uint32_t at = index & (kChunkElements - 1);
        cursorEnd = std::min(cursorEnd, chunk + ((at | (kPreparedElements - 1)) + 1));
        // A kept chunk's front is set up already.
        const size_t end = size_t(cursorEnd - chunk) * sizeof(Packed);
        if (index >= kChunkElements || end > firstChunkReady)
            chunks[index >> kChunkShift].prepare(size_t(at) * sizeof(Packed), end - size_t(at) * sizeof(Packed));
        if (index < kChunkElements)
            firstChunkReady = std::max(firstChunkReady, end);
    }
    return index;
}

void ElementStore::put(uint32_t index, uint32_t time, ElementVariant v, uint32_t ref, uint16_t length, uint32_t pgn,
                       uint8_t source, uint8_t direction, bool assembled, bool consumed)
{
    pgn &= 0x1FFFFFFF;
    Packed p = packed(time, v, ref, length, fitsInPlace(v, pgn) ? pgn : 0, source, direction, assembled, consumed);
    if (!fitsInPlace(v, pgn)) {
        p.slot = SlotWide;
        p.narrow = 0;
        wideFields[index] = WideFields {pgn, v.flags};
    }
    put(index, p);
}

uint32_t ElementStore::widePgn(uint32_t index) const
{
    return wideFields.at(index).pgn;
}

TQRElement ElementStore::wideElement(uint32_t index) const
{
    const Packed& p = at(index);
    const WideFields& wide = wideFields.at(index);
    TQRElement e(p.time, ElementVariant(p.container, p.content, wide.flags), false, bytesOf(p), p.length);
    e.setPgn(wide.pgn);
    e.setSource(static_cast<uint8_t>(p.source));
    e.setDirection(static_cast<uint8_t>(p.direction));
    e.setAssembled(p.assembled);
    e.setConsumed(p.consumed);
    return e;
}

} // namespace Velmora
