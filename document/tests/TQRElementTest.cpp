/*
 * Tests for log elements: how one holds or borrows its bytes, the 65535-byte length limit, copy
 * and move, and the free functions that format tick times and describe TQR tags. Ticks are 100 ns
 * units: 123456789 ticks print as 12.345 s.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "document/TQRElement.h"
#include "protocol/core/DesktopErr.h"

using namespace Velmora;

TEST(TQRElement, FreshElementHasNoSourcePgnOrDirection)
{
    const uint8_t bytes[] = {1, 2, 3};
    // Once borrowing the caller's bytes and once copying them. Only ownsData and the data pointer
    // may differ between the two runs.
    for (bool copy : {false, true}) {
        TQRElement e(42, ElementVariant(MV_N2K), copy, bytes, sizeof bytes);
        EXPECT_EQ(e.time(), 42u);
        // A fresh element reports source 255 and PGN 0 until they are set.
        EXPECT_EQ(e.source(), 255);
        EXPECT_EQ(e.pgn(), 0u);
        EXPECT_EQ(e.direction(), Direction::None);
        EXPECT_FALSE(e.assembled());
        EXPECT_FALSE(e.consumed());
        EXPECT_EQ(e.ownsData(), copy);
        EXPECT_EQ(e.data() == bytes, !copy);
        // The time 42 is in milliseconds, and the timestamp holds 42 x 10000 = 420000 ticks.
        EXPECT_EQ(e.timestamp().value(), 420000u);
    }
}

TEST(TQRElement, LengthLimits)
{
    // 70000 bytes is past the limit. A borrowing element is cut to 65535 bytes, but a copying one
    // of 65536 bytes throws.
    std::vector<uint8_t> big(70000, 0xAB);
    TQRElement ref(0, ElementVariant(MV_BINARY), false, big.data(), big.size());
    EXPECT_EQ(ref.length(), 65535);
    EXPECT_FALSE(ref.ownsData());

    // A copying element of length zero has no buffer (data is null) but still counts as owning.
    TQRElement empty(0, ElementVariant(MV_BINARY), true, big.data(), 0);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.length(), 0);
    EXPECT_TRUE(empty.ownsData());

    TQRElement full(0, ElementVariant(MV_BINARY), true, big.data(), 65535);
    EXPECT_EQ(full.length(), 65535);
    // 65536 is one past the largest length, so the constructor throws before any element exists.
    try {
        TQRElement over(0, ElementVariant(MV_BINARY), true, big.data(), 65536);
        FAIL() << "no exception";
    } catch (const DesktopErr& e) {
        EXPECT_EQ(e.code, -1388);
        EXPECT_EQ(e.message, "Buffer size too large");
    }
}

TEST(TQRElement, CopiesOfOwningElementsAreIndependent)
{
    std::vector<uint8_t> bytes = {9, 8, 7, 6};
    TQRElement original(5, ElementVariant(MV_ASCII), true, bytes.data(), bytes.size());
    // Overwriting the source after construction shows the element kept a copy.
    bytes.assign(4, 0); // the element holds its own copy
    original.setPgn(127250);
    original.setConsumed(true);

    TQRElement copy(original);
    ASSERT_NE(copy.data(), original.data());
    // Releasing the original empties only the original. The copy keeps its bytes, PGN and consumed
    // flag.
    original.release();
    EXPECT_EQ(original.length(), 0);
    ASSERT_EQ(copy.length(), 4);
    EXPECT_EQ(std::vector<uint8_t>(copy.data(), copy.data() + 4), (std::vector<uint8_t> {9, 8, 7, 6}));
    EXPECT_EQ(copy.pgn(), 127250u);
    EXPECT_TRUE(copy.consumed());

    // A move takes the buffer, so the moved-from element's data is null.
    TQRElement moved(std::move(copy));
    EXPECT_EQ(copy.data(), nullptr);
    EXPECT_EQ(moved.length(), 4);
    // Copy assignment into a default element makes a separate buffer, as copy construction does.
    TQRElement assigned;
    assigned = moved;
    EXPECT_NE(assigned.data(), moved.data());
    EXPECT_EQ(assigned.data()[3], 6);
}

TEST(TimeText, FormatsByPattern)
{
    struct Case {
        uint64_t ticks;
        const char* pattern;
        const char* text;
    } cases[] = {
        {123456789, "s.ddd", "12.345"},
        {123456789, "hh:mm:ss.ddd", "00:00:12.345"},
        {123456789, "", "00:00:12.345"},
        {123456789, "hhmmss.ddd", "000012.345"},
        {123456789, "hh-mm", "Unknown Time Format"},
        {uint64_t(1) << 63, "hh:mm:ss.ddd", "Time Error"},
        {uint64_t(1) << 63, "s.ddd", "922337203685.477"},
        {0, "s.ddd", "00.000"},
        // 2024-01-01 13:45:07.890 UTC
        {133485408000000000ull + (13 * 3600 + 45 * 60 + 7) * 10000000ull + 8900000, "hh:mm:ss.ddd", "13:45:07.890"},
        // Elapsed times past 49 days do not wrap.
        {5'000'000'000ull * 10000, "s.ddd", "5000000.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatTime(c.ticks, c.pattern), c.text) << c.ticks << " " << c.pattern;
    EXPECT_EQ(formatTimeTicks(TimeTicks(123456789), "s.ddd"), "12.345");
    // timeTicksToMs divides by 10000: 123456789 gives 12345.
    EXPECT_EQ(timeTicksToMs(TimeTicks(123456789)), 12345u);
}

TEST(TagDescription, VersionAndOtherTags)
{
    // The first byte is the tag type. For type 1, the next bytes are a little-endian version:
    // 0xEA,0x03 is 1002, printed as 1.002. Bytes past two are ignored, and missing bytes count as
    // zero. Types 2 and 3 and an empty buffer are unrecognised.
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{1, 0xEA, 0x03, 0x00, 0x00}, "TQR File Version 1.002"},
        {{1, 0xEA, 0x03}, "TQR File Version 1.002"},
        {{1}, "TQR File Version 0.000"},
        {{3, 1, 2, 3, 4, 5, 6, 7, 8}, "Unrecognised TQR Tag type"},
        {{2, 'h', 'i'}, "Unrecognised TQR Tag type"},
        {{}, "Unrecognised TQR Tag type"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tagDescription(c.bytes.data(), c.bytes.size()), c.text);
}
