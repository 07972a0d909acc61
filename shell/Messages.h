#pragma once
// Private messages that panes and controls post to themselves and to the main
// window. Their values are fixed; they travel as queued events.
#include <cstdint>

namespace Velmora::Shell {

enum PrivateMessage : std::uint32_t {
    WM_GRIDPANE_REFRESH = 0x5F4,
    WM_GRIDLIST_RESET = 0x5F5,
    WM_FILTERPANE_REBUILD = 0x5F7,
    WM_GRIDLIST_REFRESH = 0x5FB,
    WM_GRIDLIST_SELECT_ROW = 0x5FD,
    WM_FILTERS_CHANGED = 0x5FE,
    WM_FILTERPANE_ITEM_CHECKED = 0x608,
};

// The grid list control's refresh timer.
inline constexpr int kGridRefreshTimer = 44257;
inline constexpr int kGridRefreshIntervalMs = 250;

} // namespace Velmora::Shell
