/*
 * Tests for the texts elements give by container and content kind, and for decoding NMEA 2000
 * messages out of elements. This includes messages carried as 6-bit text in a "!PVMQB" sentence,
 * which must decode as the message inside. Every element is built through one helper, which copies
 * the test bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/TQRElement.h"
#include "protocol/n2k/N2KMsg.h"
#include "tests/support/LogWriter.h"
#include "tests/support/Pvmqb.h"

using namespace Velmora;
using namespace Velmora::Test;

namespace {

// The element copies the bytes at time zero with flags 0, so it does not depend on the lifetime of
// the temporary Bytes of a case.
TQRElement over(const Bytes& bytes, uint8_t container, uint8_t content)
{
    return TQRElement(0, ElementVariant(container, content, 0), true, bytes.data(), bytes.size());
}

} // namespace

TEST(ElementDescription, ByContentKind)
{
    const Bytes ab = {0x01, 0xAB};
    // Kind 0x10 gives the tag description. Kind 0x20 shows CR and LF by name and high bytes as hex
    // in angle brackets. Kinds 0x40 and 0x60 give spaced hex, and 0x61 gives the text with a named
    // CR. Kinds 0x45 and 0x71 give a fixed unknown text.
    struct Case {
        Bytes bytes;
        uint8_t container, content;
        std::string text;
    } cases[] = {
        {{1, 0xEA, 0x03, 0, 0}, 0x10, 0x10, "TQR File Version 1.002"},
        {{3, 1, 2, 3, 4, 5, 6, 7, 8}, 0x10, 0x10, "Unrecognised TQR Tag type"},
        {{'$', 'A', '\r', '\n', 0x80}, 0x20, 0x20, "$A<CR><LF><80>"},
        {ab, 0x60, 0x60, "01 AB"},
        {ab, 0x40, 0x40, "01 AB"},
        {{'h', 'i', '\r'}, 0x61, 0x61, "hi<CR>"},
        {ab, 0x45, 0x45, "Unknown Message....!"},
        {ab, 0x71, 0x71, "Unknown Message....!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(over(c.bytes, c.container, c.content).description(), c.text) << int(c.content);

    // Raw KTF text is checked by substring only: its label and the hex of the data.
    std::string raw = over(ab, 0x30, 0x30).description();
    EXPECT_NE(raw.find("Raw Unrecognised KTF Data"), std::string::npos) << raw;
    EXPECT_NE(raw.find("AB"), std::string::npos) << raw;

    // An NMEA 2000 element's text starts with "PGN ", then carries the PGN number and its eight
    // data bytes in hex.
    std::string n2k = over(ktf93({127250, 1, 255, 2}, 0, {1, 2, 3, 4, 5, 6, 7, 8}), 0x50, 0x50).description();
    EXPECT_EQ(n2k.rfind("PGN ", 0), 0u) << n2k;
    EXPECT_NE(n2k.find("127250"), std::string::npos) << n2k;
    EXPECT_NE(n2k.find(" Data: 01 02 03 04 05 06 07 08"), std::string::npos) << n2k;
}

TEST(ElementDecodeN2k, OnlyN2kAndUnconsumedCanPackets)
{
    // A raw CAN packet decodes only while unconsumed. Once marked consumed, decodeN2k returns
    // false and leaves the message as it was, so its PGN stays 0.
    Bytes frame = ktf95(10, {127250, 9}, {1, 2, 3, 4, 5, 6, 7, 8});
    TQRElement can = over(frame, 0x50, 0x71);
    N2KMsg msg;
    ASSERT_TRUE(can.decodeN2k(msg));
    EXPECT_EQ(msg.pgn(), 127250u);
    EXPECT_EQ(msg.source, 9);
    can.setConsumed(true);
    N2KMsg untouched;
    EXPECT_FALSE(can.decodeN2k(untouched));
    EXPECT_EQ(untouched.pgn(), 0u);

    TQRElement n2k = over(ktf93({129025, 4}, 0, Bytes(8, 0)), 0x50, 0x50);
    ASSERT_TRUE(n2k.decodeN2k(msg));
    EXPECT_EQ(msg.pgn(), 129025u);
    // A text sentence with a plain NMEA 0183 content kind does not decode.
    EXPECT_FALSE(over({'$', 'A'}, 0x20, 0x20).decodeN2k(msg));
}

// A KTF message that came 6-bit encoded in a "!PVMQB" sentence decodes as the
// message it carries; the sentence's own characters are no carrier frame.
TEST(ElementDecodeN2k, WrappedMessagesDecodeAsTheirCarriedMessage)
{
    const CanHeader rapid{129025, 9, 255, 2};
    struct Case {
        const char* what;
        Bytes message;
        uint8_t content;
    };
    const Case cases[] = {
        {"NMEA 2000 message", ktf93(rapid, 0, {1, 2, 3, 4, 5, 6, 7, 8}), MV_N2K},
        {"CAN packet", ktf95(0, rapid, {1, 2, 3, 4, 5, 6, 7, 8}), MV_CANPACKET95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sentence = pvmqbSentence(c.message);
        // The container is the sentence, but the content kind names the carried message, so the
        // decode looks through the 6-bit text.
        const TQRElement wrapped = over(Bytes(sentence.begin(), sentence.end()), MV_N183, c.content);
        N2KMsg msg;
        ASSERT_TRUE(wrapped.decodeN2k(msg));
        EXPECT_EQ(msg.pgn(), 129025u);
        EXPECT_EQ(msg.source, 9);
        EXPECT_EQ(Bytes(msg.data(), msg.data() + msg.length()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
        // The header-only decode must agree with the full decode on PGN, source and all eight data
        // bytes.
        N2KMsg_s head{};
        ASSERT_TRUE(decodeN2kHeader(wrapped, head));
        EXPECT_EQ(head.pgn, 129025u);
        EXPECT_EQ(head.source, 9);
        EXPECT_EQ(Bytes(head.data, head.data + head.dataLength), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    }
}
