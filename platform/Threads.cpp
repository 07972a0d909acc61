#include "platform/Threads.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace Platform {

unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

unsigned workerThreads()
{
    if (const char* text = std::getenv("VELMORA_THREADS"); text && *text) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(text, &end, 10);
        if (end && *end == '\0' && n > 0)
            return n > 1024 ? 1024u : static_cast<unsigned>(n);
    }
    return usableCores();
}

void parallelFor(unsigned threads, size_t count, const std::function<void(size_t)>& step)
{
    if (count == 0)
        return;
    std::atomic<size_t> next {0};
    std::atomic<bool> failed {false};
    std::exception_ptr error;
    std::mutex errorLock;
    auto work = [&] {
        for (;;) {
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count || failed.load(std::memory_order_relaxed))
                return;
            try {
                step(i);
            } catch (...) {
                std::lock_guard guard(errorLock);
                if (!error)
                    error = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };
    const size_t helpers = std::min<size_t>(threads > 0 ? threads - 1 : 0, count - 1);
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no more threads to be had: the others do the work
        }
    }
    work();
    for (std::thread& t : pool)
        t.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace Platform
