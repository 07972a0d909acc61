/*
 * Tests for the segment list a document scan builds. They check that offsets, lengths and tag
 * flags come back unchanged through push_back, iteration and indexing, that a gap between segments
 * is refused, and that a file of many empty tags stores about one byte per tag.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "document/TQRDocScanner.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/core/Logger.h"

using namespace Velmora;

namespace {
// Builds a segment with isTag stored as 1 or 0.
TQRSegment seg(uint32_t offset, uint32_t length, bool isTag)
{
    TQRSegment s;
    s.offset = offset;
    s.length = length;
    s.isTag = isTag ? 1 : 0;
    return s;
}
} // namespace

TEST(TQRSegmentList, GivesBackEveryLengthAndKind)
{
    // Lengths around every encoding step, up to the largest a segment holds.
    const uint32_t lengths[] = {0, 1, 63, 64, 127, 128, 8191, 8192, 1048575, 1048576, 0x7FFFFFFF};
    std::vector<TQRSegment> want;
    TQRSegmentList list;
    uint32_t offset = 0;
    // A fixed seed keeps the sequence of lengths the same on every run.
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        // The modulo keeps offset + length within 0x7FFFFFFF. Once the offset reaches 0x7FFFFFFF
        // the divisor is 1, so every later length is 0.
        const uint32_t length = lengths[rng() % std::size(lengths)] % (0x7FFFFFFFu - offset + 1);
        const TQRSegment s = seg(offset, length, rng() & 1);
        list.push_back(s);
        want.push_back(s);
        // Each segment starts where the last one ended, as push_back requires.
        offset += length;
    }
    ASSERT_EQ(list.size(), want.size());
    size_t i = 0;
    for (const TQRSegment& s : list) {
        ASSERT_LT(i, want.size());
        EXPECT_EQ(s.offset, want[i].offset) << i;
        EXPECT_EQ(s.length, want[i].length) << i;
        EXPECT_EQ(s.isTag, want[i].isTag) << i;
        ++i;
    }
    EXPECT_EQ(i, want.size());
    // Indexing gives the same segment as iteration.
    EXPECT_EQ(list[5].offset, want[5].offset);
}

TEST(TQRSegmentList, RefusesAGapBetweenSegments)
{
    TQRSegmentList list;
    list.push_back(seg(0, 4, false));
    // The first segment ends at 4, so one starting at 5 leaves a one-byte gap and push_back
    // throws.
    EXPECT_THROW(list.push_back(seg(5, 1, true)), DesktopErr);
}

TEST(TQRSegmentList, AFileOfEmptyTagsCostsAboutAByteATag)
{
    // 1B 01 1B 0A repeated: four file bytes, one empty tag each.
    const size_t tags = 200000;
    std::vector<uint8_t> file;
    for (size_t i = 0; i < tags; ++i)
        file.insert(file.end(), {0x1B, 0x01, 0x1B, 0x0A});
    // The trailing zero lies past the length handed to the scanner, so it is not scanned.
    file.push_back(0);
    NullLogger none;
    TQRDocScanner scanner(file.data(), file.size() - 1, none, "tags.tqr");
    EXPECT_EQ(scanner.segments().size(), tags);
    // The bound is one byte per tag plus 64 KiB: 200000 + 65536 = 265536 bytes.
    EXPECT_LE(scanner.segments().storageBytes(), tags + 64 * 1024);
}
