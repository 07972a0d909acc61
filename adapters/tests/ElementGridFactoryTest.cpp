// Each element of a log gets the grid of its kind, and wrapped gateway
// messages the record of what they came in.
#include "adapters/Adapters.h"
#include "adapters/ElementGridFactory.h"
#include "adapters/tests/AdapterFixtures.h"
#include "document/TQRDoc.h"
#include "grid/Grid.h"

#include <gtest/gtest.h>

using namespace Velmora;
using namespace Velmora::Test;
using namespace AdapterTest;

namespace {

// A load callback that returns true on every call, whatever its two values.
bool always(uint64_t, uint64_t) { return true; }

// The operating-mode reply of model 6: mode 1.
const Bytes kModeReply = jxcResponse(0xA0, 0x11, 1, 6, 1234, 0, {0x01, 0x00});

// file is declared before doc, so the temp file exists for the whole load; members are destroyed
// in reverse order, so the file also outlives the document.
struct Loaded {
    TempFile file;
    TQRDoc doc;

    // The bytes are written first because load reads them back from the file's path.
    explicit Loaded(const Bytes& bytes)
    {
        file.write(bytes);
        doc.load(file.path().c_str(), always);
    }
};

class ElementGridFactory : public ::testing::Test {
protected:
    void SetUp() override { registerMessageAdapters(); }
};

struct Expected {
    const char* what;
    ElementVariant variant;
    const char* grid;
    const char* title;
};

} // namespace

TEST_F(ElementGridFactory, OneElementOfEveryKind)
{
    // Each writer call becomes one element, in the same order as the expected table below; adding
    // or moving a call means moving its row as well.
    LogWriter w;
    w.version();
    w.timeTag(someFileTime);
    w.description("deck log");
    // These bytes load as MV_BINARY, while the raw text hello below loads as MV_ASCII.
    w.raw(Bytes{0x00, 0x01, 0xFE, 0x80});
    w.ktfTag(ktf95(100, {59904, 3, 255, 6}, {0x00, 0xEE, 0x00}));
    w.ktfTag(ktf95(110, {129029, 7, 255, 3}, {0x40, 0x2B, 1, 2, 3, 4, 5, 6}));
    w.frame(ktf93({127493, 35, 255, 2}, 0, {0x00, 0xFC, 0xB8, 0x0B, 0xCB, 0x0D, 0x00, 0xFF}));
    w.frame(ktf93({126208, 35, 255, 3}, 0, kGroupFunctionRequest));
    w.frame(ktfMessage(0xC0, {0x05, 0x01, 0x10, 0x00, 0x00, 0x00, 0x11, 0x22}));
    w.frame(ktfMessage(0xC1, {0x00, 0x07, 0x02, 0x10, 0x00, 0x00, 0x00, 0x01, 0xAA, 0xBB}));
    // Command 0x42 loads as plain MV_KTF, which has no adapter of its own, so it gets the byte
    // grid.
    w.frame(ktfMessage(0x42, {0x01, 0x02}));
    w.raw("hello");
    w.sentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    w.frame(kModeReply);
    w.frame(mdtStartOfTransfer());
    // The same mode reply appears three times: bare, inside PGN 126720 and inside a !PVMQB
    // sentence. All three get the JxcMsg grid with the same title.
    w.frame(inPgn126720(kModeReply));
    w.raw(pvmqbSentence(kModeReply));
    Loaded log(w.bytes());

    // The NMEA 2000 titles give each PGN as six decimal digits and five hex digits: 59904 =
    // 0x0EA00, 129029 = 0x1F805, 127493 = 0x1F205, 126208 = 0x1ED00.
    const Expected expected[] = {
        {"version", ElementVariant(MV_TQR), "TQR Element", "TQR Element 0x01"},
        {"time", ElementVariant(MV_TQR), "TQR Element", "TQR Element 0x03"},
        {"description", ElementVariant(MV_TQR), "TQR Element", "TQR Element 0x02"},
        {"binary", ElementVariant(MV_BINARY), "VelmBuf", "Binary data"},
        {"CAN single frame", ElementVariant(MV_N2K, MV_CANPACKET95, 0),
         "NMEA 2000 Single-packet message", "PGN 059904 / 0EA00"},
        {"CAN fast-packet frame", ElementVariant(MV_N2K, MV_CANPACKET95, 0),
         "NMEA 2000 Fast-packet message", "PGN 129029 / 1F805"},
        {"NMEA 2000", ElementVariant(MV_N2K), "NMEA 2000 Message", "PGN 127493 / 1F205"},
        {"group function", ElementVariant(MV_N2K), "PGN 126208 Group Function",
         "PGN 126208 / 1ED00"},
        {"MDT data", ElementVariant(MV_MDTDATA), "MdtData", "MDT Data Block (0xC0)"},
        {"KTF-FT", ElementVariant(MV_KTFFTDATA), "KtfFT", "KTF-FT: Data Block (0xC100)"},
        {"plain KTF", ElementVariant(MV_KTF), "VelmBuf", "Binary data"},
        {"text", ElementVariant(MV_ASCII), "VelmBuf", "Binary data"},
        {"sentence", ElementVariant(MV_N183), "NMEA 0183 Message",
         "Global Positioning System Fix Data"},
        {"JXC response", ElementVariant(MV_JXCCMD), "JxcMsg", "ddOperatingMode (JXC<A011:1)"},
        {"MDT control", ElementVariant(MV_MDTCTL), "MdtControl", "MDT: Start of Transfer (0xA900)"},
        {"JXC in PGN 126720", ElementVariant(MV_N2K, MV_JXCCMD, 0), "JxcMsg",
         "ddOperatingMode (JXC<A011:1)"},
        {"JXC in !PVMQB", ElementVariant(MV_N183, MV_JXCN183, 0), "JxcMsg",
         "ddOperatingMode (JXC<A011:1)"},
    };
    // Asserted first so that expected[i] stays in range inside the loop.
    ASSERT_EQ(log.doc.elementCount(), std::size(expected));
    for (uint32_t i = 0; i < log.doc.elementCount(); ++i) {
        SCOPED_TRACE(expected[i].what);
        const TQRElement element = log.doc.elementAt(i);
        EXPECT_EQ(element.variant().container, expected[i].variant.container);
        EXPECT_EQ(element.variant().content, expected[i].variant.content);
        const GridPtr grid = makeElementGrid(element);
        EXPECT_EQ(grid->name(), expected[i].grid);
        EXPECT_EQ(grid->tableByName("title")->cellText(0, ""), expected[i].title);
        // A new grid on every call.
        EXPECT_NE(makeElementGrid(element), grid);
    }
}

