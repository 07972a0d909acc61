#pragma once
// The application's view settings and where they are kept: the section
// "TqrViewSettings" and the workspace value "ApplicationLook".
#include <cstdint>
#include <string>

#include "document/ViewFilterFlags.h"
#include "shell/Ports.h"

namespace Velmora::Shell {

inline constexpr char kViewSettingsSection[] = "TqrViewSettings";
inline constexpr char kWorkspaceSection[] = "Workspace";
inline constexpr char kRecentFilesSection[] = "Recent File List";
inline constexpr int kRecentFileCount = 8;

// What every document and the main window share.
struct AppState {
    ViewFilterFlags viewFlags;       // changed 1, bits 2 at start
    std::uint8_t jxcDisplayLevel = 0; // 0 decoded JXC fields, 1 the outer wrapper
    std::uint32_t look = 0;          // 210-218, read by the main window
    bool highColourIcons = true;
};

// Reads the section into the state, the global unit preferences and the
// hexadecimal-address flag. A "layout_version" below 1 removes the stored
// workspace once and writes 1; returns true when it did.
bool loadCustomState(ISettings& settings, AppState& state);
// Writes the view-filter bits, the JXC level, the unit preferences and the
// hexadecimal-address flag ("layout_version" is not written here).
void saveCustomState(ISettings& settings, const AppState& state);

// The folder of the file opened last (the first of the recent files), where
// the open dialogs start; empty when no file was opened yet.
std::string lastOpenedFolder(ISettings& settings);

// "ApplicationLook" of the workspace section, 217 when absent.
std::uint32_t readApplicationLook(ISettings& settings);
void writeApplicationLook(ISettings& settings, std::uint32_t look);

} // namespace Velmora::Shell
