// The row rebuild reads an element's PGN, source and flags from its last word;
// the elements handed out read the same.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "document/ElementStore.h"
#include "document/ParsedPiece.h"

namespace Velmora {
namespace {

TEST(ElementStore, RowFieldsReadFromTheLastWord)
{
    struct Case {
        ElementVariant variant;
        uint32_t pgn;
        uint8_t source;
        uint8_t direction;
        bool assembled;
        bool consumed;
        uint32_t narrowPgn; // expected
        unsigned flags;     // expected: direction | assembled << 2 | consumed << 3
        bool widePgn;       // expected
    };
    const Case cases[] = {
        {ElementVariant(MV_N2K), 0x3FFFF, 0xFF, 3, true, true, 0x3FFFF, 15, false},
        {ElementVariant(MV_N2K, MV_CANPACKET95, 0), 129029, 0x81, 2, true, false, 129029, 6, false},
        {ElementVariant(MV_N2K), 0, 7, 1, false, true, 0, 9, false},
        // Variant flags take the narrow field: no PGN there.
        {ElementVariant(MV_N183, uint16_t(0x1234)), 0, 0x40, 0, false, false, 0, 0, false},
        // A PGN too wide for the element is kept apart.
        {ElementVariant(MV_N2K), 0x40000, 0x22, 2, false, false, 0, 2, true},
        // So are a PGN and variant flags together.
        {ElementVariant(MV_N2K, uint16_t(0x55)), 127250, 0x10, 1, true, false, 0, 5, true},
    };
    ElementStore store;
    for (const Case& c : cases)
        store.append(1, c.variant, nullptr, 0, c.pgn, c.source, c.direction, c.assembled, c.consumed);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const uint32_t w = ElementStore::lastWord(store.at(i));
        EXPECT_EQ(ElementStore::narrowPgnIn(w), c.narrowPgn);
        EXPECT_EQ(ElementStore::sourceIn(w), c.source);
        EXPECT_EQ(ElementStore::rowFlagsIn(w), c.flags);
        EXPECT_EQ(ElementStore::widePgnIn(w), c.widePgn);
        EXPECT_EQ(store.pgnOf(i, store.at(i)), c.pgn);
        // The element handed out carries the same, wherever each is kept.
        const TQRElement e = store.element(i);
        EXPECT_EQ(e.time(), 1u);
        EXPECT_EQ(e.variant().container, c.variant.container);
        EXPECT_EQ(e.variant().content, c.variant.content);
        EXPECT_EQ(e.variant().flags, c.variant.flags);
        EXPECT_EQ(e.pgn(), c.pgn);
        EXPECT_EQ(e.source(), c.source);
        EXPECT_EQ(e.direction(), c.direction);
        EXPECT_EQ(e.assembled(), c.assembled);
        EXPECT_EQ(e.consumed(), c.consumed);
        EXPECT_EQ(e.data(), nullptr);
    }
}

// The parse's store loop packs an element from the record's length and kind
// read as one word; a record keeps them in the order the element does.
TEST(ElementStore, PackedFromTheLengthAndKindWordReadsBackItsFields)
{
    struct Case {
        uint16_t length;
        uint8_t container;
        uint8_t content;
        uint16_t flags;
        uint32_t pgn;
        uint8_t source;
        uint8_t direction;
        bool consumed;
        uint32_t lengthKind; // expected: length | container << 16 | content << 24
    };
    const Case cases[] = {
        {13, MV_CANPACKET95, MV_N2K, 0, 129025, 0x23, 1, true, 0x50'71'000Du},
        {0xFFFF, MV_N183, MV_N183, 0x1234, 0, 0xFF, 2, false, 0x20'20'FFFFu},
        {0, MV_TQR, MV_TQR, 0, 0, 0xFF, 0, false, 0x10'10'0000u},
    };
    ElementStore store;
    static uint8_t file[0x10000 + 1] = {};
    store.setFile(file, sizeof file - 1);
    for (const Case& c : cases) {
        PieceRecord r;
        r.length = c.length;
        r.container = c.container;
        r.content = c.content;
        EXPECT_EQ(r.lengthKind(), c.lengthKind);
        const uint32_t index = store.grow();
        store.put(index, ElementStore::packedKind(7, 0, r.lengthKind(), c.flags, c.pgn, c.source, c.direction, false,
                                                  c.consumed));
    }
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const TQRElement e = store.element(i);
        EXPECT_EQ(e.time(), 7u);
        EXPECT_EQ(e.length(), c.length);
        EXPECT_EQ(e.data(), c.length == 0 ? nullptr : file);
        EXPECT_EQ(e.variant(), ElementVariant(c.container, c.content, c.flags));
        EXPECT_EQ(e.pgn(), c.pgn);
        EXPECT_EQ(e.source(), c.source);
        EXPECT_EQ(e.direction(), c.direction);
        EXPECT_FALSE(e.assembled());
        EXPECT_EQ(e.consumed(), c.consumed);
    }
}

