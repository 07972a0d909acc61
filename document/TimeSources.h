#pragma once
// Times of the log: 100-ns ticks and their texts.
#include <cstdint>
#include <string>

namespace Velmora {

// 100-ns ticks: absolute on the FILETIME scale (since 1601-01-01 UTC) or a
// plain duration. Element times in milliseconds convert as ms * 10000.
class TimeTicks {
public:
    constexpr TimeTicks() = default;
    constexpr explicit TimeTicks(uint64_t ticks) : ticks_(ticks) {}
    constexpr uint64_t value() const { return ticks_; }
    // Truncated to 32 bits, as element times are.
    constexpr uint32_t toMs() const { return static_cast<uint32_t>(ticks_ / 10000); }
    friend constexpr bool operator==(TimeTicks, TimeTicks) = default;

private:
    uint64_t ticks_ = 0;
};

constexpr uint64_t kTicksPerMs = 10000;

// The shared time pattern names.
inline const char* const kTimePatternSeconds = "s.ddd";
inline const char* const kTimePatternClock = "hh:mm:ss.ddd";
inline const char* const kTimePatternCompact = "hhmmss.ddd";

// "s.ddd" reads the ticks as elapsed time; the clock patterns read them as a
// FILETIME in UTC ("Time Error" when it is not one, "Unknown Time Format" for
// any other pattern). An empty pattern is the clock pattern.
std::string formatTime(uint64_t ticks, const std::string& pattern);
std::string formatTimeTicks(TimeTicks ticks, const std::string& pattern);
uint32_t timeTicksToMs(TimeTicks ticks);

} // namespace Velmora
