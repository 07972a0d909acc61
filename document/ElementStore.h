#pragma once
// The document's elements in packed form, with the bytes they do not share with the file.
#include <cassert>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/TQRElement.h"
#include "platform/Files.h"

namespace Velmora {

// Elements packed into 16 bytes each, in large chunks. An element's bytes are
// referenced in the file buffer where they lie there, and copied otherwise:
// first into the stale end of the file buffer that the scan freed, then into
// chunks of the store's own. Not synchronised: the document locks it.
class ElementStore {
public:
    // Elements per chunk: those of one chunk lie one after another in memory.
    static constexpr uint32_t kChunkShift = 17;
    static constexpr uint32_t kChunkElements = 1u << kChunkShift;

    // One stored element. Bytes are an offset into the file buffer or, with
    // kArenaFlag, into the store's own copies.
    struct Packed {
        uint32_t time;
        uint32_t ref;
        uint16_t length;
        uint8_t container;
        uint8_t content;
        uint32_t narrow : 18;    // the PGN, or the variant flags (slot)
        uint32_t source : 8;
        uint32_t direction : 2;
        uint32_t assembled : 1;
        uint32_t consumed : 1;
        uint32_t slot : 2;
    };
    static_assert(sizeof(Packed) == 16);

    // The file buffer that elements may reference: size bytes and a NUL.
    void setFile(uint8_t* bytes, uint64_t size);
    // Whether the store's memory, of elements and of copies, is set up a
    // window at a time as it grows (see PageBuffer::prepare), for one thread
    // that writes each element and copy as soon as it has its place: done by
    // the threads that put them otherwise, as they first touch it.
    void setPrepareAhead(bool on);
    // Ranges [first, second) of the file buffer, in ascending order, that no
    // element references and copies may fill; none once the parse ends.
    void setSpare(std::vector<std::pair<uint64_t, uint64_t>> ranges);
    void clear();

    // Throws DesktopErr -1394 when no more elements or bytes fit.
    void append(const TQRElement& element);
    // The same from the element's fields: bytes that lie in the file buffer
    // are referenced, others copied.
    void append(uint32_t time, ElementVariant variant, const uint8_t* bytes, uint16_t length, uint32_t pgn,
                uint8_t source, uint8_t direction, bool assembled, bool consumed)
    {
        // The common case in place: room in the last chunk, bytes in the
        // file buffer, a PGN that fits the element and no variant flags.
        if (hasRoom() && variant.flags == 0 && pgn < kNarrowLimit &&
            (length == 0 || bytes == nullptr || (bytes >= file && bytes + length <= file + fileSize + 1))) {
            const uint16_t n = bytes == nullptr ? 0 : length;
            *growInRoom() = packed(time, variant, n == 0 ? 0 : static_cast<uint32_t>(bytes - file), n, pgn, source,
                               direction, assembled, consumed);
            return;
        }
        appendAny(time, variant, bytes, length, pgn, source, direction, assembled, consumed);
    }

