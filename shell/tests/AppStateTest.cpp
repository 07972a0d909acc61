/*
 * Checks how AppState is read from and written to a settings store, and how the view and unit
 * commands change their flags. loadCustomState fills the AppState and also sets the free-standing
 * hex display and unit preferences, and saveCustomState writes them back, so the tests read those
 * through hexDisplay() and unitPreferences() rather than through the state. A first load, with no
 * layout_version stored, takes the defaults, drops the stored window layout, writes layout_version
 * "1" and returns true; a later load returns false. The command tests drive toggleViewFilter,
 * applyUnitCommand and their mark queries by command id.
 */
#include <gtest/gtest.h>

#include "protocol/n2k/UnitPreferences.h"
#include "shell/AppState.h"
#include "shell/Commands.h"
#include "shell/tests/DisplayChoices.h"
#include "shell/tests/support/FakePorts.h"

using namespace Velmora;
using namespace Velmora::Shell;

TEST(AppState, FirstStartTakesTheDefaultsAndResetsTheWorkspaceOnce)
{
    ShellTest::DisplayChoices keep;
    MemorySettings s;
    s.writeString("Workspace", "MainWindow", "old layout");
    // Hex display is switched on beforehand, so the later check shows that the first load puts
    // back the default of off.
    setHexDisplay(1);
    AppState state;
    EXPECT_TRUE(loadCustomState(s, state));
    EXPECT_EQ(state.viewFlags.bits, 2u);
    EXPECT_TRUE(state.viewFlags.showReassembledFastPackets());
    EXPECT_FALSE(state.viewFlags.showFastPacketFrames());
    EXPECT_EQ(state.jxcDisplayLevel, 0);
    EXPECT_EQ(unitPreferences().pack(), 0x3000u);
    EXPECT_EQ(unitPreferences().userUnits, 1);
    EXPECT_EQ(unitPreferences().position, PositionForm::DegreesDecimalMinutes);
    EXPECT_FALSE(hexDisplay());
    EXPECT_EQ(readApplicationLook(s), 217u);
    // The old window layout is removed, so the window starts from its built-in arrangement.
    EXPECT_FALSE(s.readString("Workspace", "MainWindow"));
    EXPECT_EQ(s.readString("TqrViewSettings", "layout_version"), "1");

    // The second start keeps the workspace.
    s.writeString("Workspace", "MainWindow", "new layout");
    // layout_version is stored now, so this load is not a first start and leaves the workspace
    // alone.
    EXPECT_FALSE(loadCustomState(s, state));
    EXPECT_EQ(s.readString("Workspace", "MainWindow"), "new layout");
}

TEST(AppState, StoredValuesKeepOnlyTheirMeaningfulBits)
{
    ShellTest::DisplayChoices keep;
    MemorySettings s;
    s.writeUInt("TqrViewSettings", "layout_version", 1);
    // 257 is expected to come back as 1. hex_display 2 reads as off and 3 as on, so only its
    // lowest bit counts. The view flags 0x13 are kept whole.
    s.writeUInt("TqrViewSettings", "jxc_display_level", 257);
    s.writeUInt("TqrViewSettings", "hex_display", 2);
    s.writeUInt("TqrViewSettings", "view_filter_flags", 0x13);
    AppState state;
    loadCustomState(s, state);
    EXPECT_EQ(state.jxcDisplayLevel, 1);
    EXPECT_FALSE(hexDisplay());
    EXPECT_EQ(state.viewFlags.bits, 0x13u);

    s.writeUInt("TqrViewSettings", "hex_display", 3);
    loadCustomState(s, state);
    EXPECT_TRUE(hexDisplay());
}