// Elements go on into the next chunk whichever way they are added: the
// quick path stops at a chunk's end.
TEST(ElementStore, ElementsCrossChunkBorders)
{
    ElementStore store;
    const uint32_t n = 2 * ElementStore::kChunkElements + 5;
    for (uint32_t i = 0; i < n; ++i) {
        if (i % 3 == 0) {
            const uint32_t index = store.grow();
            ASSERT_EQ(index, i);
            store.put(index, ElementStore::packed(i, ElementVariant(MV_N2K), 0, 0, i % 1000, 1, 2, false, false));
        } else if (i % 3 == 1 && store.hasRoom()) {
            *store.growInRoom() = ElementStore::packed(i, ElementVariant(MV_N2K), 0, 0, i % 1000, 1, 2, false, false);
        } else {
            store.append(i, ElementVariant(MV_N2K), nullptr, 0, i % 1000, 1, 2, false, false);
        }
    }
    ASSERT_EQ(store.size(), n);
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(store.at(i).time, i) << i;
        ASSERT_EQ(store.pgnOf(i, store.at(i)), i % 1000) << i;
    }
}

// Room made for many elements at once ends where as many single steps end,
// across chunk borders and the windows set up ahead, and every element put
// there reads back.
TEST(ElementStore, GrowByManyCrossesChunkAndWindowBorders)
{
    constexpr uint32_t kChunk = ElementStore::kChunkElements;
    // Steps, each followed by a single one: none, one, over a window's
    // border (4096 elements), up to a chunk's end exactly, none at a
    // chunk's start, up to the next chunk's end exactly, over a chunk's
    // border, and one.
    const uint32_t steps[] = {0, 1, 4095, kChunk - 4099, 0, kChunk - 2, kChunk + 5, 1};
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "set up ahead" : "faulted in");
        ElementStore store;
        store.setPrepareAhead(ahead);
        uint32_t expected = 0;
        for (const uint32_t n : steps) {
            const uint32_t from = store.size();
            store.growBy(n);
            expected += n;
            ASSERT_EQ(store.size(), expected) << "after a step of " << n;
            for (uint32_t i = from; i < expected; ++i)
                store.put(i, ElementStore::packed(i, ElementVariant(MV_N2K), 0, 0, i % 5000, 7, 1, false, false));
            // A single step after it lands right behind.
            const uint32_t next = store.grow();
            ASSERT_EQ(next, expected);
            store.put(next, ElementStore::packed(next, ElementVariant(MV_N2K), 0, 0, next % 5000, 7, 1, false, false));
            ++expected;
        }
        ASSERT_EQ(store.size(), 3 * kChunk + 9);
        for (uint32_t i = 0; i < store.size(); ++i) {
            ASSERT_EQ(store.at(i).time, i) << i;
            ASSERT_EQ(store.pgnOf(i, store.at(i)), i % 5000) << i;
        }
    }
}

