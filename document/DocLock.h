#pragma once
// The reader-writer lock of the document's elements and of its rows.
#include <atomic>
#include <cstdint>

namespace Velmora {

// A reader-writer lock whose uncontended lock and unlock are one atomic
// operation each (elements are added one at a time under it); waiters sleep
// on the state word. Not recursive. Meets the standard shared-mutex
// requirements, so std::unique_lock and std::shared_lock take it.
class DocLock {
public:
    void lock()
    {
        for (;;) {
            int32_t expected = 0;
            if (state.compare_exchange_weak(expected, -1, std::memory_order_acquire))
                return;
            if (expected != 0)
                state.wait(expected, std::memory_order_relaxed);
        }
    }
    void unlock()
    {
        state.store(0, std::memory_order_release);
        state.notify_all();
    }
    void lock_shared()
    {
        for (;;) {
            int32_t s = state.load(std::memory_order_relaxed);
            if (s >= 0) {
                if (state.compare_exchange_weak(s, s + 1, std::memory_order_acquire))
                    return;
            } else {
                state.wait(s, std::memory_order_relaxed);
            }
        }
    }
    void unlock_shared()
    {
        if (state.fetch_sub(1, std::memory_order_release) == 1)
            state.notify_all();
    }

private:
    std::atomic<int32_t> state {0}; // -1 exclusive, else the number of shared holders
};

} // namespace Velmora
