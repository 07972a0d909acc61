#include "document/ElementStore.h"

#include <cstring>

#include "protocol/core/DesktopErr.h"

namespace Velmora {

void ElementStore::setFile(uint8_t* bytes, uint64_t size)
{
    file = bytes;
    fileSize = size;
}

void ElementStore::setSpare(uint64_t start, uint64_t end)
{
    spareStart = start;
    spareEnd = end;
}

void ElementStore::clear()
{
    chunks.clear();
    chunks.shrink_to_fit();
    count = 0;
    arenaChunks.clear();
    arenaChunks.shrink_to_fit();
    arenaUsed = 0;
    file = nullptr;
    fileSize = 0;
    spareStart = spareEnd = 0;
    wideFields.clear();
}

uint32_t ElementStore::storeCopy(const uint8_t* bytes, uint16_t length)
{
    if (spareEnd - spareStart >= length) {
        std::memcpy(file + spareStart, bytes, length);
        uint32_t ref = static_cast<uint32_t>(spareStart);
        spareStart += length;
        return ref;
    }
    if (arenaChunks.empty() || kArenaChunkBytes - arenaUsed < length) {
        if (arenaChunks.size() >= kMaxArenaChunks)
            throw DesktopErr(ErrCode::NoStorage, "TQRDoc::addElement - element storage is full");
        arenaChunks.emplace_back(kArenaChunkBytes);
        arenaUsed = 0;
    }
    uint32_t chunk = static_cast<uint32_t>(arenaChunks.size() - 1);
    std::memcpy(arenaChunks.back().data() + arenaUsed, bytes, length);
    uint32_t ref = kArenaFlag | (chunk << kArenaShift) | arenaUsed;
    arenaUsed += length;
    return ref;
}

void ElementStore::append(const TQRElement& e)
{
    if (count == UINT32_MAX)
        throw DesktopErr(ErrCode::NoStorage, "TQRDoc::addElement - too many elements");
    if ((count & (kChunkElements - 1)) == 0 && (count >> kChunkShift) >= chunks.size())
        chunks.emplace_back(size_t(kChunkElements) * sizeof(Packed));

    Packed p {};
    p.time = e.time();
    const uint8_t* bytes = e.data();
    uint16_t length = bytes ? e.length() : 0;
    if (length > 0) {
        if (file && bytes >= file && bytes + length <= file + fileSize + 1)
            p.ref = static_cast<uint32_t>(bytes - file);
        else
            p.ref = storeCopy(bytes, length);
    }
    p.length = length;
    ElementVariant v = e.variant();
    p.container = v.container;
    p.content = v.content;
    uint32_t pgn = e.pgn();
    constexpr uint32_t kNarrowLimit = 1u << 18;
    if (v.flags == 0 && pgn < kNarrowLimit) {
        p.slot = SlotPgn;
        p.narrow = pgn;
    } else if (pgn == 0) {
        p.slot = SlotFlags;
        p.narrow = v.flags;
    } else {
        p.slot = SlotWide;
        wideFields[count] = WideFields {pgn, v.flags};
    }
    p.source = e.source();
    p.direction = e.direction();
    p.assembled = e.assembled();
    p.consumed = e.consumed();

    reinterpret_cast<Packed*>(chunks[count >> kChunkShift].data())[count & (kChunkElements - 1)] = p;
    ++count;
}

uint32_t ElementStore::widePgn(uint32_t index) const
{
    return wideFields.at(index).pgn;
}

TQRElement ElementStore::element(uint32_t index) const
{
    const Packed& p = at(index);
    uint16_t flags = 0;
    if (p.slot == SlotFlags)
        flags = static_cast<uint16_t>(p.narrow);
    else if (p.slot == SlotWide)
        flags = wideFields.at(index).flags;
    TQRElement e(p.time, ElementVariant(p.container, p.content, flags), false, bytesOf(p), p.length);
    e.setPgn(pgnOf(index, p));
    e.setSource(static_cast<uint8_t>(p.source));
    e.setDirection(static_cast<uint8_t>(p.direction));
    e.setAssembled(p.assembled);
    e.setConsumed(p.consumed);
    return e;
}

} // namespace Velmora
