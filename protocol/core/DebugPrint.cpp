/*
 * Routes formatted debug text to one installed callback through a heap buffer, and can bridge that
 * callback to a logger and the debugger output. Nothing is printed until installDebugCallback has
 * set a buffer and a callback; debugPrintf formats into the buffer and debugEmit prefixes thread
 * and time. All of this runs through the file-level g_sink and g_bridge.
 */
#include "protocol/core/DebugPrint.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/Format.h"

namespace Velmora {

namespace {

struct DebugSink {
    DebugCallback callback = nullptr;
    char* buffer = nullptr;
    uint32_t bufferSize = 0;
};
DebugSink g_sink;

struct DebugBridge {
    std::shared_ptr<ILogger> logger;
    bool toDebugger = false;
};
DebugBridge g_bridge;

} // namespace

void installDebugCallback(DebugCallback callback, unsigned bufferSize)
{
    if (g_sink.buffer != nullptr) {
        // Installing the same callback with the same size again keeps the buffer; anything else
        // frees it and clears the sink first.
        if (callback != nullptr && callback == g_sink.callback && bufferSize == g_sink.bufferSize)
            return;
        std::free(g_sink.buffer);
        g_sink = DebugSink{};
    }
    // Sizes up to 10 or a null callback only uninstall; if malloc fails, the sink stays empty.
    if (bufferSize > 10 && callback != nullptr) {
        char* block = static_cast<char*>(std::malloc(bufferSize));
        if (block == nullptr)
            return;
        g_sink.callback = callback;
        g_sink.buffer = block;
        g_sink.bufferSize = bufferSize;
        debugPrintf(0, "VDbg>  Callback Installed and Ready (0x%08X)",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(&g_sink.callback) & 0xFFFFFFFFu));
    }
}

int debugPrintf(int code, const char* format, ...)
{
    if (g_sink.buffer == nullptr)
        return 0;
    va_list args;
    va_start(args, format);
    // One byte less than the buffer is given to vsnprintf, and longer text is cut off.
    std::vsnprintf(g_sink.buffer, g_sink.bufferSize - 1, format, args);
    va_end(args);
    debugEmit(code, g_sink.buffer);
    return 0;
}

void debugEmit(int code, const char* text)
{
    const std::string line = format("[TID:{:04X}][{:6}] {}", Platform::currentThreadNumber(),
                                    Platform::processMillis(), text ? text : "");
    if (g_sink.callback != nullptr)
        g_sink.callback(code, line.c_str());
}

void attachLoggerToDebugOutput(std::shared_ptr<ILogger> logger, bool toDebugger)
{
    g_bridge.logger = std::move(logger);
    g_bridge.toDebugger = toDebugger;
    // Either target installs the bridge with a 300-byte buffer; with neither, it is removed.
    if (g_bridge.logger || toDebugger)
        installDebugCallback(&loggerDebugCallback, 300);
    else
        installDebugCallback(nullptr, 0);
}

void loggerDebugCallback(int code, const char* text)
{
    // The local copy keeps the logger alive for this call even if the bridge is changed at the
    // same time.
    std::shared_ptr<ILogger> logger = g_bridge.logger;
    std::string entry;
    // Negative codes get an error prefix holding the code.
    if (code < 0) {
        char scratch[200];
        std::snprintf(scratch, sizeof scratch, ">> err %d >> ", code);
        entry = scratch;
    }
    entry += text ? text : "";
    if (logger)
        logger->logEntry(code, entry, std::string());
    if (g_bridge.toDebugger) {
        if (entry.empty() || entry.back() != '\n')
            entry += '\n';
        Platform::debuggerOutput(entry.c_str());
    }
}

uint64_t preciseSystemTime()
{
    return Platform::systemTimeAsFileTime();
}

uint64_t preciseTimeNow()
{
    return preciseSystemTime();
}

} // namespace Velmora
