#pragma once
// The system clock on the FILETIME scale, a steady clock and thread numbers.
#include <cstdint>

namespace Platform {

// Current UTC time as 100-ns ticks since 1601-01-01 (the FILETIME scale).
uint64_t systemTimeAsFileTime();

// Milliseconds of a steady clock that starts near process start.
uint64_t processMillis();

// A small number that tells the calling thread apart from the others.
uint32_t currentThreadNumber();

// Ticks between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

} // namespace Platform
