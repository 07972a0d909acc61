#include <gtest/gtest.h>

#include <cstdint>

#include "protocol/core/ByteRead.h"

using namespace Velmora;

namespace {

// Bytes 0x11, 0x22, ... 0x99 after a leading 0xFF, so a read that starts one
// byte off or takes the bytes in the wrong order shows.
const uint8_t kBytes[] = {0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};

TEST(ByteRead, LittleEndianNumbersOfEveryWidth)
{
    struct Case {
        unsigned count;
        uint64_t expected;
    };
    const Case cases[] = {
        {1, 0x11},
        {2, 0x2211},
        {3, 0x332211},
        {4, 0x44332211},
        {5, 0x5544332211},
        {6, 0x665544332211},
        {7, 0x77665544332211},
        {8, 0x8877665544332211},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readLittleEndian(kBytes + 1, c.count), c.expected) << c.count << " bytes";
}

TEST(ByteRead, UncheckedWordsAtAnOffset)
{
    EXPECT_EQ(readU16LE(kBytes, 1), 0x2211);
    EXPECT_EQ(readU16LE(kBytes, 0), 0x11FF);
    EXPECT_EQ(readU32LE(kBytes, 1), 0x44332211u);
    EXPECT_EQ(readU32LE(kBytes, 6), 0x99887766u);
    EXPECT_EQ(readU64LE(kBytes, 2), 0x9988776655443322ull);
}

TEST(ByteRead, CheckedReadsStopAtTheLength)
{
    const VelmBufView view{kBytes, 4};
    EXPECT_EQ(ByteRead::u16At(view, 1), 0x2211u);
    EXPECT_EQ(ByteRead::u16At(view, 3), 0x33u);   // its high byte lies past the end
    EXPECT_EQ(ByteRead::u32At(view, 1), 0x332211u);
    EXPECT_EQ(ByteRead::u32At(view, 4), 0u);
    EXPECT_EQ(ByteRead::byteAt(VelmBufView{}, 0), 0);
}

} // namespace