    // Filling the store from several threads: grow() (one thread) makes room
    // for one more element and gives its index; put() fills it, on any
    // thread, while the store may go on growing. Not synchronised otherwise.
    // Inline while the last chunk has room: the parse calls both for every
    // element.
    uint32_t grow()
    {
        if (cursor != cursorEnd) {
            ++cursor;
            return count++;
        }
        return growChunk();
    }
    // grow() n times: one step while the last chunk has room.
    void growBy(uint32_t n)
    {
        if (static_cast<size_t>(cursorEnd - cursor) >= n) {
            cursor += n;
            count += n;
            return;
        }
        for (; n > 0; --n)
            grow();
    }
    // True while grow() needs no new chunk (or window, see setPrepareAhead).
    bool hasRoom() const { return cursor != cursorEnd; }
    // grow() when hasRoom(), and the new element's place, for the thread
    // that fills it at once: one step of a pointer, no look-up of its chunk.
    Packed* growInRoom()
    {
        assert(hasRoom());
        ++count;
        return cursor++;
    }
    // The reference of an element's bytes: their offset in the file buffer,
    // or a copy's.
    uint32_t refOf(const uint8_t* bytes, uint16_t length)
    {
        if (bytes == nullptr || length == 0)
            return 0;
        if (file && bytes >= file && bytes + length <= file + fileSize + 1)
            return static_cast<uint32_t>(bytes - file);
        return storeCopy(bytes, length);
    }
    // Room for a copy of `length` (1 or more) bytes, and its reference; the
    // bytes are then written through copyAt(), on any thread, before the
    // element is read. Inline while the spare range copies go to now, or the
    // set-up part of the last arena chunk, has room: the parse reserves a
    // copy for every element whose bytes are not in the file.
    uint32_t reserveCopy(uint16_t length)
    {
        // The place is not needed here: its look-up is left out inlined.
        uint32_t ref;
        reserveCopyAt(length, ref);
        return ref;
    }
    // reserveCopy() and copyAt() of its reference at once, for the thread
    // that writes the copy straight away: the place is at hand already.
    uint8_t* reserveCopyAt(uint16_t length, uint32_t& ref)
    {
        if (spareAt < spare.size()) {
            auto& [start, end] = spare[spareAt];
            if (end - start >= length) {
                ref = static_cast<uint32_t>(start);
                start += length;
                return file + ref;
            }
        } else if (!arenaChunks.empty() && arenaReady - arenaUsed >= length) {
            ref = kArenaFlag | uint32_t(arenaChunks.size() - 1) << kArenaShift | arenaUsed;
            uint8_t* at = arenaChunks.back().data() + arenaUsed;
            arenaUsed += length;
            return at;
        }
        ref = reserveCopyAny(length);
        return copyAt(ref);
    }
    uint8_t* copyAt(uint32_t ref) const
    {
        if (ref & kArenaFlag)
            return arenaChunks[(ref & ~kArenaFlag) >> kArenaShift].data() + (ref & (kArenaChunkBytes - 1));
        return file + ref;
    }
    // True when the PGN and variant flags are held by the element itself, so
    // that put() of its packed form needs nothing else.
    static bool fitsInPlace(ElementVariant v, uint32_t pgn)
    {
        return (v.flags == 0 && pgn < kNarrowLimit) || pgn == 0;
    }
    // The packed form of an element whose PGN and flags fit in place
    // (fitsInPlace). Made as two words: field by field the compiler masks
    // and merges each bit-field apart. Either the flags or the PGN are 0, so
    // the narrow field is both or'ed.
    static Packed packed(uint32_t time, ElementVariant v, uint32_t ref, uint16_t length, uint32_t pgn, uint8_t source,
                         uint8_t direction, bool assembled, bool consumed)
    {
        return packedKind(time, ref, length | uint32_t(v.container) << 16 | uint32_t(v.content) << 24, v.flags, pgn,
                          source, direction, assembled, consumed);
    }
    // The same with the length and kind as one word, length | container <<
    // 16 | content << 24, for a caller that has them so at hand.
    static Packed packedKind(uint32_t time, uint32_t ref, uint32_t lengthKind, uint16_t flags, uint32_t pgn,
                             uint8_t source, uint8_t direction, bool assembled, bool consumed)
    {
        assert(fitsInPlace(ElementVariant(0, 0, flags), pgn));
        const uint32_t last = (pgn | flags) | uint32_t(source) << 18 | uint32_t(direction & 3) << 26 |
                              uint32_t(assembled) << 28 | uint32_t(consumed) << 29 |
                              uint32_t(flags != 0 ? SlotFlags : SlotPgn) << 30;
        const uint64_t words[2] = {time | uint64_t((lengthKind & 0xFFFF) == 0 ? 0 : ref) << 32,
                                   lengthKind | uint64_t(last) << 32};
        Packed p;
        std::memcpy(&p, words, sizeof p);
        return p;
    }
    void put(uint32_t index, const Packed& p) { *slotOf(index) = p; }
    // Any element, its PGN and flags kept apart when they do not fit in place.
    void put(uint32_t index, uint32_t time, ElementVariant v, uint32_t ref, uint16_t length, uint32_t pgn,
             uint8_t source, uint8_t direction, bool assembled, bool consumed);

