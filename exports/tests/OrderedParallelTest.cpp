/*
 * Checks forEachInOrder, which makes numbered pieces on a given number of threads and passes each
 * result by reference to a take callback in index order. The tests cover later pieces finishing
 * first, take returning false to stop, a thrown exception, a count of zero, and slow makers or
 * takers.
 */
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
        // Piece 0 sleeps (100 - 0) * 20 = 2000 us and piece 99 only 20 us, so with several threads
        // later pieces finish first. Take must still see 0, 1, ..., 99.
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
            // Pieces 0 and 1 return true. Piece 2 is recorded before it returns false, so taken
            // ends as {0, 1, 2} and nothing after piece 2 is taken.
            return k < 2;
        });
    EXPECT_EQ(taken, (std::vector<uint64_t>{0, 1, 2}));
    // Of 100000 pieces, fewer than 100 may have been made, so makers must not run far ahead of the
    // piece being taken.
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
                             // Piece 10 throws, so pieces 0 to 9 are taken first and the exception
                             // then leaves forEachInOrder, with one thread and with four.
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
    // A count of zero must return without throwing or hanging.
    forEachInOrder<int>(0, 4, [](uint64_t) { return 0; }, [](uint64_t, int&) { return true; });
}

// Workers that wait for room in the window and a caller that waits for the
// next result are woken apart: whichever side is slower, every piece is made
// once and taken (a wake-up lost on either side would hang here).
TEST(OrderedParallel, EveryPieceIsMadeOnceWhicheverSideIsSlower)
{
    struct Case {
        unsigned threads;
        int makeMicros;
        int takeMicros;
    };
    for (const Case c : {Case{2, 0, 50}, Case{8, 0, 50}, Case{2, 50, 0}, Case{8, 50, 0}, Case{8, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, make " << c.makeMicros << " us, take "
                                        << c.takeMicros << " us");
        constexpr uint64_t kPieces = 400;
        // One atomic counter per piece, because makers on several threads count at once.
        std::vector<std::atomic<int>> made(kPieces);
        std::vector<uint64_t> taken;
        forEachInOrder<uint64_t>(
            kPieces, c.threads,
            [&](uint64_t k) {
                ++made[k];
                // With makeMicros 50, pieces with k % 3 of 0, 1 and 2 sleep 0, 50 and 100 us, so
                // neighbouring pieces finish out of order.
                std::this_thread::sleep_for(std::chrono::microseconds(c.makeMicros * int(k % 3)));
                return k + 7;
            },
            [&](uint64_t k, uint64_t& r) {
                EXPECT_EQ(r, k + 7);
                taken.push_back(k);
                std::this_thread::sleep_for(std::chrono::microseconds(c.takeMicros));
                return true;
            });
        ASSERT_EQ(taken.size(), kPieces);
        for (uint64_t k = 0; k < kPieces; ++k) {
            EXPECT_EQ(taken[k], k);
            EXPECT_EQ(made[k].load(), 1) << "piece " << k;
        }
    }
}
