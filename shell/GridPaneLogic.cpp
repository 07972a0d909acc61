/*
 * Window-free helpers for the detail pane. GridHandover passes the latest grid from worker threads
 * to the UI thread and posts at most one refresh until the UI acknowledges it. The free functions
 * pick the display level, size the title box and log memory counters.
 */
#include "shell/GridPaneLogic.h"

#include <algorithm>

namespace Velmora::Shell {

GridHandover::GridHandover(std::function<void()> postRefresh, GridPtr initial)
    : post(std::move(postRefresh)), grid(std::move(initial))
{
}

void GridHandover::put(GridPtr newGrid)
{
    {
        std::lock_guard lock(mutex);
        grid = std::move(newGrid);
    }
    // Only the put that turns pending from false to true posts. Three puts before the UI runs post
    // once, and current() then returns the third grid. The UI must call refreshArrived before
    // current(), so that a put in between posts again instead of being lost.
    if (!pending.exchange(true) && post)
        post();
}

GridPtr GridHandover::current()
{
    std::lock_guard lock(mutex);
    return grid;
}

std::optional<std::uint8_t> wantedDisplayLevel(std::uint8_t displayLevel, std::uint8_t levelCount)
{
    if (levelCount < 2)
        return std::nullopt;
    // Example: with 3 levels, display level 1 gives 0 and display level 2 gives 3.
    return displayLevel == 1 ? std::uint8_t(0) : levelCount;
}

int titleHeight(int dpi, std::uint64_t titleRowCount, const std::vector<int>& lineSizes)
{
    if (lineSizes.empty())
        return 1;
    // Example at 96 dpi with 2 title rows: five lines of 16, 12, 10, 10 and 10 points give 21.33 +
    // 16 + 13.33 × 3 = 77.33 pixels, and times 1.75 that truncates to 135.
    const std::uint64_t lines = std::max<std::uint64_t>(titleRowCount, 5);
    double sum = 0;
    for (std::uint64_t i = 0; i < lines && i < lineSizes.size(); ++i)
        sum += static_cast<double>(dpi * lineSizes[i]) / 72;
    return static_cast<int>(sum * 1.75);
}

std::uint64_t logProcessMemoryInfo(ILogger& logger, bool detailed, IProcessInfo& process)
{
    // The process id is logged even when the counters cannot be read.
    logger.log("\nProcess ID: %u\n", static_cast<unsigned>(process.processId()));
    MemoryCounters c;
    if (!process.memoryCounters(c))
        return 0;
    using ull = unsigned long long;
    if (detailed) {
        logger.log("PageFaultCount: 0x%08llX\n", ull(c.pageFaultCount));
        logger.log("PeakWorkingSetSize: 0x%08llX (%llu)\n", ull(c.peakWorkingSetSize), ull(c.peakWorkingSetSize));
    }
    logger.log("WorkingSetSize: 0x%08llX (%llu)\n", ull(c.workingSetSize), ull(c.workingSetSize));
    if (detailed) {
        logger.log("QuotaPeakPagedPoolUsage: 0x%08llX\n", ull(c.quotaPeakPagedPoolUsage));
        logger.log("QuotaPagedPoolUsage: 0x%08llX\n", ull(c.quotaPagedPoolUsage));
        logger.log("QuotaPeakNonPagedPoolUsage: 0x%08llX\n", ull(c.quotaPeakNonPagedPoolUsage));
        logger.log("QuotaNonPagedPoolUsage: 0x%08llX\n", ull(c.quotaNonPagedPoolUsage));
        logger.log("PagefileUsage: 0x%08llX\n", ull(c.pagefileUsage));
        logger.log("PeakPagefileUsage: 0x%08llX\n", ull(c.peakPagefileUsage));
    }
    return c.workingSetSize;
}

} // namespace Velmora::Shell