// Set up ahead or not, and switched between the two part-way, the store
// keeps every element and copy across the borders of its windows and chunks.
TEST(ElementStore, ElementsAndCopiesSetUpAheadCrossWindowAndChunkBorders)
{
    struct Case {
        const char* name;
        bool aheadFirst;
        uint32_t switchAt; // the element at which setPrepareAhead is switched; UINT32_MAX: never
    };
    const Case cases[] = {
        {"plain", false, UINT32_MAX},
        {"ahead", true, UINT32_MAX},
        {"ahead, then plain inside a window", true, 4096 + 1000},
        {"plain, then ahead inside a window", false, 3 * 4096 + 7},
        {"ahead, then plain at a chunk's end", true, ElementStore::kChunkElements},
    };
    // Copies of 100 bytes each: 64 KiB of them cross a window every 656 or so.
    const uint32_t n = ElementStore::kChunkElements + 3 * 4096 + 5;
    auto bytesOf = [](uint32_t i) {
        std::vector<uint8_t> b(100);
        for (size_t k = 0; k < b.size(); ++k)
            b[k] = static_cast<uint8_t>(i * 7 + k);
        return b;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ElementStore store;
        store.setPrepareAhead(c.aheadFirst);
        for (uint32_t i = 0; i < n; ++i) {
            if (i == c.switchAt)
                store.setPrepareAhead(!c.aheadFirst);
            if (i % 4 == 0) {
                const std::vector<uint8_t> b = bytesOf(i);
                store.append(i, ElementVariant(MV_N2K), b.data(), 100, i % 1000, 1, 2, false, false);
            } else if (i % 4 == 1 && store.hasRoom()) {
                *store.growInRoom() = ElementStore::packed(i, ElementVariant(MV_N2K), 0, 0, i % 1000, 1, 2, false, false);
            } else if (i % 4 == 2) {
                const uint32_t index = store.grow();
                ASSERT_EQ(index, i);
                const uint32_t ref = store.reserveCopy(100);
                const std::vector<uint8_t> b = bytesOf(i);
                std::memcpy(store.copyAt(ref), b.data(), 100);
                store.put(index, ElementStore::packed(i, ElementVariant(MV_N2K), ref, 100, i % 1000, 1, 2, false, false));
            } else {
                store.append(i, ElementVariant(MV_N2K), nullptr, 0, i % 1000, 1, 2, false, false);
            }
        }
        ASSERT_EQ(store.size(), n);
        for (uint32_t i = 0; i < n; ++i) {
            const ElementStore::Packed& p = store.at(i);
            ASSERT_EQ(p.time, i) << i;
            ASSERT_EQ(store.pgnOf(i, p), i % 1000) << i;
            if (i % 4 == 0 || i % 4 == 2) {
                ASSERT_EQ(p.length, 100u) << i;
                const std::vector<uint8_t> b = bytesOf(i);
                ASSERT_EQ(std::memcmp(store.bytesOf(p), b.data(), 100), 0) << i;
            } else {
                ASSERT_EQ(store.bytesOf(p), nullptr) << i;
            }
        }
    }
}