    uint32_t size() const { return count; }
    const Packed& at(uint32_t index) const
    {
        return chunkStarts()[index >> kChunkShift][index & (kChunkElements - 1)];
    }
    // Null for an element without bytes.
    const uint8_t* bytesOf(const Packed& p) const
    {
        if (p.length == 0)
            return nullptr;
        return copyAt(p.ref);
    }
    // What reading elements takes, copied once for a walk over many: in
    // locals the compiler keeps them in registers from element to element,
    // where it reads the store's members again after every call it cannot
    // see into. Valid while the store does not change.
    class Reader {
    public:
        uint32_t size() const { return count; }
        const Packed& at(uint32_t index) const { return chunks[index >> kChunkShift][index & (kChunkElements - 1)]; }
        // As the store's bytesOf.
        const uint8_t* bytesOf(const Packed& p) const
        {
            if (p.length == 0)
                return nullptr;
            if (p.ref & kArenaFlag)
                return arena[(p.ref & ~kArenaFlag) >> kArenaShift].data() + (p.ref & (kArenaChunkBytes - 1));
            return file + p.ref;
        }

    private:
        friend class ElementStore;
        Packed* const* chunks;
        const Platform::PageBuffer* arena;
        uint8_t* file;
        uint32_t count;
    };
    Reader reader() const
    {
        Reader r;
        r.chunks = chunkStarts();
        r.arena = arenaChunks.data();
        r.file = file;
        r.count = count;
        return r;
    }
    // The PGN when it is stored in the element itself (0 when it is not, or
    // when there is none); hasWidePgn tells when pgnOf must look it up.
    static uint32_t narrowPgnOf(const Packed& p) { return p.slot == SlotPgn ? p.narrow : 0; }
    static bool hasWidePgn(const Packed& p) { return p.slot == SlotWide; }
    // The variant flags when they are stored in the element itself.
    static uint16_t flagsInPlace(const Packed& p) { return p.slot == SlotFlags ? static_cast<uint16_t>(p.narrow) : 0; }
    // The last word of an element, and what a row rebuild tests in it, read
    // at once: field by field the compiler extracts each bit-field apart.
    static uint32_t lastWord(const Packed& p)
    {
        uint32_t w;
        std::memcpy(&w, reinterpret_cast<const uint8_t*>(&p) + 12, sizeof w);
        return w;
    }
    static uint32_t narrowPgnIn(uint32_t w) { return (w >> 30) == SlotPgn ? w & (kNarrowLimit - 1) : 0; }
    static bool widePgnIn(uint32_t w) { return (w >> 30) == SlotWide; }
    static uint8_t sourceIn(uint32_t w) { return static_cast<uint8_t>(w >> 18); }
    // direction | assembled << 2 | consumed << 3
    static unsigned rowFlagsIn(uint32_t w) { return (w >> 26) & 15; }
    // Elements [first, first + n) lie one after another in memory when they
    // do not cross a chunk: the count of those from first on.
    uint32_t runFrom(uint32_t first) const { return kChunkElements - (first & (kChunkElements - 1)); }
    uint32_t pgnOf(uint32_t index, const Packed& p) const
    {
        if (p.slot == SlotPgn)
            return p.narrow;
        return p.slot == SlotWide ? widePgn(index) : 0;
    }
    // The element, referencing the stored bytes. Inline but for a wide PGN:
    // walks over every row read one element per row.
    TQRElement element(uint32_t index) const
    {
        const Packed& p = at(index);
        if (p.slot == SlotWide)
            return wideElement(index);
        TQRElement e(p.time, ElementVariant(p.container, p.content, flagsInPlace(p)), false, bytesOf(p), p.length);
        e.setPgn(narrowPgnOf(p));
        e.setSource(static_cast<uint8_t>(p.source));
        e.setDirection(static_cast<uint8_t>(p.direction));
        e.setAssembled(p.assembled);
        e.setConsumed(p.consumed);
        return e;
    }

private:
    // What the narrow field holds.
    enum Slot : uint32_t { SlotPgn = 0, SlotFlags = 1, SlotWide = 2 };
    struct WideFields {
        uint32_t pgn;
        uint16_t flags;
    };

