/*
 * Turns 100-ns tick counts into text. The seconds pattern reads the ticks as elapsed time, while
 * the clock patterns take the time of day from a FILETIME through fileTimeToUtc.
 */
#include "document/TimeSources.h"

#include <cstdio>

namespace Velmora {

namespace {

struct UtcTime {
    int hour, minute, second, millisecond;
};

// FILETIME to UTC time of day; FILETIME values with the top bit set are not
// valid times.
bool fileTimeToUtc(uint64_t ticks, UtcTime& out)
{
    if (ticks >> 63)
        return false;
    // Only the time of day is kept: 45,296,789 ms into the day gives 12 h, 34 min, 56 s and 789
    // ms.
    uint64_t ms = ticks / kTicksPerMs;
    uint64_t msOfDay = ms % 86'400'000ULL;
    out.hour = static_cast<int>(msOfDay / 3'600'000);
    out.minute = static_cast<int>(msOfDay / 60'000 % 60);
    out.second = static_cast<int>(msOfDay / 1000 % 60);
    out.millisecond = static_cast<int>(msOfDay % 1000);
    return true;
}

} // namespace

std::string formatTime(uint64_t ticks, const std::string& pattern)
{
    char text[32];
    if (pattern == kTimePatternSeconds) {
        // 64-bit milliseconds: no wrap after 49 days of elapsed time.
        unsigned long long ms = ticks / kTicksPerMs;
        // Seconds are not wrapped at 60: 612,340,000 ticks is 61,234 ms and prints as 61.234.
        std::snprintf(text, sizeof text, "%02llu.%03llu", ms / 1000, ms % 1000);
        return text;
    }
    UtcTime t {};
    if (!fileTimeToUtc(ticks, t))
        return "Time Error";
    if (pattern.empty() || pattern == kTimePatternClock)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.millisecond);
    else if (pattern == kTimePatternCompact)
        std::snprintf(text, sizeof text, "%02d%02d%02d.%03d", t.hour, t.minute, t.second, t.millisecond);
    else
        return "Unknown Time Format";
    return text;
}

std::string formatTimeTicks(TimeTicks ticks, const std::string& pattern)
{
    return formatTime(ticks.value(), pattern);
}

uint32_t timeTicksToMs(TimeTicks ticks)
{
    return ticks.toMs();
}

} // namespace Velmora