// Copies go to the file buffer's spare ranges first, in order: a range is
// left for the next once a copy no longer fits it and less than 64 bytes are
// left, and kept for later copies, the copy going to the arena meanwhile,
// while more are left. With the ranges used up, copies go to the arena.
TEST(ElementStore, CopiesFillTheSpareRangesInOrder)
{
    struct Copy {
        uint16_t length;
        uint32_t ref;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<uint64_t, uint64_t>> spare;
        std::vector<Copy> copies;
    };
    constexpr uint32_t arena = 0x80000000u; // the first arena chunk's first byte
    const Case cases[] = {
        {"ranges filled exactly, then the arena",
         {{10, 30}, {100, 300}, {400, 420}},
         {{20, 10}, {5, 100}, {195, 105}, {1, 400}, {30, arena}, {10, arena + 30}}},
        {"a range with room left kept past a copy too long for it",
         {{0, 100}, {200, 210}},
         {{10, 0}, {95, arena}, {90, 10}, {3, 200}, {8, arena + 95}, {7, arena + 103}}},
        {"a short rest given up for the next range",
         {{0, 70}, {80, 200}},
         {{10, 0}, {61, 80}, {10, 141}, {49, 151}, {1, arena}}},
        {"no ranges", {}, {{1, arena}, {2, arena + 1}, {300, arena + 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file(512, 0xEE);
        ElementStore store;
        store.setFile(file.data(), file.size() - 1);
        store.setSpare(c.spare);
        for (size_t i = 0; i < c.copies.size(); ++i) {
            const uint32_t ref = store.reserveCopy(c.copies[i].length);
            ASSERT_EQ(ref, c.copies[i].ref) << "copy " << i;
            std::memset(store.copyAt(ref), int(i + 1), c.copies[i].length);
        }
        // Each copy's bytes are where its reference says, none written over.
        for (size_t i = 0; i < c.copies.size(); ++i) {
            const uint8_t* at = store.copyAt(c.copies[i].ref);
            for (uint16_t k = 0; k < c.copies[i].length; ++k)
                ASSERT_EQ(at[k], i + 1) << "copy " << i << " byte " << k;
        }
    }
}

// A store filled after another was cleared on the same thread reuses its
// memory: it holds exactly its own elements and copies, whatever the cleared
// store held there before (more elements, copies, PGNs kept apart), and a
// second store filled beside it shares nothing with it.
TEST(ElementStore, StoresFilledAfterAClearHoldOnlyTheirOwnElements)
{
    struct Case {
        const char* name;
        uint32_t before; // elements of the cleared store
        uint32_t after;  // elements of the store filled next
        bool ahead;      // setPrepareAhead of both
    };
    const Case cases[] = {
        {"fewer after, plain", 5000, 40, false},
        {"fewer after, set up ahead", 5000, 40, true},
        {"more after, set up ahead", 40, 9000, true},
        // Past the front the thread keeps set up, and past the first chunk.
        {"a large store before", ElementStore::kChunkElements + 100, 3, true},
    };
    auto bytesOf = [](uint32_t i, uint8_t salt) {
        std::vector<uint8_t> b(20);
        for (size_t k = 0; k < b.size(); ++k)
            b[k] = static_cast<uint8_t>(i * 3 + k + salt);
        return b;
    };
    // Every third element has a copy, every fifth a PGN too wide to be kept
    // in place; salt tells the stores' bytes apart.
    auto fill = [&](ElementStore& store, uint32_t n, uint8_t salt, bool ahead) {
        store.setPrepareAhead(ahead);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t pgn = i % 5 == 0 ? 0x40000 + i : i % 1000;
            if (i % 3 == 0) {
                const std::vector<uint8_t> b = bytesOf(i, salt);
                store.append(i + salt, ElementVariant(MV_N2K), b.data(), 20, pgn, salt, 1, false, false);
            } else {
                store.append(i + salt, ElementVariant(MV_N2K), nullptr, 0, pgn, salt, 1, false, false);
            }
        }
    };
    auto expectHolds = [&](const ElementStore& store, uint32_t n, uint8_t salt) {
        ASSERT_EQ(store.size(), n);
        for (uint32_t i = 0; i < n; ++i) {
            const ElementStore::Packed& p = store.at(i);
            ASSERT_EQ(p.time, i + salt) << i;
            ASSERT_EQ(store.pgnOf(i, p), i % 5 == 0 ? 0x40000 + i : i % 1000) << i;
            ASSERT_EQ(ElementStore::sourceIn(ElementStore::lastWord(p)), salt) << i;
            if (i % 3 == 0) {
                ASSERT_EQ(p.length, 20u) << i;
                const std::vector<uint8_t> b = bytesOf(i, salt);
                ASSERT_EQ(std::memcmp(store.bytesOf(p), b.data(), 20), 0) << i;
            } else {
                ASSERT_EQ(store.bytesOf(p), nullptr) << i;
            }
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ElementStore cleared;
            fill(cleared, c.before, 1, c.ahead);
            cleared.clear();
            ASSERT_EQ(cleared.size(), 0u);
        }
        ElementStore next;
        ElementStore beside;
        fill(next, c.after, 2, c.ahead);
        fill(beside, c.after, 3, c.ahead);
        expectHolds(next, c.after, 2);
        expectHolds(beside, c.after, 3);
        // Elements grown but not yet put read as nothing, as in new memory.
        const uint32_t index = next.grow();
        EXPECT_EQ(next.at(index).time, 0u);
        EXPECT_EQ(ElementStore::lastWord(next.at(index)), 0u);
        EXPECT_EQ(next.at(index).length, 0u);
        next.clear();
        beside.clear();
    }
}

} // namespace
} // namespace Velmora
