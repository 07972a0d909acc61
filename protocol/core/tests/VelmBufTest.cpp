/*
 * Exercises the VelmBuf class and the VelmBuf_s record functions: capacity limits, exact growth,
 * allocation failure through a replaceable realloc hook, assign, copy and move, decimal formatting
 * under width and room limits, cursor writes, and wrapping of caller storage. Records made with
 * velmBufInit or velmBufInitFilled are freed at the end of their tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/core/DesktopErr.h"
#include "protocol/core/VelmBuf.h"

using namespace Velmora;

namespace {
std::string text(const VelmBuf_s& b) { return std::string(reinterpret_cast<const char*>(b.data), b.length); }
// Handed to setVelmBufRealloc so that every later allocation fails until the hook is removed.
void* failingRealloc(void*, size_t) { return nullptr; }
} // namespace

TEST(VelmBuf, PushStopsAtCapacity)
{
    VelmBuf b(3);
    EXPECT_EQ(b.push(1), 0);
    EXPECT_EQ(b.push(2), 0);
    EXPECT_EQ(b.push(3), 0);
    EXPECT_EQ(b.push(4), ErrCode::BufferFull);
    EXPECT_EQ(b.length(), 3u);
}

TEST(VelmBuf, AppendGrowsExactlyAndKeepsBytes)
{
    VelmBuf b;
    // An empty append succeeds without allocating anything.
    EXPECT_EQ(b.append(nullptr, 0), 0);
    EXPECT_EQ(b.data(), nullptr);
    const uint8_t a[] = {1, 2, 3};
    ASSERT_EQ(b.append(a, 3), 0);
    ASSERT_EQ(b.append(a, 2), 0);
    // Growth is exact: appends of 3 and then 2 bytes leave a capacity of 5, with no spare room.
    EXPECT_EQ(b.capacity(), 5u);
    const uint8_t want[] = {1, 2, 3, 1, 2};
    EXPECT_EQ(std::memcmp(b.data(), want, 5), 0);
}

TEST(VelmBuf, AllocationFailuresLeaveTheBufferUnchanged)
{
    VelmBuf b(2);
    const uint8_t a[] = {9, 8, 7, 6};
    ASSERT_EQ(b.append(a, 2), 0);
    setVelmBufRealloc(&failingRealloc);
    // Appending 4 bytes onto 2 needs 6 bytes of storage; that growth fails, and the old storage
    // and its bytes stay.
    EXPECT_EQ(b.append(a, 4), ErrCode::NoStorage);
    // A buffer made while allocation fails ends with no storage and a capacity of 0.
    VelmBuf none(16);
    setVelmBufRealloc(nullptr);
    EXPECT_EQ(b.length(), 2u);
    EXPECT_EQ(b.data()[1], 8);
    EXPECT_EQ(none.capacity(), 0u);
    EXPECT_EQ(none.data(), nullptr);
}

TEST(VelmBuf, AssignKeepsLargeEnoughStorage)
{
    const uint8_t five[] = {1, 2, 3, 4, 5};
    VelmBuf src(five, 5, 5);
    src.setTimestamp(77);

    VelmBuf big(8);
    // Storage of 8 already holds the 5 bytes, so it is kept, and the timestamp is copied along
    // with the bytes.
    big.assign(src);
    EXPECT_EQ(big.capacity(), 8u);
    EXPECT_EQ(big.length(), 5u);
    EXPECT_EQ(big.timestamp(), 77u);

    VelmBuf_s wide{5, 20, 3, src.data()};
    VelmBuf small(2);
    small.assign(wide);
    // Storage that is too small takes the source's capacity, 20, not its length, 5.
    EXPECT_EQ(small.capacity(), 20u);
    EXPECT_EQ(small.length(), 5u);
    EXPECT_EQ(std::memcmp(small.data(), five, 5), 0);
}

TEST(VelmBuf, CopyIsExactSizeAndMoveEmptiesSource)
{
    VelmBuf b(100);
    const uint8_t a[] = {1, 2, 3, 4};
    b.append(a, 4);
    VelmBuf copy(b);
    // A copy is sized to the length, 4, not to the source's capacity, 100.
    EXPECT_EQ(copy.capacity(), 4u);
    EXPECT_EQ(copy.length(), 4u);

    VelmBuf moved;
    moved = std::move(b);
    EXPECT_EQ(moved.capacity(), 100u);
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.data(), nullptr);
}

struct DecimalCase {
    uint32_t value;
    int width;
    size_t room;
    const char* want;
    int result;
};

void PrintTo(const DecimalCase& c, std::ostream* os) { *os << c.value << " width " << c.width << " room " << c.room; }

class AppendDecimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(AppendDecimal, WritesTheDigits)
{
    const DecimalCase& c = GetParam();
    VelmBuf_s b;
    velmBufInit(&b, c.room);
    int written = -1;
    EXPECT_EQ(velmBufAppendDecimal(&b, c.value, c.width, &written), c.result);
    EXPECT_EQ(text(b), c.want);
    EXPECT_EQ(written, static_cast<int>(std::strlen(c.want)));
    // When room is left, a zero follows the digits without being counted in the length.
    if (b.length < b.capacity) {
        EXPECT_EQ(b.data[b.length], 0);
    }
    velmBufFree(&b);
}

// Width 0 pads nothing, and a narrower width keeps the low digits (987 at width 2 gives 87). Two
// bytes of room take 12 of 123 and report BufferFull, with written still 2.
INSTANTIATE_TEST_SUITE_P(Cases, AppendDecimal,
                         ::testing::Values(DecimalCase{0, 0, 16, "0", 0},
                                           DecimalCase{123, 5, 16, "00123", 0},
                                           DecimalCase{987, 2, 16, "87", 0},
                                           DecimalCase{123, 0, 2, "12", ErrCode::BufferFull},
                                           DecimalCase{4294967295u, 0, 16, "4294967295", 0},
                                           DecimalCase{42, 14, 20, "00000000000042", 0}));

TEST(VelmBufRecord, AppendDecimalWithoutStorageWritesNothing)
{
    VelmBuf_s b{0, 0, 0, nullptr};
    int written = 99;
    EXPECT_EQ(velmBufAppendDecimal(&b, 5, 0, &written), ErrCode::BufferFull);
    EXPECT_EQ(written, 99);
}

TEST(VelmBufRecord, PutAtWritesOnlyInsideLength)
{
    VelmBuf_s b;
    velmBufInitFilled(&b, 0xAA, 3);
    int32_t cursor = 1;
    EXPECT_EQ(velmBufPutAt(&b, &cursor, 0x11), 0);
    EXPECT_EQ(cursor, 2);
    cursor = 3;
    // A cursor equal to the length, 3, is past the last byte and is refused like a negative one.
    EXPECT_EQ(velmBufPutAt(&b, &cursor, 0x22), ErrCode::OutOfRange);
    cursor = -1;
    EXPECT_EQ(velmBufPutAt(&b, &cursor, 0x22), ErrCode::OutOfRange);
    EXPECT_EQ(b.data[1], 0x11);
    velmBufFree(&b);

    VelmBuf_s empty{0, 0, 0, nullptr};
    cursor = 0;
    // A record with no storage reports BufferFull, not OutOfRange.
    EXPECT_EQ(velmBufPutAt(&empty, &cursor, 1), ErrCode::BufferFull);
}

TEST(VelmBufRecord, PushAndWrap)
{
    uint8_t bytes[2] = {5, 6};
    VelmBuf_s w;
    velmBufWrap(&w, bytes, 2);
    EXPECT_EQ(w.data, bytes);
    // The wrapped record starts full: its length is the 2 bytes given.
    EXPECT_EQ(velmBufPush(&w, 1), ErrCode::BufferFull);
    velmBufReset(&w);
    // Reset empties the record, so this push writes into the caller's own array.
    EXPECT_EQ(velmBufPush(&w, 1), 0);
    EXPECT_EQ(bytes[0], 1);
}
