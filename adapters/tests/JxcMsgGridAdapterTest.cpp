/*
 * Tests for the grid adapter that shows one JXC message, either plain or carried inside an N2K PGN
 * 126720 wrapper or an N183 sentence. Each grid exposes "list", "title" and "fields" tables. Its
 * display level chooses between the wrapper view at level 0 and the JXC field view at the higher
 * levels. The helpers build a mode reply, wrapper descriptions and grids whose buffer carries the
 * kNoon timestamp. The tests check cell texts, what out-of-range rows and columns return, the
 * title rows that error codes and wrappers add, and how switching levels replaces or keeps the
 * tables already handed out.
 */
#include "adapters/JxcMsgGridAdapter.h"
#include "adapters/tests/AdapterFixtures.h"

#include "protocol/n2k/tests/N2KTestSupport.h"

#include <gtest/gtest.h>

using namespace Velmora;
using namespace AdapterTest;
using Velmora::n2ktest::DisplayGuard;

namespace {

// Buffer timestamp that the list shows as "12:00:00:000".
constexpr uint32_t kNoon = 0x8000;

// The operating-mode reply of model 6, serial 1234: mode 1.
Bytes modeReply(uint32_t error = 0)
{
    // The error word defaults to 0, which leaves the fourth title row empty; ErrorAndWarningCodes
    // passes other values.
    return jxcResponse(0xA0, 0x11, 1, 6, 1234, error, {0x01, 0x00});
}

// Describes a JXC message carried in N2K PGN 126720. With displayLevelCount 2 the grid starts at
// level 2 and also offers level 0, where the wrapper and its bytes are shown.
JxcWrapperInfo n2kWrapper()
{
    JxcWrapperInfo w;
    w.isN2k = true;
    w.source = 35;
    w.destination = 255;
    w.pgn = 126720;
    w.priority = 7;
    w.displayLevelCount = 2;
    return w;
}

// Describes a JXC message carried in an N183 sentence. Talker "P" and formatter "VMQB" make up the
// "!PVMQB" in the level name and the title. payloadSize is the whole sentence length, so it must
// be built from the same sentence string that is later passed as the outer bytes.
JxcWrapperInfo sentenceWrapper(const std::string& sentence)
{
    JxcWrapperInfo w;
    w.isN183 = true;
    w.talker = "P";
    w.formatter = "VMQB";
    w.payloadSize = static_cast<uint32_t>(sentence.size());
    w.displayLevelCount = 2;
    return w;
}

// With the default wrapper there is no outer buffer and displayLevelCount is 0, so the grid has no
// levels to choose from.
std::shared_ptr<JxcMsgGridAdapter> plainGrid(const Bytes& message, const JxcWrapperInfo& wrapper = {})
{
    return std::make_shared<JxcMsgGridAdapter>(bufferOf(message, kNoon), wrapper);
}

// The outer bytes are what level 0 lists row by row in its "fields" table.
std::shared_ptr<JxcMsgGridAdapter> wrappedGrid(const Bytes& message, const JxcWrapperInfo& wrapper,
                                               const Bytes& outer)
{
    return std::make_shared<JxcMsgGridAdapter>(bufferOf(message, kNoon), wrapper, bufferOf(outer));
}

// Checks row 0 of the list table, which has a single row. The column name is streamed so that a
// failure says which cell differed.
void expectList(IGrid& grid, const std::vector<std::pair<std::string, std::string>>& cells)
{
    for (const auto& [column, text] : cells)
        EXPECT_EQ(cell(grid, "list", 0, column), text) << column;
}

} // namespace

