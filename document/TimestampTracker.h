#pragma once
#include <cstdint>

namespace Velmora {

// Element time in milliseconds: 0 at the start of the file, advanced by the
// device clocks the messages carry, and pulled forward (never back) to the
// time elapsed since the first time tag whenever a later tag shows more.
struct TimestampTracker {
    bool u16Started = false;
    uint16_t lastU16 = 0;
    bool u32Started = false;
    uint32_t lastU32 = 0;
    bool tagStarted = false;
    uint64_t lastTagTicks = 0;
    uint64_t elapsedTicks = 0;
    uint32_t currentMs = 0;

    // True (and nothing changed) for a tag earlier than the last one.
    bool addTimeTag(uint64_t ticks);
    // A wrapping 16-bit millisecond clock.
    void addDeviceTime16(uint16_t value);
    // The same when `reading`, else nothing: selects, not branches, for a
    // caller whose records mix readings and none unpredictably.
    void addDeviceTime16If(bool reading, uint16_t value)
    {
        // Masks, not selects: the compiler turns selects back into a jump.
        const uint32_t take = 0u - static_cast<uint32_t>(reading);
        const uint32_t started = 0u - static_cast<uint32_t>(u16Started);
        currentMs += static_cast<uint16_t>(value - lastU16) & take & started;
        lastU16 = static_cast<uint16_t>((value & take) | (lastU16 & ~take));
        u16Started = u16Started || reading;
    }
    // A 32-bit millisecond clock; a step backwards is ignored and the older,
    // larger value kept.
    void addDeviceTime32(uint32_t value);
    // Milliseconds since midnight on the same 32-bit clock: a step back of
    // more than half a day has passed midnight and advances by what is left
    // of the day; smaller steps back are ignored as above.
    void addTimeOfDay(uint32_t msOfDay);
};

// Inline: the parse's first pass steps the clock for every record.
inline bool TimestampTracker::addTimeTag(uint64_t ticks)
{
    if (tagStarted && ticks < lastTagTicks)
        return true;
    elapsedTicks = tagStarted ? elapsedTicks + (ticks - lastTagTicks) : 0;
    lastTagTicks = ticks;
    tagStarted = true;
    const uint32_t ms = static_cast<uint32_t>(elapsedTicks / 10000);
    if (ms > currentMs)
        currentMs = ms;
    return false;
}

inline void TimestampTracker::addDeviceTime16(uint16_t value)
{
    addDeviceTime16If(true, value);
}

inline void TimestampTracker::addDeviceTime32(uint32_t value)
{
    if (u32Started) {
        const int32_t step = static_cast<int32_t>(value - lastU32);
        if (step < 0)
            return;
        currentMs += static_cast<uint32_t>(step);
    } else {
        u32Started = true;
    }
    lastU32 = value;
}

inline void TimestampTracker::addTimeOfDay(uint32_t msOfDay)
{
    constexpr uint32_t kDayMs = 86'400'000;
    if (u32Started && msOfDay < lastU32) {
        const uint32_t back = lastU32 - msOfDay;
        // Times are not range-checked: a step back of a day or more cannot
        // be a midnight and keeps the plain rule.
        if (back > kDayMs / 2 && back < kDayMs) {
            currentMs += kDayMs - back;
            lastU32 = msOfDay;
            return;
        }
    }
    addDeviceTime32(msOfDay);
}

} // namespace Velmora
