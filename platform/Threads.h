#pragma once
// How many threads parallel work may use, and a loop that runs its steps on them.
#include <cstddef>
#include <functional>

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

} // namespace Platform