// The adapter is chosen by the content kind alone; kinds without one of their
// own are shown as bytes.
TEST_F(ElementGridFactory, ContentKindChoosesTheAdapter)
{
    const Bytes response = jxcResponse(0xA0, 0x10, 1, 3, 1234, 0, {0x01});
    const Bytes gateway = ktfMessage(0x42, {0x01, 0x02});
    const Bytes groupFunction = ktf93({126208, 35, 255, 3}, 0, kGroupFunctionRequest);
    struct Case {
        uint8_t content;
        Bytes bytes;
        const char* grid;
    };
    // Kinds without an adapter of their own, such as MV_KTFXC and MV_CANPACKET, get VelmBuf even
    // for bytes that another kind would decode. Every JXC kind, and 0x49, gets JxcMsg. The two
    // MV_N2K rows differ only in PGN: 126208 gets the group function grid and 126996 gets the
    // plain message grid.
    const Case cases[] = {
        {MV_UNKNOWN, {0x01}, "VelmBuf"},
        {MV_TQR, {0x02, 0x41}, "TQR Element"},
        {MV_N183, textBytes("$GPGGA,1*00"), "NMEA 0183 Message"},
        {MV_KTF, gateway, "VelmBuf"},
        {MV_REBOOT, gateway, "VelmBuf"},
        {MV_KTFCTRL, gateway, "VelmBuf"},
        {MV_KTFBAD, gateway, "VelmBuf"},
        {MV_KTFXC, ktf95(0, {59904, 3, 255, 6}, {0x00, 0xEE, 0x00}), "VelmBuf"},
        {MV_KTFPART, gateway, "VelmBuf"},
        {MV_JXCCMD, response, "JxcMsg"},
        {MV_JXCDBG, response, "JxcMsg"},
        {MV_JXCPRG, response, "JxcMsg"},
        {MV_JXCBOOTB, response, "JxcMsg"},
        {MV_JXCBOOTC, response, "JxcMsg"},
        {MV_JXCN183, response, "JxcMsg"},
        {0x49, response, "JxcMsg"},
        {MV_MDTCTL, mdtStartOfTransfer(), "MdtControl"},
        {MV_MDTDATA, ktfMessage(0xC0, {0x05, 0x01, 0x10, 0x00, 0x00, 0x00, 0x11}), "MdtData"},
        {MV_KTFFTDATA, ktfMessage(0xC1, {0x00, 0x07, 0x02, 0x10, 0x00, 0x00, 0x00, 0x01}), "KtfFT"},
        {MV_N2K, groupFunction, "PGN 126208 Group Function"},
        {MV_N2K, ktf93({126996, 35, 255, 3}, 0, kGroupFunctionRequest), "NMEA 2000 Message"},
        {MV_BINARY, {0x00, 0xFF}, "VelmBuf"},
        {MV_ASCII, textBytes("hi"), "VelmBuf"},
        {MV_CANPACKET, ktfMessage(0x96, {0x01, 0x02}), "VelmBuf"},
        {MV_CANPACKET95, ktf95(0, {59904, 3, 255, 6}, {0x00, 0xEE, 0x00}),
         "NMEA 2000 Single-packet message"},
        {MV_CANPACKET72, {0x01, 0x02}, "VelmBuf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "content 0x" << std::hex << int(c.content) << " "
                                        << c.grid);
        const TQRElement element(0, ElementVariant(c.content), true, c.bytes.data(), c.bytes.size());
        const GridPtr grid = makeElementGrid(element);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->name(), c.grid);
        // The grid can hand out shared references to itself.
        EXPECT_EQ(grid->shared_from_this(), grid);
    }
}

