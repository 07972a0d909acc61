#pragma once
// The program's commands by number, their menu texts, status prompts and
// tooltips, and the rules of the application-wide choices they change: the
// view-filter toggles, the unit table and the looks.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "document/ViewFilterFlags.h"
#include "protocol/n2k/UnitPreferences.h"

namespace Velmora::Shell {

// The window title, the settings' application key and the document type's name.
inline constexpr char kApplicationTitle[] = "Velmora TQR Reader";

namespace Cmd {
// The class library's commands.
constexpr std::uint32_t FileNew = 57600;
constexpr std::uint32_t FileOpen = 57601;
constexpr std::uint32_t FileClose = 57602;
constexpr std::uint32_t FileSave = 57603;
constexpr std::uint32_t RecentFirst = 57616;
constexpr std::uint32_t AppAbout = 57664;
constexpr std::uint32_t AppExit = 57665;
constexpr std::uint32_t Help = 57670;
constexpr std::uint32_t ViewToolbars = 59392;
constexpr std::uint32_t ViewStatusBar = 59393;
constexpr std::uint32_t ViewCustomize = 126;
constexpr std::uint32_t WindowManager = 131;

// The document's commands.
constexpr std::uint32_t Export = 32771;
constexpr std::uint32_t Summary = 32773;
constexpr std::uint32_t Playback = 32850;

// The main window's commands.
constexpr std::uint32_t OpenMultiple = 32772;
constexpr std::uint32_t OpenTxRxPair = 32774;
constexpr std::uint32_t ShowFastPacketFrames = 32781;
constexpr std::uint32_t ShowReassembledFastPackets = 32779;
constexpr std::uint32_t HideTx = 32775;
constexpr std::uint32_t HideRx = 32776;
constexpr std::uint32_t ShowTimestamps = 32785;
constexpr std::uint32_t ResetWindowLayout = 32784;
constexpr std::uint32_t JxcFields = 32782;
constexpr std::uint32_t OuterWrapper = 32783;
constexpr std::uint32_t UserUnits = 32836;
constexpr std::uint32_t HexAddresses = 32840;
constexpr std::uint32_t UnitFirst = 32820;
constexpr std::uint32_t UnitLast = 32839;
constexpr std::uint32_t LookFirst = 210;
constexpr std::uint32_t LookLast = 218;
} // namespace Cmd

// The string of a command: its status prompt and, after "\n", its tooltip.
// Empty for a command without one.
std::string commandString(std::uint32_t id);
std::string commandPrompt(std::uint32_t id);
std::string commandTooltip(std::uint32_t id);

// ---- View-filter toggles ----

// Toggles the bit of a view-filter command; false for any other id.
bool toggleViewFilter(std::uint32_t id, ViewFilterFlags& flags);
// Whether the command's item carries a check mark; nothing for other ids.
std::optional<bool> viewFilterChecked(std::uint32_t id, const ViewFilterFlags& flags);

// ---- Units ----

struct UnitCommand {
    std::uint32_t command;
    const char* submenu;
    const char* text;
    std::uint8_t category; // sets byte category + 1 of the preferences
    std::uint8_t value;
};

// In search order; the numbers are not contiguous per category.
extern const std::array<UnitCommand, 19> kUnitCommands;

// The user-units switch or a unit choice; false (nothing changed) for an id
// that is neither.
bool applyUnitCommand(std::uint32_t id, UnitPreferences& preferences);

enum class Mark { None, Check, Radio };
// The mark of a unit item; nothing for ids that are neither.
std::optional<Mark> unitCommandMark(std::uint32_t id, const UnitPreferences& preferences);

// ---- Looks ----

struct LookCommand {
    std::uint32_t command;
    const char* menuText; // empty for looks the menu does not offer
};
extern const std::array<LookCommand, 9> kLookCommands;
inline constexpr std::uint32_t kDefaultLook = 217;

} // namespace Velmora::Shell
