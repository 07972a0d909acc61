/*
 * Reads the realtime clock on the FILETIME scale, a steady millisecond counter and the kernel's
 * thread id.
 */
#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

uint64_t systemTimeAsFileTime()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Each second counts as 10,000,000 ticks and nanoseconds are cut down to 100-ns ticks: 2 s and
    // 250 ns give kFileTimeUnixEpoch + 20000002.
    return kFileTimeUnixEpoch + static_cast<uint64_t>(ts.tv_sec) * 10000000ULL +
           static_cast<uint64_t>(ts.tv_nsec) / 100U;
}

uint64_t processMillis()
{
    // Set on the first call, so counting starts there.
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
}

uint32_t currentThreadNumber()
{
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

} // namespace Platform
