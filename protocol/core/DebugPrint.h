#pragma once
// The debug-print sink and the precise clock.
#include <cstdint>
#include <memory>

#include "protocol/core/Logger.h"

namespace Velmora {

using DebugCallback = void (*)(int code, const char* line);

// The process-wide debug-print sink. Configured once at start-up.
void installDebugCallback(DebugCallback callback, unsigned bufferSize);
int debugPrintf(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void debugEmit(int code, const char* text);

// Bridges the sink to a logger and to the debugger output.
void attachLoggerToDebugOutput(std::shared_ptr<ILogger> logger, bool toDebugger);
void loggerDebugCallback(int code, const char* text);

// Current UTC time as FILETIME ticks (100 ns since 1601-01-01).
uint64_t preciseSystemTime();
uint64_t preciseTimeNow();

} // namespace Velmora
