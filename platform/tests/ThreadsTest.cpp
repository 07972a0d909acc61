/*
 * Checks that Platform::TaskGroup's wait returns only after every task has ended, over two rounds
 * that reuse its threads, and that parallelFor runs each index once and rethrows a step's
 * exception.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Threads.h"

using namespace std::chrono_literals;

TEST(TaskGroup, WaitReturnsOnlyWhenEveryTaskHasReturned)
{
    // Run twice: the second round takes the threads the first one left.
    for (int round = 0; round < 2; ++round) {
        std::atomic<int> done{0};
        Platform::TaskGroup group;
        // Task i sleeps 10·i ms, so the three end at about 0, 10 and 20 ms; wait must outlast the
        // slowest.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(group.start([&done, i] {
                std::this_thread::sleep_for(std::chrono::milliseconds(10 * i));
                ++done;
            }));
        group.wait();
        EXPECT_EQ(done.load(), 3) << "round " << round;
    }
}

TEST(ParallelFor, RunsEveryStepOnceAndRethrowsTheFirstFailure)
{
    // One counter per index; a skipped or repeated index shows as a count other than 1.
    std::vector<std::atomic<int>> runs(50);
    Platform::parallelFor(4, runs.size(), [&](size_t i) { ++runs[i]; });
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].load(), 1) << i;
    // Step 4 of 10 throws on a worker, and the exception must reach this caller as runtime_error.
    EXPECT_THROW(Platform::parallelFor(3, 10, [](size_t i) {
        if (i == 4)
            throw std::runtime_error("step 4");
    }),
                 std::runtime_error);
}
