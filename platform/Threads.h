#pragma once
// How many threads parallel work may use, and a loop that runs its steps on them.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace Platform {

// Cores this process may run on (its CPU affinity, so `taskset` is followed); at least 1.
unsigned usableCores();

// Threads for work split across cores: VELMORA_THREADS when it holds a
// positive number, otherwise usableCores().
unsigned workerThreads();

// Runs step(i) for every i in [0, count), each exactly once, on up to
// `threads` threads of which the calling thread is one; steps are taken in
// ascending order. Returns when every step has ended. When a step throws, the
// steps not yet started are skipped and the first exception is rethrown here.
void parallelFor(unsigned threads, size_t count, const std::function<void(size_t)>& step);

// Tasks run on threads that the process keeps once their task is done and
// gives to later tasks, so that work split up again and again (many small
// loads) does not pay for starting threads each time. A task must not throw.
class TaskGroup {
public:
    TaskGroup() = default;
    // Waits for the tasks still running.
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Runs task on a kept thread or a new one; false, and nothing runs, when
    // no thread can be had.
    bool start(std::function<void()> task);
    // Returns when every task started has returned.
    void wait();
    size_t started() const { return started_; }

private:
    std::mutex lock;
    std::condition_variable finished;
    size_t running = 0;
    size_t started_ = 0;
};

} // namespace Platform