TEST(JxcMsgGridAdapter, ResponseNotWrapped)
{
    DisplayGuard guard;
    setHexDisplay(0);
    auto grid = plainGrid(modeReply());
    EXPECT_EQ(grid->name(), "JxcMsg");
    // An unwrapped message has a four-row title; the wrapped case adds a fifth row naming the
    // wrapper.
    expectTables(*grid, {{"list", "JXC Message", 1, kMessageListColumns},
                         {"title", "JXC Message", 4, {""}},
                         {"fields", "JXC data payload", 1, kFieldColumns}});
    // Without a wrapper the N2K and N183 columns stay empty. Size is padded to three characters,
    // and Data is the two payload bytes in hex.
    expectList(*grid, {{"Line", ""},
                       {"Timestamp", "12:00:00:000"},
                       {"Type", "JXC<A011:1"},
                       {"PGN", ""},
                       {"Name", "ddOperatingMode"},
                       {"Src", ""},
                       {"Dest", ""},
                       {"Pri", ""},
                       {"Size", "  2"},
                       {"Data", "01 00"},
                       {"Talker", ""},
                       {"Formatter", ""},
                       {"MsgSrc", ""}});
    // Five rows are asked of a four-row title, and the row past the end reads as empty.
    EXPECT_EQ(titleRows(*grid, 5),
              (std::vector<std::string>{"ddOperatingMode (JXC<A011:1)", "Operating mode",
                                        "Bus Gateway Serial, Serial ID 1234, 1 data fields", "",
                                        ""}));
    EXPECT_EQ(fieldRows(*grid), (Rows{{"1", "Operating mode", "Transfer Normal (1)", ""}}));
    auto fields = grid->tableByName("fields");
    // A row or column outside the table yields an explanatory text instead of failing.
    EXPECT_EQ(fields->cellText(1, "Name"), "Row Out Of Range");
    EXPECT_EQ(fields->cellText(0, "Value"), "Column Out Of Range");
    // Metadata is looked up by column index: index 3 is the last of the four field columns, and
    // index 4 is past it.
    EXPECT_EQ(fields->cellMetaData(0, 3), "Valid");
    EXPECT_EQ(fields->cellMetaData(0, 4), "Error");

    // No levels to choose from.
    EXPECT_EQ(grid->displayLevelCount(), 0u);
    // Asking for level 1 with no levels available is ignored. The level stays 0 and the same title
    // table object is returned, so nothing was rebuilt.
    EXPECT_EQ(grid->displayLevel(), 0u);
    EXPECT_EQ(grid->displayLevelName(0), "JXC Fields");
    auto title = grid->tableByName("title");
    grid->setDisplayLevel(1);
    EXPECT_EQ(grid->displayLevel(), 0u);
    EXPECT_EQ(grid->tableByName("title"), title);
}

TEST(JxcMsgGridAdapter, WrappedInPgn126720)
{
    DisplayGuard guard;
    setHexDisplay(0);
    const Bytes outer = inPgn126720(modeReply());
    auto grid = wrappedGrid(modeReply(), n2kWrapper(), outer);
    // The grid opens at its highest level, 2. Levels 1 and 2 both show the JXC fields; only level
    // 0 shows the wrapper.
    EXPECT_EQ(grid->displayLevelCount(), 2u);
    EXPECT_EQ(grid->displayLevel(), 2u);
    EXPECT_EQ(grid->displayLevelName(0), "N2K PGN 126720");
    EXPECT_EQ(grid->displayLevelName(1), "JXC Fields");
    EXPECT_EQ(grid->displayLevelName(2), "JXC Fields");
    expectList(*grid, {{"Type", "JXC<A011:1"}, {"PGN", "126720"}, {"Src", " 35"},
                       {"Dest", "255"}, {"Pri", "7"}, {"Talker", ""}});
    auto jxcTitle = grid->tableByName("title");
    EXPECT_EQ(jxcTitle->rowCount(), 5u);
    // The N2K wrapper adds a fifth title row summing up PGN, source, destination and priority,
    // with the source padded to three characters.
    EXPECT_EQ(jxcTitle->cellText(4, ""), "N2K PGN 126720, Src:  35, Dest: 255, Pri: 7");

    // Level 0 shows the wrapper and the bytes it came in.
    grid->setDisplayLevel(0);
    EXPECT_EQ(grid->displayLevel(), 0u);
    // At level 0 the "fields" table has one row per byte of the outer N2K payload, not per JXC
    // field.
    expectTables(*grid,
                 {{"list", "JXC Message", 1, kMessageListColumns},
                  {"title", "N2K Wrapper", 3, {""}},
                  {"fields", "N2K payload data", outer.size(), {"Offset", "Hex", "Decimal", "ASCII"}}});
    EXPECT_EQ(titleRows(*grid, 4),
              (std::vector<std::string>{"N2K PGN 126720 (Velmora Proprietary)",
                                        "Source: 35,  Destination: 255,  Priority: 7",
                                        "Payload: " + std::to_string(outer.size()) + " bytes", ""}));
    const Rows bytes = fieldRows(*grid);
    // A byte with no printable character shows an empty ASCII cell, and a control byte such as
    // 0x11 shows its name, "DC1".
    EXPECT_EQ(bytes[0], (std::vector<std::string>{"0", "0x93", "147", ""}));
    EXPECT_EQ(bytes[13], (std::vector<std::string>{"13", "0x11", "17", "DC1"}));
    // On this byte table a row past the end and an unknown column both give "", unlike the "Column
    // Out Of Range" text of the JXC field table.
    EXPECT_EQ(cell(*grid, "fields", outer.size(), "Hex"), "");
    EXPECT_EQ(cell(*grid, "fields", 0, "Char"), "");

    // The same level again changes nothing; a table already handed out stays valid.
    auto wrapperTitle = grid->tableByName("title");
    grid->setDisplayLevel(0);
    EXPECT_EQ(grid->tableByName("title"), wrapperTitle);
    // Level 3 is above the count of 2 and is ignored, so the grid stays at level 0.
    grid->setDisplayLevel(3);
    EXPECT_EQ(grid->displayLevel(), 0u);
    // The JXC title taken before the switch to level 0 still answers with its old content.
    EXPECT_EQ(jxcTitle->cellText(0, ""), "ddOperatingMode (JXC<A011:1)");

    // Going back to level 1 puts the JXC title and payload tables back in place.
    grid->setDisplayLevel(1);
    EXPECT_EQ(grid->tableByName("title")->title(), "JXC Message");
    EXPECT_EQ(grid->tableByName("fields")->title(), "JXC data payload");
}

