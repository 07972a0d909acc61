#include "platform/Threads.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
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
    {
        TaskGroup group;
        for (size_t t = 0; t < helpers; ++t)
            if (!group.start(work))
                break; // no more threads to be had: the others do the work
        work();
    }
    if (error)
        std::rethrow_exception(error);
}

namespace {

// The threads kept for tasks. Each waits for a task, runs it and waits
// again; none ever ends, so the pool is never destroyed (threads still
// waiting at exit keep it).
class KeptThreads {
public:
    static KeptThreads& instance()
    {
        static KeptThreads* pool = new KeptThreads;
        return *pool;
    }

    bool run(std::function<void()> task)
    {
        std::unique_lock guard(lock);
        // Every queued task has an idle thread of its own to take it.
        if (idle > queue.size()) {
            queue.push_back(std::move(task));
            wake.notify_one();
            return true;
        }
        guard.unlock();
        try {
            std::thread([this, first = std::move(task)]() mutable { serve(std::move(first)); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

private:
    void serve(std::function<void()> task)
    {
        for (;;) {
            task();
            task = nullptr;
            std::unique_lock guard(lock);
            ++idle;
            wake.wait(guard, [this] { return !queue.empty(); });
            --idle;
            task = std::move(queue.front());
            queue.pop_front();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    size_t idle = 0;
};

} // namespace

TaskGroup::~TaskGroup()
{
    wait();
}

bool TaskGroup::start(std::function<void()> task)
{
    {
        std::lock_guard guard(lock);
        ++running;
    }
    auto wrapped = [this, task = std::move(task)]() mutable {
        task();
        task = nullptr;
        // Notified under the lock: the group may be destroyed as soon as
        // wait() sees the count fall to 0.
        std::lock_guard guard(lock);
        if (--running == 0)
            finished.notify_all();
    };
    if (!KeptThreads::instance().run(std::move(wrapped))) {
        std::lock_guard guard(lock);
        --running;
        return false;
    }
    ++started_;
    return true;
}

void TaskGroup::wait()
{
    std::unique_lock guard(lock);
    finished.wait(guard, [this] { return running == 0; });
}

} // namespace Platform