TEST(AppState, SavedSettingsReadBack)
{
    ShellTest::DisplayChoices keep;
    MemorySettings s;
    AppState state;
    state.viewFlags.bits = 0x0D;
    state.jxcDisplayLevel = 1;
    UnitPreferences units;
    units.temperature = TemperatureUnit::Kelvin;
    units.userUnits = 0;
    setUnitPreferences(units);
    setHexDisplay(1);
    saveCustomState(s, state);
    // saveCustomState writes no layout_version, so only a first load ever writes that key.
    EXPECT_FALSE(s.readString("TqrViewSettings", "layout_version"));
    EXPECT_EQ(s.readString("TqrViewSettings", "hex_display"), "1");

    // The globals are reset before loading, so the checks below can pass only if the values come
    // back from the store.
    setUnitPreferences(UnitPreferences());
    setHexDisplay(0);
    AppState again;
    loadCustomState(s, again);
    EXPECT_EQ(again.viewFlags.bits, 0x0Du);
    EXPECT_EQ(again.jxcDisplayLevel, 1);
    EXPECT_EQ(unitPreferences(), units);
    EXPECT_TRUE(hexDisplay());
}

TEST(Commands, ViewTogglesFlipTheirOwnBit)
{
    struct Case {
        std::uint32_t id;
        std::uint32_t bit;
    } cases[] = {{32781, 0x01}, {32779, 0x02}, {32775, 0x04}, {32776, 0x08}, {32785, 0x10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ViewFilterFlags flags;
        flags.changed = false;
        ASSERT_TRUE(toggleViewFilter(c.id, flags));
        EXPECT_EQ(flags.bits, 0x02u ^ c.bit);
        EXPECT_TRUE(flags.changed);
        EXPECT_EQ(viewFilterChecked(c.id, flags), (flags.bits & c.bit) != 0);
    }
    ViewFilterFlags flags;
    // An id that is not a view toggle returns false and reports no check.
    EXPECT_FALSE(toggleViewFilter(32784, flags));
    EXPECT_FALSE(viewFilterChecked(32784, flags));
}

TEST(Commands, UnitChoicesSetTheirCategoryAndMarkTheChosenOne)
{
    UnitPreferences p;
    ASSERT_TRUE(applyUnitCommand(32833, p)); // Kelvin
    EXPECT_EQ(p.temperature, 2);
    EXPECT_EQ(unitCommandMark(32833, p), Mark::Radio);
    EXPECT_EQ(unitCommandMark(32820, p), Mark::None);
    EXPECT_EQ(unitCommandMark(32821, p), Mark::None);

    struct Case {
        std::uint32_t id;
        size_t byte;
        std::uint8_t value;
    } cases[] = {{32823, 2, 1}, {32827, 3, 2}, {32829, 4, 1}, {32832, 5, 1}, {32835, 6, 1}, {32837, 7, 0}, {32839, 7, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(applyUnitCommand(c.id, p));
        EXPECT_EQ(p[c.byte], c.value);
        EXPECT_EQ(unitCommandMark(c.id, p), Mark::Radio);
    }
    EXPECT_EQ(p.temperature, 2); // the others left alone

    // User units switch off and on again; an unknown id changes nothing.
    ASSERT_TRUE(applyUnitCommand(32836, p));
    EXPECT_EQ(p.userUnits, 0);
    EXPECT_EQ(unitCommandMark(32836, p), Mark::None);
    ASSERT_TRUE(applyUnitCommand(32836, p));
    EXPECT_EQ(unitCommandMark(32836, p), Mark::Check);
    const UnitPreferences before = p;
    EXPECT_FALSE(applyUnitCommand(32840, p));
    EXPECT_EQ(p, before);
    // An unknown id leaves the preferences equal to before, and its mark tests as false.
    EXPECT_FALSE(unitCommandMark(32840, p));
}

TEST(Commands, PromptsAndTooltipsSplitAtTheLineBreak)
{
    EXPECT_EQ(commandPrompt(32774), "Open a .rx.tqr / .tx.tqr pair and merge into a single view");
    EXPECT_EQ(commandTooltip(32774), "Open Tx/Rx Pair");
    // A string without a tooltip part serves as both.
    EXPECT_EQ(commandTooltip(32781), "This shows/hides the separate CAN frames that make up a fast packet transfer");
    // An id with no command string gives an empty prompt.
    EXPECT_EQ(commandPrompt(32784), "");
}
