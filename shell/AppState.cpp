/*
 * Moves the shell's view settings between an ISettings store and the running program.
 * loadCustomState fills AppState and sets the global unit preferences and hex-display flag, and
 * saveCustomState reads them back from the same globals, writes them and syncs. The application
 * look and the last opened folder are read separately from their own sections.
 */
#include "shell/AppState.h"

#include "protocol/n2k/UnitPreferences.h"
#include "shell/Commands.h"
#include "shell/FileCommands.h"

namespace Velmora::Shell {

namespace {
constexpr char kLayoutVersion[] = "layout_version";
constexpr char kViewFilterFlags[] = "view_filter_flags";
constexpr char kJxcDisplayLevel[] = "jxc_display_level";
constexpr char kUnitPreferences[] = "unit_preferences";
constexpr char kHexDisplay[] = "hex_display";
constexpr char kApplicationLook[] = "ApplicationLook";
} // namespace

bool loadCustomState(ISettings& settings, AppState& state)
{
    bool reset = false;
    // An absent key reads as 0, so a first start also drops the stored workspace once and records
    // 1; the return value tells the caller a reset happened.
    if (settings.readUInt(kViewSettingsSection, kLayoutVersion, 0) < 1) {
        settings.removeSection(kWorkspaceSection);
        settings.writeUInt(kViewSettingsSection, kLayoutVersion, 1);
        reset = true;
    }
    // Each read falls back to the default-constructed value, so missing keys give a fresh-start
    // state; the JXC level keeps only the low byte.
    state.viewFlags.bits = settings.readUInt(kViewSettingsSection, kViewFilterFlags, ViewFilterFlags().bits);
    state.jxcDisplayLevel = static_cast<std::uint8_t>(settings.readUInt(kViewSettingsSection, kJxcDisplayLevel, 0));
    UnitPreferences units;
    unpackUnitPreferences(units, settings.readUInt(kViewSettingsSection, kUnitPreferences, UnitPreferences().pack()));
    setUnitPreferences(units);
    setHexDisplay(static_cast<int>(settings.readUInt(kViewSettingsSection, kHexDisplay, 0)));
    return reset;
}

void saveCustomState(ISettings& settings, const AppState& state)
{
    settings.writeUInt(kViewSettingsSection, kViewFilterFlags, state.viewFlags.bits);
    settings.writeUInt(kViewSettingsSection, kJxcDisplayLevel, state.jxcDisplayLevel);
    settings.writeUInt(kViewSettingsSection, kUnitPreferences, unitPreferences().pack());
    settings.writeUInt(kViewSettingsSection, kHexDisplay, hexDisplay() ? 1 : 0);
    // One sync after all four writes.
    settings.sync();
}

std::string lastOpenedFolder(ISettings& settings)
{
    const auto last = settings.readString(kRecentFilesSection, "File1");
    // A missing or empty first entry gives an empty folder instead of calling folderOf on nothing.
    return last && !last->empty() ? folderOf(*last) : std::string();
}

std::uint32_t readApplicationLook(ISettings& settings)
{
    return settings.readUInt(kWorkspaceSection, kApplicationLook, kDefaultLook);
}

void writeApplicationLook(ISettings& settings, std::uint32_t look)
{
    settings.writeUInt(kWorkspaceSection, kApplicationLook, look);
}

} // namespace Velmora::Shell
