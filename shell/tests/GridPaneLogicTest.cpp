/*
 * Tests the grid pane's pure logic with plain values and fakes, so no window and no real process
 * is needed. GridHandover merges grids put from another thread into one posted refresh.
 * titleHeight and wantedDisplayLevel are checked against tables of inputs. logProcessMemoryInfo
 * writes report lines from fake process figures to a recording logger and returns the working-set
 * size.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/MockGrid.h"
#include "shell/tests/support/FakePorts.h"
#include "shell/GridPaneLogic.h"
#include "tests/support/RecordingLogger.h"

using namespace Velmora;
using namespace Velmora::Shell;

// Three puts made while no refresh is outstanding post only one refresh, and current() holds the
// last grid put. Once refreshArrived() clears the outstanding refresh, the next put posts again,
// so the count goes from 1 to 2.
TEST(GridHandover, ManyGridsFromAThreadPostOneRefreshAndKeepTheLast)
{
    std::atomic<int> posted {0};
    // The callback runs on the worker thread, which is why the counter is atomic.
    GridHandover handover([&posted] { ++posted; });
    GridPtr grids[3] = {std::make_shared<MockGrid>(), std::make_shared<MockGrid>(), std::make_shared<MockGrid>()};
    std::thread t([&] {
        for (auto& g : grids)
            handover.put(g);
    });
    // Joined before the checks, so that every put has finished when posted and current() are read.
    t.join();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(handover.current(), grids[2]);
    handover.refreshArrived();
    handover.put(grids[0]);
    EXPECT_EQ(posted, 2);
}

TEST(GridHandover, TheInitialGridIsHeldWithoutARefresh)
{
    int posted = 0;
    const GridPtr initial = std::make_shared<MockGrid>();
    // A grid given to the constructor is held without posting. The first put still posts, because
    // no refresh is outstanding yet.
    GridHandover handover([&posted] { ++posted; }, initial);
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(handover.current(), initial);
    handover.put(std::make_shared<MockGrid>());
    EXPECT_EQ(posted, 1);
}

TEST(GridPaneLayout, TitleHeight)
{
    struct Case {
        int dpi;
        std::uint64_t rows;
        int height;
    } cases[] = {
        {96, 0, 135},  {96, 3, 135},  {96, 5, 135},  {96, 6, 158},
        {96, 8, 205},  {96, 10, 205}, {144, 5, 203},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titleHeight(c.dpi, c.rows), c.height) << c.dpi << " dpi, " << c.rows << " rows";
    // With an empty third argument, the height for the same dpi and rows is 1 rather than 135.
    EXPECT_EQ(titleHeight(96, 5, {}), 1);
}

TEST(GridPaneLayout, DisplayLevelOfAGridWithLevels)
{
    // The two cases that must fail only need a result that tests false.
    EXPECT_EQ(wantedDisplayLevel(1, 2), 0);
    EXPECT_EQ(wantedDisplayLevel(0, 2), 2);
    EXPECT_EQ(wantedDisplayLevel(0, 3), 3);
    EXPECT_FALSE(wantedDisplayLevel(1, 1));
    EXPECT_FALSE(wantedDisplayLevel(0, 0));
}

// Brief mode logs the ID and the working set. Detailed mode logs every counter, and the quota
// counters left at zero print as 0x00000000. Hex is padded to eight digits, and only size counters
// add a decimal, for example 0x180000 (1572864).
TEST(MemoryReport, LinesFromTheProcessFigures)
{
    FakeProcessInfo process;
    process.id = 1234;
    process.counters.pageFaultCount = 0x10;
    process.counters.peakWorkingSetSize = 0x200000;
    process.counters.workingSetSize = 0x180000;
    process.counters.pagefileUsage = 0x1000;
    process.counters.peakPagefileUsage = 0x2000;

    Velmora::Test::RecordingLogger brief;
    EXPECT_EQ(logProcessMemoryInfo(brief, false, process), 0x180000u);
    EXPECT_EQ(brief.texts(), (std::vector<std::string> {"\nProcess ID: 1234\n",
                                                        "WorkingSetSize: 0x00180000 (1572864)\n"}));

    Velmora::Test::RecordingLogger detailed;
    logProcessMemoryInfo(detailed, true, process);
    EXPECT_EQ(detailed.texts(), (std::vector<std::string> {
                                    "\nProcess ID: 1234\n",
                                    "PageFaultCount: 0x00000010\n",
                                    "PeakWorkingSetSize: 0x00200000 (2097152)\n",
                                    "WorkingSetSize: 0x00180000 (1572864)\n",
                                    "QuotaPeakPagedPoolUsage: 0x00000000\n",
                                    "QuotaPagedPoolUsage: 0x00000000\n",
                                    "QuotaPeakNonPagedPoolUsage: 0x00000000\n",
                                    "QuotaNonPagedPoolUsage: 0x00000000\n",
                                    "PagefileUsage: 0x00001000\n",
                                    "PeakPagefileUsage: 0x00002000\n",
                                }));

    // Sizes past 4 GiB keep every digit.
    process.counters.workingSetSize = 0x123456789ull;
    Velmora::Test::RecordingLogger big;
    EXPECT_EQ(logProcessMemoryInfo(big, false, process), 0x123456789ull);
    EXPECT_EQ(big.texts().back(), "WorkingSetSize: 0x123456789 (4886718345)\n");

    // When the counters cannot be read, only the ID line is logged and the result is 0.
    process.readable = false;
    Velmora::Test::RecordingLogger unreadable;
    EXPECT_EQ(logProcessMemoryInfo(unreadable, true, process), 0u);
    EXPECT_EQ(unreadable.texts(), (std::vector<std::string> {"\nProcess ID: 1234\n"}));
}
