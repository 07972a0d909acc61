// The outline of a parsed piece lists every record the passes in file order
// must take one by one, with what each needs there; the plain records it
// leaves out are written by other threads from their fields alone.
#include <gtest/gtest.h>

#include <vector>

#include "document/ParsePipeline.h"

namespace Velmora {
namespace {

PieceRecord record(uint8_t bits, uint8_t content, uint32_t pgn, uint16_t flags)
{
    PieceRecord r;
    r.bits = bits;
    r.content = content;
    r.container = content;
    r.pgn = pgn;
    r.flags = flags;
    r.length = 8;
    return r;
}

struct Case {
    const char* what;
    PieceRecord r;
    uint32_t kind;
};

const Case kCases[] = {
    {"a plain packet", record(Event::None, MV_CANPACKET95, 127250, 0), 0},
    {"a 16-bit clock reading", record(Event::Clock16, MV_CANPACKET95, 127250, 0), 0},
    {"a 32-bit clock reading", record(Event::Clock32, MV_N2K, 127488, 0), 0},
    {"a time of day", record(Event::TimeOfDay, MV_N183, 0, 0), 0},
    {"its own direction", record(Event::Clock16 | 2 << kOwnDirectionShift, MV_CANPACKET95, 1, 0), 0},
    {"the last narrow PGN", record(Event::None, MV_N2K, (1u << 18) - 1, 0), 0},
    {"flags without a PGN", record(Event::None, MV_KTF, 0, 5), 0},
    {"bytes copied", record(Event::None | kCopied, MV_CANPACKET, 130312, 0), PieceOutline::Copy},
    {"bytes copied, a clock reading", record(Event::Clock32 | kCopied, MV_N2K, 130312, 0), PieceOutline::Copy},
    {"a frame", record(Event::Clock16 | kFastPacketFrame, MV_CANPACKET95, 129029, 0), PieceOutline::Frame},
    {"a time tag", record(Event::TimeTag, MV_TQR, 0, 0), PieceOutline::Other},
    {"a direction tag", record(Event::DirectionTag, MV_TQR, 0, 0), PieceOutline::Other},
    {"a hidden message", record(Event::None, MV_HIDDEN, 0, 0), PieceOutline::Other},
    {"a wide PGN", record(Event::None, MV_N2K, 1u << 18, 0), PieceOutline::Other},
    {"flags with a PGN", record(Event::None, MV_KTF, 60928, 1), PieceOutline::Other},
    {"a frame copied", record(Event::None | kFastPacketFrame | kCopied, MV_CANPACKET95, 129029, 0),
     PieceOutline::Other},
    {"a time tag copied", record(Event::TimeTag | kCopied, MV_TQR, 0, 0), PieceOutline::Other},
    {"a wide frame", record(Event::Clock16 | kFastPacketFrame, MV_CANPACKET95, 1u << 20, 0), PieceOutline::Other},
};

TEST(PieceOutline, KindsOfRecords)
{
    for (const Case& c : kCases)
        EXPECT_EQ(outlineKind(c.r), c.kind) << c.what;
}

TEST(PieceOutline, ListsTheRecordsThatAreNotPlainInOrder)
{
    // More records than the outline takes in one block, every kind in turn
    // with plain ones between, and plain runs longer than a block.
    ParsedPiece piece;
    std::vector<uint32_t> expected, expectedFrames;
    for (uint32_t i = 0; i < 3000; ++i) {
        const Case& c = i % 1000 < 600 && i % 3 ? kCases[0] : kCases[(i * 7) % std::size(kCases)];
        piece.records.emplace_back() = c.r;
        if (c.kind != 0)
            expected.push_back(i << PieceOutline::kKindBits | c.kind);
        if (c.r.bits & kFastPacketFrame)
            expectedFrames.push_back(i);
    }
    PieceOutline outline;
    outlinePiece(piece, outline);
    ASSERT_TRUE(outline.ready);
    EXPECT_EQ(std::vector<uint32_t>(outline.begin(), outline.end()), expected);
    // The frames apart, whatever their kind.
    EXPECT_EQ(std::vector<uint32_t>(outline.frames.data(), outline.frames.data() + outline.frames.size()),
              expectedFrames);
    EXPECT_EQ(outline.framesFrom(0), outline.frames.data());
    EXPECT_EQ(*outline.framesFrom(expectedFrames[5]), expectedFrames[5]);
    EXPECT_EQ(*outline.framesFrom(expectedFrames[5] + 1), expectedFrames[6]);
    EXPECT_EQ(outline.framesFrom(3000), outline.frames.data() + outline.frames.size());
    // A piece parsed into the same slot after it is listed afresh.
    piece.clear();
    piece.records.emplace_back() = record(Event::TimeTag, MV_TQR, 0, 0);
    outlinePiece(piece, outline);
    EXPECT_EQ(std::vector<uint32_t>(outline.begin(), outline.end()),
              std::vector<uint32_t>{0u << PieceOutline::kKindBits | PieceOutline::Other});
    EXPECT_EQ(outline.frames.size(), 0u);
    // Entries from a record on.
    EXPECT_EQ(outline.from(0), outline.begin());
    EXPECT_EQ(outline.from(1), outline.end());
}

} // namespace
} // namespace Velmora
