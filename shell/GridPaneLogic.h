#pragma once
// The detail pane's logic, apart from its window: the grid handed over from
// any thread, the display level a grid with levels is shown at, the height of
// the title box and the memory report.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "grid/IGrid.h"
#include "protocol/core/Logger.h"
#include "shell/Ports.h"

namespace Velmora::Shell {

// Keeps the latest grid under a lock and asks the UI thread for one refresh
// however many grids arrive before it runs.
class GridHandover {
public:
    // Posts a refresh to the UI thread; called from any thread. The initial
    // grid is held without asking for a refresh: until the first grid is
    // handed over, nothing is shown.
    explicit GridHandover(std::function<void()> postRefresh, GridPtr initial = nullptr);

    // Any thread.
    void put(GridPtr grid);
    // UI thread, when the refresh arrives: later grids post again.
    void refreshArrived() { pending = false; }
    GridPtr current();

private:
    std::function<void()> post;
    std::mutex mutex;
    GridPtr grid;
    std::atomic<bool> pending {false};
};

// The level to set on a grid with `levelCount` levels (2 or more) for the
// pane's display level: 0 (the outer wrapper) for display level 1, else the
// decoded fields (the level count). Nothing for a grid without levels.
std::optional<std::uint8_t> wantedDisplayLevel(std::uint8_t displayLevel, std::uint8_t levelCount);

// Point sizes and colours (0x00BBGGRR) of the title lines.
inline const std::vector<int> kTitleLineSizes {16, 12, 10, 10, 10, 10, 10, 10};
inline const std::vector<std::uint32_t> kTitleLineColours {0xD30094, 0xFF0000, 0, 0, 0, 0, 0, 0};

// Height in pixels of the title box: room for at least five lines of the
// title sizes, with spacing.
int titleHeight(int dpi, std::uint64_t titleRowCount, const std::vector<int>& lineSizes = kTitleLineSizes);

// Writes the process id and memory figures to the log; returns the working
// set in bytes, 0 when the figures cannot be read.
std::uint64_t logProcessMemoryInfo(ILogger& logger, bool detailed, IProcessInfo& process);

} // namespace Velmora::Shell