    static constexpr uint32_t kNarrowLimit = 1u << 18;
    static constexpr uint32_t kArenaShift = 22;
    // The window that setPrepareAhead sets up at once.
    static constexpr uint32_t kPreparedBytes = 64 << 10;
    // A spare range with this much left is kept for later copies when one
    // copy does not fit it; a shorter rest is given up.
    static constexpr uint64_t kSpareKept = 64;
    static constexpr uint32_t kArenaChunkBytes = 1u << kArenaShift;
    static constexpr uint32_t kArenaFlag = 0x80000000u;
    static constexpr uint32_t kMaxArenaChunks = (kArenaFlag >> kArenaShift);
    static constexpr size_t kMaxChunks = (size_t(UINT32_MAX) >> kChunkShift) + 1;

    void appendAny(uint32_t time, ElementVariant variant, const uint8_t* bytes, uint16_t length, uint32_t pgn,
                   uint8_t source, uint8_t direction, bool assembled, bool consumed);
    uint32_t storeCopy(const uint8_t* bytes, uint16_t length);
    // reserveCopy() in every case: a spare range too short, a new arena
    // chunk, the next window of one set up.
    [[gnu::noinline]] uint32_t reserveCopyAny(uint16_t length);
    // An empty arena chunk for copies, out of line: seldom needed.
    [[gnu::noinline]] void newArenaChunk();
    // The next window of the last arena chunk set up, up to arenaReady.
    [[gnu::noinline]] void prepareArena();
    // grow() at a chunk's border, or with no room left.
    uint32_t growChunk();
    Packed* slotOf(uint32_t index)
    {
        return chunkStarts()[index >> kChunkShift] + (index & (kChunkElements - 1));
    }
    Packed* const* chunkStarts() const { return reinterpret_cast<Packed* const*>(chunkTable.data()); }
    uint32_t widePgn(uint32_t index) const;
    // element() of one whose PGN and flags are kept apart.
    [[gnu::noinline]] TQRElement wideElement(uint32_t index) const;

    // Read by every thread that puts elements; seldom changed.
    // Where each chunk starts, in a table that never moves, so that elements
    // can be put into chunks on other threads while the store grows. Room
    // for every chunk the store can have, in zero pages from the system given
    // as first touched: a small store pays for one page, not for a table of
    // half a megabyte from the heap.
    Platform::PageBuffer chunkTable;
    std::vector<Platform::PageBuffer> chunks; // the chunks in that table
    std::vector<Platform::PageBuffer> arenaChunks;
    uint8_t* file = nullptr;
    uint64_t fileSize = 0;
    // Changed with nearly every element by the one thread that grows the
    // store: on a cache line of their own, so that the threads putting
    // elements do not keep taking the line above away from it.
    alignas(64) uint32_t count = 0;
    // The place of element `count` while the last chunk has room for it,
    // and the end of that room; equal otherwise.
    Packed* cursor = nullptr;
    Packed* cursorEnd = nullptr;
    uint32_t arenaUsed = 0; // bytes used in the last arena chunk
    uint32_t arenaReady = kArenaChunkBytes; // bytes of it set up (see setPrepareAhead); never below arenaUsed
    // Bytes at the front of the first chunk, and of the first arena chunk,
    // that are set up: taken so from memory kept by the thread, where
    // setPrepareAhead has nothing to do, or set up since.
    size_t firstChunkReady = 0;
    size_t firstArenaReady = 0;
    bool prepareAhead = false;
    size_t spareAt = 0;     // the range copies go to next
    std::vector<std::pair<uint64_t, uint64_t>> spare;
    std::unordered_map<uint32_t, WideFields> wideFields;
};

} // namespace Velmora