TEST(JxcMsgGridAdapter, WrappedInASentence)
{
    const std::string sentence = Velmora::Test::pvmqbSentence(modeReply());
    auto grid = wrappedGrid(modeReply(), sentenceWrapper(sentence), textBytes(sentence));
    // The sentence's data tokens: after "!PVMQB," and up to the '*'.
    const std::string tokens = sentence.substr(7, sentence.find('*') - 7);
    // For a sentence wrapper the Type column shows the sentence kind and the JXC type moves to
    // Formatter. Size and Data describe the sentence, not the JXC payload.
    expectList(*grid, {{"Type", "PVMQB"},
                       {"Talker", "P"},
                       {"Formatter", "JXC<A011:1"},
                       {"Name", "ddOperatingMode"},
                       {"Size", std::to_string(sentence.size())},
                       {"Data", tokens},
                       {"PGN", ""},
                       {"Src", ""}});
    // Unlike the N2K wrapper, the N183 wrapper adds no fifth title row.
    EXPECT_EQ(cell(*grid, "title", 4, ""), "");
    EXPECT_EQ(grid->displayLevelName(0), "N183 !PVMQB");

    grid->setDisplayLevel(0);
    expectTables(*grid, {{"list", "JXC Message", 1, kMessageListColumns},
                         {"title", "N183 Wrapper", 3, {""}},
                         {"fields", "N183 sentence bytes", sentence.size(),
                          {"Offset", "Hex", "Decimal", "ASCII"}}});
    EXPECT_EQ(titleRows(*grid, 3),
              (std::vector<std::string>{
                  "NMEA 0183 !PVMQB (Velmora Proprietary KTF Wrapper)", "Talker: P,  Formatter: VMQB",
                  "Encoded sentence size: " + std::to_string(sentence.size()) + " bytes"}));
    const Rows bytes = fieldRows(*grid);
    EXPECT_EQ(bytes.front(), (std::vector<std::string>{"0", "0x21", "33", "!"}));
    // The last sentence byte is the line feed, shown by its control name "LF".
    EXPECT_EQ(bytes.back(), (std::vector<std::string>{std::to_string(sentence.size() - 1), "0x0A",
                                                       "10", "LF"}));
}

