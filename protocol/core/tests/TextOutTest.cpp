#include "protocol/core/TextOut.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace Velmora;

namespace {

// The same writes, whatever the storage: every kind of piece, an empty one,
// a cut back into what was written, and a text written in place.
void writePieces(TextOut& out)
{
    out.put("Line");
    out.put(',');
    out.put(std::string_view());
    out.put(std::string("12.5"));
    out.put(3, ',');
    const size_t cell = out.size();
    out.put("Data not available");
    EXPECT_EQ(out.since(cell), "Data not available");
    out.cut(cell);
    char* p = out.room(8);
    p[0] = '-';
    p[1] = '7';
    out.advance(p + 2);
    out.put(std::string_view("\r\n", 2));
}

constexpr std::string_view kPieces = "Line,12.5,,,-7\r\n";

} // namespace

TEST(TextOut, WritesAfterWhatTheStringHolds)
{
    // Slack of one byte grows the string at almost every piece; the default
    // seldom. The string holds the text only, once the writer is done.
    for (const size_t slack : {size_t(1), size_t(3), size_t(64), size_t(4096)}) {
        SCOPED_TRACE(slack);
        std::string text = "before:";
        {
            TextOut out(text, slack);
            writePieces(out);
            EXPECT_EQ(out.size(), 7 + kPieces.size());
            EXPECT_EQ(out.since(0), "before:" + std::string(kPieces));
        }
        EXPECT_EQ(text, "before:" + std::string(kPieces));
        EXPECT_EQ(text.size(), 7 + kPieces.size());
        // A second writer carries on where the first stopped.
        TextOut more(text, slack);
        more.put("|end");
        more.finish();
        EXPECT_EQ(text, "before:" + std::string(kPieces) + "|end");
    }
}

TEST(TextOut, WritesIntoABufferThatGrows)
{
    // An empty buffer, one with room already, and one with text: the text
    // reads back whole across the buffer's moves to larger storage.
    for (const size_t reserved : {size_t(0), size_t(5), size_t(100000)}) {
        SCOPED_TRACE(reserved);
        TextBuffer buffer;
        buffer.reserve(reserved);
        std::string want;
        {
            TextOut out(buffer);
            for (int i = 0; i < 2000; ++i) {
                writePieces(out);
                want += kPieces;
            }
        }
        ASSERT_EQ(buffer.size(), 2000 * kPieces.size());
        EXPECT_EQ(buffer.view(), want);
        TextOut more(buffer);
        EXPECT_EQ(more.size(), want.size());
        more.put("x");
        more.finish();
        EXPECT_EQ(buffer.view().substr(buffer.size() - 3), "\r\nx");
    }
}

TEST(TextOut, LargePiecesGrowTheStorageAtOnce)
{
    // A piece larger than the slack gets room of its own size.
    const std::string large(10000, 'a');
    std::string text;
    TextBuffer buffer;
    {
        TextOut toString(text, 16);
        TextOut toBuffer(buffer);
        for (TextOut* out : {&toString, &toBuffer}) {
            out->put('<');
            out->put(large);
            out->put(5000, 'b');
            out->put('>');
        }
    }
    const std::string want = "<" + large + std::string(5000, 'b') + ">";
    EXPECT_EQ(text, want);
    EXPECT_EQ(buffer.view(), want);
}
