#pragma once
// Work split into numbered pieces, made on several threads and taken in
// order on the calling thread: the way the exports format many rows at once
// and still write them in sequence.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Threads.h"

namespace Velmora {

// Threads worth using for pieces of work: the cores this process may use
// (VELMORA_THREADS forces a number), at most 8.
inline unsigned exportThreads()
{
    return std::clamp(Platform::workerThreads(), 1u, 8u);
}

// Calls make(k) for every k below count, on up to `threads` threads, and
// take(k, result) on the calling thread in order of k. When take returns
// false no later result is taken and the remaining work is dropped. Only a
// bounded window of results waits at any time. An exception of make reaches
// the caller when its piece's turn comes.
template <class Result>
void forEachInOrder(uint64_t count, unsigned threads, const std::function<Result(uint64_t)>& make,
                    const std::function<bool(uint64_t, Result&)>& take)
{
    threads = static_cast<unsigned>(std::min<uint64_t>(threads, count));
    if (threads <= 1) {
        for (uint64_t k = 0; k < count; ++k) {
            Result r = make(k);
            if (!take(k, r))
                return;
        }
        return;
    }

    struct Slot {
        std::optional<Result> value;
        std::exception_ptr error;
        bool ready = false;
    };
    const uint64_t window = uint64_t(threads) * 4;
    std::vector<Slot> slots(window);
    std::mutex mutex;
    // Workers wait for room in the window, the caller for the next result:
    // apart, so that neither wakes threads that cannot go on.
    std::condition_variable room;
    std::condition_variable ready;
    uint64_t next = 0;
    uint64_t taken = 0;
    bool stop = false;

    auto work = [&] {
        for (;;) {
            uint64_t k;
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] { return stop || next >= count || next < taken + window; });
                if (stop || next >= count)
                    return;
                k = next++;
            }
            Slot done;
            try {
                done.value.emplace(make(k));
            } catch (...) {
                done.error = std::current_exception();
            }
            done.ready = true;
            bool awaited = false;
            {
                std::lock_guard lock(mutex);
                slots[k % window] = std::move(done);
                awaited = k == taken;
            }
            if (awaited)
                ready.notify_one();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        workers.emplace_back(work);

    std::exception_ptr failure;
    for (uint64_t k = 0; k < count; ++k) {
        Slot slot;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return slots[k % window].ready; });
            slot = std::move(slots[k % window]);
            slots[k % window] = Slot();
            taken = k + 1;
        }
        // One more piece fits in the window.
        room.notify_one();
        bool goOn = false;
        if (slot.error) {
            failure = slot.error;
        } else {
            try {
                goOn = take(k, *slot.value);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (!goOn)
            break;
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    room.notify_all();
    for (std::thread& t : workers)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace Velmora
