/*
 * Maps command IDs to their status-bar text and to the state they change. Each text holds a prompt
 * and, after a newline, a tooltip, which commandPrompt and commandTooltip split apart. View-filter
 * commands flip and report ViewFilterFlags bits; unit commands find a row of kUnitCommands to set
 * or mark one category of UnitPreferences, with UserUnits as a separate on/off switch. Each
 * handler returns false or nullopt for an ID it does not own, letting a caller try the next
 * handler.
 */
#include "shell/Commands.h"

#include <map>

namespace Velmora::Shell {

namespace {

const std::map<std::uint32_t, std::string>& commandStrings()
{
    // Built once on first use; the Help text is formed from kApplicationTitle at that moment.
    static const std::map<std::uint32_t, std::string> strings {
        {Cmd::FileOpen, "Open an existing document\nOpen"},
        {Cmd::FileClose, "Close the active document\nClose"},
        {Cmd::FileSave, "Save the active document\nSave"},
        {Cmd::AppAbout, "Display program information, version number and copyright\nAbout"},
        {Cmd::AppExit, "Quit the application\nExit"},
        {Cmd::ViewStatusBar, "Show or hide the status bar\nToggle Status Bar"},
        {Cmd::ViewToolbars, "Show or hide the toolbars and docking windows\nToolbars and Docking Windows"},
        {Cmd::Export, "Export the rows in view to a file\nExport"},
        {Cmd::Summary, "Count the NMEA 2000 messages in view by PGN\nSummary"},
        {Cmd::Playback, "Play the rows in view back to a gateway\nPlayback"},
        {Cmd::OpenMultiple, "Open multiple existing documents\nOpen Multiple Files"},
        {Cmd::OpenTxRxPair, "Open a .rx.tqr / .tx.tqr pair and merge into a single view\nOpen Tx/Rx Pair"},
        {Cmd::ShowFastPacketFrames, "This shows/hides the separate CAN frames that make up a fast packet transfer"},
        {Cmd::ShowReassembledFastPackets, "This shows/hides reassembled fast packet messages"},
        {Cmd::HideTx, "Hide transmitted (Tx) messages in a merged view\nHide Tx"},
        {Cmd::HideRx, "Hide received (Rx) messages in a merged view\nHide Rx"},
        {Cmd::ShowTimestamps, "Show the raw 64-bit TQR TimeUTC meta-tag value per row\nShow TQR Timestamps"},
        {Cmd::JxcFields, "Show decoded Velmora JXC fields\nVelmora JXC"},
        {Cmd::OuterWrapper, "Show outer NMEA wrapper (PGN 126720 or !PVMQB sentence)\nOuter wrapper"},
        {Cmd::UserUnits, "Toggle display of user-preferred units\nShow User Units"},
        {Cmd::HexAddresses, "Show source/destination addresses and PGNs in hexadecimal\nHex Addresses"},
        {Cmd::Help, std::string(kApplicationTitle) + " Help"},
    };
    return strings;
}

} // namespace

std::string commandString(std::uint32_t id)
{
    const auto& strings = commandStrings();
    auto it = strings.find(id);
    // An unknown ID gives an empty string, which the prompt and tooltip functions pass on as
    // empty.
    return it == strings.end() ? std::string() : it->second;
}

std::string commandPrompt(std::uint32_t id)
{
    const std::string s = commandString(id);
    // With no newline, find gives npos and substr keeps the whole string; "Open an existing
    // document\nOpen" gives "Open an existing document".
    return s.substr(0, s.find('\n'));
}

// A string without a tooltip part gives its prompt.
std::string commandTooltip(std::uint32_t id)
{
    const std::string s = commandString(id);
    const size_t cut = s.find('\n');
    return cut == std::string::npos ? s : s.substr(cut + 1);
}

// True only for the five view-filter IDs, after flipping that bit; false means the flags are
// untouched.
bool toggleViewFilter(std::uint32_t id, ViewFilterFlags& flags)
{
    switch (id) {
    case Cmd::ShowFastPacketFrames: flags.toggleFastPacketFrames(); return true;
    case Cmd::ShowReassembledFastPackets: flags.toggleReassembledFastPackets(); return true;
    case Cmd::HideTx: flags.toggleHideTx(); return true;
    case Cmd::HideRx: flags.toggleHideRx(); return true;
    case Cmd::ShowTimestamps: flags.toggleTimestamps(); return true;
    default: return false;
    }
}

// nullopt, not false, marks an ID that is no view filter, so an unchecked filter and a foreign
// command stay distinguishable.
std::optional<bool> viewFilterChecked(std::uint32_t id, const ViewFilterFlags& flags)
{
    switch (id) {
    case Cmd::ShowFastPacketFrames: return flags.showFastPacketFrames();
    case Cmd::ShowReassembledFastPackets: return flags.showReassembledFastPackets();
    case Cmd::HideTx: return flags.hideTx();
    case Cmd::HideRx: return flags.hideRx();
    case Cmd::ShowTimestamps: return flags.showTimestamps();
    default: return std::nullopt;
    }
}

// Each row holds the command ID, two labels, the category and the value chosen within it; every ID
// in the table is distinct.
const std::array<UnitCommand, 19> kUnitCommands {{
    {32820, "&Temperature", "&Celsius", 0, 0},
    {32821, "&Temperature", "&Fahrenheit", 0, 1},
    {32833, "&Temperature", "&Kelvin", 0, 2},
    {32822, "&Speed", "&Knots", 1, 0},
    {32823, "&Speed", "&mph", 1, 1},
    {32824, "&Speed", "&km/h", 1, 2},
    {32825, "&Distance", "&Nautical Miles", 2, 0},
    {32826, "&Distance", "Statute &Miles", 2, 1},
    {32827, "&Distance", "&Kilometres", 2, 2},
    {32828, "&Pressure", "&PSI", 3, 0},
    {32829, "&Pressure", "&bar", 3, 1},
    {32830, "&Pressure", "&kPa", 3, 2},
    {32831, "&Volume", "&Litres", 4, 0},
    {32832, "&Volume", "&US Gallons", 4, 1},
    {32834, "&Angle", "&Degrees", 5, 0},
    {32835, "&Angle", "&Radians", 5, 1},
    {32837, "&Position", "&Degrees", 6, 0},
    {32838, "&Position", "Degrees / &Minutes", 6, 1},
    {32839, "&Position", "Degrees / Minutes / &Seconds", 6, 2},
}};

namespace {
const UnitCommand* findUnitCommand(std::uint32_t id)
{
    for (const UnitCommand& row : kUnitCommands)
        if (row.command == id)
            return &row;
    return nullptr;
}
} // namespace

bool applyUnitCommand(std::uint32_t id, UnitPreferences& preferences)
{
    if (id == Cmd::UserUnits) {
        // UserUnits has no table row, so it is handled first and flips between 0 and 1.
        preferences.userUnits = preferences.userUnits ? 0 : 1;
        return true;
    }
    const UnitCommand* row = findUnitCommand(id);
    if (!row)
        return false;
    // Categories sit one place up in the preferences: Fahrenheit, category 0 value 1, stores 1 in
    // element 1.
    preferences[row->category + 1u] = row->value;
    return true;
}

std::optional<Mark> unitCommandMark(std::uint32_t id, const UnitPreferences& preferences)
{
    if (id == Cmd::UserUnits)
        return preferences.userUnits ? Mark::Check : Mark::None;
    const UnitCommand* row = findUnitCommand(id);
    if (!row)
        return std::nullopt;
    return preferences[row->category + 1u] == row->value ? Mark::Radio : Mark::None;
}

const std::array<LookCommand, 9> kLookCommands {{
    {210, ""},
    {211, ""},
    {212, ""},
    {213, ""},
    {214, ""},
    {215, "&Blue"},
    {216, "B&lack"},
    {217, "&Silver"},
    {218, "&Aqua"},
}};

} // namespace Velmora::Shell
