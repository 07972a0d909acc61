#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "exports/OrderedParallel.h"

using namespace Velmora;

TEST(OrderedParallel, ResultsAreTakenInOrderWhateverFinishesFirst)
{
    for (unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        std::vector<uint64_t> taken;
        forEachInOrder<uint64_t>(
            100, threads,
            [](uint64_t k) {
                // Early pieces take longest.
                std::this_thread::sleep_for(std::chrono::microseconds((100 - k) * 20));
                return k * k;
            },
            [&](uint64_t k, uint64_t& r) {
                EXPECT_EQ(r, k * k);
                taken.push_back(k);
                return true;
            });
        ASSERT_EQ(taken.size(), 100u);
        for (uint64_t k = 0; k < 100; ++k)
            EXPECT_EQ(taken[k], k);
    }
}

TEST(OrderedParallel, StoppingTakesNothingMoreAndLeavesMostWorkUndone)
{
    std::atomic<uint64_t> made {0};
    std::vector<uint64_t> taken;
    forEachInOrder<uint64_t>(
        100000, 4,
        [&](uint64_t k) {
            ++made;
            return k;
        },
        [&](uint64_t k, uint64_t&) {
            taken.push_back(k);
            return k < 2;
        });
    EXPECT_EQ(taken, (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_LT(made.load(), 100u) << "only a window of work runs ahead";
}

TEST(OrderedParallel, AFailureReachesTheCallerInTurn)
{
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        std::vector<uint64_t> taken;
        EXPECT_THROW(forEachInOrder<uint64_t>(
                         50, threads,
                         [](uint64_t k) -> uint64_t {
                             if (k == 10)
                                 throw std::runtime_error("bad piece");
                             return k;
                         },
                         [&](uint64_t k, uint64_t&) {
                             taken.push_back(k);
                             return true;
                         }),
                     std::runtime_error);
        EXPECT_EQ(taken.size(), 10u) << "the pieces before the failure are taken";
    }
    forEachInOrder<int>(0, 4, [](uint64_t) { return 0; }, [](uint64_t, int&) { return true; });
}