TEST_F(ElementGridFactory, WrappedMessagesOfferTheirWrapper)
{
    // The carrier holds the 0x11 0x99 prefix followed by kModeReply; its whole size is what the
    // field table shows at display level 0.
    const Bytes carrier = inPgn126720(kModeReply);
    const std::string sentence = pvmqbSentence(kModeReply);
    LogWriter w;
    w.frame(carrier);
    w.raw(sentence);
    Loaded log(w.bytes());
    ASSERT_EQ(log.doc.elementCount(), 2u);

    const GridPtr inN2k = makeElementGrid(log.doc.elementAt(0));
    auto* n2kLevels = dynamic_cast<Grid*>(inN2k.get());
    ASSERT_NE(n2kLevels, nullptr);
    // Two levels. Level 0 names the carrier, and selecting it switches the title and the field
    // table to the carrier's bytes.
    EXPECT_EQ(n2kLevels->displayLevelCount(), 2u);
    EXPECT_EQ(inN2k->tableByName("title")->cellText(4, ""),
              "N2K PGN 126720, Src:  35, Dest: 255, Pri: 7");
    EXPECT_EQ(inN2k->tableByName("list")->cellText(0, "PGN"), "126720");
    EXPECT_EQ(n2kLevels->displayLevelName(0), "N2K PGN 126720");
    n2kLevels->setDisplayLevel(0);
    EXPECT_EQ(inN2k->tableByName("title")->cellText(0, ""), "N2K PGN 126720 (Velmora Proprietary)");
    EXPECT_EQ(inN2k->tableByName("fields")->rowCount(), carrier.size());

    const GridPtr inSentence = makeElementGrid(log.doc.elementAt(1));
    auto* sentenceLevels = dynamic_cast<Grid*>(inSentence.get());
    ASSERT_NE(sentenceLevels, nullptr);
    EXPECT_EQ(sentenceLevels->displayLevelCount(), 2u);
    // The list reports the wrapping sentence's type and talker, not those of the JXC message
    // inside it.
    EXPECT_EQ(inSentence->tableByName("list")->cellText(0, "Type"), "PVMQB");
    EXPECT_EQ(inSentence->tableByName("list")->cellText(0, "Talker"), "P");
    EXPECT_EQ(sentenceLevels->displayLevelName(0), "N183 !PVMQB");
    sentenceLevels->setDisplayLevel(0);
    EXPECT_EQ(titleRows(*inSentence, 3),
              (std::vector<std::string>{
                  "NMEA 0183 !PVMQB (Velmora Proprietary KTF Wrapper)",
                  "Talker: P,  Formatter: VMQB",
                  "Encoded sentence size: " + std::to_string(sentence.size()) + " bytes"}));
    // At level 0 the field table covers every character of the sentence.
    EXPECT_EQ(inSentence->tableByName("fields")->rowCount(), sentence.size());
}

