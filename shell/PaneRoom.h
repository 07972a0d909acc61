#pragma once
// How the side panes give room to the document list when the main window is
// made small, apart from the window: the list keeps the most room.
#include <vector>

namespace Velmora::Shell {

// The sizes of the panes along one direction (the widths of those beside the
// list, or the heights of those above and below it) when `available` pixels
// are shared by the list and those panes. `own` are the panes' sizes as the
// user left them, beside a list of `ownList` pixels. The panes keep their own
// sizes while the list keeps its own size or a tenth more room than the
// largest pane; otherwise they shrink in proportion, just enough for that.
std::vector<int> paneSizesFor(int available, const std::vector<int>& own, int ownList);

} // namespace Velmora::Shell