TEST(JxcMsgGridAdapter, SentenceWrapperWithoutAddress)
{
    JxcWrapperInfo wrapper = sentenceWrapper("!P");
    wrapper.talker.clear();
    wrapper.formatter.clear();
    auto grid = wrappedGrid(modeReply(), wrapper, textBytes("!P"));
    grid->setDisplayLevel(0);
    EXPECT_EQ(cell(*grid, "title", 0, ""), "NMEA 0183 ! (Velmora Proprietary KTF Wrapper)");
    EXPECT_EQ(cell(*grid, "title", 1, ""), "Talker: ??,  Formatter: ???");
    EXPECT_EQ(grid->displayLevelName(0), "N183 !");
}

TEST(JxcMsgGridAdapter, WrappedButNotShowable)
{
    JxcWrapperInfo wrapper;
    wrapper.displayLevelCount = 1;
    // displayLevelCount 1 without isN2k or isN183 set: the grid starts at level 1, and its title
    // keeps four rows with no wrapper row.
    auto grid = plainGrid(modeReply(), wrapper);
    EXPECT_EQ(grid->displayLevel(), 1u);
    EXPECT_EQ(grid->tableByName("title")->rowCount(), 4u);
    EXPECT_EQ(grid->displayLevelName(0), "JXC Fields");
    // Level 0 here still shows the JXC message, since there is no known wrapper to show instead.
    grid->setDisplayLevel(0);
    EXPECT_EQ(grid->displayLevel(), 0u);
    EXPECT_EQ(grid->tableByName("title")->title(), "JXC Message");
}

TEST(JxcMsgGridAdapter, ErrorAndWarningCodes)
{
    // The error word 0xFFFFFA8B is the code -1397.
    EXPECT_EQ(cell(*plainGrid(modeReply(0xFFFFFA8B)), "title", 3, ""), "Error code -1397 = ");
    EXPECT_EQ(cell(*plainGrid(modeReply(5)), "title", 3, ""), "Warning code 5 = ");
    EXPECT_EQ(cell(*plainGrid(modeReply(0)), "title", 3, ""), "");
}

TEST(JxcMsgGridAdapter, FieldRowsByPayload)
{
    // A read command without payload.
    auto noPayload = plainGrid(jxcCommand(0xA1, 0x10, {}));
    EXPECT_EQ(titleRows(*noPayload, 3),
              (std::vector<std::string>{"ddHardwareInfoPG (JXC>A110:1)", "Read hardware information",
                                        "Application, 0 data fields"}));
    // A payload-less read command gets a single placeholder row of "--" cells, and the list Size
    // shows "  0".
    EXPECT_EQ(fieldRows(*noPayload), (Rows{{"--", "Get/Read (no payload)", "--", "--"}}));
    EXPECT_EQ(cell(*noPayload, "list", 0, "Size"), "  0");

    // No library entry: one row per payload byte.
    auto unknown = plainGrid(jxcResponse(0xA0, 0x7E, 1, 0xFFFF, 77, 0, {0x01, 0x02, 0xFF}));
    EXPECT_EQ(titleRows(*unknown, 3),
              (std::vector<std::string>{"KTF/JXC Unknown (0xA07E::1)",
                                        "Not found in KTF Message Library",
                                        "--------, Serial ID 77, 0 data fields"}));
    EXPECT_EQ(fieldRows(*unknown), (Rows{{"0", "", "0x01", ""},
                                         {"1", "", "0x02", ""},
                                         {"2", "", "0xFF", ""}}));
    EXPECT_EQ(cell(*unknown, "fields", 0, "Value"), "Column Out Of Range");

    // A get request names the value it does not carry; any other message
    // that ends early shows "--" for the fields it lacks.
    auto get = plainGrid(jxcCommand(0xA1, 0x1A, {0x02, 0x01}));
    const Rows getRows = fieldRows(*get);
    ASSERT_EQ(getRows.size(), 2u);
    EXPECT_EQ(getRows[0][1], "Key");
    EXPECT_EQ(getRows[1][2], "Get request - no value");
    auto cut = plainGrid(jxcResponse(0xA0, 0x17, 1, 6, 1, 0, {0x02}));
    const Rows cutRows = fieldRows(*cut);
    ASSERT_EQ(cutRows.size(), 2u);
    EXPECT_EQ(cutRows[0], (std::vector<std::string>{"1", "Port number", "2", ""}));
    EXPECT_EQ(cutRows[1][2], "--");
}