TEST_F(ElementGridFactory, ElementWithoutBytes)
{
    // Each of these kinds is given a null pointer and length 0; the test checks only that a grid
    // comes back with its list table.
    for (uint8_t kind : {MV_TQR, MV_N183, MV_JXCCMD, MV_MDTCTL, MV_MDTDATA, MV_KTFFTDATA, MV_N2K,
                         MV_CANPACKET95, MV_ASCII}) {
        SCOPED_TRACE(int(kind));
        const GridPtr grid = makeElementGrid(TQRElement(0, ElementVariant(kind), true, nullptr, 0));
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->tableByName("list")->name(), "list");
    }
}

TEST_F(ElementGridFactory, WrapperRecords)
{
    const Bytes response = jxcResponse(0xA0, 0x10, 1, 3, 1234, 0, {0x01});
    struct Case {
        const char* what;
        ElementVariant variant;
        Bytes bytes;
        JxcWrapperInfo info;
    };
    const std::string pvmqb = pvmqbSentence(response);
    // The record expected for the !PVMQB sentence. The other sentence cases copy it and change
    // only talker, formatter and size, so all of them keep two display levels.
    JxcWrapperInfo sentence;
    sentence.isN183 = true;
    sentence.talker = "P";
    sentence.formatter = "VMQB";
    sentence.payloadSize = static_cast<uint32_t>(pvmqb.size());
    sentence.displayLevelCount = 2;
    JxcWrapperInfo plainSentence = sentence;
    plainSentence.talker = "GP";
    plainSentence.formatter = "GGA";
    // $GPGGA,1*0 is ten characters, and the whole sentence is counted.
    plainSentence.payloadSize = 10;
    JxcWrapperInfo shortProprietary = sentence;
    shortProprietary.formatter = "";
    // !P holds the proprietary talker P and nothing after it, two characters in all.
    shortProprietary.payloadSize = 2;
    JxcWrapperInfo undecodable = sentence;
    undecodable.talker = "";
    undecodable.formatter = "";
    // $GPGG is five characters, too short to split into talker and formatter, so both stay empty.
    undecodable.payloadSize = 5;
    JxcWrapperInfo hidden;
    // Only the level count is set: a JXC message in a plain KTF wrapper gets one level and no
    // wrapper fields.
    hidden.displayLevelCount = 1;

    // Empty records mean every field keeps its default: the carrier that does not decode, the
    // unwrapped message, and the CAN and tag content kinds.
    const Case cases[] = {
        {"in PGN 126720", ElementVariant(MV_N2K, MV_JXCCMD, 0), inPgn126720(response), wrapperOfPgn126720()},
        {"carrier that does not decode", ElementVariant(MV_N2K, MV_JXCCMD, 0), {0x93, 0x40}, {}},
        {"in !PVMQB", ElementVariant(MV_N183, MV_JXCN183, 0), textBytes(pvmqb), sentence},
        {"talker and formatter", ElementVariant(MV_N183, MV_JXCN183, 0),
         textBytes("$GPGGA,1*0"), plainSentence},
        {"proprietary address to the end", ElementVariant(MV_N183, MV_JXCN183, 0), textBytes("!P"),
         shortProprietary},
        {"too short for an address", ElementVariant(MV_N183, MV_JXCN183, 0), textBytes("$GPGG"),
         undecodable},
        {"other wrapping", ElementVariant(MV_KTF, MV_JXCCMD, 0), response, hidden},
        {"not wrapped", ElementVariant(MV_JXCCMD), response, {}},
        {"CAN packet kind", ElementVariant(MV_KTF, MV_CANPACKET95, 0), {0x95}, {}},
        {"tag kind", ElementVariant(MV_KTF, MV_TQR, 0), {0x01}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TQRElement element(0, c.variant, true, c.bytes.data(), c.bytes.size());
        // Every field is compared on its own, so a record that differs anywhere fails with that
        // field named.
        const JxcWrapperInfo info = jxcWrapperInfoOf(element);
        EXPECT_EQ(info.isN2k, c.info.isN2k);
        EXPECT_EQ(info.source, c.info.source);
        EXPECT_EQ(info.destination, c.info.destination);
        EXPECT_EQ(info.pgn, c.info.pgn);
        EXPECT_EQ(info.priority, c.info.priority);
        EXPECT_EQ(info.isN183, c.info.isN183);
        EXPECT_EQ(info.talker, c.info.talker);
        EXPECT_EQ(info.formatter, c.info.formatter);
        EXPECT_EQ(info.payloadSize, c.info.payloadSize);
        EXPECT_EQ(info.displayLevelCount, c.info.displayLevelCount);
    }
}
